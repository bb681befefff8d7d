/*
 * Checks that the multi-port page survives a round trip through config/<name>.multi.ini, and that
 * a failed save or load leaves the old file or the page as it was. Tests fill in the widgets, call
 * SaveMultiConfig and look at the file and the last log line. Loading has no call of its own here:
 * selecting a name in multiFwCfgBox does it. TableState turns the port table into strings, so that
 * the states before and after can be compared in one step.
 */
#include "multiconfig.h"
#include "multiport.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

namespace {

QStringList Items(QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Every row of the port table: the port combo's text and the four cells (a
// missing cell shows as an empty one).
QStringList TableState(QTableWidget *table)
{
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        auto *box = qobject_cast<QComboBox *>(table->cellWidget(row, MultiPortColumn));
        // Row 0 holds a plain item instead of a combo box. A row without a box must have that
        // item, as it is read without a null check.
        cells << (box ? QStringLiteral("combo '%1'").arg(box->currentText()) : table->item(row, 0)->text());
        for (int column = 1; column < 5; ++column)
            cells << (table->item(row, column) ? table->item(row, column)->text() : QString());
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

// The table owns the new item and deletes the one it replaces, so pointers taken from the cell
// earlier are no longer valid.
void SetCell(QTableWidget *table, int row, int column, const QString &text)
{
    table->setItem(row, column, new QTableWidgetItem(text));
}

void SetPort(QTableWidget *table, int row, const QString &name)
{
    auto *box = qobject_cast<QComboBox *>(table->cellWidget(row, MultiPortColumn));
    // In a helper QVERIFY marks the test as failed but returns only from the helper; the calling
    // test goes on.
    QVERIFY(box);
    const int index = box->findText(name);
    // Entry 0 is the empty choice and findText gives -1 for an unknown name, so a real port has an
    // index above 0.
    QVERIFY(index > 0);
    box->setCurrentIndex(index);
}

// Index 0 is allowed here, since the empty name is a choice too. The page reacts to a change of
// index, so selecting the entry that is already current would load nothing.
void Select(QComboBox *box, const QString &name)
{
    const int index = box->findText(name);
    QVERIFY(index >= 0);
    box->setCurrentIndex(index);
}

} // namespace

// QtTest runs init() before and cleanup() after each test function and each of its data rows, so
// the window and directory are new every time.
class TestMultiConfig : public QObject
{
    Q_OBJECT

    TempWorkDir *dir = nullptr;
    TelvaroKit *window = nullptr;
    QString portA;
    QString portB;

private slots:
    void init()
    {
        dir = new TempWorkDir;
        portA = PortNameForPath(dir->file("ttyA"));
        portB = PortNameForPath(dir->file("ttyB"));
        // Has to be set before the window is made for its port boxes to offer these names. The two
        // paths are joined by a colon; nothing is created at them.
        qputenv("TELVAROKIT_PORTS", (dir->file("ttyA") + ":" + dir->file("ttyB")).toLocal8Bit());
        window = new TelvaroKit;
        window->tools.guiMode = false;
    }
    void cleanup()
    {
        // The window goes first, while the directory it works in still exists.
        delete window;
        delete dir;
    }

    void savedAndReadBack()
    {
        Ui::MainWindow &ui = window->ui;
        QTableWidget *table = ui.multiRegTable;
        const QString hexFile = QFINDTESTDATA("../samples/sample.hex");
        ui.baseAddrLineEdit->setText("1FFF4800");
        ui.multiFwToutLine->setText("1234");
        ui.multiHexFileLine->setText(hexFile);
        ui.multiBaudRateBox->setCurrentIndex(1);
        ui.multiStopBitsBox->setCurrentIndex(1);
        ui.multiParityBox->setCurrentIndex(2);
        SetCell(table, 0, 1, "20001000");
        SetCell(table, 0, 2, "aa");
        SetCell(table, 0, 3, "4010");
        SetCell(table, 0, 4, "11223344");
        SetPort(table, 2, portB);
        SetCell(table, 2, 1, "20001004");
        SetCell(table, 2, 2, "2");
        SetPort(table, 5, portA);
        SetCell(table, 5, 3, "401c");
        SetCell(table, 5, 4, "55667788");
        // Read back from the table rather than written out, because cells are upper-cased when
        // edited: "aa" is already "AA" here.
        QStringList expected = TableState(table);
        // The values beside 4010 and 401C are the key register values that are not saved, so they
        // are expected to come back empty. Their addresses and the other pairs do return.
        expected[0].replace("11223344", "");
        expected[5].replace("55667788", "");

        ui.multiFwCfgBox->setEditText("line1");
        window->SaveMultiConfig();
        QVERIFY(LogText(*window).contains("Key register values are not saved"));
        QVERIFY(LogText(*window).endsWith("Save successfully!"));
        QCOMPARE(Items(ui.multiFwCfgBox), (QStringList{"", "line1"}));

        QSettings file("config/line1.multi.ini", QSettings::IniFormat);
        QCOMPARE(file.value("timeout").toString(), QString("1234"));
        QCOMPARE(file.value("hexfile").toString(), hexFile);
        // Boxes are stored by index, so this is the second entry and not a baud rate.
        QCOMPARE(file.value("baudrate").toString(), QString("1"));
        QCOMPARE(file.value("parity").toString(), QString("2"));
        // One entry per table row: the shared row 0 and 16 port rows.
        QCOMPARE(file.beginReadArray("configlist"), 17);
        file.setArrayIndex(0);
        // Row 0 has no port box, so its entry must have no port key, not just an empty one.
        QVERIFY(!file.contains("port"));
        QCOMPARE(file.value("addr1").toString(), QString("4010"));
        QCOMPARE(file.value("val1").toString(), QString());
        file.setArrayIndex(2);
        QCOMPARE(file.value("port").toString(), portB);
        file.setArrayIndex(5);
        QCOMPARE(file.value("addr1").toString(), QString("401C"));
        QCOMPARE(file.value("val1").toString(), QString());
        file.endArray();
        // Searches the raw bytes, which finds the value under whatever key it might have been
        // written.
        QVERIFY(!ReadFileHas("config/line1.multi.ini", "11223344"));

        // Everything changed, then the name selected again.
        ui.multiFwToutLine->setText("1");
        ui.multiHexFileLine->clear();
        ui.multiBaudRateBox->setCurrentIndex(0);
        ui.multiStopBitsBox->setCurrentIndex(0);
        ui.multiParityBox->setCurrentIndex(0);
        window->ResetMultiPortTable();
        Select(ui.multiFwCfgBox, "line1");
        QCOMPARE(ui.multiFwToutLine->text(), QString("1234"));
        QCOMPARE(ui.multiHexFileLine->text(), hexFile);
        // Loading a name also reads the HEX file it refers to and shows its summary again.
        QVERIFY(ui.multiHexParser->toPlainText().startsWith("The HEX file has 1 parts."));
        QCOMPARE(ui.multiBaudRateBox->currentIndex(), 1);
        QCOMPARE(ui.multiStopBitsBox->currentIndex(), 1);
        QCOMPARE(ui.multiParityBox->currentIndex(), 2);
        QCOMPARE(TableState(table), expected);
        Select(ui.multiFwCfgBox, "");
        // The empty name puts the timeout back to its preset.
        QCOMPARE(ui.multiFwToutLine->text(), QString("4000"));

        // Listed by the multi-port list only, alongside a single-port file of the same name.
        ui.configComboBox->setEditText("line1");
        window->SaveConfig();
        // A new window builds its lists from the files on disk. The two files share the stem
        // "line1", and the single-port list must not show a "line1.multi".
        TelvaroKit second;
        QCOMPARE(Items(second.ui.multiFwCfgBox), (QStringList{"", "line1"}));
        QCOMPARE(Items(second.ui.configComboBox), (QStringList{"", "line1"}));
    }

    void replaceQuestionAndNames()
    {
        Ui::MainWindow &ui = window->ui;
        ui.multiFwCfgBox->setEditText("line1");
        window->SaveMultiConfig();
        const QByteArray before = ReadFile("config/line1.multi.ini");

        ui.multiFwToutLine->setText("77");
        // Answers the replace question without a dialog. A "no" has to leave the file the same
        // byte for byte.
        window->confirmReplaceConfig = [] { return false; };
        window->SaveMultiConfig();
        QVERIFY(LogText(*window).endsWith("Save failed: File name repeat!"));
        QCOMPARE(ReadFile("config/line1.multi.ini"), before);

        window->confirmReplaceConfig = [] { return true; };
        window->SaveMultiConfig();
        QVERIFY(LogText(*window).endsWith("Save successfully!"));
        QCOMPARE(QSettings("config/line1.multi.ini", QSettings::IniFormat).value("timeout").toString(), QString("77"));
        QCOMPARE(Items(ui.multiFwCfgBox), (QStringList{"", "line1"}));

        // Put behind "config/", this name would lead out of the folder to outside.multi.ini next
        // to it.
        ui.multiFwCfgBox->setEditText("../outside");
        window->SaveMultiConfig();
        QVERIFY(LogText(*window).endsWith("Save failed: invalid configuration name!"));
        QVERIFY(!QFile::exists("outside.multi.ini"));

        ui.multiFwCfgBox->setEditText("");
        window->SaveMultiConfig();
        QVERIFY(LogText(*window).endsWith("Save failed: File name is NULL!"));
    }

    void fullDiskKeepsOldFile_data()
    {
        QTest::addColumn<int>("missing"); // bytes of the new file that do not fit
        // One byte short loses nothing but the final line end, the hardest cut to notice because
        // every value is still there.
        QTest::newRow("last line end") << 1;
        QTest::newRow("half") << 400;
    }

    void fullDiskKeepsOldFile()
    {
        QFETCH(int, missing);
        Ui::MainWindow &ui = window->ui;
        const QString path = "config/line1.multi.ini";
        ui.multiFwToutLine->setText("1111");
        ui.multiFwCfgBox->setEditText("line1");
        window->SaveMultiConfig();
        const QByteArray before = ReadFile(path);
        // Pins what the one-byte row relies on: the array size is the last line and ends in a line
        // feed.
        QVERIFY(before.endsWith("size=17\n"));

        ui.multiFwToutLine->setText("2222"); // the new file has the old one's size
        window->confirmReplaceConfig = [] { return true; };
        {
            // The limit holds for this block only and is lower than the size of the old file, so
            // the new one cannot be written whole.
            FileSizeLimit full(before.size() - missing);
            window->SaveMultiConfig();
        }
        QCOMPARE(ReadFile(path), before);
        // The temporary copy must be gone as well, not only the old file kept.
        QCOMPARE(QDir("config").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"line1.multi.ini"});
        QVERIFY2(LogText(*window).endsWith("Save failed: cannot write " + path
                                           + " (the temporary copy was cut short: disk full?)!"),
                 qPrintable(LogText(*window)));
        QCOMPARE(LogText(*window).count("Save successfully!"), 1);
    }

    void unloadableFileKeepsPage_data()
    {
        QTest::addColumn<int>("keep"); // bytes of the saved file left, or -1 for a binary file
        QTest::addColumn<QString>("reason");
        QTest::newRow("fragment of a failed save") << 700 << "is incomplete (its last line is cut)";
        QTest::newRow("binary") << -1 << "is not a text file";
    }

    void unloadableFileKeepsPage()
    {
        QFETCH(int, keep);
        QFETCH(QString, reason);
        Ui::MainWindow &ui = window->ui;
        QTableWidget *table = ui.multiRegTable;
        const QString path = "config/line1.multi.ini";
        ui.multiFwCfgBox->setEditText("line1");
        window->SaveMultiConfig();
        QByteArray damaged = ReadFile(path);
        // Cutting after 700 bytes ends the file inside a line. Turning each line feed into a zero
        // byte keeps the length but leaves no lines of text.
        damaged = keep < 0 ? damaged.replace('\n', '\0') : damaged.left(keep);
        WriteFile(path, damaged);

        ui.multiFwToutLine->setText("1234");
        ui.multiHexFileLine->setText("kept.hex");
        ui.multiBaudRateBox->setCurrentIndex(3);
        SetCell(table, 0, 1, "20001000");
        SetPort(table, 2, portB);
        const QStringList state = TableState(table);
        Select(ui.multiFwCfgBox, "");
        // Set again because choosing the empty name can put back the preset of 4000, and the
        // failed load below must leave 1234 in place.
        ui.multiFwToutLine->setText("1234");

        Select(ui.multiFwCfgBox, "line1");
        QVERIFY(LogText(*window).endsWith("Read failed: " + path + " " + reason + "!"));
        QCOMPARE(ui.multiFwToutLine->text(), QString("1234"));
        QCOMPARE(ui.multiHexFileLine->text(), QString("kept.hex"));
        QCOMPARE(ui.multiBaudRateBox->currentIndex(), 3);
        QCOMPARE(TableState(table), state);
    }

    // A file edited by hand: a port no longer offered, more entries than rows,
    // an index the box does not have.
    void handEditedFile()
    {
        QDir().mkpath("config");
        {
            QSettings file("config/odd.multi.ini", QSettings::IniFormat);
            file.setValue("timeout", 50);
            file.setValue("baudrate", 99);
            file.beginWriteArray("configlist");
            // Twenty entries for 17 rows: entries 17 to 19 have no row and must be passed over.
            for (int i = 0; i < 20; ++i) {
                file.setArrayIndex(i);
                if (i > 0)
                    file.setValue("port", i == 1 ? QString("gone") : portA);
                file.setValue("addr0", QString("a%1").arg(i));
                file.setValue("val0", "1");
            }
            file.endArray();
        }
        // The file was written after the window had listed the folder, so its name is added by
        // hand.
        window->ui.multiFwCfgBox->addItem("odd");
        Select(window->ui.multiFwCfgBox, "odd");
        QTableWidget *table = window->ui.multiRegTable;
        // Index 99 does not exist, so the box stays at its preset and loading goes on.
        QCOMPARE(window->ui.multiBaudRateBox->currentText(), QString("115200"));
        // The unknown port becomes the empty choice while the rest of the row is still loaded,
        // with "a1" upper-cased.
        QCOMPARE(TableState(table).at(1), QString("combo '' | A1 | 1 |  | "));
        QCOMPARE(TableState(table).at(16), QString("combo '%1' | A16 | 1 |  | ").arg(portA));
    }

private:
    static QByteArray ReadFile(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty, the same as an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static bool ReadFileHas(const QString &path, const QByteArray &text) { return ReadFile(path).contains(text); }
};

QTEST_MAIN(TestMultiConfig)
#include "test_multiconfig.moc"
