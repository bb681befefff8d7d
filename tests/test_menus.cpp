/*
 * Drives a real main window through its context menus, clear buttons, copy and paste actions,
 * command field, editor start and help page, then checks widgets, log and standard output.
 * OpenMenu and Choose act as the right click and the choice of an entry, while Fill and Row write
 * and read table cells from column 1 on. Tests build a window of their own, so table contents do
 * not carry over. The clipboard, RxBuffer and the URL handlers belong to the whole process, so a
 * test sets them before it relies on them.
 */
#include "chipbench.h"
#include "constants.h"
#include "eventfilter.h"
#include "globals.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QtTest>

namespace {

// Opens the context menu of a table or text view as a right click would.
QMenu *OpenMenu(TelvaroKit &window, QWidget *widget)
{
    // The window may already own other menus, so the new one is found by difference: whatever is a
    // child after the request and was not in this list.
    const QList<QMenu *> before = window.findChildren<QMenu *>();
    // Both objects live in this thread, so the signal's slots have run when this returns and the
    // menu can be looked for at once. A slot that ran the menu with exec() would block here
    // instead.
    QMetaObject::invokeMethod(widget, "customContextMenuRequested", Q_ARG(QPoint, QPoint(5, 5)));
    for (QMenu *menu : window.findChildren<QMenu *>()) {
        if (!before.contains(menu))
            return menu;
    }
    return nullptr;
}

// Triggers the entry whose text equals the given one exactly, case included. False means that no
// new menu appeared or that it has no such entry.
bool Choose(TelvaroKit &window, QWidget *widget, const QString &text)
{
    QMenu *menu = OpenMenu(window, widget);
    if (!menu)
        return false;
    for (QAction *action : menu->actions()) {
        if (action->text() == text) {
            action->trigger();
            // The action is triggered first and nothing of the menu is used after close(), because
            // a menu set to delete itself on closing takes its actions with it.
            menu->close();
            return true;
        }
    }
    return false;
}

// Texts start at column 1, as column 0 is left to the type box: {"3", "100"} fills columns 1 and
// 2. The table owns the new items and deletes those they replace; columns beyond the list stay as
// they are.
void Fill(QTableWidget *table, int row, const QStringList &texts)
{
    for (int c = 0; c < texts.size(); ++c)
        table->setItem(row, c + 1, new QTableWidgetItem(texts.at(c)));
}

// A missing item reads as "-" and an item with empty text as nothing. So "-|-|-|-" means four
// items removed, while "|" means two items kept but blank.
QString Row(QTableWidget *table, int row)
{
    QStringList texts;
    for (int c = 1; c < table->columnCount(); ++c)
        texts << (table->item(row, c) ? table->item(row, c)->text() : QStringLiteral("-"));
    return texts.join(QLatin1Char('|'));
}

// Gives -2 when column 0 holds no combo box, to tell that from the -1 of a box without a current
// entry.
int ComboIndex(QTableWidget *table, int row)
{
    auto *box = qobject_cast<QComboBox *>(table->cellWidget(row, 0));
    return box ? box->currentIndex() : -2;
}

} // namespace

// Takes the place of the browser: QDesktopServices calls the slot by its name, so open must stay a
// slot taking one QUrl. The URLs are kept in order of arrival.
class HelpCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

class TestMenus : public QObject
{
    Q_OBJECT

private slots:
    void imageTableMenu()
    {
        TempWorkDir dir;
        TelvaroKit window;
        QTableWidget *table = window.ui.imgWriteTable;
        table->setCellWidget(2, 0, window.ResetTypeComboBox());
        Fill(table, 2, {"a.bin", "10", "9000", "9000"});
        Fill(table, 3, {"b.bin", "20", "A000", "A000"});
        table->setCurrentCell(2, 1);
        QVERIFY(Choose(window, table, "Clear Row"));
        QVERIFY(!table->cellWidget(2, 0));
        // In this table the items themselves go, and the type box with them; the row below must
        // stay untouched.
        QCOMPARE(Row(table, 2), QString("-|-|-|-"));
        QCOMPARE(Row(table, 3), QString("b.bin|20|A000|A000"));
        QVERIFY(Choose(window, table, "Clear All"));
        QCOMPARE(Row(table, 3), QString("-|-|-|-"));
        // QTableWidget::clear() would drop the header items too, so the title shows that only the
        // contents were cleared.
        QCOMPARE(table->horizontalHeaderItem(1)->text(), QString("PATH"));
    }

    void registerTableMenu()
    {
        TempWorkDir dir;
        TelvaroKit window;
        QTableWidget *table = window.ui.regWriteTable;
        qobject_cast<QComboBox *>(table->cellWidget(1, 0))->setCurrentIndex(2);
        table->item(1, 3)->setText("4000");
        table->item(1, 4)->setText("12345678");

        // No current cell: "Clear Row" changes nothing.
        table->setCurrentCell(-1, -1);
        QVERIFY(Choose(window, table, "Clear Row"));
        QCOMPARE(ComboIndex(table, 1), 2);
        QCOMPARE(table->item(1, 4)->text(), QString("12345678"));

        table->setCurrentCell(1, 3);
        QVERIFY(Choose(window, table, "Clear Row"));
        QCOMPARE(ComboIndex(table, 1), 0);
        // These cells are read without a null check: clearing a register row has to leave an item
        // in each cell, unlike the image table, where the items disappear.
        QCOMPARE(table->item(1, 3)->text(), QString());
        QCOMPARE(table->item(1, 4)->text(), QString());

        // On a box that is not editable, setCurrentText selects a matching entry and otherwise
        // does nothing, so "MAC" must be among the entries for the reset to index 0 to mean
        // anything.
        qobject_cast<QComboBox *>(table->cellWidget(0, 0))->setCurrentText("MAC");
        QVERIFY(Choose(window, table, "Clear All"));
        QCOMPARE(ComboIndex(table, 0), 0);
    }

    void sequenceTableMenu()
    {
        TempWorkDir dir;
        TelvaroKit window;
        QTableWidget *table = window.ui.seqSetTable;
        Fill(table, 0, {"3", "100"});
        Fill(table, 1, {"2", "50"});
        // Kept only to compare addresses; the widget may be deleted by "Clear All", so it must not
        // be dereferenced later.
        QWidget *oldBox = table->cellWidget(0, 0);
        QVERIFY(Choose(window, table, "Clear All"));
        QVERIFY(table->cellWidget(0, 0) && table->cellWidget(0, 0) != oldBox);
        // "Clear All" on the sequence table replaces the boxes but keeps the typed texts. It is
        // "Clear Row" that blanks them.
        QCOMPARE(Row(table, 0), QString("3|100"));
        QCOMPARE(Row(table, 1), QString("2|50"));

        table->setCurrentCell(1, 1);
        QVERIFY(Choose(window, table, "Clear Row"));
        QCOMPARE(Row(table, 1), QString("|"));
        QCOMPARE(Row(table, 0), QString("3|100"));
    }

    void textViewMenusAndCtrlC()
    {
        TempWorkDir dir;
        TelvaroKit window;
        QClipboard *clipboard = QApplication::clipboard();
        window.ui.logger->setPlainText("log line");
        window.ui.logger->selectAll();
        // Emptied first, so that the text found afterwards can only come from the menu's "Copy".
        clipboard->clear();
        QVERIFY(Choose(window, window.ui.logger, "Copy"));
        QCOMPARE(clipboard->text(), QString("log line"));

        window.ui.debugger->setPlainText("debug line");
        window.ui.debugger->selectAll();
        // Ctrl+C with the debug page shown copies its selection.
        window.ui.stackedDebugger->setCurrentIndex(1);
        window.ui.action_Copy->trigger();
        QCOMPARE(clipboard->text(), QString("debug line"));
        // The selection made in the log at the start still stands, so going back to page 0 is
        // enough for the same action to copy the log again.
        window.ui.stackedDebugger->setCurrentIndex(0);
        window.ui.action_Copy->trigger();
        QCOMPARE(clipboard->text(), QString("log line"));

        QVERIFY(Choose(window, window.ui.debugger, "Clear All"));
        QVERIFY(window.ui.debugger->toPlainText().isEmpty());
        QCOMPARE(window.ui.logger->toPlainText(), QString("log line"));
    }

    void pasteGoesIntoAFocusedComboBox()
    {
        TempWorkDir dir;
        TelvaroKit window;
        window.show();
        // Without an active window there is no focus widget, and the paste action would have
        // nothing to go by.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QApplication::clipboard()->setText("01 02");
        // The trailing blank shows where the paste lands: "AA " followed by "01 02" gives "AA 01
        // 02", so the text is inserted at the end and not put over the old one.
        window.ui.cmdComboBox->setCurrentText("AA ");
        window.ui.cmdComboBox->setFocus();
        QVERIFY(WaitUntil([&] { return QApplication::focusWidget() == window.ui.cmdComboBox; }, 1000));
        window.ui.action_Paste->trigger();
        QCOMPARE(window.ui.cmdComboBox->currentText(), QString("AA 01 02"));
        window.ui.timeoutLineEdit->setFocus();
        QVERIFY(WaitUntil([&] { return QApplication::focusWidget() == window.ui.timeoutLineEdit; }, 1000));
        const QString before = window.ui.timeoutLineEdit->text();
        window.ui.action_Paste->trigger();
        QCOMPARE(window.ui.timeoutLineEdit->text(), before);
    }

    void clearButtons()
    {
        TempWorkDir dir;
        TelvaroKit window;
        window.ui.hexFileLineEdit->setText("a.hex");
        window.ui.hexParser->setText("summary");
        Fill(window.ui.imgWriteTable, 0, {"a.bin"});
        window.ui.regWriteTable->item(0, 4)->setText("1");
        window.ui.clearImgTable->click();
        QVERIFY(window.ui.hexFileLineEdit->text().isEmpty());
        QVERIFY(window.ui.hexParser->toPlainText().isEmpty());
        // One button clears both tables, each in its own way: the image item is removed, the
        // register item stays with empty text.
        QVERIFY(!window.ui.imgWriteTable->item(0, 1));
        QCOMPARE(window.ui.regWriteTable->item(0, 4)->text(), QString());

        window.ui.multiHexFileLine->setText("m.hex");
        window.ui.multiHexParser->setText("summary");
        window.ui.multiFwClrBtn->click();
        QVERIFY(window.ui.multiHexFileLine->text().isEmpty());
        QVERIFY(window.ui.multiHexParser->toPlainText().isEmpty());

        RxBuffer = "#OK";
        window.ui.clearBufBtn->click();
        QVERIFY(RxBuffer.isEmpty());
        window.hciRing.append("\x04\x0e");
        // Switching to this tab drops the bytes waiting in hciRing. QTabWidget reports a switch
        // only when the index changes, so the window must start on another tab.
        window.ui.tabWidget->setCurrentIndex(1);
        QCOMPARE(window.hciRing.count(), 0);
    }

    void writeCommandAction()
    {
        ChipBench bench;
        QVERIFY(bench.Start());
        TelvaroKit &w = *bench.window;
        w.ui.hexSendCheckBox->setChecked(false);
        w.ui.cmdComboBox->setCurrentText("ver");
        w.ui.sendCmdBtn->click();
        // The whole list is compared, so a command sent twice or in pieces fails as well.
        QVERIFY(WaitUntil([&] { return bench.chip.commands() == QList<QByteArray>({"ver"}); }, 2000));
        QVERIFY(LogText(w).contains("UART TX ASCII: ver"));
        QCOMPARE(w.ui.cmdComboBox->itemText(0), QString("ver"));

        // The euro sign has no Latin-1 byte. The text must be refused as a whole: sending just its
        // "ver" part would add a second command at the chip, and the refused text must not enter
        // the history.
        const QString euro = QString::fromUtf8("ver\u20ac");
        w.ui.cmdComboBox->setCurrentText(euro);
        w.ui.sendCmdBtn->click();
        QVERIFY(LogText(w).endsWith(QString::fromUtf8("UART TX ASCII refused: no Latin-1 byte for \"\u20ac\": nothing sent")));
        QCOMPARE(w.ui.cmdComboBox->findText(euro), -1);
        // Gives bytes sent by mistake the time to reach the chip before the list is compared.
        Pump(50);
        QCOMPARE(bench.chip.commands(), QList<QByteArray>({"ver"}));

        StdoutCapture out;
        w.ui.cmdComboBox->setCurrentText(QString());
        w.WriteCmdAction();
        QVERIFY(out.text().contains("Please input the data"));
    }

    void editorStartsWithTheFileAsOneArgument()
    {
        TempWorkDir dir;
        // The editor: a script in a folder with a blank, writing its arguments one per line.
        QVERIFY(QDir(dir.path()).mkdir("my tools"));
        const QString editor = dir.file("my tools/edit.sh");
        const QString record = dir.file("args.txt");
        {
            // The block closes the script before it is started: its text must be on disk, and
            // Linux can refuse to run a file still open for writing.
            QFile script(editor);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(("#!/bin/sh\necho \"$#\" > '" + record + "'\nfor a in \"$@\"; do echo \"$a\" >> '" + record
                          + "'; done\n").toUtf8());
            script.setPermissions(script.permissions() | QFile::ExeOwner);
        }
        {
            QFile config(dir.file(ConfigFileName));
            QVERIFY(config.open(QIODevice::WriteOnly));
            config.write(("[General]\neditor_path=\"" + editor + "\"\n").toUtf8());
        }
        TelvaroKit window;
        window.tools.guiMode = false;
        // The quote, the blanks and the semicolon would split the name, or start a second command,
        // if it went through a shell or a joined command line.
        window.sysFileName = "odd \" name; rm x.txt";
        auto recorded = [&] {
            QFile file(record);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        window.EditSysFile();
        // The script writes the count first and the argument after it, so the wait is for the last
        // line; comparing as soon as the file exists could see "1" alone.
        QVERIFY(WaitUntil([&] { return recorded().endsWith("x.txt\n"); }, 3000));
        QCOMPARE(recorded(), "1\n" + window.cmdEvtListDir + "/odd \" name; rm x.txt\n");

        QFile::remove(record);
        window.NewSysFile();
        // Without an argument the script's loop adds nothing, which leaves the count line "0" as
        // the whole record.
        QVERIFY(WaitUntil([&] { return recorded() == "0\n"; }, 3000));

        // A missing editor is reported.
        {
            // The block ends before the window reads the setting, because QSettings writes its
            // changes out when it is destroyed.
            QSettings config(dir.file(ConfigFileName), QSettings::IniFormat);
            config.setValue("editor_path", dir.file("none/editor"));
        }
        window.EditCfgFile();
        QVERIFY(LogText(window).contains("Can not start the editor: " + dir.file("none/editor")));

        QFile::remove(dir.file(ConfigFileName));
        StdoutCapture out;
        window.NewSysFile();
        QVERIFY(out.text().contains("no available editor found"));
    }

    void helpOpensTheSetWebPage()
    {
        TempWorkDir dir;
        TelvaroKit window;
        HelpCatcher catcher;
        // Both schemes are caught, so nothing is opened on the desktop and a wrongly accepted file
        // URL would show up in the list.
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        QDesktopServices::setUrlHandler("file", &catcher, "open");
        window.OpenHelp();
        QVERIFY(catcher.opened.isEmpty());
        QVERIFY(LogText(window).contains("No help page set"));
        {
            QSettings config(dir.file(ConfigFileName), QSettings::IniFormat);
            config.setValue("help_url", "file:///bin/sh");
        }
        window.OpenHelp();
        QVERIFY(catcher.opened.isEmpty());
        {
            QSettings config(dir.file(ConfigFileName), QSettings::IniFormat);
            config.setValue("help_url", "https://help.example.org/station");
        }
        window.OpenHelp();
        QCOMPARE(catcher.opened, QList<QUrl>({QUrl("https://help.example.org/station")}));
        // Handlers are registered for the process, not for this window, so they are taken back
        // here.
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("file");

        window.receiveData("x");
        QVERIFY(LogText(window).endsWith("===x==="));
    }
};

// Creates the application object and runs the private slots as tests. The .moc include has to
// follow because the Q_OBJECT classes are defined in this source file.
QTEST_MAIN(TestMenus)
#include "test_menus.moc"
