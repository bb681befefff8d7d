/*
 * Drives the tables of a live TelvaroKit window and checks the cell flags, texts, colours, combo
 * box entries, log lines and console output that result. QtTest calls init() before each test and
 * cleanup() after it, so no table state passes from one test to the next. Tests act through the
 * widgets themselves, by setting combo text or emitting cellDoubleClicked. Where a file dialog is
 * expected, AnswerFileDialog() has to be called before the signal is emitted, because the dialog
 * holds up the emitting code until a timer answers it.
 */
#include "cellwidgets.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>
#include <QtTest>

namespace {

const QColor Grey(QStringLiteral("#F0F0F0"));

// The cell must already hold an item: item() returns null for a cell without one, and the result
// is dereferenced here.
bool Editable(QTableWidget *table, int row, int column)
{
    return table->item(row, column)->flags() & Qt::ItemIsEditable;
}

QStringList Items(QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Answers the next file dialog with the path (an empty path cancels it);
// *shown tells whether a dialog came up within the time.
void AnswerFileDialog(const QString &path, bool *shown, int timeoutMs = 1000)
{
    *shown = false;
    // Both objects live on the heap because this function returns before the first tick; the last
    // tick frees them.
    auto *timer = new QTimer;
    auto *elapsed = new QElapsedTimer;
    elapsed->start();
    // The lambda copies the pointers, so the caller's bool must stay alive until the timer has
    // stopped.
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (dialog) {
            *shown = true;
            if (path.isEmpty()) {
                dialog->reject();
            } else {
                // Typed like an operator would: selectFile() misses files the dialog has cached.
                dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
                // QFileDialog declares accept() protected, while it is public in QDialog. The call
                // is virtual, so the file dialog's own version still runs.
                static_cast<QDialog *>(dialog)->accept();
            }
        }
        // One call answers one dialog at most. The timer is released with deleteLater() because
        // its own signal is still being delivered here.
        if (dialog || elapsed->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            delete elapsed;
        }
    });
    timer->start(10);
}

} // namespace

class TestFlashTables : public QObject
{
    Q_OBJECT

    TempWorkDir *dir = nullptr;
    TelvaroKit *window = nullptr;

    QTableWidget *regs() { return window->ui.regWriteTable; }
    QTableWidget *images() { return window->ui.imgWriteTable; }
    // Gives null if the cell's widget is not a MyComboBox.
    MyComboBox *RegType(int row) { return qobject_cast<MyComboBox *>(regs()->cellWidget(row, 0)); }

private slots:
    void init()
    {
        // The directory object is created before the window and deleted after it, so it lasts for
        // the window's whole life.
        dir = new TempWorkDir;
        window = new TelvaroKit;
        window->tools.guiMode = false;
    }

    void cleanup()
    {
        delete window;
        delete dir;
    }

    void registerRowsStartFree()
    {
        QCOMPARE(Items(RegType(0)), QStringList({"", "AT", "MT", "MAC"}));
        for (int row = 1; row < regs()->rowCount(); ++row)
            QCOMPARE(Items(RegType(row)), QStringList({"", "AT", "MT"}));
        // Column 0 holds the type combo box, so the item checks start at column 1.
        for (int column = 1; column < 5; ++column) {
            QVERIFY(!Editable(regs(), 5, column));
            QCOMPARE(regs()->item(5, column)->background().color(), Grey);
        }
        QVERIFY(window->FilledRows(regs()).isEmpty());
    }

    void registerTypeSetsTheEditableCells_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QList<int>>("editable");
        // Column 3 is open to both types. For "AT" the row starts as MT and all four cells get
        // "12"; after the switch, columns 1 to 3 keep it, while column 4 is blank, grey and
        // locked.
        QTest::newRow("AT") << "AT" << QList<int>{1, 2, 3};
        QTest::newRow("MT") << "MT" << QList<int>{3, 4};
        QTest::newRow("free") << "" << QList<int>{};
    }

    void registerTypeSetsTheEditableCells()
    {
        QFETCH(QString, type);
        QFETCH(QList<int>, editable);
        // Start from the other types so that every switch changes something.
        RegType(2)->setCurrentText(type == "AT" ? "MT" : "AT");
        // setText() ignores the item flags, so locked cells are filled too and clearing can be
        // seen in any column.
        for (int column = 1; column < 5; ++column)
            regs()->item(2, column)->setText("12");
        RegType(2)->setCurrentText(type);
        for (int column = 1; column < 5; ++column) {
            const bool on = editable.contains(column);
            QCOMPARE(Editable(regs(), 2, column), on);
            QCOMPARE(regs()->item(2, column)->text(), on ? QString("12") : QString());
            QCOMPARE(regs()->item(2, column)->background().color() == Grey, !on);
        }
        QCOMPARE(window->FilledRows(regs()), type.isEmpty() ? QList<int>{} : QList<int>{2});
    }

    void macRowKeepsItsEditorUntilAnotherTypeIsChosen()
    {
        RegType(0)->setCurrentText("MAC");
        auto *editor = qobject_cast<MyLineEdit *>(regs()->cellWidget(0, 4));
        // A failed QVERIFY returns from the test, so the null pointer is never used below.
        QVERIFY(editor);
        for (int column = 1; column < 4; ++column)
            QVERIFY(!Editable(regs(), 0, column));
        editor->setText("A1B2C3D4E5F6");

        RegType(0)->setCurrentText("");
        // Compares pointers: the free type must leave the same editor in place, not build a new
        // one.
        QCOMPARE(regs()->cellWidget(0, 4), editor);
        RegType(0)->setCurrentText("MAC");
        // Twelve plain digits read back as colon-separated pairs, and the text has survived the
        // change to the free type and back.
        QCOMPARE(qobject_cast<MyLineEdit *>(regs()->cellWidget(0, 4))->text(), QString("A1:B2:C3:D4:E5:F6"));

        RegType(0)->setCurrentText("MT");
        QVERIFY(!regs()->cellWidget(0, 4));
        QVERIFY(Editable(regs(), 0, 4));

        // MAC is chosen again so that ClearRegTable() has an editor to remove.
        RegType(0)->setCurrentText("MAC");
        window->ClearRegTable();
        QVERIFY(!regs()->cellWidget(0, 4));
        QCOMPARE(RegType(0)->currentText(), QString());
        QVERIFY(!Editable(regs(), 0, 4));
    }

    void editedCellsAreUpperCasedInTheRegisterTableOnly()
    {
        RegType(1)->setCurrentText("MT");
        regs()->item(1, 3)->setText("11002a0c");
        QCOMPARE(regs()->item(1, 3)->text(), QString("11002A0C"));
        QCOMPARE(regs()->item(1, 3)->textAlignment(), int(Qt::AlignCenter));

        images()->setItem(1, 3, new QTableWidgetItem("9a00"));
        QCOMPARE(images()->item(1, 3)->text(), QString("9a00"));

        window->ui.seqSetTable->setItem(0, 1, new QTableWidgetItem("ab"));
        QCOMPARE(window->ui.seqSetTable->item(0, 1)->text(), QString("ab"));
        QCOMPARE(window->ui.seqSetTable->item(0, 1)->textAlignment(), int(Qt::AlignCenter));
    }

    void typeComboOffersM4OnlyWithApState2_data()
    {
        QTest::addColumn<QVariant>("apState");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("2") << QVariant("2") << QStringList({"M0", "M4"});
        QTest::newRow("0") << QVariant("0") << QStringList({"M0"});
        QTest::newRow("not a number") << QVariant("on") << QStringList({"M0"});
        // An invalid QVariant marks the case in which the key is removed from the settings.
        QTest::newRow("missing") << QVariant() << QStringList({"M0"});
    }

    void typeComboOffersM4OnlyWithApState2()
    {
        QFETCH(QVariant, apState);
        QFETCH(QStringList, items);
        {
            // The inner scope destroys the QSettings object, which writes pending changes out
            // before the combo box is built.
            QSettings config("config.ini", QSettings::IniFormat);
            if (apState.isValid())
                config.setValue("ap_state", apState);
            else
                config.remove("ap_state");
        }
        // The box has no table to own it here, so the scoped pointer deletes it.
        QScopedPointer<QComboBox> box(window->ResetTypeComboBox());
        QCOMPARE(Items(box.data()), items);
    }

    void choosingAnImageFileFillsTheRow()
    {
        // State 2 puts M4 on the list, so the row can start from a type other than the M0 expected
        // after a file is chosen.
        QSettings("config.ini", QSettings::IniFormat).setValue("ap_state", 2);
        const QString path = dir->file("image.bin");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 0x1A2B is 6699 bytes; the size cell is expected to show it as upper-case hex without a
        // prefix, "1A2B".
        file.write(QByteArray(0x1A2B, 'x'));
        file.close();
        images()->setCellWidget(0, 0, window->ResetTypeComboBox());
        qobject_cast<QComboBox *>(images()->cellWidget(0, 0))->setCurrentText("M4");

        bool shown = false;
        AnswerFileDialog(path, &shown);
        emit images()->cellDoubleClicked(0, 1);
        QVERIFY(shown);
        QCOMPARE(images()->item(0, 1)->text(), path);
        QCOMPARE(images()->item(0, 2)->text(), QString("1A2B"));
        QCOMPARE(qobject_cast<QComboBox *>(images()->cellWidget(0, 0))->currentText(), QString("M0"));
        QVERIFY(LogText(*window).endsWith("Selected file: " + path));

        // The register table takes the file whatever the row's type; its TYPE cell stays.
        MyComboBox *type = RegType(3);
        AnswerFileDialog(path, &shown);
        emit regs()->cellDoubleClicked(3, 1);
        QCOMPARE(regs()->item(3, 1)->text(), path);
        QCOMPARE(regs()->item(3, 2)->text(), QString("1A2B"));
        // The same pointer means the combo box was not replaced, unlike the image row, whose type
        // goes back to M0.
        QCOMPARE(RegType(3), type);

        // Cancelling must log the message and leave the path cell without an item.
        AnswerFileDialog(QString(), &shown);
        emit images()->cellDoubleClicked(1, 1);
        QVERIFY(shown);
        QVERIFY(LogText(*window).endsWith("File does not exist!"));
        QVERIFY(!images()->item(1, 1));
    }

    void onlyThePathCellOpensTheDialog()
    {
        bool shown = true;
        AnswerFileDialog(QString(), &shown, 200);
        emit images()->cellDoubleClicked(0, 3);
        emit regs()->cellDoubleClicked(0, 4);
        // Waits longer than the 200 ms limit, so the timer can expire while the local bool still
        // exists.
        Pump(300);
        QVERIFY(!shown);
    }

    void flashTableCheck_data()
    {
        QTest::addColumn<QStringList>("row1"); // PATH, FLA_ADDR, RUN_ADDR
        QTest::addColumn<bool>("accepted");
        QTest::newRow("complete") << QStringList({"a.bin", "9000", "1FFF4000"}) << true;
        QTest::newRow("no flash address") << QStringList({"a.bin", "", "1FFF4000"}) << false;
        // A missing run address is expected to give the same "flash address" message as a missing
        // flash address.
        QTest::newRow("no run address") << QStringList({"a.bin", "9000", ""}) << false;
        QTest::newRow("unused row") << QStringList({"", "", ""}) << true;
    }

    void flashTableCheck()
    {
        QFETCH(QStringList, row1);
        QFETCH(bool, accepted);
        // Row 0 is complete; row 3 has no items at all and is not used.
        const QStringList full = {"b.bin", "A000", "1FFF4000"};
        // Maps PATH, FLA_ADDR and RUN_ADDR to their table columns. Column 2, the size, stays
        // unset, and the complete row must pass without it.
        const int columns[] = {1, 3, 4};
        for (int i = 0; i < 3; ++i) {
            images()->setItem(0, columns[i], new QTableWidgetItem(full[i]));
            images()->setItem(1, columns[i], new QTableWidgetItem(row1[i]));
        }
        // Capturing has to begin before the check runs, since the message is read from standard
        // output.
        StdoutCapture out;
        QCOMPARE(window->ValidateFlashTables(), accepted);
        QCOMPARE(out.text(), accepted ? QString() : QString("Please input flash address\n"));
    }
};

// Supplies main() with the QApplication that widgets need. The .moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestFlashTables)
#include "test_flashtables.moc"
