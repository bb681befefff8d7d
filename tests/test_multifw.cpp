/*
 * Tests writing and erasing several boards at once, from the command texts up to the main window.
 * The lower tests check EraseCommandText, PortRegisterCommands and MakeWriteJob, then run a
 * FlashWriter or FlashEraser thread through RunWorker against a SimChip that refuses, stays
 * silent, splits or repeats its replies. The upper tests use MultiBench: ports are picked in the
 * table, MultiFwConnect fills MultiPorts, and FwThreadWrite or FwThreadErase starts the workers.
 * Each worker sends one FW_REPORT, which receiveMessage adds to the totals in the log.
 */
#include "fwworkers.h"
#include "globals.h"
#include "imagepieces.h"
#include "multibench.h"
#include "multiport.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

// Lets lists of register pairs travel through the QVariant behind addColumn and QFETCH.
Q_DECLARE_METATYPE(RegisterPair)

namespace {

// Length and address are hexadecimal texts, and the bytes become upper-case hex digits. The length
// is not derived from the bytes, so the caller has to keep the two in step.
HexPack Part(const QString &length, const QString &address, const QByteArray &bytes)
{
    HexPack part;
    part.setLength(length);
    part.setAddress(address);
    part.setData(QString::fromLatin1(bytes.toHex().toUpper()));
    return part;
}

// 32 bytes whose sum, 0x1f0, is sent as "1f0".
QByteArray SmallImage()
{
    QByteArray bytes;
    // 0 + 1 + ... + 31 = 31 * 32 / 2 = 496, which is 0x1f0.
    for (int i = 0; i < 32; ++i)
        bytes.append(char(i));
    return bytes;
}

QStringList LogLines(TelvaroKit &window)
{
    // Non-breaking spaces become plain blanks, so that expected lines can be written as ordinary
    // text; empty lines are dropped.
    QStringList lines = LogText(window).replace(QChar::Nbsp, QLatin1Char(' ')).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

QStringList LinesStartingWith(TelvaroKit &window, const QString &start)
{
    QStringList found;
    for (const QString &line : LogLines(window)) {
        if (line.startsWith(start))
            found << line;
    }
    return found;
}

// Runs one worker to its end; its single report.
FW_REPORT RunWorker(PortWorker *worker, const PortDescription &port, int waitCount, int *reportCount = nullptr)
{
    worker->SetPortInfo(port);
    worker->SetWaitCount(waitCount);
    // Attached before start(), so that even a worker failing at once is caught. The spy records in
    // the thread that emits, needs no event loop here, and is read only after wait() has seen the
    // thread end.
    QSignalSpy reports(worker, &PortWorker::message);
    worker->start();
    if (!worker->wait(60000))
        return FW_REPORT(false, "worker still running");
    if (reportCount)
        *reportCount = reports.count();
    return reports.isEmpty() ? FW_REPORT() : reports.at(0).at(0).value<FW_REPORT>();
}

// The name is derived from the path by PortNameForPath, which gives the text expected at the head
// of a report.
PortDescription ChipPort(const SimChip &chip)
{
    return {PortNameForPath(chip.portPath()), chip.portPath()};
}

// Empty if the sample cannot be read. Callers check for that, because comparing zero bytes of
// flash with an empty image would succeed.
QByteArray SampleImage()
{
    QFile file(QFINDTESTDATA("../samples/sample.bin"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestMultiFw : public QObject
{
    Q_OBJECT

private slots:
    void eraseCommands_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("command");
        // The 512k and 256k commands carry no address, so one that is given is ignored and a
        // missing one does not matter. The sector sizes need it: without an address, as with an
        // unknown size, the result is an empty command.
        QTest::newRow("512k") << "512k" << "9000" << "er512";
        QTest::newRow("256k") << "256k" << "" << "er256";
        QTest::newRow("4k") << "4k" << "9000" << "era4k9000 ";
        QTest::newRow("32k") << "32k" << "10000" << "er32k10000 ";
        QTest::newRow("64k") << "64k" << "10000" << "er64k10000 ";
        QTest::newRow("4k without address") << "4k" << "" << "";
        QTest::newRow("unknown size") << "128k" << "9000" << "";
    }
    void eraseCommands()
    {
        QFETCH(QString, size);
        QFETCH(QString, address);
        QFETCH(QString, command);
        QCOMPARE(EraseCommandText(size, address), command);
    }

    void registerCommands_data()
    {
        QTest::addColumn<QList<RegisterPair>>("shared");
        QTest::addColumn<QList<RegisterPair>>("own");
        QTest::addColumn<QList<QByteArray>>("commands");
        const RegisterPair none;
        // Pairs are taken by position, the shared one before the board's own: position 0 gives A0
        // then A4, position 1 gives A8 then AC. Sending all shared pairs first would give A0, A8,
        // A4, AC.
        QTest::newRow("shared before own, column pair by column pair")
            << QList<RegisterPair>{{"A0", "1"}, {"A8", "3"}} << QList<RegisterPair>{{"A4", "2"}, {"AC", "4"}}
            << QList<QByteArray>{"writeA0 1 ", "writeA4 2 ", "writeA8 3 ", "writeAC 4 "};
        // A pair counts only when both halves are filled, so the shared row adds nothing here.
        QTest::newRow("half-filled pairs skipped")
            << QList<RegisterPair>{{"A0", ""}, {"", "3"}} << QList<RegisterPair>{{"A4", "2"}, none}
            << QList<QByteArray>{"writeA4 2 "};
        QTest::newRow("nothing") << QList<RegisterPair>{none, none} << QList<RegisterPair>{none, none}
                                 << QList<QByteArray>{};
    }
    void registerCommands()
    {
        QFETCH(QList<RegisterPair>, shared);
        QFETCH(QList<RegisterPair>, own);
        QFETCH(QList<QByteArray>, commands);
        QCOMPARE(PortRegisterCommands(shared, own), commands);
    }

    // Lengths that are and are not whole sectors both advance by one more sector.
    void writeJobLayout()
    {
        const QByteArray one(1, '\x0a');
        // The declared length matches the number of bytes in each part: 0x1000, 0x1800 and 1.
        const HexPackList parts{Part("1000", "1FFF4000", QByteArray(0x1000, '\x01')),
                                Part("1800", "20000000", QByteArray(0x1800, '\x02')),
                                Part("1", "20010000", one)};
        const WriteJob job = MakeWriteJob("ap", 0x9000, parts);
        QCOMPARE(job.numCmd(), QByteArray("apnum 3 "));
        QCOMPARE(job.images().size(), 3);
        QCOMPARE(job.images().at(0).binCmd, QByteArray("apbin 0 9000 1000 1FFF4000"));
        // The address advances by length / 0x1000 + 1 sectors of 0x1000. Part 0 has length 0x1000,
        // so 1 + 1 sectors lead from 9000 to b000; part 1 has 0x1800, again 1 + 1 sectors, from
        // b000 to d000.
        QCOMPARE(job.images().at(1).binCmd, QByteArray("apbin 1 b000 1800 20000000"));
        QCOMPARE(job.images().at(2).binCmd, QByteArray("apbin 2 d000 1 20010000"));
        // The checksum text is the plain sum of the bytes in lower-case hex without leading zeros:
        // 0x1000 times 01 is 1000, 0x1800 times 02 is 3000, and the single byte 0a is "a".
        QCOMPARE(job.images().at(0).binChkCmd, QByteArray("1000"));
        QCOMPARE(job.images().at(1).binChkCmd, QByteArray("3000"));
        QCOMPARE(job.images().at(2).binImgCmd, one);
        QCOMPARE(job.images().at(2).binChkCmd, QByteArray("a"));
        QVERIFY(job.registerCommands().isEmpty());

        // A lone last digit is no byte.
        HexPack odd = Part("1", "1FFF4000", one);
        odd.setData("0A7");
        QCOMPARE(MakeWriteJob("cp", 0, {odd}).images().at(0).binImgCmd, one);
    }

    // One table of chip behaviours and the report each worker gives.
    void workerSequences_data()
    {
        // refuse and silent give the start of the commands that the chip rejects or leaves
        // unanswered, so "write" covers all register writes. An empty value switches the behaviour
        // off.
        QTest::addColumn<bool>("erase");
        QTest::addColumn<QByteArray>("refuse");
        QTest::addColumn<QByteArray>("silent");
        QTest::addColumn<bool>("shortImage");
        QTest::addColumn<bool>("badPort");
        QTest::addColumn<int>("waitCount");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("suffix");
        const QByteArray none;
        QTest::newRow("write: success") << false << none << none << false << false << 1000 << true << ": write success";
        QTest::newRow("write: refused count") << false << QByteArray("cpnum") << none << false << false << 1000 << false
                                              << ": num cmd receive failed";
        QTest::newRow("write: refused download") << false << QByteArray("cpbin") << none << false << false << 1000
                                                 << false << ": bin cmd receive failed";
        // The download command announces more bytes than are sent, so the chip goes on waiting for
        // data and its checksum report does not come. The shorter wait keeps the test quick.
        QTest::newRow("write: no checksum report") << false << none << none << true << false << 500 << false
                                                   << ": img receive failed";
        // After the image the writer sends the sum itself as a command, so the text "1f0" is what
        // the chip ignores here.
        QTest::newRow("write: silent checksum step") << false << none << ChecksumText(SmallImage()) << false << false
                                                     << 500 << false << ": chksum receive failed";
        QTest::newRow("write: refused checksum") << false << ChecksumText(SmallImage()) << none << false << false
                                                 << 1000 << false << ": chksum error failed";
        QTest::newRow("write: silent ufifo3") << false << none << QByteArray("ufifo3") << false << false << 500
                                              << false << ": uart setting receive failed";
        QTest::newRow("write: refused register write") << false << QByteArray("write") << none << false << false
                                                       << 1000 << false << ": reg config receive failed";
        QTest::newRow("write: port cannot be opened") << false << none << none << false << true << 1000 << false
                                                      << ": port open failed";
        // With no time to wait, the first step already fails even though the chip would answer.
        QTest::newRow("write: wait count 0") << false << none << none << false << false << 0 << false
                                             << ": num cmd receive failed";
        QTest::newRow("erase: success") << true << none << none << false << false << 1000 << true << ": erase success";
        QTest::newRow("erase: refused") << true << QByteArray("er512") << none << false << false << 1000 << false
                                        << ": operate failed";
        QTest::newRow("erase: silent") << true << none << QByteArray("er512") << false << false << 500 << false
                                       << ": cmd receive failed";
        QTest::newRow("erase: port cannot be opened") << true << none << none << false << true << 1000 << false
                                                      << ": port open failed";
    }
    void workerSequences()
    {
        QFETCH(bool, erase);
        QFETCH(QByteArray, refuse);
        QFETCH(QByteArray, silent);
        QFETCH(bool, shortImage);
        QFETCH(bool, badPort);
        QFETCH(int, waitCount);
        QFETCH(bool, ok);
        QFETCH(QString, suffix);

        TempWorkDir dir;
        SimChip chip;
        QVERIFY(chip.start(dir.file("ttySIM0")));
        // Zeros at the start of the flash make an erase visible, because erased bytes read 0xff.
        chip.setFlash(0, QByteArray(16, '\0'));
        if (!refuse.isEmpty())
            chip.setRefuse(refuse, true);
        if (!silent.isEmpty())
            chip.setSilent(silent, true);
        // The simulated chip runs in this case too, so that the check below can show it received
        // nothing.
        const PortDescription port = badPort ? PortDescription{"nowhere", dir.file("missing")}
                                             : PortDescription{PortNameForPath(chip.portPath()), chip.portPath()};

        std::unique_ptr<PortWorker> worker;
        if (erase) {
            auto *eraser = new FlashEraser;
            eraser->SetEraseCommand("er512");
            worker.reset(eraser);
        } else {
            WriteJob job = MakeWriteJob("cp", 0x9000, {Part("20", "1FFF4000", SmallImage())});
            if (shortImage) {
                QList<ImageJob> images = job.images();
                // 0x40 announces 64 bytes while the image still holds 32, so half of the expected
                // data is missing.
                images[0].binCmd = "cpbin 0 9000 40 1FFF4000";
                job.setImages(images);
            }
            job.setRegisterCommands({"write20001000 12345678 ", "write20001004 9 "});
            auto *writer = new FlashWriter;
            writer->SetWriteJob(job);
            worker.reset(writer);
        }
        int reportCount = 0;
        const FW_REPORT report = RunWorker(worker.get(), port, waitCount, &reportCount);
        // One report per worker on success and on failure alike: the totals in the window count
        // reports, so a second one would count the board twice.
        QCOMPARE(reportCount, 1);
        QCOMPARE(report.text, port.portName + suffix);
        QCOMPARE(report.ok, ok);
        if (badPort)
            QVERIFY(chip.commands().isEmpty());
        if (ok && erase)
            QCOMPARE(chip.flash().left(16), QByteArray(16, '\xff'));
        if (ok && !erase) {
            QCOMPARE(chip.flash().mid(0x9000, 32), SmallImage());
            QCOMPARE(chip.reg(0x20001000), 0x12345678u);
            QCOMPARE(chip.reg(0x20001004), 9u);
            // The full order of a successful run: number of parts, download command, raw image,
            // checksum, ufifo3, then the register writes. The register writes come last, once the
            // image has been confirmed.
            QCOMPARE(chip.commands(), (QList<QByteArray>{"cpnum 1 ", "cpbin 0 9000 20 1FFF4000", "<data 32 bytes>",
                                                         "1f0", "ufifo3 ", "write20001000 12345678 ",
                                                         "write20001004 9 "}));
        }
    }

    void splitRepliesStillWriteTheBoard_data()
    {
        // Says where the reply is cut. The gap between its two bursts lies between minGap and
        // maxGap milliseconds.
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("minGap");
        QTest::addColumn<int>("maxGap");
        QTest::newRow("in the middle, 12-25 ms") << int(SimChip::SplitMiddle) << 12 << 25;
        QTest::newRow("before the prompt, 12-25 ms") << int(SimChip::SplitBeforePrompt) << 12 << 25;
        QTest::newRow("before the prompt, 1-30 ms") << int(SimChip::SplitBeforePrompt) << 1 << 30;
    }

    void splitRepliesStillWriteTheBoard()
    {
        // A reply that reaches the worker in two bursts is one reply.
        QFETCH(int, cut);
        QFETCH(int, minGap);
        QFETCH(int, maxGap);
        TempWorkDir dir;
        SimChip chip;
        QVERIFY(chip.start(dir.file("ttySIM0")));
        chip.setSplitReplies(minGap, maxGap, SimChip::SplitAt(cut));
        WriteJob job = MakeWriteJob("cp", 0x9000, {Part("20", "1FFF4000", SmallImage())});
        job.setRegisterCommands({"write20001000 12345678 ", "write20001004 9 "});
        auto *writer = new FlashWriter;
        writer->SetWriteJob(job);
        std::unique_ptr<PortWorker> worker(writer);
        int reportCount = 0;
        const PortDescription port{PortNameForPath(chip.portPath()), chip.portPath()};
        const FW_REPORT report = RunWorker(worker.get(), port, 1000, &reportCount);
        // Every step of this run has its reply split, so a worker that judged the first burst
        // alone would either fail or carry the rest over into the next step.
        QCOMPARE(report.text, port.portName + ": write success");
        QCOMPARE(chip.flash().mid(0x9000, 32), SmallImage());
        QCOMPARE(chip.reg(0x20001000), 0x12345678u);
        QCOMPARE(chip.reg(0x20001004), 9u);
    }

    void answerTwiceNeverPassesForTheNext_data()
    {
        // Milliseconds between an answer and its copy. Different gaps let the copy arrive at
        // different moments around the end of the first step.
        QTest::addColumn<int>("gap");
        QTest::addColumn<bool>("refused"); // the second write refused, else left unanswered
        QTest::newRow("copy after 2 ms, unanswered") << 2 << false;
        QTest::newRow("copy after 8 ms, unanswered") << 8 << false;
        QTest::newRow("copy after 2 ms, refused") << 2 << true;
    }

    void answerTwiceNeverPassesForTheNext()
    {
        // The copy of the first write's answer must not be taken for the
        // second write's: the board fails, named by its port.
        QFETCH(int, gap);
        QFETCH(bool, refused);
        TempWorkDir dir;
        SimChip chip;
        QVERIFY(chip.start(dir.file("ttySIM0")));
        // Only replies to commands starting with "write" are doubled, so the image steps before
        // them run as usual.
        chip.setDuplicateReplies(gap, "write");
        if (refused)
            chip.setRefuse("write20001004", true);
        else
            chip.setSilent("write20001004", true);
        WriteJob job = MakeWriteJob("cp", 0x9000, {Part("20", "1FFF4000", SmallImage())});
        job.setRegisterCommands({"write20001000 12345678 ", "write20001004 9 "});
        FlashWriter writer;
        writer.SetWriteJob(job);
        const PortDescription port = ChipPort(chip);
        const FW_REPORT report = RunWorker(&writer, port, 300);
        // Had the copy been taken for the second answer, the board would be reported as written
        // although its second register was refused or left unanswered.
        QVERIFY2(!report.ok, qPrintable(report.text));
        QCOMPARE(report.text, port.portName + ": reg config receive failed (answered more than once)");
        // The copy is noticed before the second write goes out, so the first one is the last
        // command the chip sees.
        QCOMPARE(chip.commands().last(), QByteArray("write20001000 12345678 "));

        // The counts of a tray take it as failed.
        TelvaroKit window;
        // Two ports make a total of 2; the failed board and the invented success of "b" then give
        // 2/1/1.
        window.MultiPorts = {port, {"b", "b"}};
        window.receiveMessage(report);
        window.receiveMessage(FW_REPORT(true, "b: write success"));
        QVERIFY(LogText(window).contains("Total/ Success/ Failed: 2/1/1"));
    }

    void eraseAnsweredTwiceFailsTheBoard()
    {
        TempWorkDir dir;
        SimChip chip;
        QVERIFY(chip.start(dir.file("ttySIM0")));
        // Without a command given, the doubling applies to all replies. An erase has just one
        // step, yet the extra answer still fails the board.
        chip.setDuplicateReplies(8);
        FlashEraser eraser;
        eraser.SetEraseCommand("er512");
        const FW_REPORT report = RunWorker(&eraser, ChipPort(chip), 300);
        QCOMPARE(report.text, ChipPort(chip).portName + ": cmd receive failed (answered more than once)");
        QVERIFY(!report.ok);
    }

    void reportsAndListing()
    {
        TempWorkDir dir;
        TelvaroKit window;
        window.MultiPorts = {{"a", "a"}, {"b", "b"}};
        // The total comes from MultiPorts, not from the reports so far, so the first report
        // already reads 2/0/1.
        window.receiveMessage(FW_REPORT(false, "b: reg config receive failed"));
        QCOMPARE(LinesStartingWith(window, "Total/"), QStringList{"Total/ Success/ Failed: 2/0/1"});
        window.receiveMessage(FW_REPORT(true, "a: write success"));
        const QStringList lines = LogLines(window);
        // Once each port has reported and at least one has failed, the totals are followed by the
        // reports in order of arrival, successes included.
        QCOMPARE(lines.mid(lines.size() - 3),
                 (QStringList{"Total/ Success/ Failed: 2/1/1", "b: reg config receive failed", "a: write success"}));

        // No failure: no listing.
        window.ui.logger->clear();
        window.ThreadReports.clear();
        // The counts add up inside the window and no run is started here that would begin them
        // again, so they are reset by hand along with the report list.
        window.ThreadSuccessCount = window.ThreadFailCount = 0;
        window.receiveMessage(FW_REPORT(true, "a: erase success"));
        window.receiveMessage(FW_REPORT(true, "b: erase success"));
        QCOMPARE(LogLines(window), (QStringList{"Total/ Success/ Failed: 2/1/0", "Total/ Success/ Failed: 2/2/0"}));
    }

    void portTable()
    {
        MultiBench bench;
        QVERIFY(bench.Start(2));
        QTableWidget *table = bench.window->ui.multiRegTable;
        QCOMPARE(table->item(0, 0)->text(), QString("ALL"));
        // Row 0 is the shared row and has an empty header, so that the header numbers of the other
        // rows equal their row index, up to 16.
        QCOMPARE(table->verticalHeaderItem(0)->text(), QString());
        QCOMPARE(table->verticalHeaderItem(16)->text(), QString("16"));
        auto *box = qobject_cast<QComboBox *>(table->cellWidget(16, 0));
        QVERIFY(box);
        QCOMPARE(box->itemText(0), QString());
        for (const auto &chip : bench.chips)
            QVERIFY(box->findText(PortNameForPath(chip->portPath())) > 0);

        // Cells are upper-cased and centred as they are edited.
        table->setItem(3, 2, new QTableWidgetItem("ab12"));
        // The item is fetched again rather than kept from above, so this reads what the table
        // holds after its own change to the cell.
        QCOMPARE(table->item(3, 2)->text(), QString("AB12"));
    }

    void connectTest()
    {
        MultiBench bench;
        const QString missing = bench.dir.file("ttyGONE");
        // The missing path is offered in the boxes like a real port, but no chip stands behind it,
        // so opening it must fail.
        QVERIFY(bench.Start(2, false, {missing}));
        TelvaroKit &window = *bench.window;

        // No port chosen.
        window.MultiFwConnect();
        // Rows without a port are passed over, so an empty table counts as no failure.
        QCOMPARE(LogLines(window), (QStringList{"Send connect command!", "All serial ports work fine!"}));
        QVERIFY(window.MultiPorts.isEmpty());

        // A port that fails is reported; the others are kept with their rows.
        QVERIFY(bench.PickChip(2, 0));
        QVERIFY(bench.Pick(4, missing));
        QVERIFY(bench.PickChip(5, 1));
        window.ui.logger->clear();
        window.MultiFwConnect();
        QCOMPARE(LogLines(window), (QStringList{"Send connect command!", PortNameForPath(missing) + " open failed!"}));
        QCOMPARE(window.MultiPorts.size(), 2);
        QCOMPARE(window.MultiPorts.at(0).systemLocation, bench.chips.at(0)->portPath());
        // MultiPortRows runs parallel to MultiPorts. Row 4 failed and is left out of both, so the
        // second port still points to row 5 and will get the register pairs of that row.
        QCOMPARE(window.MultiPortRows, (QList<int>{2, 5}));

        // The same port twice ends the test at the second row.
        QVERIFY(bench.Pick(4, QString()));
        // Rows 2 and 3 now name chip 0 and row 5 names chip 1. The test stops at row 3, so row 5
        // is not reached and row 2 alone is kept.
        QVERIFY(bench.PickChip(3, 0));
        window.ui.logger->clear();
        window.MultiFwConnect();
        QCOMPARE(LogLines(window), (QStringList{"Send connect command!",
                                                PortNameForPath(bench.chips.at(0)->portPath()) + " open repeatedly!"}));
        QCOMPARE(window.MultiPortRows, QList<int>{2});
    }

    // Four boards from the table: the sample image and the register pairs
    // land on the right chips, and presses during the run are refused.
    void fourBoardWrite()
    {
        MultiBench bench;
        QVERIFY(bench.Start(4));
        TelvaroKit &window = *bench.window;
        QVERIFY(bench.ConnectAll());
        QVERIFY(LogText(window).contains("All serial ports work fine!"));

        QTableWidget *table = window.ui.multiRegTable;
        // Columns 1 and 2 form the first address and value pair, columns 3 and 4 the second. Row 0
        // applies to all four boards.
        table->setItem(0, 1, new QTableWidgetItem("20001000"));
        table->setItem(0, 2, new QTableWidgetItem("aa"));
        table->setItem(0, 3, new QTableWidgetItem("20001008"));
        table->setItem(0, 4, new QTableWidgetItem("cc"));
        for (int row = 1; row <= 4; ++row) {
            table->setItem(row, 1, new QTableWidgetItem("20001004"));
            table->setItem(row, 2, new QTableWidgetItem(QString::number(row)));
        }
        // Only the board in row 3 gets a second pair of its own, which shows whether pairs can end
        // up on a neighbouring board.
        table->setItem(3, 3, new QTableWidgetItem("2000100c"));
        table->setItem(3, 4, new QTableWidgetItem("33"));

        window.ui.baseAddrLineEdit->setText("1FFF4800");
        window.ui.multiHexFileLine->setText(QFINDTESTDATA("../samples/sample.hex"));
        window.ui.multiFwToutLine->setText("2000");
        // The three presses follow each other with no event loop in between, so the first run is
        // still going when the second write and the erase are asked for. Each must log one refusal
        // and start nothing.
        window.ui.multiWriteBtn->click();
        window.ui.multiWriteBtn->click();
        window.ui.multiEraseBtn->click();
        QCOMPARE(LinesStartingWith(window, "Write refused").size(), 1);
        QCOMPARE(LinesStartingWith(window, "Erase refused").size(), 1);
        QCOMPARE(LinesStartingWith(window, "start flash").size(), 1);

        QVERIFY(WaitUntil([&] { return bench.Reports() == 4; }, 60000));
        // A report is sent before its thread has ended, so having four reports does not yet mean
        // that the workers are gone.
        QVERIFY(WaitUntil([&] { return !window.MultiWorkersRunning(); }, 10000));
        // Lets a surplus report arrive, so that the count of exactly four totals below means
        // something.
        Pump(50);
        QCOMPARE(LinesStartingWith(window, "Total/").size(), 4);
        QCOMPARE(LinesStartingWith(window, "Total/").last(), QString("Total/ Success/ Failed: 4/4/0"));

        const QByteArray image = SampleImage();
        QVERIFY(!image.isEmpty());
        for (int i = 0; i < 4; ++i) {
            const SimChip &chip = *bench.chips.at(size_t(i));
            // The start address field is left alone in this test, so 0x9000 is its preset.
            QCOMPARE(chip.flash().mid(0x9000, image.size()), image);
            QCOMPARE(chip.reg(0x20001000), 0xaau);
            QCOMPARE(chip.reg(0x20001004), quint32(i + 1));
            QCOMPARE(chip.reg(0x20001008), 0xccu);
            // Index 2 is the board of row 3. The other chips must still read 0 at this address.
            QCOMPARE(chip.reg(0x2000100c), i == 2 ? 0x33u : 0u);
            const QList<QByteArray> commands = chip.commands();
            // An index above 0 shows that the image steps came before the registers. The value
            // typed as "aa" is sent as "AA" because the table upper-cases it.
            const int first = commands.indexOf("write20001000 AA ");
            QVERIFY(first > 0);
            // Shared pair, own pair, next shared pair. On the third board its second own pair
            // follows, beyond the three commands compared here.
            QCOMPARE(commands.mid(first, 3),
                     (QList<QByteArray>{"write20001000 AA ", "write20001004 " + QByteArray::number(i + 1) + " ",
                                        "write20001008 CC "}));
        }
    }

    void eraseRun()
    {
        MultiBench bench;
        QVERIFY(bench.Start(2));
        TelvaroKit &window = *bench.window;
        QVERIFY(bench.ConnectAll());
        window.ui.multiFwToutLine->setText("2000");
        // A 4k erase needs an address, unlike the 512k one, so an empty address field has to stop
        // the run.
        window.ui.multiEraTypeBox->setCurrentText("4k");

        // No address: one message for the run and no eraser.
        {
            StdoutCapture out;
            window.FwThreadErase();
            // Asked once for the whole run and not once per board, though two are connected.
            QCOMPARE(out.text().count("Please write the address to erase"), 1);
        }
        QVERIFY(!window.MultiWorkersRunning());
        QVERIFY(!LogText(window).contains("start flash erase thread"));

        // Zeroed so that the change to 0xff can be seen.
        for (auto &chip : bench.chips)
            chip->setFlash(0x9000, QByteArray(16, '\0'));
        window.ui.multiEraAddrLine->setText("9000");
        window.FwThreadErase();
        QVERIFY(WaitUntil([&] { return bench.Reports() == 2; }, 30000));
        QCOMPARE(LinesStartingWith(window, "Total/").last(), QString("Total/ Success/ Failed: 2/2/0"));
        for (auto &chip : bench.chips) {
            QCOMPARE(chip->commands().last(), QByteArray("era4k9000 "));
            QCOMPARE(chip->flash().mid(0x9000, 16), QByteArray(16, '\xff'));
        }
    }

    void timeoutFieldRefused_data()
    {
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << "Please fill out the timeout value\n";
        QTest::newRow("text") << "abc" << "Please fill out the timeout value as a whole number from 1 to 65535\n";
        QTest::newRow("zero") << "0" << "Please fill out the timeout value as a whole number from 1 to 65535\n";
        QTest::newRow("too large") << "70000" << "Please fill out the timeout value as a whole number from 1 to 65535\n";
    }
    void timeoutFieldRefused()
    {
        QFETCH(QString, timeout);
        QFETCH(QString, message);
        MultiBench bench;
        QVERIFY(bench.Start(1));
        TelvaroKit &window = *bench.window;
        QVERIFY(bench.PickChip(1, 0));
        window.MultiFwConnect();
        // All other fields are given usable values, so that the timeout is the only possible
        // reason to refuse.
        window.ui.multiEraAddrLine->setText("9000");
        window.ui.baseAddrLineEdit->setText("1FFF4800");
        window.ui.multiHexFileLine->setText(QFINDTESTDATA("../samples/sample.hex"));
        window.ui.multiFwToutLine->setText(timeout);
        StdoutCapture out;
        window.FwThreadWrite();
        window.FwThreadErase();
        // The write and the erase each print the message once, and nothing else may appear.
        QCOMPARE(out.text(), message + message);
        QVERIFY(window.multiWorkers.isEmpty());
        QVERIFY(!LogText(window).contains("start flash"));
        // Leaves time for a command sent by mistake to arrive at the chip.
        Pump(50);
        QVERIFY(bench.chips.at(0)->commands().isEmpty());
    }

    void invalidImageStartsNothing()
    {
        MultiBench bench;
        QVERIFY(bench.Start(1));
        TelvaroKit &window = *bench.window;
        QVERIFY(bench.PickChip(1, 0));
        window.MultiFwConnect();
        // The port is connected as usual, so only the missing file can keep the run from starting.
        window.ui.multiHexFileLine->setText(bench.dir.file("missing.hex"));
        window.FwThreadWrite();
        QVERIFY(LogText(window).contains("The HEX file is not valid."));
        QVERIFY(!LogText(window).contains("start flash write thread"));
        QVERIFY(window.multiWorkers.isEmpty());
    }

    // What would reach every board wrongly is refused before any board starts.
    void refusedBeforeAnyBoardStarts_data()
    {
        QTest::addColumn<QString>("action");
        // Names the input that receives the text: start for the flash address, cells for the
        // register table, file for the HEX path, base for RUN_ADDR and erase for the erase
        // address.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("start address with a letter O")
            << "write" << "start" << "90O0"
            << "The start flash address (start_flash_addr) \"90O0\" is not 1 to 8 hexadecimal digits!";
        // From 7F000 to the end at 80000 there are only 0x1000 bytes, 4096 in decimal, and the
        // sample image needs more.
        QTest::newRow("image past the flash") << "write" << "start" << "7F000"
                                              << "The HEX image does not fit in the flash (0 to 80000): part 1 would be "
                                                 "written at 7F000!";
        // Cells as row,column,text.
        QTest::newRow("register value carrying a command")
            << "write" << "cells" << "1,1,20001000;1,2,12 er512" << "Register row 1: ";
        // Column 3 of the shared row is filled and column 4 is not. For one board such a pair is
        // merely skipped by PortRegisterCommands; here the whole run is refused and the row named.
        QTest::newRow("shared ADDRESS without VALUE")
            << "write" << "cells" << "0,1,20001000;0,2,1;0,3,20001004" << "Register row ALL: ADDRESS \"20001004\" has no VALUE!";
        // The complete shared pair does not help: one half-filled pair in a port row is enough to
        // stop all boards.
        QTest::newRow("port VALUE without ADDRESS")
            << "write" << "cells" << "0,1,20001000;0,2,1;1,2,12345678" << "Register row 1: VALUE \"12345678\" has no ADDRESS!";
        // The summary read below leaves a valid image in the window, and an empty path must not
        // fall back on it.
        QTest::newRow("no image file: no earlier image either") << "write" << "file" << "" << "The HEX file is not valid.";
        QTest::newRow("no main program at RUN_ADDR")
            << "write" << "base" << "1FFF0000"
            << "There is no main program. Base Address is 1FFF0000, set by RUN_ADDR on the HEX page of the "
               "Flash_Writer tab";
        QTest::newRow("erase address carrying a command")
            << "erase" << "erase" << "9000 er512" << "The erase address \"9000 er512\" is not 1 to 8 hexadecimal digits!";
    }
    void refusedBeforeAnyBoardStarts()
    {
        QFETCH(QString, action);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, line);
        MultiBench bench;
        QVERIFY(bench.Start(1));
        TelvaroKit &window = *bench.window;
        QVERIFY(bench.PickChip(1, 0));
        window.MultiFwConnect();
        window.ui.multiFwToutLine->setText("2000");
        window.ui.baseAddrLineEdit->setText("1FFF4800");
        window.ui.multiFwAddrLine->setText(field == "start" ? text : QString("9000"));
        // An image read earlier (the HEX page) must not be written when the field is empty.
        window.ShowHexSummary(QFINDTESTDATA("../samples/sample.hex"));
        // Changed only after the summary has been read, so that the earlier image was taken in
        // with a base address that fits.
        if (field == "base")
            window.ui.baseAddrLineEdit->setText(text);
        window.ui.multiHexFileLine->setText(field == "file" ? text : QFINDTESTDATA("../samples/sample.hex"));
        if (field == "cells") {
            // "1,1,20001000;1,2,12 er512" gives two cells: row 1, column 1 with the address, and
            // row 1, column 2 with the value.
            for (const QString &cell : text.split(';')) {
                const QStringList at = cell.split(',');
                window.ui.multiRegTable->setItem(at.at(0).toInt(), at.at(1).toInt(), new QTableWidgetItem(at.at(2)));
            }
        }
        // Cleared after connecting, so that whatever the chip records from here on comes from the
        // refused action.
        bench.chips.at(0)->clearCommands();
        if (action == "erase") {
            window.ui.multiEraTypeBox->setCurrentText("4k");
            window.ui.multiEraAddrLine->setText(text);
            window.FwThreadErase();
        } else {
            window.FwThreadWrite();
        }
        QVERIFY2(LogText(window).contains(line), qPrintable(LogText(window)));
        if (field == "cells")
            QVERIFY(LogLinesIn(window, ErrorColor).last().startsWith(line));
        QVERIFY(!LogText(window).contains("start flash " + action + " thread"));
        QVERIFY(window.multiWorkers.isEmpty());
        Pump(50);
        QCOMPARE(bench.chips.at(0)->commands(), QList<QByteArray>());
    }

    // A chip that reported another sum than the image's has not stored it.
    void wrongChecksumEchoFailsTheBoard()
    {
        TempWorkDir dir;
        SimChip chip;
        QVERIFY(chip.start(dir.file("ttySIM0")));
        // The chip goes through the steps as usual but reports a different sum. The result must
        // match that of a refused checksum, not that of a missing answer.
        chip.setWrongChecksum(true);
        FlashWriter writer;
        writer.SetWriteJob(MakeWriteJob("cp", 0x9000, {Part("20", "1FFF4000", SmallImage())}));
        int reportCount = 0;
        const FW_REPORT report = RunWorker(&writer, ChipPort(chip), 1000, &reportCount);
        QCOMPARE(reportCount, 1);
        QVERIFY(!report.ok);
        QVERIFY(report.text.endsWith(": chksum error failed"));
    }

    // A wait ends at its deadline, not before, also while the chip sends
    // filler; a reply that comes late but in time is still taken.
    void waitEndsAtItsDeadline_data()
    {
        // A noise of 0 is a quiet line, and a replyDelay of -1 stands for a chip that does not
        // answer. The delay of 300 ms lies inside the 800 ms wait.
        QTest::addColumn<int>("noise");
        QTest::addColumn<int>("replyDelay");
        QTest::addColumn<bool>("ok");
        QTest::newRow("silent chip, quiet line") << 0 << -1 << false;
        QTest::newRow("silent chip, filler arriving") << 20000 << -1 << false;
        QTest::newRow("late reply after filler, inside the wait") << 20000 << 300 << true;
    }
    void waitEndsAtItsDeadline()
    {
        QFETCH(int, noise);
        QFETCH(int, replyDelay);
        QFETCH(bool, ok);
        const int waitMs = 800;
        TempWorkDir dir;
        SimChip chip;
        QVERIFY(chip.start(dir.file("ttySIM0")));
        chip.setNoise(noise);
        if (replyDelay < 0)
            chip.setSilent("er512", true);
        else
            chip.setReplyDelay(replyDelay);
        FlashEraser eraser;
        eraser.SetEraseCommand("er512");
        QElapsedTimer clock;
        // Started before the worker, so the measured time is at least the wait itself. The upper
        // bound is generous for slow machines, but still catches a wait that starts over with each
        // piece of filler.
        clock.start();
        const FW_REPORT report = RunWorker(&eraser, ChipPort(chip), waitMs);
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(report.ok, ok);
        QCOMPARE(report.text, ChipPort(chip).portName + (ok ? ": erase success" : ": cmd receive failed"));
        if (!ok)
            QVERIFY2(elapsed >= waitMs && elapsed < 20000, qPrintable(QString::number(elapsed)));
    }

    // The checksum wait counts the image's time on the wire on top of twice
    // the Timeout: 64 KB need about 5.7 s at 115200 baud, twice 1500 ms would not do.
    void imageWaitAllowsWireTime()
    {
        TempWorkDir dir;
        SimChip chip;
        QVERIFY(chip.start(dir.file("ttySIM0")));
        // Makes the data take as long as on a real line. At 10 bits per byte, 115200 baud carry
        // 11520 bytes a second, so 65536 bytes take about 5.7 s.
        chip.setPacing(true);
        QByteArray image(64 * 1024, '\0');
        // i * 7 repeats every 256 bytes; adding i >> 8 shifts each block by one more. Neighbouring
        // blocks therefore differ, and a lost or repeated block shows in the comparison.
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(i * 7 + (i >> 8));
        FlashWriter writer;
        writer.SetWriteJob(MakeWriteJob("cp", 0x9000, {Part("10000", "1FFF4000", image)}));
        const FW_REPORT report = RunWorker(&writer, ChipPort(chip), 1500);
        QCOMPARE(report.text, ChipPort(chip).portName + ": write success");
        QCOMPARE(chip.flash().mid(0x9000, image.size()), image);
    }

    // Four boards, one link hangs up in the middle of its image: that board
    // fails at once naming its port, the others are written, the totals end
    // 4/3/1 long before the Timeout, and the buttons work again.
    void lostPortEndsItsBoardOnly()
    {
        MultiBench bench;
        QVERIFY(bench.Start(4));
        TelvaroKit &window = *bench.window;
        QVERIFY(bench.ConnectAll());
        window.ui.baseAddrLineEdit->setText("1FFF4800");
        window.ui.multiHexFileLine->setText(QFINDTESTDATA("../samples/sample.hex"));
        // Twice as long as the wait for the reports below, so a board that noticed its lost link
        // only through the timeout would fail the test.
        window.ui.multiFwToutLine->setText("60000");
        const QByteArray image = SampleImage();
        QVERIFY(!image.isEmpty());
        // The count and download commands take well under 100 bytes.
        bench.chips.at(2)->setHangUpAfter(100 + image.size() / 2);
        window.FwThreadWrite();

        QVERIFY(WaitUntil([&] { return bench.Reports() == 4; }, 30000));
        QCOMPARE(LinesStartingWith(window, "Total/").last(), QString("Total/ Success/ Failed: 4/3/1"));
        const QString lost = ChipPort(*bench.chips.at(2)).portName;
        // Exactly one report carries the name of the lost port, and it tells the lost link apart
        // from a plain timeout in the same step.
        QCOMPARE(window.ThreadReports.filter(lost), QStringList{lost + ": img receive failed (port lost)"});
        for (int i : {0, 1, 3})
            QCOMPARE(bench.chips.at(size_t(i))->flash().mid(0x9000, image.size()), image);

        QVERIFY(WaitUntil([&] { return !window.MultiWorkersRunning(); }, 10000));
        // Connecting again leaves the dead port out of MultiPorts, so the second run has three
        // boards, and the wait below uses the new size instead of 4.
        window.MultiFwConnect();
        window.FwThreadWrite();
        QVERIFY(!LogText(window).contains("refused"));
        QCOMPARE(LinesStartingWith(window, "start flash write thread").size(), 2);
        QVERIFY(WaitUntil([&] { return bench.Reports() == window.MultiPorts.size(); }, 30000));
        // Both runs write three boards. Reading 3 and not 6 shows that a new run begins its counts
        // again.
        QCOMPARE(window.ThreadSuccessCount, 3);
    }

    // Closing while boards wait: the window neither hangs nor lets a report through.
    void closingWhileWorkersRun()
    {
        MultiBench bench;
        QVERIFY(bench.Start(2));
        TelvaroKit &window = *bench.window;
        // Both workers get stuck at the first step, with a timeout of 60 s ahead of them.
        for (auto &chip : bench.chips)
            chip->setSilent("cpnum", true);
        QVERIFY(bench.ConnectAll());
        window.ui.baseAddrLineEdit->setText("1FFF4800");
        window.ui.multiHexFileLine->setText(QFINDTESTDATA("../samples/sample.hex"));
        window.ui.multiFwToutLine->setText("60000");
        window.FwThreadWrite();
        // One recorded command per chip proves that its worker has started and is now waiting;
        // closing earlier could miss the case under test.
        QVERIFY(bench.chips.at(0)->waitForCommands(1, 5000));
        QVERIFY(bench.chips.at(1)->waitForCommands(1, 5000));

        // A QSignalSpy cannot be copied, so the list holds shared pointers. The spies watch the
        // workers directly and can still be read after these are destroyed with the window.
        QList<std::shared_ptr<QSignalSpy>> spies;
        for (const QPointer<PortWorker> &worker : window.multiWorkers)
            spies << std::make_shared<QSignalSpy>(worker.data(), &PortWorker::message);
        QCOMPARE(spies.size(), 2);
        QElapsedTimer clock;
        clock.start();
        // Destroys the window with its workers still waiting. Five seconds against their 60 s
        // shows that the waits are broken off and not sat out.
        bench.window.reset();
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // Lets events still in the queue be delivered, so that a late report would be counted.
        Pump(20);
        for (const auto &spy : spies)
            QCOMPARE(spy->count(), 0);
    }
};

QTEST_MAIN(TestMultiFw)
#include "test_multifw.moc"
