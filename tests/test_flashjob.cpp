/*
 * Runs whole flash jobs through the window's write action against a simulated chip, then checks
 * the result, the commands received, the flash, the registers and the log. A test writes its input
 * files into the bench's directory, sets the controls as a user would and calls Write, which
 * returns when the job has ended. Where nothing may be sent, events are pumped before the chip's
 * record is read, so a stray command has time to show. Sequence tests also save configurations
 * under config in the working directory, and the job loads these step by step. Refusals are tested
 * with the rest of the job valid, so that the expected line can have one cause.
 */
#include "flashjob.h"
#include "chipbench.h"
#include "globals.h"
#include "simchip.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {

// 32 hexadecimal digits, 16 bytes. Each group of four bytes forms a word with the lowest byte
// first: A1 B2 C3 D4 becomes D4C3B2A1.
const QString Key = "A1B2C3D4E5F60718293A4B5C6D7E8F90";
// The key's words as the chip stores them.
const QList<quint32> KeyWordValues = {0xD4C3B2A1, 0x1807F6E5, 0x5C4B3A29, 0x908F7E6D};

// The factor 13 is odd, so 256 bytes in a row are all different, and i >> 8 shifts each further
// block by one: with seed 1, byte 0 is 1 and byte 256 is 2. Data written 256 bytes off is
// therefore noticed, and different seeds tell two images apart.
QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + (i >> 8) + seed) & 0xFF);
    return bytes;
}

// An Intel HEX text of one part.
QByteArray HexImage(quint32 address, const QByteArray &bytes)
{
    // HexPart brings no end record, so the one of type 1 is added here.
    return HexPart(address, bytes) + HexRecord(1, 0, {});
}

// A saved configuration with one image-table row.
void SaveImageConfig(const QString &name, const QString &timeout, const QString &path, const QString &flash)
{
    // The path is relative, so the file lands in the working directory, where the sequence looks
    // up the name chosen in its FILE column.
    QDir().mkpath("config");
    // Being local, the object is destroyed on return, and that writes the file out before a job
    // loads it.
    QSettings settings("config/" + name + ".ini", QSettings::IniFormat);
    settings.setValue("timeout", timeout);
    // No size is given, so endArray stores one from the highest index used: index 0 gives a list
    // of one row.
    settings.beginWriteArray("imagelist");
    settings.setArrayIndex(0);
    settings.setValue("type", "0");
    settings.setValue("path", path);
    settings.setValue("flaaddr", flash);
    settings.setValue("runaddr", "1FFF4000");
    settings.endArray();
}

} // namespace

// A fresh bench for each test means that flash, registers, log and controls carry over only
// between the steps of one test. Helpers fill the register and sequence tables; Write starts the
// job.
class TestFlashJob : public QObject
{
    Q_OBJECT

    ChipBench *bench = nullptr;
    // This and the two pointers below lead into the bench, which owns what they point to.
    TempWorkDir *dir = nullptr;
    SimChip *chip = nullptr;
    TelvaroKit *window = nullptr;

    // The result is read from a member of the window, where 0 means done and 1 refused or failed.
    int Write()
    {
        // Reset first, because a job turned away at the door stores no result and would otherwise
        // show that of the job before it.
        window->lastOperationResult = TelvaroKit::OperationNoResult;
        window->AOP_FlashWriteAction();
        return window->lastOperationResult;
    }

    // A typed register word on the "Single" tab.
    void SetRegisterRow(int row, const QString &address, const QString &value)
    {
        // Works on the type box and the items the window has already put into the table, changing
        // their content in place. A row without them would be a null dereference.
        QTableWidget *table = window->ui.regWriteTable;
        qobject_cast<QComboBox *>(table->cellWidget(row, 0))->setCurrentText("MT");
        table->item(row, 3)->setText(address);
        table->item(row, 4)->setText(value);
    }

    // The sequence page with the erase size at the given index of its box.
    void ShowSequencePage(int eraseIndex)
    {
        // Index 0 of the size box is 512k, 1 is HEXF and 2 is Preserve. Tests that need a text
        // which differs from the selection type it over afterwards.
        window->ui.stackedWidget->setCurrentIndex(1);
        window->ui.flashTabWidget->setCurrentIndex(0);
        window->ui.eraTypeComboBox->setCurrentIndex(eraseIndex);
    }

    // An empty file name makes a row without a step. A name missing from this list would leave the
    // box on its first entry, the empty one, so a new configuration name has to be added here too.
    // The table takes ownership of the box and the items.
    void SetSequenceRow(int row, const QString &file, const QString &loop, const QString &delay)
    {
        auto *combo = new QComboBox;
        combo->addItems({"", "cfgA", "cfgB", "cfgGone"});
        combo->setCurrentText(file);
        QTableWidget *table = window->ui.seqSetTable;
        table->setCellWidget(row, 0, combo);
        table->setItem(row, 1, new QTableWidgetItem(loop));
        table->setItem(row, 2, new QTableWidgetItem(delay));
    }

private slots:
    void init()
    {
        bench = new ChipBench;
        QVERIFY(bench->Start("300"));
        dir = &bench->dir;
        chip = &bench->chip;
        window = bench->window.get();
    }

    // Runs after a failed test as well; the pointers into the bench must not be used again before
    // the next init.
    void cleanup()
    {
        delete bench;
    }

    // The number is the value the cell stands for, or -1 if the text is refused. As the least
    // allowed value is 0 or 1 here, -1 cannot be mistaken for a valid result.
    void sequenceCells_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("least");
        QTest::addColumn<int>("number");
        QTest::newRow("number") << "25" << 1 << 25;
        QTest::newRow("zero, at least 0") << "0" << 0 << 0;
        QTest::newRow("zero, at least 1") << "0" << 1 << -1;
        QTest::newRow("empty") << "" << 0 << -1;
        QTest::newRow("negative") << "-1" << 0 << -1;
        QTest::newRow("not a number") << "abc" << 0 << -1;
        // The cell is read as plain decimal: a prefix is an error, not a change of base.
        QTest::newRow("hexadecimal") << "0x10" << 0 << -1;
        QTest::newRow("fraction") << "2.5" << 0 << -1;
        // The largest int is still accepted and one more is refused, not wrapped to a negative
        // number.
        QTest::newRow("largest int") << "2147483647" << 0 << 2147483647;
        QTest::newRow("too large") << "2147483648" << 0 << -1;
    }

    void sequenceCells()
    {
        QFETCH(QString, text);
        QFETCH(int, least);
        QFETCH(int, number);
        QCOMPARE(SequenceCellNumber(text, least), number);
    }

    // The MAC is shown with at least eight digits: "1234" gains four zeros, while twelve digits
    // stay as they are. A HEXF path is told by the very end of the name in lower case; neither an
    // earlier ".hexf" nor one in a directory name counts.
    void texts()
    {
        QCOMPARE(MacWrittenText("001122334455"), QString("Write MAC:0x001122334455 successfully!"));
        QCOMPARE(MacWrittenText("1234"), QString("Write MAC:0x00001234 successfully!"));
        QVERIFY(IsHexfPath("/images/app.hexf"));
        QVERIFY(!IsHexfPath("/images/app.HEXF"));
        QVERIFY(!IsHexfPath("/images/app.hexf.hex"));
        QVERIFY(!IsHexfPath("/images.hexf/app"));
    }

    void refusedBeforeTheDispatcher_data()
    {
        QTest::addColumn<bool>("disconnect");
        QTest::addColumn<QString>("message");
        QTest::newRow("port closed") << true << "Device not connected";
        QTest::newRow("no timeout") << false << "Please fill out the timeout value";
    }

    // These refusals happen before a job is dispatched: they go to standard output, and the result
    // stays at OperationNoResult instead of becoming 1.
    void refusedBeforeTheDispatcher()
    {
        QFETCH(bool, disconnect);
        QFETCH(QString, message);
        // The bench starts out connected and DeviceConnect works as a toggle, so this call closes
        // the port.
        if (disconnect)
            window->DeviceConnect();
        // Cleared in both cases. With the port closed as well, the expected message shows that the
        // connection is checked before the timeout.
        window->ui.timeoutLineEdit->clear();
        StdoutCapture out;
        QCOMPARE(Write(), int(TelvaroKit::OperationNoResult));
        QVERIFY(out.text().contains(message));
        Pump(20);
        QVERIFY(chip->commands().isEmpty());
    }

    // Fills in everything a HEX job would write beside its image, then runs an image-table job and
    // checks that none of it reaches the chip and that the log says so once.
    void imageTableJobWritesOnlyTheImages()
    {
        const QByteArray image = Pattern(0x1800, 1);
        WriteFile(dir->file("image.bin"), image);
        QTableWidget *table = window->ui.imgWriteTable;
        table->setItem(0, 1, new QTableWidgetItem(dir->file("image.bin")));
        table->setItem(0, 3, new QTableWidgetItem("9000"));
        table->setItem(0, 4, new QTableWidgetItem("1FFF4000"));
        table->setCellWidget(0, 0, window->ResetTypeComboBox());
        window->ui.flashTabWidget->setCurrentIndex(0);
        // Guards the index used above: if the tabs were reordered, the test would run another kind
        // of job.
        QCOMPARE(window->ui.flashTabWidget->tabText(0), QString("IMG"));
        // None of these belongs to an image-table job.
        window->ui.flashCfgTab->setCurrentIndex(0);
        SetRegisterRow(1, "4100", "12345678");
        window->ui.macLineEdit->setText("001122334455");
        window->ui.KeyLineEdit->setText(Key);

        QCOMPARE(Write(), 0);
        QCOMPARE(chip->flash().mid(0x9000, image.size()), image);
        QCOMPARE(chip->commands().first(), QByteArray("cpnum 1 "));
        // "ufifo3 " opens the writing of registers, so its absence shows that this part was not
        // even begun.
        QVERIFY(!chip->commands().contains("ufifo3 "));
        QVERIFY(chip->regs().isEmpty());
        const QString log = LogText(*window);
        QVERIFY(log.endsWith("Write images successfully!"));
        QCOMPARE(log.count("The IMG page writes images only: the register rows, MAC and key are not written "
                           "(they go with the HEX and HEXF pages)."),
                 1);
        // The flag is global, so a finished job has to lower it or the next one would find a wait
        // still going on.
        QVERIFY(!ReplyWaitFlag);
    }

    // The revision decides the base address: the accepting chip gives 1FFF4800, the refusing one
    // 1FFF4000. The tail is the end of the log, so it fixes the order of the closing lines as well
    // as their wording.
    void hexJob_data()
    {
        QTest::addColumn<int>("revision");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("tail");
        QTest::newRow("accepting chip, MAC and key")
            << int(SimChip::RevOk) << "1FFF4800" << "001122334455" << Key
            << "Write registers successfully!\nWrite MAC:0x001122334455 successfully!\nWrite mac and key successfully!";
        // No MAC reached the chip, so none is named.
        QTest::newRow("refusing chip, key only")
            << int(SimChip::RevEr) << "1FFF4000" << "" << Key << "Write registers successfully!\nWrite key successfully!";
        QTest::newRow("MAC only") << int(SimChip::RevOk) << "1FFF4800" << "001122334455" << ""
                                  << "Write MAC:0x001122334455 successfully!\nWrite mac successfully!";
        QTest::newRow("neither MAC nor key")
            << int(SimChip::RevOk) << "1FFF4800" << "" << "" << "Write registers successfully!";
    }

    // Runs a complete HEX job: revision query, image, registers, then MAC and key if they are
    // filled in.
    void hexJob()
    {
        QFETCH(int, revision);
        QFETCH(QString, base);
        QFETCH(QString, mac);
        QFETCH(QString, key);
        QFETCH(QString, tail);
        chip->setRevision(SimChip::Revision(revision));
        // The main program sits at the base address the chip's revision gives;
        // with any other base address the image has no main program.
        const QByteArray main = Pattern(0x1000, 2);
        WriteFile(dir->file("app.hex"), HexImage(base.toUInt(nullptr, 16), main));
        window->ui.flashTabWidget->setCurrentIndex(1);
        window->ui.hexFileLineEdit->setText(dir->file("app.hex"));
        window->ui.startAddrLineEdit->setText("9000");
        // Wrong on purpose. The job must replace it with the address derived from the chip's
        // revision, or the image would be refused for having no main program.
        window->ui.baseAddrLineEdit->setText("0");
        window->ui.flashCfgTab->setCurrentIndex(0);
        SetRegisterRow(1, "4100", "12345678");
        window->ui.macLineEdit->setText(mac);
        window->ui.KeyLineEdit->setText(key);

        QCOMPARE(Write(), 0);
        QCOMPARE(window->ui.baseAddrLineEdit->text(), base);
        QCOMPARE(chip->commands().first(), QByteArray("rdrev "));
        QCOMPARE(chip->flash().mid(0x9000, main.size()), main);
        QCOMPARE(chip->reg(0x4100), 0x12345678u);
        const QString log = LogText(*window);
        QVERIFY2(log.endsWith(tail), qPrintable(log.right(200)));
        QCOMPARE(log.contains("Write MAC:0x"), !mac.isEmpty());
        QCOMPARE(log.contains("Write mac and key"), !mac.isEmpty() && !key.isEmpty());
        // Looks at whether the register was written at all, as reg alone could not tell a written
        // zero from an untouched register.
        QCOMPARE(chip->regs().contains(0x4000), !mac.isEmpty());
        // The last four bytes of 001122334455 are 22 33 44 55, and with the lowest byte first they
        // make 55443322.
        if (!mac.isEmpty())
            QCOMPARE(chip->reg(0x4000), 0x55443322u);
        // The four key words lie at 4010, 4014, 4018 and 401C. value gives 0 for a register that
        // was never written, which is the expectation without a key.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(chip->regs().value(0x4010 + 4 * i), key.isEmpty() ? 0u : KeyWordValues.at(i));
    }

    // The start column holds the commands the job must begin with; an empty list means a refusal
    // with nothing sent. The text shown in the size box decides, not the entry selected under it.
    void hexfJob_data()
    {
        QTest::addColumn<int>("eraseSize");
        QTest::addColumn<QString>("shown"); // typed over the selected size
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<QList<QByteArray>>("start");
        QTest::addColumn<QString>("tail");
        const QString written = "Write registers successfully!";
        // The part at 9000 is 100 bytes long and touches one sector, hence a single era4k.
        QTest::newRow("erase size HEXF")
            << 1 << "HEXF" << false << QList<QByteArray>({"rdrev ", "era4k9000 ", "cpnum 1 "}) << written;
        // In a HEXF job, 512k leads to no erase at all: the write follows the revision query
        // directly.
        QTest::newRow("other erase size") << 0 << "512k" << false << QList<QByteArray>({"rdrev ", "cpnum 1 "}) << written;
        // A leading blank and lower case still name the size HEXF, although the selected entry is
        // 512k.
        QTest::newRow("hexf typed over 512k")
            << 0 << " hexf" << false << QList<QByteArray>({"rdrev ", "era4k9000 ", "cpnum 1 "}) << written;
        QTest::newRow("512k typed over HEXF") << 1 << "512k" << false << QList<QByteArray>({"rdrev ", "cpnum 1 "}) << written;
        // Refused before the revision query, unlike a failing erase, which has the query and the
        // erase behind it.
        QTest::newRow("128k typed over HEXF")
            << 1 << "128k" << false << QList<QByteArray>()
            << "The erase size \"128k\" is not one of 512k, HEXF, Preserve, 256k, 4k, 32k, 64k: nothing was sent!";
        QTest::newRow("failed erase")
            << 1 << "HEXF" << true << QList<QByteArray>({"rdrev ", "era4k9000 "}) << "Erase failed!";
    }

    // Serves the jobs that succeed and those that fail. A failed one must have sent exactly the
    // start commands and no more, a successful one just has to begin with them.
    void hexfJob()
    {
        QFETCH(int, eraseSize);
        QFETCH(QString, shown);
        QFETCH(bool, refuse);
        QFETCH(QList<QByteArray>, start);
        QFETCH(QString, tail);
        // Filled with zeros, so that a byte reading FF afterwards can only come from an erase.
        chip->setFlash(0x9000, QByteArray(0x1000, '\0'));
        chip->setRefuse("era4k", refuse);
        // 100 bytes from 9000 on, which makes 9100 the first byte the write does not touch and
        // thus the one that shows whether the sector was erased.
        const QByteArray part = Pattern(0x100, 3);
        WriteFile(dir->file("app.hexf"), HexImage(0x9000, part));
        window->ui.flashTabWidget->setCurrentIndex(1);
        window->ui.hexFileLineEdit->setText(dir->file("app.hexf"));
        window->ui.eraTypeComboBox->setCurrentIndex(eraseSize);
        // Changes the text but not the current index, so text and selection can disagree as they
        // do after typing.
        window->ui.eraTypeComboBox->setEditText(shown);

        // A failure is either provoked at the chip or expected from the empty list of start
        // commands.
        const bool failed = refuse || start.isEmpty();
        QCOMPARE(Write(), failed ? 1 : 0);
        Pump(failed ? 20 : 0);
        QCOMPARE(chip->commands().mid(0, start.size()), start);
        const QByteArray flash = chip->flash();
        QVERIFY2(LogText(*window).endsWith(tail), qPrintable(LogText(*window).right(200)));
        if (failed) {
            QCOMPARE(chip->commands(), start);
            QVERIFY(!LogText(*window).contains("Write images"));
            return;
        }
        QCOMPARE(flash.mid(0x9000, part.size()), part);
        // Only the erase leaves the rest of the sector blank.
        QCOMPARE(flash.at(0x9100), start.contains("era4k9000 ") ? char(0xFF) : '\0');
    }

    // A job reads its file once: replaced as soon as its summary is shown, the
    // file is neither erased nor written in its new form.
    void jobWritesTheImageItShowed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("HEX") << "app.hex";
        QTest::newRow("HEXF, erased first") << "app.hexf";
    }

    void jobWritesTheImageItShowed()
    {
        QFETCH(QString, name);
        // Tells the two rows apart by the last letter of the file name, f or x.
        const bool hexf = name.endsWith('f');
        const QByteArray shown = Pattern(0x1000, 10);
        // Longer than the first image and with another seed, so neither a full nor a partial write
        // of the new file could pass for the old one.
        const QByteArray other = Pattern(0x2000, 11);
        const QString path = dir->file(name);
        // HEX: both main programs at the base address of the accepting chip.
        WriteFile(path, HexImage(hexf ? 0x9000 : 0x1FFF4800, shown));
        window->ui.flashTabWidget->setCurrentIndex(1);
        window->ui.hexFileLineEdit->setText(path);
        window->ui.startAddrLineEdit->setText("9000");
        window->ui.eraTypeComboBox->setCurrentIndex(1);
        window->ui.hexParser->clear();
        QString summary;
        // The slot runs inside Write, at the moment the summary is shown and before the erase and
        // the write. The captured summary also keeps it from replacing the file a second time.
        connect(window->ui.hexParser, &QTextEdit::textChanged, this, [&] {
            if (!summary.isEmpty())
                return;
            summary = window->ui.hexParser->toPlainText();
            WriteFile(path, HexImage(hexf ? 0x30000 : 0x1FFF4800, other));
        });

        QCOMPARE(Write(), 0);
        QVERIFY2(summary.contains(hexf ? "Flash_Addr: 0x00009000, Size: 01000" : "Size: 01000, Flash Address: 9000"),
                 qPrintable(summary));
        // A summary that had changed would mean that the file was read again.
        QCOMPARE(window->ui.hexParser->toPlainText(), summary);
        const QList<QByteArray> commands = chip->commands();
        // One announcement means that a single image was written, with no second pass over the new
        // file.
        QCOMPARE(commands.count("cpnum 1 "), 1);
        QCOMPARE(commands.contains("era4k9000 "), hexf);
        QVERIFY(!commands.contains("era4k30000 "));
        const QByteArray flash = chip->flash();
        QCOMPARE(flash.mid(0x9000, shown.size()), shown);
        // For HEX the new image would land at 9000 like the old one, only longer; for HEXF it
        // would land at 30000.
        QVERIFY(flash.mid(hexf ? 0x30000 : 0x9000, other.size()) != other);
    }

    // A HEX path that cannot be opened: the earlier file's summary goes, the
    // box names the path, the line is red and nothing is sent.
    void unreadableHexPathIsRefused()
    {
        const QString good = dir->file("app.hex");
        WriteFile(good, HexImage(0x1FFF4800, Pattern(0x100, 12)));
        window->ui.flashTabWidget->setCurrentIndex(1);
        window->ui.startAddrLineEdit->setText("9000");
        window->ui.baseAddrLineEdit->setText("1FFF4800");
        // Fills the list and the summary box from a good file first, so the test can tell whether
        // the refused job leaves the old content behind.
        window->ui.hexParser->setText(window->ShowHexSummary(good));
        QVERIFY(window->ui.hexParser->toPlainText().contains("NO.1"));
        const QString missing = dir->file("gone.hex");
        window->ui.hexFileLineEdit->setText(missing);

        int result = 0;
        QString shown;
        {
            // The capture covers the call to Write alone and ends with the block, before the
            // checks run.
            StdoutCapture out;
            result = Write();
            shown = out.text();
        }
        QCOMPARE(result, 1);
        Pump(20);
        QCOMPARE(chip->commands(), QList<QByteArray>());
        QCOMPARE(window->ui.hexParser->toPlainText(), QString("hexPackList is empty"));
        QVERIFY(window->hexPackList.isEmpty());
        // The reason is taken from strerror at run time, so the test does not depend on the
        // system's wording.
        QVERIFY2(shown.contains("Cannot open HEX file \"" + missing + "\": " + std::strerror(ENOENT) + "\n"),
                 qPrintable(shown));
        // Compares the whole list, so a second red line would fail the test too.
        QCOMPARE(LogLinesIn(*window, ErrorColor), QStringList({"The HEX file is not valid."}));
    }

    // Expected course: erase and write twice for row 3, then a third erase for row 4 that gets no
    // answer. That makes three er512 and two cpnum; neither cfgB's second turn nor the step in row
    // 5 may follow.
    void sequenceEndsAtAFailedErase()
    {
        const QByteArray imageA = Pattern(0x400, 4);
        const QByteArray imageB = Pattern(0x400, 5);
        WriteFile(dir->file("a.bin"), imageA);
        WriteFile(dir->file("b.bin"), imageB);
        SaveImageConfig("cfgA", "300", dir->file("a.bin"), "9000");
        // The timeout of 30 is loaded with this step and applies to its own erase, which is why
        // the box still shows 30 at the end.
        SaveImageConfig("cfgB", "30", dir->file("b.bin"), "20000");
        ShowSequencePage(0);
        // A row without a file is skipped. It does not end the sequence, nor do the rows left
        // untouched below it.
        SetSequenceRow(0, "", "1", "0");
        SetSequenceRow(3, "cfgA", "2", "0");
        SetSequenceRow(4, "cfgB", "2", "0");
        SetSequenceRow(5, "cfgA", "1", "0");

        // The chip stops answering erases while row 3 writes its second image.
        QTimer watch;
        // Polls every 2 ms while Write lets events run. The second cpnum comes after the second
        // erase has been answered, so the silence first hits the erase of the next step.
        connect(&watch, &QTimer::timeout, [&] {
            if (chip->commands().count("cpnum 1 ") == 2)
                chip->setSilent("er512", true);
        });
        watch.start(2);

        QCOMPARE(Write(), 1);
        // The unanswered erase is recorded once the chip has framed it.
        QTRY_COMPARE(chip->commands().count("er512 "), 3);
        const QList<QByteArray> commands = chip->commands();
        QCOMPARE(commands.count("er512 "), 3);
        QCOMPARE(commands.count("cpnum 1 "), 2);
        // The unanswered erase must be the last thing sent, as an image written to a flash in an
        // unknown state would be worthless.
        QCOMPARE(commands.last(), QByteArray("er512 "));
        QCOMPARE(LogText(*window).count("Write images successfully!"), 2);
        const QByteArray flash = chip->flash();
        QCOMPARE(flash.mid(0x9000, imageA.size()), imageA);
        QVERIFY(flash.mid(0x20000, imageB.size()) != imageB);
        QVERIFY(LogText(*window).endsWith("Error timeout!"));
        QCOMPARE(window->ui.timeoutLineEdit->text(), QString("30"));
    }

    // An erase is judged by the next answer that arrives, so a late answer to cpnum could be taken
    // for its success. The sequence must therefore end here, although a second turn is due.
    void sequenceEndsAtAnUnansweredCommand()
    {
        // Its answer may still come: the next erase would be judged by it.
        WriteFile(dir->file("a.bin"), Pattern(0x400, 4));
        SaveImageConfig("cfgA", "300", dir->file("a.bin"), "9000");
        ShowSequencePage(0);
        SetSequenceRow(0, "cfgA", "2", "0");
        // The chip still receives and records cpnum but does not answer, so the command appears in
        // the list below.
        chip->setSilent("cpnum", true);

        QCOMPARE(Write(), 1);
        // Leaves time for the erase of the second turn to show up, if one were sent.
        Pump(50);
        QCOMPARE(chip->commands(), QList<QByteArray>({"er512 ", "cpnum 1 "}));
        QVERIFY2(LogText(*window).endsWith(
                     "Sequence stopped after step 1 (cfgA): the chip left a command unanswered!"),
                 qPrintable(LogText(*window).right(300)));
    }

    void sequenceEndsAtAConfigurationThatCannotBeLoaded()
    {
        WriteFile(dir->file("a.bin"), Pattern(0x400, 4));
        SaveImageConfig("cfgA", "300", dir->file("a.bin"), "9000");
        // This configuration file exists; it is the image it names that does not. Loading the step
        // has to notice that.
        SaveImageConfig("cfgGone", "300", dir->file("gone.bin"), "9000");
        // Opens the sequence page without touching the erase size, which plays no part because the
        // first step already fails to load.
        window->ui.stackedWidget->setCurrentIndex(1);
        window->ui.flashTabWidget->setCurrentIndex(0);
        SetSequenceRow(0, "cfgGone", "1", "0");
        // A valid step behind the bad one: it must not run either.
        SetSequenceRow(1, "cfgA", "1", "0");

        QCOMPARE(Write(), 1);
        QVERIFY(chip->commands().isEmpty()); // no erase, no write
        QVERIFY(LogText(*window).endsWith("Sequence stopped: cfgGone could not be loaded!"));
    }

    // Every step of a sequence runs at least once and pauses a whole number of
    // milliseconds: a LOOP or DELAY(ms) that says otherwise refuses the whole
    // sequence, naming the step.
    void sequenceCellsChecked_data()
    {
        QTest::addColumn<QString>("loop");
        QTest::addColumn<QString>("delay");
        QTest::addColumn<QString>("removed"); // the cell of step 2 left without an item
        QTest::addColumn<QString>("line");    // empty: the sequence runs
        // Builds the expected line for step 2. The shown text brings its own quotation marks, so
        // that an empty cell can appear as the bare word empty.
        const auto refusal = [](const QString &column, const QString &shown, int least) {
            return "Sequence refused: the " + column + " of step 2 (cfgB) is " + shown
                + QString(", not a whole number of at least %1; nothing was sent!").arg(least);
        };
        const auto loopRefusal = [&](const QString &shown) { return refusal("LOOP", shown, 1); };
        const auto delayRefusal = [&](const QString &shown) { return refusal("DELAY(ms)", shown, 0); };
        QTest::newRow("LOOP not a number") << "abc" << "0" << "" << loopRefusal("\"abc\"");
        QTest::newRow("LOOP negative") << "-1" << "0" << "" << loopRefusal("\"-1\"");
        QTest::newRow("LOOP fraction") << "1.5" << "0" << "" << loopRefusal("\"1.5\"");
        QTest::newRow("LOOP zero") << "0" << "0" << "" << loopRefusal("\"0\"");
        // An empty LOOP is refused while an empty DELAY(ms) means no pause: a step has to run at
        // least once but need not wait.
        QTest::newRow("LOOP empty") << "" << "0" << "" << loopRefusal("empty");
        QTest::newRow("LOOP never typed") << "1" << "0" << "loop" << loopRefusal("empty");
        // Both cells are bad, and only the first is reported.
        QTest::newRow("LOOP named before DELAY(ms)") << "x" << "y" << "" << loopRefusal("\"x\"");
        QTest::newRow("DELAY(ms) not a number") << "1" << "abc" << "" << delayRefusal("\"abc\"");
        QTest::newRow("DELAY(ms) negative") << "1" << "-5" << "" << delayRefusal("\"-5\"");
        QTest::newRow("DELAY(ms) fraction") << "1" << "1.5" << "" << delayRefusal("\"1.5\"");
        // One more than the largest int, so a conversion that wrapped or was cut would show here.
        QTest::newRow("DELAY(ms) beyond an int") << "1" << "2147483648" << "" << delayRefusal("\"2147483648\"");
        QTest::newRow("DELAY(ms) zero: no pause") << "1" << "0" << "" << "";
        QTest::newRow("DELAY(ms) empty: no pause") << "1" << "" << "" << "";
        QTest::newRow("DELAY(ms) never typed: no pause") << "1" << "0" << "delay" << "";
    }

    // Step 1 is valid in every row and only step 2 varies. An empty record at the chip therefore
    // shows that all cells are checked before the first erase.
    void sequenceCellsChecked()
    {
        QFETCH(QString, loop);
        QFETCH(QString, delay);
        QFETCH(QString, removed);
        QFETCH(QString, line);
        const QByteArray imageA = Pattern(0x400, 6);
        const QByteArray imageB = Pattern(0x400, 7);
        WriteFile(dir->file("a.bin"), imageA);
        WriteFile(dir->file("b.bin"), imageB);
        SaveImageConfig("cfgA", "300", dir->file("a.bin"), "9000");
        SaveImageConfig("cfgB", "300", dir->file("b.bin"), "20000");
        ShowSequencePage(0);
        SetSequenceRow(0, "cfgA", "1", "0");
        SetSequenceRow(1, "cfgB", loop, delay);
        // takeItem hands the item over to the caller, so it is deleted here. The cell then has no
        // item at all, as when nobody ever typed in it, which differs from an item with an empty
        // text. LOOP is column 1 and DELAY(ms) column 2.
        if (!removed.isEmpty())
            delete window->ui.seqSetTable->takeItem(1, removed == "loop" ? 1 : 2);

        if (line.isEmpty()) {
            QCOMPARE(Write(), 0);
            // One erase for each of the two steps: the cell in question has not made step 2 drop
            // out.
            QCOMPARE(chip->commands().count("er512 "), 2);
            QCOMPARE(chip->flash().mid(0x20000, imageB.size()), imageB);
            QCOMPARE(LogLinesIn(*window, ErrorColor), QStringList());
            return;
        }
        QCOMPARE(Write(), 1);
        Pump(20);
        QCOMPARE(chip->commands(), QList<QByteArray>());
        QCOMPARE(LogLinesIn(*window, ErrorColor), QStringList({line}));
    }

    // Each case leaves the job one thing it cannot use; the chip must get nothing,
    // not even the revision query.
    void jobRefusedBeforeAnythingIsSent_data()
    {
        // Four names choose page and file: HEX takes a valid file, HEXF and HEX-bad take files
        // that are not HEX at all, and IMG opens the image table, which is left empty.
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QByteArray>("csv"); // empty: the register rows of the "Single" tab
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("registerType");
        QTest::addColumn<QString>("registerValue"); // AT: the file's content
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("line");
        // Three lines: column name, register address with its kind, and one row of data. This one
        // is valid, so the case using it fails only through its line number 5.
        const QByteArray oneMac = "mac\n4000-M\n001122334455\n";
        // Registers take words of text, so what follows the blank would reach the chip as an erase
        // command.
        QTest::newRow("register value with a command")
            << "HEX" << QByteArray() << "" << "MT" << "1 ER512 " << "" << "" << "Register value is not valid at 0x4100: 1 ER512 ";
        QTest::newRow("register MAC row not valid") << "HEX" << QByteArray() << "" << "MAC" << "00:11:22" << ""
                                                    << "" << "MAC Address is not valid!";
        // A word of the file that is no number would reach the chip as a command.
        QTest::newRow("register word file with a command")
            << "HEX" << QByteArray() << "" << "AT" << "12\n1 er512\n" << "" << "" << "Register value is not valid at 0x4104: 1 ER512";
        QTest::newRow("CSV line out of index") << "HEX" << oneMac << "5" << "" << "" << "" << ""
                                               << "No valid line in the line number list!";
        // Thirteen digits, one more than a MAC has.
        QTest::newRow("CSV MAC not valid") << "HEX" << QByteArray("mac\n4000-M\n0011223344556\n") << "" << "" << ""
                                           << "" << "" << "MAC Address is not valid!";
        // The message shows the cell filled up to eight digits, which turns 12x4 into 000012x4.
        QTest::newRow("CSV cell not hexadecimal")
            << "HEX" << QByteArray("sn\n4100-L\n12x4\n") << "" << "" << "" << "" << ""
            << "Value of column sn is not hexadecimal: 000012x4";
        // The data row has two cells for a single column, so the file is rejected as a whole and
        // no row of it may be used.
        QTest::newRow("CSV that does not load") << "HEX" << QByteArray("mac\n4000-M\n1,2\n") << "" << "" << "" << "" << ""
                                                << "The CSV file did not load: no line is written!";
        // Eight digits where a typed MAC needs twelve. The valid key beside it must not be written
        // on its own.
        QTest::newRow("typed MAC not valid") << "HEX" << QByteArray() << "" << "MT" << "" << "00112233" << Key
                                             << "MAC Address is not valid!";
        // One digit short of the 32 a key needs, this time beside a valid MAC.
        QTest::newRow("typed key not valid") << "HEX" << QByteArray() << "" << "MT" << "" << "001122334455"
                                             << Key.left(31) << "Secret key is not valid!";
        QTest::newRow("HEXF file not valid") << "HEXF" << QByteArray() << "" << "MT" << "" << "" << ""
                                             << "The HEXF file is not valid.";
        QTest::newRow("HEX file not valid") << "HEX-bad" << QByteArray() << "" << "MT" << "" << "" << ""
                                            << "The HEX file is not valid.";
        QTest::newRow("empty image table") << "IMG" << QByteArray() << "" << "MT" << "" << "" << ""
                                           << "No image in the image table!";
    }

    // Prepares one job from the row's fields, runs it and expects result 1, the given last line
    // and nothing at the chip.
    void jobRefusedBeforeAnythingIsSent()
    {
        QFETCH(QString, tab);
        QFETCH(QByteArray, csv);
        QFETCH(QString, lines);
        QFETCH(QString, registerType);
        QFETCH(QString, registerValue);
        QFETCH(QString, mac);
        QFETCH(QString, key);
        QFETCH(QString, line);
        // All three files are written for each case; the tab name decides which one the job is
        // pointed at.
        WriteFile(dir->file("app.hex"), HexImage(0x1FFF4800, Pattern(0x100, 6)));
        WriteFile(dir->file("app.hexf"), "not a HEX file\n");
        WriteFile(dir->file("bad.hex"), "not a HEX file\n");
        window->ui.flashTabWidget->setCurrentIndex(tab == "IMG" ? 0 : 1);
        window->ui.hexFileLineEdit->setText(
            dir->file(tab == "HEXF" ? "app.hexf" : tab == "HEX-bad" ? "bad.hex" : "app.hex"));
        window->ui.eraTypeComboBox->setCurrentIndex(1); // HEXF: a ".hexf" file is erased first
        window->ui.startAddrLineEdit->setText("9000");
        // Without CSV text the registers come from the table on the "Single" tab, otherwise from
        // the CSV page.
        if (csv.isEmpty()) {
            window->ui.flashCfgTab->setCurrentIndex(0);
            QTableWidget *table = window->ui.regWriteTable;
            if (registerType == "MT") {
                // Cases that are about something else get the valid word 1, so the register row
                // cannot be the cause of their refusal.
                SetRegisterRow(1, "4100", registerValue.isEmpty() ? "1" : registerValue);
            } else if (registerType == "AT") {
                // The words of the file go to addresses four apart: with 4100 as the start, the
                // bad second line belongs to 4104, the address in the expected message.
                WriteFile(dir->file("words.txt"), registerValue.toLatin1());
                qobject_cast<QComboBox *>(table->cellWidget(1, 0))->setCurrentText("AT");
                table->item(1, 1)->setText(dir->file("words.txt"));
                table->item(1, 3)->setText("4100");
            } else {
                // The MAC row is row 0, and its value cell holds a line edit instead of a table
                // item.
                qobject_cast<QComboBox *>(table->cellWidget(0, 0))->setCurrentText("MAC");
                qobject_cast<QLineEdit *>(table->cellWidget(0, 4))->setText(registerValue);
            }
        } else {
            WriteFile(dir->file("rows.csv"), csv);
            window->ui.flashCfgTab->setCurrentIndex(1);
            window->ui.batchCfgLine->setText(dir->file("rows.csv"));
            window->ui.cfgNumLine->setText(lines);
            // Loads the CSV with the line list as it stands now, so the path and the list must be
            // set first.
            window->GetFlashCfgPack();
        }
        window->ui.macLineEdit->setText(mac);
        window->ui.KeyLineEdit->setText(key);

        QCOMPARE(Write(), 1);
        Pump(20);
        QCOMPARE(chip->commands(), QList<QByteArray>());
        const QString log = LogText(*window);
        QVERIFY2(log.endsWith(line), qPrintable(log.right(300)));
        // A refusal must not be preceded by a line claiming that some part was written.
        QVERIFY(!log.contains("successfully"));
    }

    // With the last CSV line written, the next board must not get an image
    // without its MAC, nor a green line naming a MAC.
    void usedUpCsvListRefusesTheNextBoard()
    {
        const QByteArray main = Pattern(0x200, 7);
        WriteFile(dir->file("app.hex"), HexImage(0x1FFF4800, main));
        // One data row means one board: the first job uses it up.
        WriteFile(dir->file("rows.csv"), "mac\n4000-M\n001122334455\n");
        window->ui.flashTabWidget->setCurrentIndex(1);
        window->ui.hexFileLineEdit->setText(dir->file("app.hex"));
        window->ui.startAddrLineEdit->setText("9000");
        window->ui.flashCfgTab->setCurrentIndex(1);
        window->ui.batchCfgLine->setText(dir->file("rows.csv"));
        // Called once for both jobs. The second one therefore finds the list used up, which is the
        // situation to be tested.
        window->GetFlashCfgPack();
        window->ui.KeyLineEdit->setText(Key);

        QCOMPARE(Write(), 0);
        QCOMPARE(chip->reg(0x4000), 0x55443322u);
        // Only the key was typed, so the closing line names the key alone, although the MAC from
        // the CSV was written as a register.
        QVERIFY(LogText(*window).endsWith("Write key successfully!"));

        // Record and log are emptied, so the checks below see the second job only.
        chip->clearCommands();
        window->ui.logger->clear();
        QCOMPARE(Write(), 1);
        Pump(20);
        QCOMPARE(chip->commands(), QList<QByteArray>());
        const QString log = LogText(*window);
        QVERIFY2(log.endsWith("The line number list is exhausted, reload the CSV file!"), qPrintable(log));
        QVERIFY(!log.contains("successfully"));
    }

    // Each step is loaded and checked before its erase; a step that cannot be
    // written stops the sequence with nothing sent for it.
    void sequenceStepRefusedBeforeItsErase_data()
    {
        QTest::addColumn<QByteArray>("config"); // content of config/cfgB.ini
        // Whether a valid step stands before the bad one. If so, that step is carried out and
        // stays in the flash.
        QTest::addColumn<bool>("firstStepGood");
        QTest::addColumn<QString>("reason");
        // What the loader says of a damaged file is its own; the step is stopped either way.
        QTest::newRow("empty configuration") << QByteArray() << false << "";
        // The length is given because the bytes contain zeros, at which a plain string would end.
        QTest::newRow("binary configuration") << QByteArray("\x00\x01\xFF\xFE[\x00", 6) << false << "";
        QTest::newRow("no image") << QByteArray("[General]\ntimeout=300\n") << false
                                  << "No image in the image table!\nSequence stopped at step 1 (cfgB): nothing was erased!";
        QTest::newRow("no image, second step") << QByteArray("[General]\ntimeout=300\n") << true
                                               << "Sequence stopped at step 2 (cfgB)";
    }

    // A good step, if there is one, must be written completely. The bad step must add no erase,
    // and the valid step placed after it must not start.
    void sequenceStepRefusedBeforeItsErase()
    {
        QFETCH(QByteArray, config);
        QFETCH(bool, firstStepGood);
        QFETCH(QString, reason);
        const QByteArray image = Pattern(0x400, 8);
        WriteFile(dir->file("a.bin"), image);
        SaveImageConfig("cfgA", "300", dir->file("a.bin"), "9000");
        WriteFile("config/cfgB.ini", config);
        ShowSequencePage(0);
        // Counts the rows filled so far, so cfgB becomes step 1 or step 2 and the last cfgA
        // follows it directly.
        int row = 0;
        if (firstStepGood)
            SetSequenceRow(row++, "cfgA", "1", "0");
        SetSequenceRow(row++, "cfgB", "1", "0");
        SetSequenceRow(row, "cfgA", "1", "0");

        QCOMPARE(Write(), 1);
        Pump(20);
        const QList<QByteArray> commands = chip->commands();
        // At most the erase of the first step: none may have been sent for cfgB.
        QCOMPARE(commands.count("er512 "), firstStepGood ? 1 : 0);
        QCOMPARE(commands.count("cpnum 1 "), firstStepGood ? 1 : 0);
        // Both valid steps use the same image and address, so the image must be in the flash
        // exactly when one of them ran.
        QCOMPARE(chip->flash().mid(0x9000, image.size()) == image, firstStepGood);
        const QString log = LogText(*window);
        const QString last = log.section('\n', -1);
        // The log has to end with the line that names the failed step, whatever the loader
        // reported before it.
        QVERIFY2(last.startsWith("Sequence stopped") && last.contains("cfgB"), qPrintable(log.right(300)));
        QVERIFY2(log.contains(reason), qPrintable(log.right(300)));
    }

    // Erase sizes that send no command of their own, and a typed size that
    // names none, are refused before the first step.
    void sequenceEraseSizeRefused_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("line");
        // The step number counts table rows, not the steps that run: cfgA stands in the third row
        // and is step 3, although the rows above it have no file.
        const auto unusable = [](const QString &name) {
            return "Sequence refused: step 3 (cfgA) would erase with the size \"" + name
                + "\", which a sequence cannot use; nothing was sent!";
        };
        QTest::newRow("HEXF") << 1 << "HEXF" << unusable("HEXF");
        QTest::newRow("Preserve") << 2 << "Preserve" << unusable("Preserve");
        // The typed text counts here as well: 512k, which a sequence could use, is still the
        // selected entry. The message repeats the text as typed, in lower case.
        QTest::newRow("typed hexf over 512k") << 0 << "hexf" << unusable("hexf");
        QTest::newRow("typed 128k over 512k")
            << 0 << "128k" << "The erase size \"128k\" is not one of 512k, HEXF, Preserve, 256k, 4k, 32k, 64k: nothing was sent!";
    }

    // Expects exactly one red line and nothing at the chip, so the size has to be checked before
    // any step is started.
    void sequenceEraseSizeRefused()
    {
        QFETCH(int, size);
        QFETCH(QString, name);
        QFETCH(QString, line);
        WriteFile(dir->file("a.bin"), Pattern(0x400, 9));
        SaveImageConfig("cfgA", "300", dir->file("a.bin"), "9000");
        ShowSequencePage(size);
        window->ui.eraTypeComboBox->setEditText(name);
        // An address range is filled in, so a missing address cannot be the reason for the
        // refusal.
        window->ui.eraAddrLineEdit->setText("9000-A000");
        SetSequenceRow(0, "", "2", "0"); // no FILE: no step
        SetSequenceRow(2, "cfgA", "2", "0");

        QCOMPARE(Write(), 1);
        Pump(20);
        QCOMPARE(chip->commands(), QList<QByteArray>());
        QCOMPARE(LogLinesIn(*window, ErrorColor), QStringList({line}));
    }
};

QTEST_MAIN(TestFlashJob)
#include "test_flashjob.moc"
