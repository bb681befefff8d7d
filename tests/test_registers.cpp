/*
 * Drives a TelvaroKit window against a simulated chip and checks each exchange from several sides:
 * the commands the chip received, the state of the port and window, and the text in the log. A
 * fresh bench is built before every test run and deleted after it, so tests share no chip or
 * window, only the globals ReplyWaitFlag, ReplyTimeout and RxBuffer. A test first prepares the
 * chip (registers, revision, silence, delay, refusal), then calls the window and compares. The
 * cases go from single register reads and writes through verified writes to baud rate changes,
 * rate detection and fct mode.
 */
#include "bootprotocol.h"
#include "chipbench.h"
#include "framingcheck.h"
#include "globals.h"
#include "hostwrites.h"
#include "simchip.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QtTest>

#include <thread>

// Qt Test finds the private slots by name and takes the rows of a test from the slot with the same
// name plus _data, so the two must be renamed together. Columns are matched by name and type as
// well: each addColumn has to agree with its QFETCH.
class TestRegisters : public QObject
{
    Q_OBJECT

    ChipBench *bench = nullptr;
    // These three pointers are borrowed from bench. They are set in init() and dangle once
    // cleanup() has deleted it, so nothing but bench may be deleted.
    TempWorkDir *dir = nullptr;
    SimChip *chip = nullptr;
    TelvaroKit *window = nullptr;

    // Gives the text after the last newline, which is an empty string when the log ends with a
    // newline.
    QString LastLine() { return LogText(*window).section('\n', -1); }

    // Commands arrive at the chip some time after the window sends them, hence the wait. More than
    // count commands also pass, so senders() still compares the whole list afterwards.
    bool Received(int count) { return WaitUntil([&] { return chip->commands().size() >= count; }, 2000); }

    void SelectRate(const QString &rate) { window->ui.baudRateComboBox->setCurrentText(rate); }

private slots:
    void init()
    {
        bench = new ChipBench;
        QVERIFY(bench->Start("200"));
        dir = &bench->dir;
        chip = &bench->chip;
        window = bench->window.get();
        // A short limit lets tests about missing answers end soon; a test that needs another limit
        // sets it after this point. Clearing RxBuffer keeps a reply from an earlier test out of
        // this one.
        ReplyTimeout = 200;
        RxBuffer.clear();
    }

    void cleanup()
    {
        // A failed check returns from the test at once, so the globals are put back here, where it
        // happens for every test, and not at the end of each test body.
        ReplyWaitFlag = false;
        delete bench;
        ReplyTimeout = DefaultReplyTimeout;
    }

    // The sender number picks the call in the switch of senders(). The revision state changes only
    // the verb of WriteRegisterCommand, from "write" to "wrrsd"; WriteRegister sends the same
    // bytes in both states. A short read offset is completed to a full address, 4004 to 11004004,
    // while a full address goes out unchanged. Each command ends with a space.
    void senders_data()
    {
        QTest::addColumn<int>("sender");
        QTest::addColumn<int>("accepted");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("write") << 0 << 0 << QByteArray("write4000 0000ab12 ");
        QTest::newRow("write, accepted revision") << 0 << 1 << QByteArray("wrrsd4000 0000ab12 ");
        QTest::newRow("plain write") << 1 << 0 << QByteArray("write11002800 0 ");
        QTest::newRow("plain write, accepted revision") << 1 << 1 << QByteArray("write11002800 0 ");
        QTest::newRow("read offset") << 2 << 1 << QByteArray("rdreg11004004 ");
        QTest::newRow("read full address") << 3 << 0 << QByteArray("rdreg11004004 ");
    }

    void senders()
    {
        QFETCH(int, sender);
        QFETCH(int, accepted);
        QFETCH(QByteArray, bytes);
        window->rdrevAccepted = accepted;
        switch (sender) {
        case 0:
            window->WriteRegisterCommand("4000", "0000ab12");
            break;
        case 1:
            window->WriteRegister("11002800", "0");
            break;
        case 2:
            window->ReadRegisterCommand("4004");
            break;
        case 3:
            window->ReadRegisterCommand("11004004");
            break;
        }
        QVERIFY(Received(1));
        QCOMPARE(chip->commands(), QList<QByteArray>({bytes}));
    }

    // The register value comes back as text in memory order, lowest byte first: 0x11223344 reads
    // as "44332211". The reply must also be used up, leaving RxBuffer empty.
    void readRegisterGivesMemoryOrder()
    {
        ReplyWaitFlag = true;
        chip->setReg(0x4004, 0x11223344);
        QCOMPARE(window->ReadRegister("4004"), QString("44332211"));
        QVERIFY(RxBuffer.isEmpty());
    }

    void readAfterRevisionCheckTakesItsOwnReply()
    {
        ReplyWaitFlag = true;
        chip->setReg(0x4004, 0x11223344);
        chip->setReg(0x4008, 0x55667788);
        window->ReadChipRevision();
        QCOMPARE(window->rdrevAccepted, 1);
        // The revision reply is still held here, with its own "#OK>>:". The next read has to
        // ignore it, or it would end before its own value has come.
        QVERIFY(ReplyText().contains("#OK>>:"));
        QCOMPARE(window->ReadRegister("4004"), QString("44332211"));
        QCOMPARE(window->ReadRegister("4008"), QString("88776655"));
        QCOMPARE(chip->commands(), QList<QByteArray>({"rdrev ", "rdreg11004004 ", "rdreg11004008 "}));

        // A stale answer is no answer.
        RxBuffer = "#OK>>:";
        // With the chip silent, the "#OK>>:" planted in RxBuffer is the only answer around. The
        // read must run into its timeout and return its failure value, a string of the single
        // character with code 1.
        chip->setSilent("rdreg", true);
        QCOMPARE(window->ReadRegister("4004"), QString(QChar(1)));
        QCOMPARE(LastLine(), QString("Receive #OK timeout"));
    }

    // The delays are measured against the 200 ms ReplyTimeout from init(): 215 is just over it,
    // 300 well over it, and 450 more than twice it. In the last two rows the reply is on time, but
    // a copy follows after the given gap.
    void consoleReadsShowOnlyTheirOwnReplies_data()
    {
        QTest::addColumn<int>("replyDelay");
        QTest::addColumn<int>("duplicateGap");
        QTest::newRow("late, just past the timeout") << 215 << 0;
        QTest::newRow("late, past the pause after it") << 300 << 0;
        QTest::newRow("late, past twice the timeout") << 450 << 0;
        QTest::newRow("answered twice") << 0 << 5;
        QTest::newRow("answered twice, late copy") << 0 << 25;
    }

    void consoleReadsShowOnlyTheirOwnReplies()
    {
        // The first read's value must never be printed as the second one's,
        // however late it comes.
        QFETCH(int, replyDelay);
        QFETCH(int, duplicateGap);
        chip->setReg(0x9000, 0xAAAA1111);
        chip->setReg(0x9004, 0xBBBB2222);
        chip->setReplyDelay(replyDelay);
        chip->setDuplicateReplies(duplicateGap);
        const int result = window->ConsoleReadRegisters({"9000", "9004"});
        const QList<QByteArray> reads = chip->commands();
        // Each read ends with its value shown or with the line that says why
        // not; only a successful read is followed by another.
        QStringList outcomes;
        // The log is reduced to one entry per read. The prefix "UART RX : " is 10 characters long,
        // so mid(10) leaves the value and its "#OK>>:".
        for (const QString &line : LogText(*window).split('\n')) {
            if (line.startsWith("UART RX : "))
                outcomes << line.mid(10);
            else if (line == "Receive #OK timeout" || line.startsWith("The chip answered one command more than once"))
                outcomes << "failed";
        }
        // Entry i must be the value of register i, so the value of 9000 in second place fails the
        // test. A read may fail for timing reasons, but only as the last entry.
        const QStringList own = {"=0xaaaa1111#OK>>:", "=0xbbbb2222#OK>>:"};
        QCOMPARE(outcomes.size(), reads.size());
        for (int i = 0; i < outcomes.size(); ++i)
            QVERIFY2(outcomes.at(i) == own.at(i) || (outcomes.at(i) == "failed" && i == outcomes.size() - 1),
                     qPrintable(outcomes.join(" | ")));
        // A failure at either read gives 1. For example, {"failed"} goes with one command and the
        // line saying that 9004 is not read, while a value followed by "failed" goes with two
        // commands and without that line.
        QCOMPARE(result, outcomes.endsWith("failed") ? 1 : 0);
        QCOMPARE(LogText(*window).contains("The read of 9000 failed: 9004 is not read!"), outcomes.startsWith("failed"));
    }

    // After an accepted revision the writes use "wrrsd", and each one is read back before the next
    // is sent. Short values are padded to eight digits, "ab" to 000000ab.
    void verifiedWriteAfterRevisionCheck()
    {
        ReplyWaitFlag = true;
        window->ReadChipRevision();
        QCOMPARE(window->WriteRegisterVerified("4000", "ab", true), 0);
        QCOMPARE(window->WriteRegisterVerified("4004", "cd", true), 0);
        QCOMPARE(chip->reg(0x4000), 0xABu);
        QCOMPARE(chip->reg(0x4004), 0xCDu);
        QCOMPARE(chip->commands(), QList<QByteArray>({"rdrev ", "wrrsd4000 000000ab ", "rdreg11004000 ",
                                                      "wrrsd4004 000000cd ", "rdreg11004004 "}));
        QVERIFY(LogText(*window).endsWith("write address: 0x4000, value: 0x000000ab\n"
                                          "write address: 0x4004, value: 0x000000cd"));
    }

    // The lost column is how many writes the chip drops. With 2 lost, the third write lands, which
    // makes 3 writes and 3 read-backs; with 5 lost, the method gives up after the fifth and
    // returns 1. A missing answer ends it at the first attempt, so a silent "write" gives no
    // read-back and a silent "rdreg" gives one.
    void verifiedWriteAttempts_data()
    {
        QTest::addColumn<int>("lost");
        QTest::addColumn<QByteArray>("silent"); // commands the chip leaves unanswered
        QTest::addColumn<bool>("log");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("writes");
        QTest::addColumn<int>("reads");
        QTest::addColumn<QString>("tail");
        QTest::newRow("confirmed at the third attempt") << 2 << QByteArray() << true << 0 << 3 << 3
                                                        << "write address: 0x4008, value: 0x000000ab";
        QTest::newRow("never confirmed")
            << 5 << QByteArray() << true << 1 << 5 << 5 << "write address 0x4008 failed!";
        QTest::newRow("never confirmed, quiet") << 5 << QByteArray() << false << 1 << 5 << 5 << "write failed!";
        // A whole Timeout without an answer is not waited through again.
        QTest::newRow("never answered") << 0 << QByteArray("write") << true << 1 << 1 << 0
                                        << "value: 0x000000ab\nReceive #OK timeout\nwrite address 0x4008 failed!";
        QTest::newRow("read-back never answered")
            << 0 << QByteArray("rdreg") << true << 1 << 1 << 1
            << "value: 0x000000ab\nReceive #OK timeout\nwrite address 0x4008 failed!";
    }

    void verifiedWriteAttempts()
    {
        QFETCH(int, lost);
        QFETCH(QByteArray, silent);
        QFETCH(bool, log);
        QFETCH(int, result);
        QFETCH(int, writes);
        QFETCH(int, reads);
        QFETCH(QString, tail);
        ReplyWaitFlag = true;
        // Waits end by the clock: room for a busy machine where answers come,
        // a short wait where none does.
        ReplyTimeout = silent.isEmpty() ? 2000 : 100;
        chip->setLostWrites(lost);
        if (!silent.isEmpty())
            chip->setSilent(silent, true);
        QCOMPARE(window->WriteRegisterVerified("4008", "ab", log), result);
        QVERIFY2(LogText(*window).endsWith(tail), qPrintable(LogText(*window)));
        // Gives a surplus attempt time to reach the chip, so that the counts below would show it.
        Pump(50);
        QCOMPARE(chip->commands().count("write4008 000000ab "), writes);
        QCOMPARE(chip->commands().count("rdreg11004008 "), reads);
        // An unanswered read-back leaves a word written but not confirmed.
        QCOMPARE(chip->reg(0x4008) == 0xAB, result == 0 || silent == "rdreg");
    }

    // The value is checked before anything is sent: the call returns 1, the log repeats the text
    // as given, trailing space included, and the chip sees no command.
    void verifiedWriteRefusesWhatIsNotAWord()
    {
        ReplyWaitFlag = true;
        QCOMPARE(window->WriteRegisterVerified("4000", "1 er512 ", true), 1);
        QCOMPARE(LastLine(), QString("Register value is not valid at 0x4000: 1 er512 "));
        Pump(20);
        QVERIFY(chip->commands().isEmpty());
    }

    void revisionAnswer_data()
    {
        QTest::addColumn<int>("revision");
        QTest::addColumn<int>("accepted");
        QTest::addColumn<QString>("base");
        QTest::newRow("accepting chip") << int(SimChip::RevOk) << 1 << "1FFF4800";
        QTest::newRow("refusing chip") << int(SimChip::RevEr) << 0 << "1FFF4000";
    }

    void revisionAnswer()
    {
        QFETCH(int, revision);
        QFETCH(int, accepted);
        QFETCH(QString, base);
        ReplyWaitFlag = true;
        // Starts from the opposite of the expected value, so the comparison holds only if
        // ReadChipRevision() really sets the flag, to 0 as well as to 1.
        window->rdrevAccepted = 1 - accepted;
        chip->setRevision(SimChip::Revision(revision));
        window->ReadChipRevision();
        QCOMPARE(window->rdrevAccepted, accepted);
        QCOMPARE(window->BaseRunAddress(), base);
    }

    // On an accepting chip "clock48 " goes before "uarts" at 1000000 and 1500000 but not at
    // 500000, and a second "rdrev " follows the change. A refusing chip gets neither the clock
    // command nor the second "rdrev ".
    void baudChange_data()
    {
        QTest::addColumn<int>("revision");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QList<QByteArray>>("commands");
        QTest::newRow("accepting chip, 1000000")
            << int(SimChip::RevOk) << "1000000"
            << QList<QByteArray>({"rdrev ", "clock48 ", "uarts1000000 ", "rdrev "});
        QTest::newRow("accepting chip, 1500000")
            << int(SimChip::RevOk) << "1500000"
            << QList<QByteArray>({"rdrev ", "clock48 ", "uarts1500000 ", "rdrev "});
        QTest::newRow("accepting chip, 500000")
            << int(SimChip::RevOk) << "500000" << QList<QByteArray>({"rdrev ", "uarts500000 ", "rdrev "});
        QTest::newRow("refusing chip, 1000000")
            << int(SimChip::RevEr) << "1000000" << QList<QByteArray>({"rdrev ", "uarts1000000 "});
    }

    void baudChange()
    {
        QFETCH(int, revision);
        QFETCH(QString, rate);
        QFETCH(QList<QByteArray>, commands);
        chip->setRevision(SimChip::Revision(revision));
        chip->setWatchDelivery(true);
        SelectRate(rate);
        // Has to exist before the update starts, since it supplies the host's writes for the
        // checks below.
        const HostWriteWatch host(int(window->serialPort.handle()));
        window->AOP_UpdateBaudRate();
        // "clock48 " and the rate change reach the chip as two commands, 10 ms apart.
        QList<int> pauses;
        // Builds one pause per command, counted before it. For "rdrev ", "clock48 ", "uarts1000000
        // ", "rdrev " the list is 0, 0, 10, 0.
        for (int i = 0; i < commands.size(); ++i)
            pauses << (i > 0 && commands.at(i - 1) == "clock48 " ? 10 : 0);
        QVERIFY(host.bytes().startsWith("rdrev "));
        VERIFY_FRAMING(chip->framings(), commands, pauses, host.writes());
        // The chip switches a few ms after its answer, on its own thread.
        QTRY_COMPARE_WITH_TIMEOUT(chip->baud(), rate.toInt(), 2000);
        QCOMPARE(window->serialPort.baudRate(), rate.toInt());
        QVERIFY(LogText(*window).endsWith("Send update command successfully!\nBaud rate modified successfully!\n"
                                          "Current baudRate: " + rate));
        QCOMPARE(window->ui.uartInfoLabel->text(),
                 "Port: " + window->serialPort.portName() + ", Baudrate: " + rate + ", StopBits: 1, Parity: No");
        // The update must leave the flag cleared. The test then sets it itself for the direct
        // ReadRegister() call below.
        QVERIFY(!ReplyWaitFlag);

        // The chip answers at the new rate.
        chip->clearCommands();
        ReplyWaitFlag = true;
        chip->setReg(0x4000, 0x12345678);
        // A correct value shows that both ends of the link run at the same rate, which the port's
        // own setting alone could not prove.
        QCOMPARE(window->ReadRegister("4000"), QString("78563412"));
    }

    // The chip refuses "uarts" itself here, so the port must stay at its old rate, 115200, and the
    // log must say so.
    void refusedBaudChangeKeepsTheRate()
    {
        chip->setRevision(SimChip::RevEr);
        chip->setRefuse("uarts", true);
        SelectRate("500000");
        window->AOP_UpdateBaudRate();
        QCOMPARE(window->serialPort.baudRate(), 115200);
        QVERIFY(LogText(*window).endsWith("Chip modified failed!\nBaud rate modified failed!\nCurrent baudRate: 115200"));
    }

    void failedBaudChangeKeepsTheLinkTogether_data()
    {
        QTest::addColumn<int>("revision");
        QTest::addColumn<QByteArray>("silent");
        QTest::addColumn<int>("portRate");
        // Compared with endsWith. The newline that closes the text of the second row means that
        // the log's last line is empty there.
        QTest::addColumn<QString>("lastLines");
        // The chip acknowledges and switches, then stays silent at the new
        // rate: the port follows it and says so.
        QTest::newRow("acknowledged, silent after the switch")
            << int(SimChip::RevOk) << QByteArray() << 500000
            << "Send update command successfully!\nThe chip does not answer at 500000 baud; the port stays at "
               "this rate!\nCurrent baudRate: 500000";
        // No answer to "uarts" at all: the port was never switched.
        QTest::newRow("no acknowledgement")
            << int(SimChip::RevEr) << QByteArray("uarts") << 115200 << "Receive #OK or #ER timeout!\n";
    }

    void failedBaudChangeKeepsTheLinkTogether()
    {
        QFETCH(int, revision);
        QFETCH(QByteArray, silent);
        QFETCH(int, portRate);
        QFETCH(QString, lastLines);
        chip->setRevision(SimChip::Revision(revision));
        if (!silent.isEmpty())
            chip->setSilent(silent, true);
        // AOP_UpdateBaudRate() keeps the test thread busy, so the chip is silenced from a second
        // thread. It waits for two commands, "rdrev " and "uarts500000 ", and then makes the chip
        // ignore the "rdrev " sent at the new rate. In the row that names a silent command the
        // thread ends at once.
        std::thread silentLater([&] {
            if (silent.isEmpty() && chip->waitForCommands(2, 5000))
                chip->setRevision(SimChip::RevSilent);
        });
        SelectRate("500000");
        window->AOP_UpdateBaudRate();
        // Keep checks that can return early out of the stretch between starting the thread and
        // this join: destroying a std::thread that is still joinable terminates the program.
        silentLater.join();
        QCOMPARE(window->serialPort.baudRate(), portRate);
        QVERIFY2(LogText(*window).endsWith(lastLines), qPrintable(LogText(*window)));
        QVERIFY(!LogText(*window).contains("restored"));
        QVERIFY(!LogText(*window).contains("modified successfully"));
        if (portRate != 115200) {
            // The link holds: the chip takes commands at the port's rate.
            chip->setRevision(SimChip::RevOk);
            chip->clearCommands();
            ReplyWaitFlag = true;
            chip->setReg(0x4000, 0x12345678);
            QCOMPARE(window->ReadRegister("4000"), QString("78563412"));
            ReplyWaitFlag = false;
        }
    }

    // Text and zero are both turned down before any command goes out, so even the opening "rdrev "
    // is missing and the port keeps its rate.
    void rateThatIsNotANumberIsNotSent_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::newRow("other") << "other";
        QTest::newRow("typed text") << "fast";
        QTest::newRow("zero") << "0";
    }

    void rateThatIsNotANumberIsNotSent()
    {
        QFETCH(QString, rate);
        window->ui.baudRateComboBox->setCurrentText(rate);
        window->AOP_UpdateBaudRate();
        QCOMPARE(LastLine(), "Baud rate is not valid: " + rate);
        Pump(20);
        QVERIFY(chip->commands().isEmpty());
        QCOMPARE(window->serialPort.baudRate(), 115200);
    }

    // The search starts at the rate selected in the box and goes on until the chip answers:
    // 115200, 76800, then 38400. That makes three commands, the last one at the rate found, and
    // both the box and the port end up there.
    void detectionFindsTheChipRate()
    {
        chip->setBaud(38400);
        SelectRate("115200");
        window->AOP_CheckBaudRate();
        QCOMPARE(window->ui.baudRateComboBox->currentText(), QString("38400"));
        QCOMPARE(window->serialPort.baudRate(), 38400);
        QCOMPARE(chip->commands().last(), QByteArray("uarts38400 "));
        QCOMPARE(chip->commands().size(), 3);
        QVERIFY(LogText(*window).endsWith("Check baudRate 115200\nCheck baudRate 76800\nCheck baudRate 38400\n"
                                          "Current baudRate: 38400"));
        QVERIFY(window->ui.uartInfoLabel->text().contains(", Baudrate: 38400,"));
    }

    void failedDetectionPutsThePortBack()
    {
        QComboBox *box = window->ui.baudRateComboBox;
        // A short list of its own makes the order visible. The search begins at index 1 with
        // 115200, goes on to 9600, and the entry "other" is never logged as a checked rate.
        box->clear();
        box->addItems({"9600", "115200", "other"});
        box->setCurrentIndex(1);
        // No probe gets an answer, so the search runs out of rates and must put back both the
        // selected entry and the port's rate.
        chip->setSilent("uarts", true);
        window->AOP_CheckBaudRate();
        QCOMPARE(box->currentIndex(), 1);
        QCOMPARE(window->serialPort.baudRate(), 115200);
        QVERIFY(LogText(*window).endsWith("Check baudRate 115200\nCheck baudRate 9600\nNo baud rate answered!\n"
                                          "Port baud rate restored to 115200"));
    }

    // Answers come 6 s late: past the 4 s revision wait, within the wait of
    // the command that would follow it. The chip refuses that command.
    void unansweredRevisionIsFollowedByNothing_data()
    {
        QTest::addColumn<bool>("fct");
        QTest::addColumn<int>("acceptedBefore");
        QTest::addColumn<QString>("redLine");
        QTest::addColumn<QString>("lastLine");
        // The two rows start with different flags, 0 and 1, since an unanswered "rdrev " must
        // leave the earlier value as it was in either state.
        QTest::newRow("rate change") << false << 0
                                     << "The chip did not answer \"rdrev \": the baud rate is not changed!"
                                     << "Current baudRate: 115200";
        QTest::newRow("fct mode") << true << 1 << "The chip did not answer \"rdrev \": the fct command is not sent!"
                                  << "Send fct cmd failed!";
    }

    void unansweredRevisionIsFollowedByNothing()
    {
        QFETCH(bool, fct);
        QFETCH(int, acceptedBefore);
        QFETCH(QString, redLine);
        QFETCH(QString, lastLine);
        chip->setReplyDelay(6000);
        // Refusing the follow-up command makes any logged success wrong: it could come only from
        // the late "rdrev " answer. That answer is due at 6 s, inside the wait from 4 s to 8 s
        // which a second command would start.
        chip->setRefuse(fct ? "write" : "uarts", true);
        window->rdrevAccepted = acceptedBefore;
        ReplyTimeout = 4000;
        SelectRate("1000000");
        if (fct)
            window->AOP_ChangeFctMode();
        else
            window->AOP_UpdateBaudRate();
        Pump(20);
        QCOMPARE(chip->commands(), QList<QByteArray>({"rdrev "}));
        QCOMPARE(window->serialPort.baudRate(), 115200);
        QCOMPARE(window->rdrevAccepted, acceptedBefore);
        QVERIFY(LogLinesIn(*window, ErrorColor).contains(redLine));
        QCOMPARE(LastLine(), lastLine);
        QVERIFY(!LogText(*window).contains("successfully"));
    }

    // Only an accepting chip is sent the fct command, which is a plain write of 0 to 11002800.
    // After a refusal the exchange stops at "rdrev " and is reported as failed.
    void fctMode_data()
    {
        QTest::addColumn<int>("revision");
        QTest::addColumn<QList<QByteArray>>("commands");
        QTest::addColumn<QString>("line");
        QTest::newRow("accepting chip") << int(SimChip::RevOk)
                                        << QList<QByteArray>({"rdrev ", "write11002800 0 "})
                                        << "Send fct cmd successfully!";
        QTest::newRow("refusing chip") << int(SimChip::RevEr) << QList<QByteArray>({"rdrev "})
                                       << "Send fct cmd failed!";
    }

    void fctMode()
    {
        QFETCH(int, revision);
        QFETCH(QList<QByteArray>, commands);
        QFETCH(QString, line);
        chip->setRevision(SimChip::Revision(revision));
        window->AOP_ChangeFctMode();
        // Leaves time for an unwanted extra command to arrive before the list is compared.
        Pump(20);
        QCOMPARE(chip->commands(), commands);
        QCOMPARE(LastLine(), line);
    }
};

QTEST_MAIN(TestRegisters)
#include "test_registers.moc"
