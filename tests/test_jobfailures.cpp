// Jobs against the simulated chip: failures that must not pass for success,
// inputs that must not change under a running operation, a device that goes away.
#include "chipbench.h"
#include "csvrows.h"
#include "globals.h"
#include "simchip.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

#include <functional>
#include <thread>

namespace {

// The end-of-file record, type 1 without data, closes the image after its data records.
QByteArray HexImage(quint32 address, const QByteArray &bytes)
{
    return HexPart(address, bytes) + HexRecord(1, 0, {});
}

// Commands carry their arguments behind the name, so only the start is compared; an empty list
// gives false.
bool SentStartingWith(const QList<QByteArray> &commands, const QByteArray &prefix)
{
    for (const QByteArray &command : commands) {
        if (command.startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace

// Each test gets a bench of its own from init(). Operations run on the test's thread but keep
// delivering events while they wait for a reply, which is how the timers below can act in the
// middle of a job.
class TestJobFailures : public QObject
{
    Q_OBJECT

    ChipBench *bench = nullptr;
    // Both point into the bench, which owns them: they are set in init() and dangle once cleanup()
    // has deleted it.
    SimChip *chip = nullptr;
    TelvaroKit *window = nullptr;

    // Runs the body as a dispatched operation (reply wait flag raised).
    int RunOperation(const std::function<int()> &body)
    {
        // The body's return value comes back through the window: AOP_Control runs the body
        // registered under this name, and lastOperationResult then holds 0 for success or 1 for
        // failure.
        window->RegisterOperation(QStringLiteral("Probe"), body);
        window->AOP_Control(QStringLiteral("Probe"));
        return window->lastOperationResult;
    }

    // A HEX-page job on a chip of the new kind: a 1 KB image at 9000, then
    // register rows 9000 = 1, 9004 = 2, ... and the MAC 112233445566.
    void SetUpHexJob(const QString &timeout, int rows)
    {
        chip->setRevision(SimChip::RevOk);
        WriteFile(bench->dir.file("app.hex"), HexImage(0x1FFF4800, QByteArray(0x400, 'm')));
        window->ui.timeoutLineEdit->setText(timeout);
        window->ui.flashTabWidget->setCurrentIndex(1);
        window->ui.hexFileLineEdit->setText(bench->dir.file("app.hex"));
        window->ui.startAddrLineEdit->setText("9000");
        window->ui.flashCfgTab->setCurrentIndex(0);
        // The table must already hold a combo box and items in these rows, as the results of the
        // cast and of item() are used without a check.
        for (int row = 0; row < rows; ++row) {
            qobject_cast<QComboBox *>(window->ui.regWriteTable->cellWidget(row, 0))->setCurrentText("MT");
            window->ui.regWriteTable->item(row, 3)->setText(QString::number(0x9000 + 4 * row, 16));
            window->ui.regWriteTable->item(row, 4)->setText(QString::number(row + 1));
        }
        window->ui.macLineEdit->setText("112233445566");
    }

    // Runs the Flash_Writer job on the page shown; its result.
    int WriteJob()
    {
        // Cleared first, so that a job which ends without reporting cannot pass on the result of
        // an earlier one.
        window->lastOperationResult = TelvaroKit::OperationNoResult;
        window->AOP_FlashWriteAction();
        return window->lastOperationResult;
    }

    // The file name is the same at each call, so a second load replaces the first file on disk as
    // well as in the window. Without a lines argument the line field is empty, which takes all
    // lines.
    void LoadCsv(const QByteArray &content, const QString &lines = QString())
    {
        WriteFile(bench->dir.file("rows.csv"), content);
        window->ui.flashCfgTab->setCurrentIndex(1);
        window->ui.batchCfgLine->setText(bench->dir.file("rows.csv"));
        window->ui.cfgNumLine->setText(lines);
        window->GetFlashCfgPack();
    }

    QString Log() { return LogText(*window); }

private slots:
    void init()
    {
        bench = new ChipBench;
        QVERIFY(bench->Start("300"));
        chip = &bench->chip;
        window = bench->window.get();
        // The CSV state is global and outlives the window, so a fresh bench alone would still see
        // the rows and the failure flag of the test before.
        CsvRows.clear();
        CsvLineNumbers.clear();
        CsvLinePos = 0;
        CsvLinesExhausted = false;
        CsvLoadFailed = false;
    }

    void cleanup()
    {
        delete bench;
        // Global as well: a test that breaks off during a wait must not leave the next one
        // starting with the flag raised.
        ReplyWaitFlag = false;
    }

    void refusedEraseEndsTheSequence()
    {
        WriteFile(bench->dir.file("a.bin"), QByteArray(0x400, 'a'));
        QDir().mkpath("config");
        QSettings settings("config/cfgA.ini", QSettings::IniFormat);
        settings.setValue("timeout", "300");
        settings.beginWriteArray("imagelist");
        settings.setArrayIndex(0);
        settings.setValue("type", "0");
        settings.setValue("path", bench->dir.file("a.bin"));
        settings.setValue("flaaddr", "9000");
        settings.setValue("runaddr", "1FFF4000");
        settings.endArray();
        // settings lives until the end of the test, so the values are written out here, before the
        // job needs the file.
        settings.sync();
        auto *combo = new QComboBox;
        combo->addItems({"", "cfgA"});
        combo->setCurrentText("cfgA");
        // The table takes ownership of the combo box and of the items, so nothing is deleted here.
        window->ui.seqSetTable->setCellWidget(0, 0, combo);
        window->ui.seqSetTable->setItem(0, 1, new QTableWidgetItem("2"));
        window->ui.seqSetTable->setItem(0, 2, new QTableWidgetItem("0"));
        window->ui.stackedWidget->setCurrentIndex(1);
        window->ui.flashTabWidget->setCurrentIndex(0);
        window->ui.eraTypeComboBox->setCurrentIndex(0);
        chip->setRefuse("er512", true);

        QCOMPARE(WriteJob(), 1);
        QCOMPARE(chip->commands(), QList<QByteArray>({"er512 "})); // nothing written over un-erased flash
        QVERIFY(Log().endsWith("Erase failed!"));
    }

    void refusedEraseStopsAPreserveErase()
    {
        // The short prefix refuses whichever erase command comes first. The range is wide enough
        // to leave room for more, so a single recorded command shows that the erase stopped at the
        // refusal.
        chip->setRefuse("er", true);
        window->ui.eraTypeComboBox->setCurrentIndex(2);
        window->ui.eraAddrLineEdit->setText("9000-7FFFF");
        window->lastOperationResult = TelvaroKit::OperationNoResult;
        window->AOP_WriteErase();
        QCOMPARE(window->lastOperationResult, 1);
        QCOMPARE(chip->commands().size(), 1);
        QVERIFY(Log().endsWith("Erase failed!"));
    }

    void csvRowsThatCannotBeWritten_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ufifoSent");
        // This file loads; the empty cell is noticed only when the line is written, after "ufifo3
        // " has gone out. The other two files are refused before anything is sent, hence their
        // false.
        QTest::newRow("empty MAC cell")
            << QByteArray("mac,sn\n4000-M,4100-L\n,00000001\n") << "MAC Address is not valid!" << true;
        QTest::newRow("file that does not load")
            << QByteArray("mac") << "The CSV file did not load: no line is written!" << false;
        // The three bytes are the UTF-8 form of the euro sign, which Latin-1 cannot express.
        QTest::newRow("text that is not Latin-1")
            << QByteArray("name\n4100-S\n\xE2\x82\xAC\n") << "The CSV file did not load: no line is written!" << false;
    }

    void csvRowsThatCannotBeWritten()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, line);
        QFETCH(bool, ufifoSent);
        // A good file first: its line must not stay on show, nor be written.
        LoadCsv("mac\n4000-M\n001122334455\n");
        // Proves that the good file did load; otherwise the last check, that its MAC is gone,
        // would pass without meaning.
        QVERIFY(window->ui.csvParser->toPlainText().contains("001122334455"));
        LoadCsv(content);
        QCOMPARE(RunOperation([this] { return window->WriteRegisterConfig(); }), 1);
        QVERIFY2(Log().endsWith(line), qPrintable(Log().right(200)));
        QCOMPARE(chip->commands().contains("ufifo3 "), ufifoSent);
        // Holds for the empty MAC cell too: the preamble may have been sent, but no register was
        // changed.
        QVERIFY(chip->regs().isEmpty());
        QVERIFY(!window->ui.csvParser->toPlainText().contains("001122334455"));
    }

    void csvThatFailsToLoadFailsTheJob()
    {
        // Chip, image and address are all in order, so the CSV file alone can make this job fail.
        chip->setRevision(SimChip::RevOk);
        const QByteArray main(0x400, 'm');
        WriteFile(bench->dir.file("app.hex"), HexImage(0x1FFF4800, main));
        window->ui.flashTabWidget->setCurrentIndex(1);
        window->ui.hexFileLineEdit->setText(bench->dir.file("app.hex"));
        window->ui.startAddrLineEdit->setText("9000");
        LoadCsv("mac,sn\n4000-M,4100-L\n001122334455,1,2\n"); // a line with more fields than columns
        QCOMPARE(WriteJob(), 1);
        QVERIFY(Log().endsWith("The CSV file did not load: no line is written!"));
        QVERIFY(chip->commands().isEmpty()); // refused before the image
        QVERIFY(window->ui.csvParser->toPlainText().isEmpty());
    }

    void everyJobFailsOnAChipThatAnswersTwice_data()
    {
        QTest::addColumn<QString>("job");
        // The row names also select the job in the test below. A name added here without a branch
        // there would fall into the last else and run the fct mode job.
        for (const char *job : {"erase", "preserve erase", "image table", "HEX page", "rate change", "fct mode"})
            QTest::newRow(job) << QString(job);
    }

    void everyJobFailsOnAChipThatAnswersTwice()
    {
        // Every answer comes twice, 8 ms apart: no job may end as a success.
        QFETCH(QString, job);
        chip->setRevision(SimChip::RevOk);
        chip->setDuplicateReplies(8);
        QString success;
        // Matches both "erase" and "preserve erase"; the second uses index 2 and an address range,
        // the first index 0 and no address.
        if (job.endsWith("erase")) {
            const bool preserve = job.startsWith("preserve");
            window->ui.eraTypeComboBox->setCurrentIndex(preserve ? 2 : 0);
            window->ui.eraAddrLineEdit->setText(preserve ? "9000-1FFFF" : "");
            window->lastOperationResult = TelvaroKit::OperationNoResult;
            window->AOP_WriteErase();
            success = "Erase successfully!";
        } else if (job == "image table") {
            WriteFile(bench->dir.file("app.bin"), QByteArray(0x100, 'm'));
            QTableWidget *table = window->ui.imgWriteTable;
            table->setItem(0, 1, new QTableWidgetItem(bench->dir.file("app.bin")));
            table->setItem(0, 3, new QTableWidgetItem("9000"));
            table->setItem(0, 4, new QTableWidgetItem("1FFF4000"));
            table->setCellWidget(0, 0, window->ResetTypeComboBox());
            window->ui.flashTabWidget->setCurrentIndex(0);
            WriteJob();
            success = "Write images successfully!";
        } else if (job == "HEX page") {
            SetUpHexJob("300", 1);
            WriteJob();
            success = "Write images successfully!";
        } else if (job == "rate change") {
            window->ui.baudRateComboBox->setCurrentText("500000");
            window->lastOperationResult = TelvaroKit::OperationNoResult;
            window->AOP_UpdateBaudRate();
            success = "Baud rate modified successfully!";
        } else {
            window->lastOperationResult = TelvaroKit::OperationNoResult;
            window->AOP_ChangeFctMode();
            success = "Send fct cmd successfully!";
        }
        // Gives the second copy of the last answer, due 8 ms after the first, time to arrive
        // before the log is read.
        Pump(50);
        QVERIFY2(!Log().contains(success), qPrintable(Log()));
        QVERIFY(window->lastOperationResult != 0);
        QVERIFY(Log().contains("The chip answered one command more than once: its reply is not used!"));
    }

    void lateRowAnswerIsNotTakenForTheMacs()
    {
        // The register row's read-back is answered after its wait gave up,
        // before the MAC's "ufifo3 " is refused: that refusal, not the row's
        // late answer, is the preamble's answer, so no MAC word is sent.
        SetUpHexJob("300", 1);
        // Both "ufifo3 " answers come within the Timeout, the MAC's well
        // after the row's late one.
        chip->setReplyDelayFor("rdreg", 400);
        // With a Timeout of 300 the row gives up about 100 ms before its answer, due at 400. The
        // MAC's "ufifo3 ", sent at about 300, is answered at about 450: after the late answer, yet
        // within its own wait.
        chip->setReplyDelayFor("ufifo3", 150);
        QTimer watch;
        // The refusal is switched on only once the read-back has been sent. Set from the start, it
        // would hit the row's own "ufifo3 " and the row would never be written.
        connect(&watch, &QTimer::timeout, [&] {
            if (chip->commands().contains("rdreg11009000 "))
                chip->setRefuse("ufifo3", true);
        });
        watch.start(0);
        QCOMPARE(WriteJob(), 1);
        Pump(50);
        const QList<QByteArray> commands = chip->commands();
        // The list has to end with the second "ufifo3 ": a MAC word after it would mean that the
        // row's late answer had been taken for the preamble's.
        QVERIFY2(commands.mid(commands.size() - 4)
                     == QList<QByteArray>({"ufifo3 ", "wrrsd9000 00000001 ", "rdreg11009000 ", "ufifo3 "}),
                 commands.join('|').constData());
        QVERIFY(Log().endsWith("Write mac and key failed!"));
    }

    void boardThatFallsSilentAfterTheImage_data()
    {
        QTest::addColumn<QList<QByteArray>>("silent");
        QTest::addColumn<QList<QByteArray>>("after"); // what the chip gets after the image
        // One "ufifo3 " belongs to the register rows and one to the MAC; with neither answered, no
        // register word follows.
        QTest::newRow("silent to everything")
            << QList<QByteArray>{"ufifo3", "wr", "rdreg"} << QList<QByteArray>{"ufifo3 ", "ufifo3 "};
        // The answer to the MAC's "ufifo3 " may be the row word's late one:
        // it is passed over, and the MAC is not written.
        QTest::newRow("silent to register words")
            << QList<QByteArray>{"wr", "rdreg"} << QList<QByteArray>{"ufifo3 ", "wrrsd9000 00000001 ", "ufifo3 "};
    }

    void boardThatFallsSilentAfterTheImage()
    {
        // Register rows, MAC and key cost one Timeout each step on a board
        // that no longer answers: the command-line run stays well within its
        // bound at the default Timeout.
        QFETCH(QList<QByteArray>, silent);
        QFETCH(QList<QByteArray>, after);
        // Two rows are set up, yet the expected commands name only 9000: after one unanswered word
        // the row at 9004 is not tried.
        SetUpHexJob("1000", 2); // room for the answers that come
        window->ui.KeyLineEdit->setText("000102030405060708090a0b0c0d0e0f");
        // Silent from the first command after the image.
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            // The image takes five commands, with its 0x400 = 1024 data bytes recorded as the
            // fourth. The fifth marks its end, so the silence begins there and mid(5) below holds
            // just what came after. Setting the silence again at later ticks changes nothing.
            if (chip->commands().size() >= 5 && chip->commands().at(4).startsWith("000"))
                for (const QByteArray &prefix : silent)
                    chip->setSilent(prefix, true);
        });
        watch.start(0);
        QCOMPARE(WriteJob(), 1);
        Pump(50);
        const QList<QByteArray> commands = chip->commands();
        QVERIFY2(commands.size() >= 5 && commands.at(3) == "<data 1024 bytes>", commands.join('|').constData());
        QCOMPARE(commands.mid(5), after);
        // Cuts the log after the image's success line, so that the count of waits below covers
        // only the register step and the MAC and key step.
        const QString steps = Log().section("Write images successfully!\n", 1);
        QVERIFY(steps.contains("Write registers failed!\n"));
        QVERIFY(steps.endsWith("Write mac and key failed!"));
        QCOMPARE(steps.count("Receive #OK"), 2); // one unanswered wait a step
    }

    void blankRowsAreSkippedWhenAllLinesAreTaken()
    {
        // Line 1 and the export's last line are blank in the only column.
        LoadCsv("mac,sn\n4000-M,4100-L\n,\n001122334455,00000007\n,\n");
        QVERIFY(window->ui.csvParser->toPlainText().contains("Current line number: 2 "));
        QCOMPARE(RunOperation([this] { return window->WriteRegisterConfig(); }), 0);
        QCOMPARE(chip->reg(0x4100), 7u);
        QVERIFY(window->ui.csvParser->toPlainText().contains("At the end of the line number list!"));
    }

    void nonRegularCsvPathIsRefusedAtOnce()
    {
        const QString fifo = bench->dir.file("rows.csv");
        // Opening a FIFO for reading blocks until a writer opens it, and there is none here, so
        // the path has to be checked before the file is opened.
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        window->ui.flashCfgTab->setCurrentIndex(1);
        window->ui.batchCfgLine->setText(fifo);
        window->GetFlashCfgPack(); // would block for ever on the FIFO
        QVERIFY(Log().endsWith("The CSV file is not a regular file: " + fifo));
        // The refusal counts as a failed load and is not merely a message in the log.
        QVERIFY(CsvLoadFailed);
    }

    void consoleAndReloadWaitForTheRunningOperation()
    {
        // What an operator might press while an erase runs.
        chip->setReplyDelay(150);
        window->ui.cmdLineEdit->setCurrentText("UARTA, \"er256\"");
        window->ui.eraTypeComboBox->setCurrentIndex(0);
        bool lockedDuring = false;
        // Fires 30 ms into the erase, whose answer takes 150 ms, so the lambda runs inside the
        // reply wait. The lock is sampled there because the widgets are enabled again when the
        // operation ends.
        QTimer::singleShot(30, [&] {
            lockedDuring = !window->ui.flashCfgResetBtn->isEnabled() && !window->ui.configComboBox->isEnabled()
                && !window->ui.seqSetTable->isEnabled() && !window->ui.batchCfgLine->isEnabled();
            window->DeviceSend();
            // The send button is not locked: click() on a disabled button does nothing, and the
            // log would then show one refusal instead of two.
            window->ui.sendButton->click();
        });
        window->AOP_WriteErase();
        // A command that slipped through would get time to reach the chip and show up in the list.
        Pump(200);
        QCOMPARE(chip->commands(), QList<QByteArray>({"er512 "}));
        QCOMPARE(Log().count("Operation Send refused: another operation is still running!"), 2);
        QVERIFY(lockedDuring);
        QVERIFY(window->ui.flashCfgResetBtn->isEnabled());
        QVERIFY(window->ui.configComboBox->isEnabled());
        QVERIFY(window->ui.seqSetTable->isEnabled());

        // Free again afterwards.
        window->DeviceSend();
        QVERIFY(WaitUntil([this] { return chip->commands().size() == 2; }, 2000));
        // Only the text between the quotes of the console line is sent, without the trailing blank
        // that the erase operation's "er512 " has.
        QCOMPARE(chip->commands().last(), QByteArray("er256"));
    }

    void reloadDuringACsvLineWrite()
    {
        // Under AddressSanitizer a reload that frees the rows being written shows here.
        LoadCsv("mac,sn,id\n4000-M,4100-L,4104-L\n001122334455,00000011,00000022\n001122334466,00000033,00000044\n");
        // The new content waits on disk while the old rows are in use; a reload that got through
        // would put 00AABBCCDDEE in their place.
        WriteFile(bench->dir.file("rows.csv"), "mac\n4000-M\n00AABBCCDDEE\n");
        bool reloaded = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            // Waits until the MAC's first word has been sent, so the line is half written. The
            // flag keeps later ticks from trying again.
            if (reloaded || !SentStartingWith(chip->commands(), "write4000"))
                return;
            reloaded = true;
            window->ui.flashCfgResetBtn->click();
            window->GetFlashCfgPack();
        });
        watch.start(1);
        QCOMPARE(RunOperation([this] { return window->WriteRegisterConfig(); }), 0);
        QVERIFY(reloaded);
        QCOMPARE(chip->reg(0x4100), 0x11u);
        QCOMPARE(chip->reg(0x4104), 0x22u);
        // Two tries but one refusal: the click on the locked button does nothing, so only the
        // direct call gets as far as the message.
        QCOMPARE(Log().count("Operation Reload refused: another operation is still running!"), 1);
        QVERIFY(window->ui.csvParser->toPlainText().contains("001122334466"));
    }

    void configurationBoxesInsertNothing()
    {
        for (QComboBox *box : {window->ui.configComboBox, window->ui.multiFwCfgBox}) {
            const int count = box->count();
            box->setEditText("typed");
            // By default, Return in an editable QComboBox adds the typed text to its list. These
            // boxes must keep their count and not find the text afterwards.
            QTest::keyClick(box->lineEdit(), Qt::Key_Return);
            QCOMPARE(box->count(), count);
            QCOMPARE(box->findText("typed"), -1);
        }
        QVERIFY(!Log().contains("Warning"));
    }

    void waitsEndWhenTheDeviceIsLost_data()
    {
        QTest::addColumn<QByteArray>("silent");
        QTest::addColumn<QString>("operation");
        QTest::newRow("erase") << QByteArray("er512") << "erase";
        // An empty cell makes the test silence the revision answer instead of a command prefix.
        QTest::newRow("revision check") << QByteArray() << "revision";
    }

    void waitsEndWhenTheDeviceIsLost()
    {
        QFETCH(QByteArray, silent);
        QFETCH(QString, operation);
        // With a Timeout of 60 s, only noticing the lost device can end the wait within the 3 s
        // allowed below.
        window->ui.timeoutLineEdit->setText("60000");
        if (silent.isEmpty())
            chip->setRevision(SimChip::RevSilent);
        else
            chip->setSilent(silent, true);
        // The main thread is busy inside the operation, so a second thread stops the chip once the
        // first command has arrived and the wait is under way.
        std::thread unplug([this] {
            if (chip->waitForCommands(1, 5000))
                chip->stop();
        });
        QElapsedTimer timer;
        timer.start();
        if (operation == "erase")
            window->AOP_WriteErase();
        else
            RunOperation([this] { window->ReadChipRevision(); return 0; });
        // Joined before the checks: a failing QVERIFY leaves the function, and destroying a thread
        // that is still joinable would end the whole program.
        unplug.join();
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(Log().contains(" lost: "));
        QVERIFY(Log().contains("Reply wait ended: the device is not connected!"));
    }
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestJobFailures)
#include "test_jobfailures.moc"
