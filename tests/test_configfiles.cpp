/*
 * Drives a TelvaroKit window inside a temporary working folder and checks what saving and loading
 * a configuration does to its tables, its log and the ini files under config/. A test fills the
 * widgets, saves through Save() or loads through Select() or LoadConfigIni(), then compares tables
 * turned into text, log lines by colour, and file contents. Files a test writes itself show up in
 * the combo boxes once NewWindow() has built the window again, so that call comes after the
 * writing and before Select(). The window and the folder are shared through two members that
 * init() and cleanup() renew around the tests.
 */
#include "cellwidgets.h"
#include "confignames.h"
#include "globals.h"
#include "helpers.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as an empty array, the same as an empty file. Comparing
// config.ini before and after a step therefore also works when it exists at neither time, and
// fails if the step creates it with content.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Entries come in index order with the blank first entry included, which is why the expected lists
// start with "".
QStringList Items(QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Looks for a cell widget before the item, because a cell may hold both and the widget is what the
// user sees. A cell with neither gives -, which stays distinct from an item with empty text, shown
// as ''.
QString Cell(QTableWidget *table, int row, int column)
{
    if (auto *box = qobject_cast<QComboBox *>(table->cellWidget(row, column)))
        return QStringLiteral("combo %1 '%2'").arg(box->currentIndex()).arg(box->currentText());
    if (auto *edit = qobject_cast<QLineEdit *>(table->cellWidget(row, column)))
        return QStringLiteral("edit '%1'").arg(edit->text());
    const QTableWidgetItem *item = table->item(row, column);
    if (!item)
        return QStringLiteral("-");
    // An item that cannot be edited gets " ro" after its text, so a change of flags alone makes a
    // comparison fail. Both texts go in through one arg() call, so a %2 inside the item text is
    // not taken for a placeholder.
    return QStringLiteral("'%1'%2").arg(item->text(), item->flags() & Qt::ItemIsEditable ? "" : " ro");
}

// Every cell of the table, one text per row.
QStringList TableState(QTableWidget *table)
{
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column)
            cells << Cell(table, row, column);
        // Rows are numbered from 0 here, while the arrays in the ini files count from 1: the row
        // printed as "2: ..." is stored as entry 3.
        rows << QString::number(row) + QStringLiteral(": ") + cells.join(QStringLiteral(" | "));
    }
    return rows;
}

// A FIFO in place of a file. A reader that opens it after all is let go by
// a writer on a thread of its own instead of blocking for ever.
class Fifo
{
public:
    // The thread reads the name through this, so the object must stay where it is until the join.
    // The thread member rules out copying, and the declared destructor rules out an implicit move.
    explicit Fifo(const QString &path)
        : name(QFile::encodeName(path))
    {
        // mkfifo() fails if something already stands at the path. No thread is started then, and
        // made stays false for the test to check.
        made = mkfifo(name.constData(), 0600) == 0;
        if (made)
            writer = std::thread([this] {
                // Opening for writing blocks until some reader opens the FIFO. Closing straight
                // away then gives that reader an end of file instead of a wait for data.
                const int fd = ::open(name.constData(), O_WRONLY);
                if (fd >= 0)
                    ::close(fd);
            });
    }
    // The thread has to be joined here, as destroying a std::thread that is still joinable ends
    // the program.
    ~Fifo()
    {
        if (!made)
            return;
        // Without O_NONBLOCK this open would itself wait for a writer, and hang if the thread had
        // already been let go by an earlier reader.
        const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK); // releases a waiting writer
        writer.join();
        // Closed after the join, so that a thread which had not yet reached its own open still
        // finds a reader there.
        if (fd >= 0)
            ::close(fd);
    }
    bool made = false;

private:
    QByteArray name;
    std::thread writer;
};

} // namespace

// Qt Test calls the private slots by name: a slot ending in _data fills the rows for the slot it
// is named after, and init() and cleanup() run around each row. The log, the hooks and the files
// thus start afresh even between two rows of one test.
class TestConfigFiles : public QObject
{
    Q_OBJECT

    TempWorkDir *dir = nullptr;
    TelvaroKit *window = nullptr;

    QTableWidget *images() { return window->ui.imgWriteTable; }
    QTableWidget *regs() { return window->ui.regWriteTable; }
    QTableWidget *seq() { return window->ui.seqSetTable; }
    QComboBox *configs() { return window->ui.configComboBox; }
    // Null if the cell holds no combo box. Callers use the result unchecked, so the row must
    // already have its type box.
    QComboBox *TypeBox(QTableWidget *table, int row) { return qobject_cast<QComboBox *>(table->cellWidget(row, 0)); }

    // A hook such as confirmReplaceConfig goes away with the old window, so a test sets its hooks
    // after the last call of this.
    void NewWindow()
    {
        delete window;
        window = new TelvaroKit;
        window->tools.guiMode = false;
        window->ui.timeTickCheckBox->setChecked(false);
    }

    // Typed into the combo box, as an operator would.
    void Save(const QString &name)
    {
        // Setting the text can also switch the page: a name starting with telvaro_seq brings up
        // the sequence page, so the name decides what gets saved.
        configs()->setEditText(name);
        window->SaveConfig();
    }

    // Loads a configuration by picking it in the list. A failed check leaves just this helper, and
    // the calling test runs on with the old form.
    void Select(const QString &name)
    {
        // A combo box reports a change of index only if the index really changes. After a save the
        // name may already be current, so going through the blank entry first makes the second
        // step count.
        configs()->setCurrentIndex(0);
        const int index = configs()->findText(name);
        // Index 0 is the blank entry and -1 means not found, so both are refused here. findText()
        // matches the whole text and its letter case by default.
        QVERIFY2(index > 0, qPrintable(name));
        configs()->setCurrentIndex(index);
    }

    // Fills the cells directly without loading anything. The size comes from the disk in
    // upper-case hex, so 300 bytes give 12C, and a path that does not exist gives 0.
    void AddImage(int row, const QString &path, int type, const QString &flash, const QString &run)
    {
        QComboBox *box = window->ResetTypeComboBox();
        box->setCurrentIndex(type);
        images()->setCellWidget(row, 0, box);
        MakeTableItem(images(), row, 1, path, Qt::AlignLeft | Qt::AlignVCenter);
        MakeTableItem(images(), row, 2, QString::number(QFileInfo(path).size(), 16).toUpper(), Qt::AlignCenter);
        MakeTableItem(images(), row, 3, flash, Qt::AlignCenter);
        MakeTableItem(images(), row, 4, run, Qt::AlignCenter);
    }

    // The type goes first because choosing it can change the cells of the row: MAC puts a line
    // edit into column 4. A MAC value is therefore typed into that widget and not passed through
    // here.
    void SetRegister(int row, const QString &type, const QString &address, const QString &value)
    {
        TypeBox(regs(), row)->setCurrentText(type);
        regs()->item(row, 3)->setText(address);
        regs()->item(row, 4)->setText(value);
    }

private slots:
    void init()
    {
        dir = new TempWorkDir;
        // Tests write straight into config/, and the window lists what it finds there, so the
        // folder is made before both.
        QDir().mkdir(QStringLiteral("config"));
        NewWindow();
    }

    // The window goes before the folder it works in. The pointers are cleared because the next
    // init() runs NewWindow(), which deletes whatever window points to and would otherwise free it
    // twice.
    void cleanup()
    {
        delete window;
        window = nullptr;
        delete dir;
        dir = nullptr;
    }

    void namesAndFlags_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "board A v1.2" << true;
        QTest::newRow("sequence") << "telvaro_seq night" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks") << "  " << false;
        // Blanks around a name are accepted, whereas a name of nothing but blanks is refused.
        QTest::newRow("blanks around") << " a " << true;
        QTest::newRow("parent") << ".." << false;
        // Two dots in a row are refused anywhere in the name, while single dots pass, as in "board
        // A v1.2".
        QTest::newRow("dots inside") << "a..b" << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("colon") << "con:x" << false;
        QTest::newRow("pipe") << "x|y" << false;
        QTest::newRow("star") << "x*" << false;
        QTest::newRow("quote") << "\"x\"" << false;
        QTest::newRow("control") << "a\tb" << false;
    }

    void namesAndFlags()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(IsValidConfigName(name), valid);
    }

    // Besides an empty text, "0" and "false" in any letter case mean off. Any other number tried
    // here means on, so "2" counts the same as "1".
    void repeatFlag()
    {
        for (const char *off : {"", "0", "false", "FaLsE"})
            QVERIFY2(!RepeatFlagSet(QString::fromLatin1(off)), off);
        for (const char *on : {"1", "true", "2"})
            QVERIFY2(RepeatFlagSet(QString::fromLatin1(on)), on);
    }

    void listsSingleConfigurationsOnly()
    {
        // The names are written out of order to show that the list is sorted. a.b.ini must lose
        // just its last suffix, while x.multi.ini and z.txt must not appear at all.
        for (const char *file : {"y.ini", "x.multi.ini", "telvaro_seq1.ini", "a.b.ini", "z.txt"})
            WriteFile(QStringLiteral("config/") + file, "[General]\n");
        NewWindow();
        QCOMPARE(Items(configs()), QStringList({"", "a.b", "telvaro_seq1", "y"}));
        // The step boxes leave out telvaro_seq1, so a sequence cannot be chosen as a step of a
        // sequence. Row 15 is checked to show that the boxes are filled further down than the
        // first row.
        QCOMPARE(Items(qobject_cast<QComboBox *>(seq()->cellWidget(15, 0))), QStringList({"", "a.b", "y"}));
    }

    void typedNameSwitchesPage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("page");
        QTest::newRow("marker") << "telvaro_seq new" << 1;
        // The marker is matched with its letter case, so a capital T leaves the name on the image
        // page.
        QTest::newRow("capital") << "Telvaro_seq new" << 0;
        QTest::newRow("other") << "board" << 0;
    }

    void typedNameSwitchesPage()
    {
        QFETCH(QString, name);
        QFETCH(int, page);
        // Starts on the opposite page, 0 when 1 is expected and the other way round. Otherwise the
        // rows expecting page 0 would pass even if typing never switched anything.
        window->ui.stackedWidget->setCurrentIndex(1 - page);
        configs()->setEditText(name);
        QCOMPARE(window->ui.stackedWidget->currentIndex(), page);
        QVERIFY(!QFile::exists(QStringLiteral("config/") + name + QStringLiteral(".ini")));
    }

    // Names that differ only in letter case are two files: typing one never
    // picks, loads or replaces the other.
    void typedNameKeepsItsCase_data()
    {
        QTest::addColumn<bool>("multi");
        QTest::newRow("Flash_Writer") << false;
        QTest::newRow("Multi_FW") << true;
    }

    // Runs the same steps for two combo boxes. The multi flag picks the box, the timeout field,
    // the file suffix and the save method together. The file system has to tell names by letter
    // case for the two files to exist side by side.
    void typedNameKeepsItsCase()
    {
        QFETCH(bool, multi);
        const QString suffix = multi ? QStringLiteral(".multi.ini") : QStringLiteral(".ini");
        const QByteArray saved = "[General]\ntimeout=77\n";
        WriteFile(QStringLiteral("config/telvaro_SEQ1") + suffix, saved);
        NewWindow();
        QComboBox *box = multi ? window->ui.multiFwCfgBox : configs();
        QLineEdit *timeout = multi ? window->ui.multiFwToutLine : window->ui.timeoutLineEdit;
        // The file holds 77, so any load that slips in while typing would replace 1234 and be
        // noticed below.
        timeout->setText(QStringLiteral("1234"));
        int asked = 0;
        // The hook says yes on purpose: if the save took the two names for one file, it would
        // overwrite the old one, and both the counter and the byte comparison would show it.
        window->confirmReplaceConfig = [&] { ++asked; return true; };

        // Completion still offers a name of the same case.
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window));
        box->lineEdit()->setFocus();
        // Real key presses are needed, since inline completion reacts to typing and not to
        // setText(). The nine typed characters grow to the full telvaro_SEQ1.
        QTest::keyClicks(box->lineEdit(), QStringLiteral("telvaro_S"));
        QCOMPARE(box->currentText(), QStringLiteral("telvaro_SEQ1"));
        box->lineEdit()->clear();

        QTest::keyClicks(box->lineEdit(), QStringLiteral("telvaro_seq1"));
        // Leaving the field ends the editing, which is when an editable combo box may jump to an
        // entry that matches the text. The event is sent by hand to provoke exactly that.
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(box->lineEdit(), &leave);
        QCOMPARE(box->currentText(), QStringLiteral("telvaro_seq1"));
        // The blank entry is still the current one, so the typed text was not tied to
        // telvaro_SEQ1.
        QCOMPARE(box->currentIndex(), 0);
        QCOMPARE(timeout->text(), QStringLiteral("1234")); // nothing loaded over the page

        if (multi)
            window->SaveMultiConfig();
        else
            window->SaveConfig();
        QCOMPARE(asked, 0);
        QCOMPARE(ReadFile(QStringLiteral("config/telvaro_SEQ1") + suffix), saved);
        QCOMPARE(QSettings(QStringLiteral("config/telvaro_seq1") + suffix, QSettings::IniFormat).value("timeout").toString(),
                 QStringLiteral("1234"));
        QCOMPARE(Items(box), QStringList({"", "telvaro_SEQ1", "telvaro_seq1"}));
    }

    // Saves a filled image page, checks the keys in the file, changes the form and then loads the
    // file again. The table texts taken before the save serve as the expected result.
    void imagePageReadsBack()
    {
        WriteFile(QStringLiteral("config.ini"), "[General]\nap_state=2\n");
        WriteFile(QStringLiteral("m0.bin"), QByteArray(0x12C, 'a'));
        WriteFile(QStringLiteral("m4.bin"), QByteArray(0x40, 'b'));
        WriteFile(QStringLiteral("words.bin"), QByteArray(16, 'c'));
        const QString m0 = dir->file(QStringLiteral("m0.bin"));
        const QString words = dir->file(QStringLiteral("words.bin"));

        window->ui.timeoutLineEdit->setText(QStringLiteral("1500"));
        window->ui.hexFileLineEdit->setText(QStringLiteral("fw.hex"));
        window->ui.cfgNumLine->setText(QStringLiteral("1-3"));
        window->ui.flaReChkBox->setChecked(true);
        // Rows 0 and 3 are used with a gap between them, so the test also shows that rows return
        // to their own places instead of moving up.
        AddImage(0, m0, 0, QStringLiteral("9000"), QStringLiteral("1FFF4000"));
        AddImage(3, dir->file(QStringLiteral("m4.bin")), 1, QStringLiteral("A000"), QStringLiteral("1FFF8000"));
        TypeBox(regs(), 0)->setCurrentText(QStringLiteral("MAC"));
        qobject_cast<QLineEdit *>(regs()->cellWidget(0, 4))->setText(QStringLiteral("11:22:33:aa:bb:cc"));
        SetRegister(1, QStringLiteral("AT"), QStringLiteral("11001000"), QString());
        MakeTableItem(regs(), 1, 1, words, Qt::AlignLeft | Qt::AlignVCenter);
        // The 16 bytes of words.bin, written in hex as the size column has it.
        MakeTableItem(regs(), 1, 2, QStringLiteral("10"), Qt::AlignCenter);
        SetRegister(2, QStringLiteral("MT"), QStringLiteral("4020"), QStringLiteral("DEADBEEF"));
        const QStringList imageState = TableState(images());
        const QStringList regState = TableState(regs());

        Save(QStringLiteral("board"));
        QCOMPARE(LogLinesIn(*window, ErrorColor), QStringList());
        QVERIFY(LogText(*window).endsWith(QStringLiteral("Save successfully!")));
        QCOMPARE(configs()->itemText(configs()->count() - 1), QStringLiteral("board"));

        QSettings file(QStringLiteral("config/board.ini"), QSettings::IniFormat);
        QCOMPARE(file.value("timeout").toString(), QStringLiteral("1500"));
        // The array holds an entry for each of the 16 rows, filled or not. setArrayIndex() counts
        // from 0, so index 5 is entry 6 in the file, an empty row that still has type 0 and an
        // empty path.
        QCOMPARE(file.beginReadArray("imagelist"), 16);
        file.setArrayIndex(5);
        QCOMPARE(file.value("type").toString(), QStringLiteral("0"));
        QCOMPARE(file.value("path").toString(), QString());
        file.endArray();
        QCOMPARE(file.beginReadArray("configlist"), 16);
        file.setArrayIndex(0);
        // The address is stored in upper case without its colons. Loading has to put them back,
        // which the last check of this test confirms.
        QCOMPARE(file.value("value").toString(), QStringLiteral("112233AABBCC"));
        file.endArray();
        // An image page writes no sequence list, not even an empty one.
        QVERIFY(!file.contains("seqlist/size"));

        // Everything changed, and the image file grown since: SIZE follows the disk.
        window->ui.timeoutLineEdit->setText(QStringLiteral("9"));
        window->ui.hexFileLineEdit->clear();
        window->ui.cfgNumLine->clear();
        window->ui.flaReChkBox->setChecked(false);
        images()->clearContents();
        // Row 7 was empty when the file was saved, so the load must clear it and not merely fill
        // the rows it has paths for.
        AddImage(7, m0, 0, QStringLiteral("1"), QStringLiteral("2"));
        window->ClearRegTable();
        // The file grows from 300 to 4096 bytes, so the size in row 0 must turn from 12C into 1000
        // although the configuration was saved with the old one.
        WriteFile(QStringLiteral("m0.bin"), QByteArray(0x1000, 'a'));

        Select(QStringLiteral("board"));
        QCOMPARE(window->ui.stackedWidget->currentIndex(), 0);
        QCOMPARE(window->ui.timeoutLineEdit->text(), QStringLiteral("1500"));
        QCOMPARE(window->ui.hexFileLineEdit->text(), QStringLiteral("fw.hex"));
        QCOMPARE(window->ui.cfgNumLine->text(), QStringLiteral("1-3"));
        QVERIFY(window->ui.flaReChkBox->isChecked());
        QStringList expectedImages = imageState;
        expectedImages[0].replace(QStringLiteral("'12C'"), QStringLiteral("'1000'"));
        QCOMPARE(TableState(images()), expectedImages);
        QCOMPARE(TableState(regs()), regState);
        QCOMPARE(Cell(regs(), 0, 4), QStringLiteral("edit '11:22:33:AA:BB:CC'"));
    }

    // Unlike the image page, a sequence stores just the rows that name a file. Rows 0 and 2 become
    // entries 1 and 3, entry 2 is missing, and the size is 3 because it is the highest number in
    // use, not the number of steps.
    void sequenceReadsBack()
    {
        for (const char *file : {"a.ini", "b.ini", "c.ini"})
            WriteFile(QStringLiteral("config/") + file, "[General]\ntimeout=100\n");
        NewWindow();
        configs()->setEditText(QStringLiteral("telvaro_seq1"));
        QCOMPARE(window->ui.stackedWidget->currentIndex(), 1);
        window->ui.timeoutLineEdit->setText(QStringLiteral("700"));
        qobject_cast<QComboBox *>(seq()->cellWidget(0, 0))->setCurrentText(QStringLiteral("a"));
        // The table takes ownership of items passed to setItem() and deletes the ones they
        // replace.
        seq()->setItem(0, 1, new QTableWidgetItem(QStringLiteral("2")));
        seq()->setItem(0, 2, new QTableWidgetItem(QStringLiteral("100")));
        seq()->setItem(1, 1, new QTableWidgetItem(QStringLiteral("5"))); // no FILE: not saved
        qobject_cast<QComboBox *>(seq()->cellWidget(2, 0))->setCurrentText(QStringLiteral("c"));
        seq()->setItem(2, 1, new QTableWidgetItem(QStringLiteral("1")));
        // An item with empty text is not the same as no item: it is stored as an empty delay and
        // must come back as '' and not as -.
        seq()->setItem(2, 2, new QTableWidgetItem(QString()));
        QStringList state = TableState(seq());
        // The loop count typed into row 1 is lost with the unsaved row, so after loading that row
        // has an empty box and no items.
        state[1] = QStringLiteral("1: combo 0 '' | - | -");

        Save(QStringLiteral("telvaro_seq1"));
        QSettings file(QStringLiteral("config/telvaro_seq1.ini"), QSettings::IniFormat);
        QStringList keys = file.allKeys();
        keys.sort();
        QCOMPARE(keys, QStringList({"seqlist/1/delay", "seqlist/1/file", "seqlist/1/loop", "seqlist/3/delay",
                                              "seqlist/3/file", "seqlist/3/loop", "seqlist/size", "timeout"}));
        QCOMPARE(file.value("seqlist/size").toString(), QStringLiteral("3"));
        QCOMPARE(file.value("seqlist/3/delay").toString(), QString());

        QFile::remove(QStringLiteral("config/c.ini"));
        window->ResetSeqTableCombos();
        window->ui.timeoutLineEdit->clear();
        Select(QStringLiteral("telvaro_seq1"));
        QCOMPARE(window->ui.timeoutLineEdit->text(), QStringLiteral("700"));
        // The row for c still shows its name although c.ini is gone. The missing file leads to the
        // two log lines below and does not stop the load.
        QCOMPARE(TableState(seq()), state);
        QCOMPARE(LogLinesIn(*window, ErrorColor),
                 QStringList({"File Name: c", "Warning: File does not exist!"}));
    }

    void replacingAsks_data()
    {
        QTest::addColumn<int>("answer"); // -1: no hook
        QTest::addColumn<QString>("timeout");
        QTest::newRow("yes") << 1 << "222";
        QTest::newRow("no") << 0 << "111";
        QTest::newRow("no one to ask") << -1 << "111";
    }

    // Saves twice under one name with different timeouts. With yes the file ends up with 222; with
    // no, or without a hook, the first 111 stays. The name "config" is used because
    // config/config.ini must not be mixed up with config.ini one folder up.
    void replacingAsks()
    {
        QFETCH(int, answer);
        QFETCH(QString, timeout);
        const QByteArray settings = ReadFile(QStringLiteral("config.ini"));
        window->ui.timeoutLineEdit->setText(QStringLiteral("111"));
        Save(QStringLiteral("config"));
        int asked = 0;
        // Set after the first save, so the counter covers just the second one, where the file
        // already exists.
        if (answer >= 0)
            window->confirmReplaceConfig = [&] { ++asked; return answer == 1; };
        window->ui.timeoutLineEdit->setText(QStringLiteral("222"));
        Save(QStringLiteral("config"));

        QCOMPARE(asked, answer >= 0 ? 1 : 0);
        QCOMPARE(QSettings(QStringLiteral("config/config.ini"), QSettings::IniFormat).value("timeout").toString(), timeout);
        // Two truth values are compared: the refusal must be the last log text for the answers 0
        // and -1, and must not be for 1.
        QCOMPARE(LogText(*window).endsWith(QStringLiteral("Save failed: File name repeat!")), answer != 1);
        // The name sits at the end of the list once, so replacing a file adds no second entry.
        QCOMPARE(configs()->findText(QStringLiteral("config")), configs()->count() - 1);
        QCOMPARE(Items(configs()).count(QStringLiteral("config")), 1);
        QCOMPARE(ReadFile(QStringLiteral("config.ini")), settings);
    }

    void namesRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("saveLine");
        const QString invalid = QStringLiteral("Save failed: invalid configuration name!");
        QTest::newRow("parent folder") << "../config" << invalid;
        QTest::newRow("subfolder") << "a/b" << invalid;
        QTest::newRow("colon") << "con:x" << invalid;
        QTest::newRow("dots") << ".." << invalid;
        QTest::newRow("empty") << "" << "Save failed: File name is NULL!";
        QTest::newRow("blanks") << "  " << "Save failed: File name is NULL!";
    }

    void namesRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, saveLine);
        // With this folder in place, a/b is refused for its name and not merely because the path
        // cannot be opened.
        QDir().mkdir(QStringLiteral("config/a"));
        WriteFile(QStringLiteral("config/ok.ini"), "[General]\ntimeout=55\n");
        const QByteArray settings = ReadFile(QStringLiteral("config.ini"));
        // Both folders are listed, since "../config" would land beside config/ and not in it. That
        // name would hit the existing config.ini, which a listing cannot reveal, so its bytes are
        // compared as well.
        const QStringList before = QDir(QStringLiteral("config")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
            + QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const int items = configs()->count();

        Save(name);
        QVERIFY(LogText(*window).endsWith(saveLine));
        QCOMPARE(configs()->count(), items);
        QCOMPARE(QDir(QStringLiteral("config")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                     + QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 before);
        QCOMPARE(ReadFile(QStringLiteral("config.ini")), settings);

        window->ui.timeoutLineEdit->setText(QStringLiteral("1234"));
        window->ReadConfig();
        // Reading with an empty name is no error and sets the timeout to 4000. Two blanks are not
        // empty for this test and go to the other branch: saving reports them as NULL, reading as
        // an invalid name.
        if (name.isEmpty()) {
            QCOMPARE(window->ui.timeoutLineEdit->text(), QStringLiteral("4000"));
        } else {
            QCOMPARE(window->ui.timeoutLineEdit->text(), QStringLiteral("1234"));
            QCOMPARE(LogLinesIn(*window, ErrorColor).last(), QStringLiteral("Read failed: invalid configuration name!"));
        }

        AddImage(0, QStringLiteral("x.bin"), 0, QStringLiteral("9000"), QStringLiteral("1FFF4000"));
        window->LoadConfigIni(name);
        // Loading a step under a refused name leaves the timeout as ReadConfig() left it, hence
        // 4000 for the empty name and 1234 for the rest.
        QCOMPARE(window->ui.timeoutLineEdit->text(), name.isEmpty() ? QStringLiteral("4000") : QStringLiteral("1234"));
        // Takes the last two error lines, because the number of earlier ones depends on the name.
        // Here the empty name is reported as invalid too.
        QCOMPARE(LogLinesIn(*window, ErrorColor).mid(LogLinesIn(*window, ErrorColor).size() - 2),
                 QStringList({"Read failed: invalid configuration name!", "Config: " + name}));
        QVERIFY(!images()->item(0, 1)); // the previous step's rows are not written again
    }

    // The values at 4010 and 1100401C must stay out of the file, while their rows are kept with
    // type and address. The MAC address and the value at 4020 are stored as usual.
    void keyRegisterValueNotStored()
    {
        TypeBox(regs(), 0)->setCurrentText(QStringLiteral("MAC"));
        qobject_cast<QLineEdit *>(regs()->cellWidget(0, 4))->setText(QStringLiteral("A1:B2:C3:D4:E5:F6"));
        SetRegister(1, QStringLiteral("MT"), QStringLiteral("4010"), QStringLiteral("CAFEF00D"));
        SetRegister(2, QStringLiteral("MT"), QStringLiteral("1100401C"), QStringLiteral("0BADC0DE"));
        SetRegister(3, QStringLiteral("MT"), QStringLiteral("4020"), QStringLiteral("AABBCCDD"));
        Save(QStringLiteral("keys"));

        // Searches the raw bytes, so a value would be found under whatever key it had been
        // written.
        const QByteArray text = ReadFile(QStringLiteral("config/keys.ini"));
        QVERIFY(!text.contains("CAFEF00D"));
        QVERIFY(!text.contains("0BADC0DE"));
        QVERIFY(text.contains("A1B2C3D4E5F6"));
        QVERIFY(text.contains("AABBCCDD"));
        QSettings file(QStringLiteral("config/keys.ini"), QSettings::IniFormat);
        QCOMPARE(file.value("configlist/2/addr").toString(), QStringLiteral("4010"));
        // Entry 2 is table row 1. The type is stored as the index in the type box, where MAC is 0,
        // AT is 1 and MT is 2.
        QCOMPARE(file.value("configlist/2/type").toString(), QStringLiteral("2"));
        // One line in this colour is expected for the whole save, although two rows lose their
        // values.
        QCOMPARE(LogLinesIn(*window, SendColor).size(), 1);
        QVERIFY(LogText(*window).endsWith(QStringLiteral("Save successfully!")));
    }

    void saveThatCannotWriteFails_data()
    {
        QTest::addColumn<QString>("target"); // what stands where the file should go
        QTest::addColumn<bool>("linked");    // reached through config/stuck.ini as a link
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("link to a FIFO") << "fifo" << true;
    }

    void saveThatCannotWriteFails()
    {
        QFETCH(QString, target);
        QFETCH(bool, linked);
        const QString path = QStringLiteral("config/stuck.ini");
        // A FIFO stands for a device: nothing reads it, and it must stay one.
        const QString made = linked ? QStringLiteral("device") : path;
        if (target == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(made).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkdir(made));
        // The target is given as a full path, because a relative one would be looked up from
        // config/, where the link stands, and not from the working folder.
        if (linked)
            QVERIFY(QFile::link(dir->file(made), path));
        Save(QStringLiteral("stuck"));
        // The message has to come without the FIFO being opened for writing in the usual way, as
        // that would block with no reader and the test would hang.
        QCOMPARE(LogLinesIn(*window, ErrorColor),
                 QStringList({"Save failed: cannot write config/stuck.ini (not a regular file)!"}));
        QVERIFY(!LogText(*window).contains(QStringLiteral("Save successfully!")));
        QCOMPARE(configs()->findText(QStringLiteral("stuck")), -1);
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(made).constData(), &info), 0);
        // Checks that the thing in the way is still what it was and has not been swapped for a
        // regular file.
        QVERIFY(target == QLatin1String("fifo") ? S_ISFIFO(info.st_mode) : S_ISDIR(info.st_mode));
        // A save that wrote a new file and renamed it over the path would leave the FIFO alone but
        // destroy the link, so the link is checked separately.
        if (linked)
            QCOMPARE(QFileInfo(path).symLinkTarget(), dir->file(made));
    }

    void fullDiskKeepsOldFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("room"); // bytes a file may have
        // An image page lists all 16 rows of two tables and needs more than 1000 bytes, so the
        // write breaks off in the middle. The sequence row below allows nothing at all.
        QTest::newRow("image page, cut short") << "board" << qint64(1000);
        QTest::newRow("sequence page, nothing written") << "telvaro_seq1" << qint64(0);
    }

    void fullDiskKeepsOldFile()
    {
        QFETCH(QString, name);
        QFETCH(qint64, room);
        const QString path = QStringLiteral("config/") + name + QStringLiteral(".ini");
        window->ui.timeoutLineEdit->setText(QStringLiteral("111"));
        Save(name);
        const QByteArray old = ReadFile(path);
        QVERIFY(old.contains("timeout=111"));
        // Taken after the first save, so that any temporary file left behind by the failed one
        // shows up as an extra entry.
        const QStringList folder = QDir(QStringLiteral("config")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // Without a yes from the hook the second save would be refused for its name and never get
        // as far as writing.
        window->confirmReplaceConfig = [] { return true; };
        window->ui.timeoutLineEdit->setText(QStringLiteral("222"));
        {
            // The limit lasts until the closing brace. It must be gone before the last save, which
            // is expected to succeed.
            FileSizeLimit full(room);
            Save(name);
        }
        QCOMPARE(ReadFile(path), old);
        QCOMPARE(QDir(QStringLiteral("config")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), folder);
        const QStringList errors = LogLinesIn(*window, ErrorColor);
        QCOMPARE(errors.size(), 1);
        // The text in brackets is left open; the check covers the fixed start of the message with
        // the path.
        QVERIFY2(errors.first().startsWith(QStringLiteral("Save failed: cannot write ") + path + QStringLiteral(" (")),
                 qPrintable(errors.first()));
        // The one success is the first save, so the failed one must not have reported success as
        // well.
        QCOMPARE(LogText(*window).count(QStringLiteral("Save successfully!")), 1);

        // With room again the same save goes through.
        Save(name);
        QVERIFY(LogText(*window).endsWith(QStringLiteral("Save successfully!")));
        QCOMPARE(QSettings(path, QSettings::IniFormat).value("timeout").toString(), QStringLiteral("222"));
    }

    // A file saved before reads back and is saved again byte for byte.
    void savedFileKeepsItsBytes()
    {
        // Entry 2 is missing and one delay is empty, so the gap and the empty value must both
        // survive. In the file the number and the key are parted by a single backslash, the way
        // QSettings writes arrays.
        const QByteArray saved = "[General]\ntimeout=700\n\n[seqlist]\n1\\delay=100\n1\\file=a\n1\\loop=2\n"
                                 "3\\delay=\n3\\file=c\n3\\loop=1\nsize=3\n";
        for (const char *file : {"a.ini", "c.ini"})
            WriteFile(QStringLiteral("config/") + file, "[General]\ntimeout=100\n");
        WriteFile(QStringLiteral("config/telvaro_seq1.ini"), saved);
        NewWindow();
        Select(QStringLiteral("telvaro_seq1"));
        QCOMPARE(LogLinesIn(*window, ErrorColor), QStringList());
        // With the old file gone, the bytes compared at the end can come from nothing but the
        // form.
        QFile::remove(QStringLiteral("config/telvaro_seq1.ini"));
        window->confirmReplaceConfig = [] { return true; };
        window->SaveConfig();
        QCOMPARE(ReadFile(QStringLiteral("config/telvaro_seq1.ini")), saved);
    }

    void unloadableFileKeepsForm_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("sparseSize"); // grown to this size without writing it; -1 a folder, -2 a FIFO
        QTest::addColumn<QString>("reason");

        const QByteArray image = "[General]\ntimeout=55\n\n[imagelist]\n1\\path=x.bin\n1\\type=0\nsize=1\n";
        const QByteArray sequence = "[General]\ntimeout=55\n\n[seqlist]\n1\\delay=\n1\\file=a\n1\\loop=1\nsize=1\n";
        QTest::newRow("empty") << "cfg" << QByteArray() << qint64(0) << "is empty";
        // Drops "1" and the newline, so the file ends in "size=" without a line end.
        QTest::newRow("last line cut") << "cfg" << image.left(image.size() - 2) << qint64(0)
                                       << "is incomplete (its last line is cut)";
        // Here the last line is whole, but the size is missing, so the cut has to be found from
        // the list itself.
        QTest::newRow("list without its size") << "cfg" << image.left(image.indexOf("size=")) << qint64(0)
                                               << "is incomplete (a list ends early)";
        // The size says 1 while an entry numbered 2 exists, as if a larger number had lost a
        // digit.
        QTest::newRow("list size cut short") << "cfg" << QByteArray(image).replace("1\\type", "2\\type") << qint64(0)
                                             << "is incomplete (a list ends early)";
        // The length is passed because the text holds a zero byte, at which a plain string would
        // end: 10 + 11 characters for the two lines, then three bytes and a newline make 25.
        QTest::newRow("binary") << "cfg" << QByteArray("[General]\ntimeout=55\n\0\x01\xff\n", 25) << qint64(0)
                                << "is not a text file";
        // 100 * 1024 * 1024 is the 104857600 in the message, and the limit named there is 1024 *
        // 1024. The content itself is well formed, so the size alone must cause the refusal.
        QTest::newRow("100 MB") << "cfg" << image << qint64(100) * 1024 * 1024
                                << "is too large (104857600 bytes, at most 1048576)";
        QTest::newRow("a folder now") << "cfg" << QByteArray() << qint64(-1)
                                      << "is not a regular file";
        QTest::newRow("a FIFO now") << "cfg" << QByteArray() << qint64(-2) << "is not a regular file";
        // Removes "e=1" and the newline, which leaves "siz" as the last line.
        QTest::newRow("sequence cut") << "telvaro_seq2" << sequence.left(sequence.size() - 4) << qint64(0)
                                      << "is incomplete (its last line is cut)";
    }

    void unloadableFileKeepsForm()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(qint64, sparseSize);
        QFETCH(QString, reason);
        const QString path = QStringLiteral("config/") + name + QStringLiteral(".ini");
        WriteFile(QStringLiteral("config/a.ini"), "[General]\ntimeout=100\n");
        WriteFile(path, "[General]\ntimeout=1\n");
        NewWindow(); // both listed
        std::unique_ptr<Fifo> fifo;
        // The name was listed while a good file stood there; now the file is swapped for the bad
        // one. This way Select() finds the entry and the load itself meets the problem.
        if (sparseSize < 0) {
            QVERIFY(QFile::remove(path));
            if (sparseSize == -1) {
                QVERIFY(QDir().mkdir(path));
            } else {
                fifo = std::make_unique<Fifo>(path);
                QVERIFY(fifo->made);
            }
        } else {
            WriteFile(path, content);
            // Growing the file with resize() adds a hole that reads as zeros, so no 100 MB have to
            // be written.
            if (sparseSize > 0)
                QVERIFY(QFile(path).resize(sparseSize));
        }

        window->ui.timeoutLineEdit->setText(QStringLiteral("1234"));
        AddImage(2, QStringLiteral("kept.bin"), 0, QStringLiteral("9000"), QStringLiteral("1FFF4000"));
        SetRegister(1, QStringLiteral("MT"), QStringLiteral("4020"), QStringLiteral("1234"));
        // The sequence table is filled as well as the image page, since a refused file of either
        // kind must leave all three tables alone.
        qobject_cast<QComboBox *>(seq()->cellWidget(0, 0))->setCurrentText(QStringLiteral("a"));
        seq()->setItem(0, 1, new QTableWidgetItem(QStringLiteral("3")));
        const QStringList imageState = TableState(images());
        const QStringList regState = TableState(regs());
        const QStringList seqState = TableState(seq());
        const QString line = QStringLiteral("Read failed: ") + path + QLatin1Char(' ') + reason + QLatin1Char('!');

        Select(name);
        QCOMPARE(LogLinesIn(*window, ErrorColor), QStringList({line}));
        QCOMPARE(window->ui.timeoutLineEdit->text(), QStringLiteral("1234"));
        QCOMPARE(TableState(images()), imageState);
        QCOMPARE(TableState(regs()), regState);
        QCOMPARE(TableState(seq()), seqState);

        // A sequence step refuses it the same way.
        QVERIFY(!window->LoadConfigIni(name));
        // The same line a second time and nothing after it: unlike a refused name, an unloadable
        // file adds no "Config:" line here.
        QCOMPARE(LogLinesIn(*window, ErrorColor), QStringList({line, line}));
    }

    // A step naming a configuration that is no regular file is reported as a
    // missing one, and its row stays empty.
    void sequenceStepThatIsNoRegularFile()
    {
        WriteFile(QStringLiteral("config/a.ini"), "[General]\ntimeout=100\n");
        WriteFile(QStringLiteral("config/telvaro_seq4.ini"), "[General]\ntimeout=55\n\n[seqlist]\n1\\delay=0\n1\\file=pipe\n"
                                                             "1\\loop=1\n2\\delay=0\n2\\file=a\n2\\loop=1\nsize=2\n");
        // Made before the window, so the FIFO already stands in the folder when the window lists
        // it. Should the load open it for reading, the writer thread lets it go and the checks
        // below fail instead of hanging.
        Fifo fifo(QStringLiteral("config/pipe.ini"));
        QVERIFY(fifo.made);
        NewWindow();
        Select(QStringLiteral("telvaro_seq4"));
        QCOMPARE(LogLinesIn(*window, ErrorColor), QStringList({"File Name: pipe", "Warning: File does not exist!"}));
        QCOMPARE(Cell(seq(), 0, 0), QStringLiteral("combo 0 ''"));
        // The second step is still loaded, so a bad step does not end the reading of the list.
        QCOMPARE(Cell(seq(), 1, 0), QStringLiteral("combo 1 'a'"));
    }

    void missingFilesOnRead()
    {
        WriteFile(QStringLiteral("here.bin"), QByteArray(0x20, 'x'));
        {
            // QSettings writes its values out when it is destroyed, so the block has to end before
            // the window reads the file.
            QSettings file(QStringLiteral("config/gaps.ini"), QSettings::IniFormat);
            file.setValue("timeout", 300);
            file.setValue("imagelist/1/path", "here.bin");
            file.setValue("imagelist/1/flaaddr", "9000");
            file.setValue("imagelist/2/path", "gone.bin");
            file.setValue("imagelist/2/flaaddr", "a000");
            // The stored size must be ignored: gone.bin does not exist, so the table shows 0 and
            // not FFFF. The address a000 comes back in upper case.
            file.setValue("imagelist/2/size", "FFFF");
            // Entry 19 would be row 18, but the image page has 16 rows. It has to be passed over
            // without a log line.
            file.setValue("imagelist/19/path", "here.bin"); // beyond the table
            file.setValue("imagelist/size", 19);
            file.setValue("configlist/2/type", 1);
            file.setValue("configlist/2/path", "lost.bin");
            file.setValue("configlist/2/addr", "11001000");
            file.setValue("configlist/size", 3);
        }
        NewWindow();
        Select(QStringLiteral("gaps"));
        QCOMPARE(LogLinesIn(*window, ErrorColor), QStringList({"Path: gone.bin", "Warning: File does not exist!",
                                                             "Path: lost.bin", "Warning: File does not exist!"}));
        QCOMPARE(Cell(images(), 0, 2), QStringLiteral("'20'"));
        QCOMPARE(TableState(images())[1], QStringLiteral("1: combo 0 'M0' | 'gone.bin' | '0' | 'A000' | ''"));
        // A row whose file is missing keeps its path and still counts as filled.
        QCOMPARE(window->FilledRows(images()), QList<int>({0, 1}));
        QCOMPARE(Cell(regs(), 1, 0), QStringLiteral("combo 1 'AT'"));
        QCOMPARE(Cell(regs(), 1, 1), QStringLiteral("'lost.bin'"));
        // For a missing register file the size stays empty, whereas the image table shows 0.
        QCOMPARE(Cell(regs(), 1, 2), QStringLiteral("''"));
    }

    // Loading as a step differs from picking the file in the list: rows without a file are left
    // out, and the hex file is not taken over.
    void sequenceStepLoadsRowsWithFiles()
    {
        WriteFile(QStringLiteral("a.bin"), QByteArray(0x30, 'a'));
        WriteFile(QStringLiteral("w.bin"), QByteArray(8, 'w'));
        {
            QSettings file(QStringLiteral("config/step.ini"), QSettings::IniFormat);
            file.setValue("timeout", 2500);
            file.setValue("hexfile", "other.hex");
            file.setValue("imagelist/1/path", "a.bin");
            file.setValue("imagelist/1/type", 0);
            file.setValue("imagelist/1/flaaddr", "9000");
            file.setValue("imagelist/1/runaddr", "1fff4000");
            file.setValue("imagelist/size", 1);
            file.setValue("configlist/1/type", 1);
            file.setValue("configlist/1/path", "w.bin");
            file.setValue("configlist/1/addr", "11001000");
            file.setValue("configlist/2/type", 2);
            file.setValue("configlist/2/addr", "4020");
            file.setValue("configlist/2/value", "1234");
            file.setValue("configlist/size", 2);
        }
        // Leftovers from an earlier step, placed in rows the new file does not use. They must be
        // gone after the load, or they would be written again.
        AddImage(5, QStringLiteral("old.bin"), 0, QStringLiteral("1"), QStringLiteral("2"));
        SetRegister(4, QStringLiteral("MT"), QStringLiteral("1"), QStringLiteral("2"));

        window->LoadConfigIni(QStringLiteral("step"));
        QCOMPARE(LogLinesIn(*window, ErrorColor), QStringList());
        QCOMPARE(window->ui.timeoutLineEdit->text(), QStringLiteral("2500"));
        // The file names other.hex, yet the field stays empty.
        QVERIFY(window->ui.hexFileLineEdit->text().isEmpty());
        QCOMPARE(TableState(images())[0], QStringLiteral("0: combo 0 'M0' | 'a.bin' | '30' | '9000' | '1FFF4000'"));
        QCOMPARE(window->FilledRows(images()), QList<int>({0}));
        QCOMPARE(TableState(regs())[0], QStringLiteral("0: combo 1 'AT' | 'w.bin' | '8' | '11001000' | '' ro"));
        // Entry 2 has an address and a value but no file, so row 1 is not among the filled ones.
        QCOMPARE(window->FilledRows(regs()), QList<int>({0}));
    }

    void sequenceStepStopsAtMissingFile_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QList<int>>("images");
        // The images are read in order up to the missing one: row 0 is in, row 1 stops the load,
        // and row 3 is not reached. When the register file is missing, the three images before it
        // are already in place.
        QTest::newRow("image") << "imagelist/2/path" << QList<int>({0});
        QTest::newRow("register file") << "configlist/1/path" << QList<int>({0, 1, 3});
    }

    void sequenceStepStopsAtMissingFile()
    {
        QFETCH(QString, missing);
        // This local list hides the images() helper, so the table is reached through
        // this->images() further down.
        QFETCH(QList<int>, images);
        WriteFile(QStringLiteral("a.bin"), QByteArray(4, 'a'));
        {
            QSettings file(QStringLiteral("config/step.ini"), QSettings::IniFormat);
            // Rows 0, 1 and 3 become entries 1, 2 and 4. Entry 3 has no path and must be skipped
            // without stopping the load.
            for (int row : {0, 1, 3}) {
                file.setValue(QStringLiteral("imagelist/%1/path").arg(row + 1), "a.bin");
                file.setValue(QStringLiteral("imagelist/%1/flaaddr").arg(row + 1), "9000");
            }
            file.setValue("imagelist/size", 4);
            file.setValue("configlist/1/type", 1);
            file.setValue("configlist/1/path", "a.bin");
            file.setValue("configlist/size", 1);
            // Written last, so that it replaces the good path set above for the same key.
            file.setValue(missing, "gone.bin");
        }
        window->LoadConfigIni(QStringLiteral("step"));
        // The third line names the configuration, which the plain load of a file with missing
        // paths does not add.
        QCOMPARE(LogLinesIn(*window, ErrorColor),
                 QStringList({"Path: gone.bin", "Warning: File does not exist!", "Config: step"}));
        QCOMPARE(window->FilledRows(this->images()), images);
        QCOMPARE(window->FilledRows(regs()), QList<int>());
    }
};

// Supplies main() with the application object that widgets need. The moc file is included after it
// because a class with Q_OBJECT defined in a source file needs its generated code in the same
// unit.
QTEST_MAIN(TestConfigFiles)
#include "test_configfiles.moc"
