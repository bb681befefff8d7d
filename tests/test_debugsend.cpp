/*
 * Tests the debug send of the window against a simulated chip, comparing what the chip received
 * with what the debug page reports. Send fills in the fields and calls UartDebugSend, which
 * returns when the send has ended, gaps and loop passes included. Tests that step in during a send
 * therefore set a QTimer first, which fires inside that call. Bytes may reach the chip after the
 * call returns, so a test waits for them before comparing, or pumps events for a while when none
 * may come. Slicing, hex reading, command files and bounded file reading are also tested directly.
 */
#include "chipbench.h"
#include "debugsend.h"
#include "framingcheck.h"
#include "globals.h"
#include "hostwrites.h"
#include "inputfile.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <QtTest>

namespace {

// Takes bytes as numbers, so zeros and values above 7F need no escapes or explicit length.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

} // namespace

class TestDebugSend : public QObject
{
    Q_OBJECT

    ChipBench *bench = nullptr;
    // Both point into the bench and hold between init and cleanup; init sets them again for the
    // next bench.
    TelvaroKit *window = nullptr;
    SimChip *chip = nullptr;

    QStringList DebugLines() const { return window->ui.debugger->toPlainText().split('\n'); }
    // Compares the end of the line, since a time stamp stands in front. Count: 1 is not found in a
    // line ending with Count: 11.
    int NoteCount(const QString &note) const
    {
        int count = 0;
        for (const QString &line : DebugLines())
            count += line.endsWith("[IN] - " + note) ? 1 : 0;
        return count;
    }
    // The loop box and the Loop(ms) field are left as they are, so a test sets them before calling
    // this. With slice 0 the content goes out in one piece.
    void Send(const QString &mode, const QString &content, int slice = 0, int gap = 0)
    {
        window->ui.uartTxBox->setCurrentText(mode);
        window->ui.uartTxLineEdit->setText(content);
        window->ui.uartTxBatchSize->setText(QString::number(slice));
        window->ui.uartTxBatchGap->setText(QString::number(gap));
        window->UartDebugSend();
    }
    // The byte 0x41 to send in the mode: typed, or in a FILE mode a file
    // holding it ("41:0" for a command file).
    QString Content41(const QString &mode)
    {
        if (!mode.startsWith("FILE"))
            return QStringLiteral("41");
        const QString path = bench->dir.file("content41");
        WriteFile(path, mode.endsWith("(CMD)") ? "41:0\n" : "41");
        return path;
    }
    // Suits a send of one command. With several, pieces may be framed together and the count stay
    // too low.
    bool Arrived(int count)
    {
        return WaitUntil([&] { return chip->commands().size() >= count; }, 2000);
    }
    // Commands run together arrive as fewer: wait for their bytes.
    bool ArrivedBytes(const QList<QByteArray> &commands)
    {
        // Compares lengths, not content: the caller checks the bytes afterwards.
        return WaitUntil([&] { return Received().size() >= commands.join().size(); }, 5000);
    }
    // Everything the chip received, in order, and the bursts it framed.
    QByteArray Received() const { return chip->commands().join(); }
    // A pause starts when the bytes are handed to the port, which sends them
    // a little later: half of it is asked for on the link.
    static QList<int> OnTheLink(QList<int> pausesMs)
    {
        // The list is a copy, so the caller's pauses stay whole; 60 becomes 30 and 0 stays 0.
        for (int &ms : pausesMs)
            ms /= 2;
        return pausesMs;
    }

private slots:
    void init()
    {
        // Qt runs this before each data row too, so no row sees the commands or debug lines of
        // another.
        bench = new ChipBench;
        QVERIFY(bench->Start());
        window = bench->window.get();
        chip = &bench->chip;
        // The loop time is checked even with the loop box unticked, and an empty field would
        // refuse the send.
        window->ui.uartTxLoopLine->setText("0");
    }

    void cleanup()
    {
        delete bench;
        bench = nullptr;
    }

    void hexPieces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("pairs") << "01 02" << QString() << Bytes({1, 2});
        // A long piece is read as pairs from the left: 0304 is 03 04, not a number cut to one
        // byte.
        QTest::newRow("long piece sends all its bytes") << "01 02 0304" << QString() << Bytes({1, 2, 3, 4});
        QTest::newRow("single digits") << "1 2 3" << QString() << Bytes({1, 2, 3});
        QTest::newRow("run together") << "AABB" << QString() << Bytes({0xAA, 0xBB});
        QTest::newRow("runs of blanks and tabs are one separator")
            << "01  02\t\t03 \t04" << QString() << Bytes({1, 2, 3, 4});
        // The prefix is taken off a piece before its digits are counted, so 0x7 is a single digit
        // and gives 07.
        QTest::newRow("number prefix") << "0x12 0X3456 0x7" << QString() << Bytes({0x12, 0x34, 0x56, 7});
        QTest::newRow("nothing is one zero byte") << "" << QString() << Bytes({0});
        // One digit alone is a byte, but a longer piece must have an even count. The valid 01
        // before it does not help: the text is refused as a whole.
        QTest::newRow("odd digit count") << "01 4142434" << "Odd count of hexadecimal digits: \"4142434\"" << QByteArray();
        QTest::newRow("odd count after a prefix") << "0x123" << "Odd count of hexadecimal digits: \"0x123\"" << QByteArray();
        QTest::newRow("not hexadecimal") << "01 zz 02" << "Not hexadecimal: \"zz\"" << QByteArray();
        QTest::newRow("prefix alone") << "0x" << "Not hexadecimal: \"0x\"" << QByteArray();
    }

    void hexPieces()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QFETCH(QByteArray, bytes);
        QByteArray out;
        QString note;
        // The return value and the note must agree: true with an empty note, false with a reason.
        QCOMPARE(DebugHexBytes(text, &out, &note), error.isEmpty());
        QCOMPARE(note, error);
        if (error.isEmpty())
            QCOMPARE(out, bytes);
    }

    void slicePlans()
    {
        QCOMPARE(DebugSlices("0123456789", 4), QList<QByteArray>({"0123", "4567", "89"}));
        // A length that divides evenly leaves no empty slice at the end.
        QCOMPARE(DebugSlices("0123", 4), QList<QByteArray>({"0123"}));
        // No bytes give no slices, not one empty slice.
        QVERIFY(DebugSlices(QByteArray(), 4).isEmpty());
        // A size below 1 sends everything at once.
        for (int size : {0, -1, -100})
            QCOMPARE(DebugSlices("0123456789", size), QList<QByteArray>({"0123456789"}));
    }

    void commandFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QList<QByteArray>>("bytes");
        QTest::addColumn<QList<int>>("pauses");
        // A line is data, a colon and the pause after it in milliseconds. Notes and empty lines
        // make no command.
        QTest::newRow("hex, text, note, empty line")
            << QByteArray("01 02:10\n\"ver \":0\n// note\n\n") << QString()
            << QList<QByteArray>({Bytes({1, 2}), "ver "}) << QList<int>({10, 0});
        // The carriage return before the line feed must not spoil the reading of 100.
        QTest::newRow("no data is one zero byte") << QByteArray(":100\r\n") << QString()
                                                << QList<QByteArray>({Bytes({0})}) << QList<int>({100});
        QTest::newRow("pairs run together are all sent") << QByteArray("AABB:0") << QString()
                                                        << QList<QByteArray>({Bytes({0xAA, 0xBB})}) << QList<int>({0});
        // The colon within the quotes belongs to the text; the one after them starts the pause.
        QTest::newRow("colon inside the text") << QByteArray("\"a:b\":5") << QString()
                                              << QList<QByteArray>({"a:b"}) << QList<int>({5});
        // Lines are counted with notes included, so the third line is named. The good first line
        // gives no command either.
        QTest::newRow("missing pause") << QByteArray("01 02:1\n// x\n01 02\n") << QString("Format Error! Line: 3")
                                       << QList<QByteArray>() << QList<int>();
        QTest::newRow("tab between pairs") << QByteArray("01\t02:1") << QString()
                                           << QList<QByteArray>({Bytes({1, 2})}) << QList<int>({1});
        // 99999999999 does not fit in a 32-bit int; the line is refused instead of getting some
        // other pause.
        QTest::newRow("pause too large to read") << QByteArray("01:5\n0A:99999999999\n") << QString("Format Error! Line: 2")
                                                 << QList<QByteArray>() << QList<int>();
    }

    void commandFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QFETCH(QList<QByteArray>, bytes);
        QFETCH(QList<int>, pauses);
        QList<DebugCommand> commands;
        QString note;
        QCOMPARE(ParseDebugCommands(content, &commands, &note), error.isEmpty());
        QCOMPARE(note, error);
        QCOMPARE(commands.size(), bytes.size());
        for (int i = 0; i < commands.size(); ++i) {
            QCOMPARE(commands.at(i).bytes, bytes.at(i));
            QCOMPARE(commands.at(i).pauseMs, pauses.at(i));
            // The table has no column for hexView, so it is told from the bytes: the two text
            // commands contain a colon or begin with v, and no hex row does either.
            QCOMPARE(commands.at(i).hexView, !bytes.at(i).contains(':') && !bytes.at(i).startsWith('v'));
        }
    }

    void typedSendsWhatWasTyped_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("slice");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("dump");
        QTest::newRow("hex pairs and a long piece") << "HEX" << "01 02 0304" << 0 << Bytes({1, 2, 3, 4})
                                                    << "[Tx] - (size4) 0102 0304";
        QTest::newRow("hex with runs of blanks and tabs") << "HEX" << "03  04\t \t05" << 0 << Bytes({3, 4, 5})
                                                          << "[Tx] - (size3) 0304 05";
        QTest::newRow("slice size 0 sends all at once") << "ASCII" << "abc" << 0 << QByteArray("abc")
                                                        << "[Tx] - (size3) abc";
        // Here the dump is checked up to its size. U+00E9 leaves as the single byte E9, not as the
        // two bytes of UTF-8.
        QTest::newRow("Latin-1 text") << "ASCII" << "\u00e9x" << 0 << Bytes({0xE9, 'x'}) << "[Tx] - (size2)";
    }

    void typedSendsWhatWasTyped()
    {
        QFETCH(QString, mode);
        QFETCH(QString, content);
        QFETCH(int, slice);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, dump);
        Send(mode, content, slice, 200);
        QVERIFY(ArrivedBytes({bytes}));
        // Leaves time for surplus bytes, which the exact comparison below would then catch.
        Pump(30);
        QCOMPARE(Received(), bytes);
        QCOMPARE(DebugLines().filter("[Tx]").size(), 1);
        QVERIFY(window->ui.debugger->toPlainText().contains(dump));
        QCOMPARE(NoteCount("Count: 1"), 1);
    }

    void badHexRefusesTheWholeSend_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("note");
        QTest::newRow("not hexadecimal") << "01 0g 02" << "Not hexadecimal: \"0g\", nothing sent!";
        QTest::newRow("odd digit count") << "4142434" << "Odd count of hexadecimal digits: \"4142434\", nothing sent!";
    }

    void badHexRefusesTheWholeSend()
    {
        QFETCH(QString, content);
        QFETCH(QString, note);
        Send("HEX", content);
        // Without this wait an empty list would prove little, as sent bytes take time to reach the
        // chip.
        Pump(50);
        QVERIFY(chip->commands().isEmpty());
        QVERIFY(DebugLines().filter("[Tx]").isEmpty());
        QCOMPARE(NoteCount(note), 1);
        QCOMPARE(NoteCount("Count: 1"), 0);
    }

    void textWithoutLatin1BytesIsRefused()
    {
        // The x could be sent, but one character without a Latin-1 byte refuses the whole text;
        // the note names just that character.
        Send("ASCII", "\u20acx");
        Pump(50);
        QVERIFY(chip->commands().isEmpty());
        QVERIFY(DebugLines().filter("[Tx]").isEmpty());
        QCOMPARE(NoteCount("ASCII refused: no Latin-1 byte for \"\u20ac\": nothing sent!"), 1);
        QCOMPARE(NoteCount("Count: 1"), 0);
    }

    void badFieldsAreRefused_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("field"); // 0 Byte, 1 Intv, 2 Loop(ms)
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("note"); // empty: the send goes out
        const QString range = " is not a whole number from 0 to ";
        QTest::newRow("Byte text") << "ASCII" << 0 << "abc" << "Byte \"abc\"" + range + "16777216";
        QTest::newRow("Byte negative") << "HEX" << 0 << "-50" << "Byte \"-50\"" + range + "16777216";
        QTest::newRow("Byte above its range") << "ASCII" << 0 << "16777217" << "Byte \"16777217\"" + range + "16777216";
        QTest::newRow("Intv fraction") << "ASCII" << 1 << "1.5" << "Intv \"1.5\"" + range + "3600000";
        QTest::newRow("Intv too large") << "ASCII" << 1 << "99999999999" << "Intv \"99999999999\"" + range + "3600000";
        QTest::newRow("Loop(ms) text") << "ASCII" << 2 << "abc" << "Loop(ms) \"abc\"" + range + "3600000";
        QTest::newRow("Loop(ms) empty") << "ASCII" << 2 << "" << "Loop(ms) \"\"" + range + "3600000";
        // The command file is valid here, so the note can come from the Byte field alone.
        QTest::newRow("checked before a command file") << "FILE(CMD)" << 0 << "x" << "Byte \"x\"" + range + "16777216";
        // The upper bound itself is allowed, and blanks around the number are ignored.
        QTest::newRow("largest Byte") << "ASCII" << 0 << " 16777216 " << QString();
    }

    void badFieldsAreRefused()
    {
        QFETCH(QString, mode);
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(QString, note);
        const QString content = Content41(mode);
        window->ui.uartTxBox->setCurrentText(mode);
        window->ui.uartTxLineEdit->setText(content);
        window->ui.uartTxBatchSize->setText("0");
        window->ui.uartTxBatchGap->setText("0");
        // The order must follow the numbering of the field column.
        QLineEdit *fields[] = {window->ui.uartTxBatchSize, window->ui.uartTxBatchGap, window->ui.uartTxLoopLine};
        fields[field]->setText(text);
        window->UartDebugSend();
        if (note.isEmpty()) {
            QVERIFY(Arrived(1));
            // In ASCII mode 41 is two characters, not the byte 0x41.
            QCOMPARE(Received(), QByteArray("41"));
            QCOMPARE(NoteCount("Count: 1"), 1);
            return;
        }
        Pump(50);
        QVERIFY(chip->commands().isEmpty());
        QVERIFY(DebugLines().filter("[Tx]").isEmpty());
        QCOMPARE(NoteCount(note + ", nothing sent!"), 1);
        QCOMPARE(NoteCount("Count: 1"), 0);
    }

    // A field turned into garbage while a loop runs ends the loop at the next
    // reading, instead of running with 0.
    void fieldSpoiledMidLoopEndsIt_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("note");
        QTest::newRow("Loop(ms), typed") << "ASCII" << 2 << "Loop(ms) \"abc\" is not a whole number from 0 to 3600000";
        QTest::newRow("Byte, typed") << "HEX" << 0 << "Byte \"abc\" is not a whole number from 0 to 16777216";
        QTest::newRow("Intv, file") << "FILE(ASCII)" << 1 << "Intv \"abc\" is not a whole number from 0 to 3600000";
    }

    void fieldSpoiledMidLoopEndsIt()
    {
        QFETCH(QString, mode);
        QFETCH(int, field);
        QFETCH(QString, note);
        const QString content = Content41(mode);
        window->ui.uartTxLoopCkBox->setChecked(true);
        window->ui.uartTxLoopLine->setText("40");
        QLineEdit *fields[] = {window->ui.uartTxBatchSize, window->ui.uartTxBatchGap, window->ui.uartTxLoopLine};
        QObject timers; // ends them with the test
        // With a pass about every 40 ms, some passes have gone out by 120 ms, so the note says
        // send stopped and not nothing sent.
        QTimer::singleShot(120, &timers, [&] { fields[field]->setText("abc"); });
        // Should the send not notice, the loop still ends.
        QTimer::singleShot(3000, &timers, [this] { window->ui.uartTxLoopCkBox->setChecked(false); });
        Send(mode, content);
        QCOMPARE(NoteCount(note + ", send stopped!"), 1);
        const QStringList lines = DebugLines();
        // The note is the last line: no pass follows the bad reading.
        QVERIFY(lines.last().endsWith(note + ", send stopped!"));
        QVERIFY(!lines.filter("[IN] - Count: ").isEmpty());
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("note");
        QTest::newRow("FIFO without a writer") << "fifo" << "File refused: not a regular file!";
        QTest::newRow("folder") << "folder" << "File refused: not a regular file!";
        QTest::newRow("link to /dev/zero") << "zero" << "File refused: not a regular file!";
        QTest::newRow("just above the limit")
            << "large" << "File refused: 16777217 bytes, above the limit of 16777216 bytes!";
        QTest::newRow("missing") << "missing" << "File does not exist!";
    }

    void refusedFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, note);
        const QString path = bench->dir.file("input");
        std::unique_ptr<FifoWatch> fifo;
        if (kind == "fifo") {
            fifo = std::make_unique<FifoWatch>(path); // lets a blocked open through
            QVERIFY(fifo->created());
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == "zero") {
            // Opening /dev/zero would succeed and reading it would not end, so the kind of the
            // link's target must be checked, not the link.
            QVERIFY(QFile::link("/dev/zero", path));
        } else if (kind == "large") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(MaxDebugFileBytes + 1)); // sparse
        }
        // Each mode must refuse the path, which is why the note is expected three times below.
        for (const QString &mode : {"FILE(ASCII)", "FILE(HEX)", "FILE(CMD)"}) {
            Send(mode, path);
            if (fifo)
                QVERIFY2(!fifo->readerSeen(), "the FIFO was opened");
        }
        Pump(50);
        QVERIFY(chip->commands().isEmpty());
        QVERIFY(DebugLines().filter("[Tx]").isEmpty());
        QCOMPARE(NoteCount(note), 3);
        QCOMPARE(NoteCount("Count: 1"), 0);

        // The page goes on working.
        Send("ASCII", "ok");
        QVERIFY(Arrived(1));
        QCOMPARE(Received(), QByteArray("ok"));
    }

    void linkToARegularFileIsSent()
    {
        const QString path = bench->dir.file("data.txt");
        WriteFile(path, "abc");
        // The link is followed here: what counts is the file behind it.
        const QString link = bench->dir.file("link.txt");
        QVERIFY(QFile::link(path, link));
        Send("FILE(ASCII)", link);
        QVERIFY(Arrived(1));
        QCOMPARE(Received(), QByteArray("abc"));
    }

    // A file that has more to read than its size said, as one that grew, is
    // refused all the same.
    void fileReadIsBounded()
    {
        const QString path = "/proc/self/maps"; // size 0, content far longer than 16 bytes
        const BoundedRead small = ReadRegularFile(path, 16);
        QCOMPARE(small.problem, BoundedRead::TooLarge);
        // No size is given, as the stated 0 is wrong and reading stops before the end; the bytes
        // read so far are not handed out.
        QCOMPARE(small.size, qint64(-1));
        QVERIFY(small.bytes.isEmpty());
        // With enough room the same file is read whole, although its stated size is 0.
        const BoundedRead whole = ReadRegularFile(path, 1 << 20);
        QCOMPARE(whole.problem, BoundedRead::None);
        QVERIFY(whole.bytes.size() > 16);
    }

    void slicesWithGaps()
    {
        // Ten bytes in slices of 4 with 60 ms between them: three bursts on the link.
        chip->setWatchDelivery(true);
        QElapsedTimer clock;
        clock.start();
        Send("ASCII", "0123456789", 4, 60);
        // A gap follows the last slice too: three slices with 60 ms each make 180.
        QVERIFY(clock.elapsed() >= 180);
        const QList<QByteArray> slices = {"0123", "4567", "89"};
        QVERIFY(ArrivedBytes(slices));
        QVERIFY(window->ui.debugger->toPlainText().contains("[Tx] - (size2) 89"));
        // The first burst has no pause before it, so its entry is 0.
        VERIFY_FRAMING(chip->framings(), slices, OnTheLink({0, 60, 60}));
    }

    // A slice far larger than the link's buffers, to a chip that reads at the
    // wire rate: its bytes stay queued in the port for about 1.5 s, longer
    // than the gap and than a fixed second. The gap after it starts only once
    // the port has handed its last byte to the driver, as the host's writes
    // show (what the chip sees of it depends on the driver's buffer).
    void gapStartsOnceTheSliceLeftThePort()
    {
        constexpr int Rate = 1000000;
        constexpr int GapMs = 300;
        chip->setBaud(Rate);
        QVERIFY(window->serialPort.setBaudRate(Rate));
        chip->setPacing(true);
        const QByteArray slice(160 * 1024, 'x');
        const QByteArray tail("tail");
        const QString path = bench->dir.file("large.bin");
        WriteFile(path, slice + tail);
        // Must exist before Send, since it records the writes made to the port's descriptor from
        // then on.
        const HostWriteWatch host(int(window->serialPort.handle()));
        // The slice size is the length of the large block, so the tail alone forms the second
        // slice.
        Send("FILE(HEX)", path, slice.size(), GapMs);
        QVERIFY(ArrivedBytes({slice, tail}));
        QCOMPARE(Received(), slice + tail);

        const QList<HostWrite> writes = host.writes();
        // The recorded writes must add up to the data sent, or the offsets worked out below would
        // be off.
        QCOMPARE(host.bytes(), slice + tail);
        int lastOfSlice = -1;
        int firstOfTail = -1;
        int at = 0;
        for (int i = 0; i < writes.size(); ++i) {
            // Here at is the offset where write i begins. The last write that begins below
            // slice.size() ends the slice; the first that ends above it carries the tail. With a
            // slice of 10 bytes and writes of 6, 4 and 3, these are writes 1 and 2.
            if (at < slice.size())
                lastOfSlice = i;
            at += writes.at(i).bytes.size();
            if (at > slice.size() && firstOfTail < 0)
                firstOfTail = i;
        }
        // If one write crosses the border, both indexes name it and there is no gap to measure.
        QVERIFY2(firstOfTail > lastOfSlice, "the slice's last bytes and the next slice went in one write");
        // Measured from the return of one write to the call of the next, so the time spent in the
        // writes is not counted as gap.
        const double gapMs = std::chrono::duration<double, std::milli>(writes.at(firstOfTail).called
                                                                        - writes.at(lastOfSlice).returned)
                                 .count();
        QVERIFY2(gapMs >= GapMs, qPrintable(QString("%1 ms between the slices' writes").arg(gapMs)));
    }

    void fileModesSendTheBytesUnchanged()
    {
        const QString path = bench->dir.file("data.txt");
        WriteFile(path, "41 42");
        Send("FILE(HEX)", path);
        QVERIFY(Arrived(1));
        QCOMPARE(Received(), QByteArray("41 42"));
        // FILE(HEX) does not decode the text: the five characters go out as they are and the dump
        // shows their codes, 34 31 20 34 32.
        QVERIFY(window->ui.debugger->toPlainText().contains("(size5) 3431 2034 32"));

        // Otherwise Arrived(1) would be satisfied by the first send's command.
        chip->clearCommands();
        Send("FILE(ASCII)", path);
        QVERIFY(Arrived(1));
        QCOMPARE(Received(), QByteArray("41 42"));
        QVERIFY(window->ui.debugger->toPlainText().contains("(size5) 41 42"));
    }

    void commandFileOnTheLink()
    {
        const QString path = bench->dir.file("cmds.txt");
        WriteFile(path, "01 0203:60\n\"ver \":60\n// skipped\n\n:0\n");
        chip->setWatchDelivery(true);
        Send("FILE(CMD)", path);
        const QList<QByteArray> sent = {Bytes({1, 2, 3}), "ver ", Bytes({0})};
        QVERIFY(ArrivedBytes(sent));
        // Copied now, since the chip's record is cleared before the next send and the copy is
        // compared at the end.
        const QList<SimChip::Framing> received = chip->framings();
        QCOMPARE(NoteCount("Count: 1"), 1);

        chip->clearCommands();
        // The first line is valid, yet nothing may go out: the whole file is read before its first
        // command is sent.
        WriteFile(path, "01 02:0\nzz:0\n");
        Send("FILE(CMD)", path);
        Pump(30);
        QVERIFY(chip->commands().isEmpty());
        QCOMPARE(NoteCount("Format Error! Line: 2"), 1);

        Send("FILE(CMD)", bench->dir.file("missing.txt"));
        QCOMPARE(NoteCount("File does not exist!"), 1);

        // Each command after the pause of the line before it.
        VERIFY_FRAMING(received, sent, OnTheLink({0, 60, 60}));
    }

    void loopStopsWhenUnticked_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<QByteArray>>("pass");
        // Before each command of a pass; before the first, from the second pass on.
        QTest::addColumn<QList<int>>("pauses");
        QTest::newRow("typed text") << "ASCII" << QByteArray() << QList<QByteArray>({"ab"}) << QList<int>({40});
        // The last command's pause, then the loop's.
        QTest::newRow("command file") << "FILE(CMD)" << QByteArray("\"ab\":30\n01 02:20\n")
                                      << QList<QByteArray>({"ab", Bytes({1, 2})}) << QList<int>({20 + 40, 30});
    }

    void loopStopsWhenUnticked()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, file);
        QFETCH(QList<QByteArray>, pass);
        QFETCH(QList<int>, pauses);
        QString content = "ab";
        if (!file.isEmpty()) {
            content = bench->dir.file("loop.txt");
            WriteFile(content, file);
        }
        window->ui.uartTxLoopCkBox->setChecked(true);
        window->ui.uartTxLoopLine->setText("40");
        chip->setWatchDelivery(true);
        // Fires inside Send, whose loop would otherwise not end.
        QTimer::singleShot(250, [this] { window->ui.uartTxLoopCkBox->setChecked(false); });
        Send(mode, content);
        // The number of passes depends on timing, so the expectation is built from the passes the
        // page reports.
        const int passes = DebugLines().filter("[IN] - Count: ").size();
        // Two passes are the least that show a pause between passes.
        QVERIFY(passes >= 2);

        // Every pass's commands arrive apart, each after its pause, and nothing more.
        QList<QByteArray> sent;
        QList<int> before;
        for (int p = 0; p < passes; ++p) {
            sent += pass;
            before += pauses;
        }
        // The table's first pause includes the loop time, which does not apply before the first
        // pass.
        before[0] = 0;
        QVERIFY(ArrivedBytes(sent));
        // Gives a pass too many the time to arrive and upset the comparison.
        Pump(100);
        VERIFY_FRAMING(chip->framings(), sent, OnTheLink(before));
    }

    void loopStopsWhenThePortCloses()
    {
        window->ui.uartTxLoopCkBox->setChecked(true);
        window->ui.uartTxLoopLine->setText("40");
        // The loop box stays ticked, so closing the port is what has to end the send.
        QTimer::singleShot(200, [this] { window->ClosePort(); });
        QElapsedTimer clock;
        clock.start();
        Send("HEX", "AA");
        QVERIFY(clock.elapsed() < 2000);
        QCOMPARE(NoteCount("Send failed!"), 1);
        QVERIFY(!window->serialPort.isOpen());
    }

    // The wait for a slice that needs seconds on the line ends when the port closes.
    void portClosingEndsTheWaitForASlice()
    {
        chip->setPacing(true); // 115200: 32 KiB take about 3 s on the line
        const QString path = bench->dir.file("large.bin");
        WriteFile(path, QByteArray(64 * 1024, 'x'));
        QTimer::singleShot(300, [this] { window->ClosePort(); });
        QElapsedTimer clock;
        clock.start();
        // Two slices of 32 KiB need about 6 s together. With no gap asked for, the time limit
        // below can be met only by leaving the wait early.
        Send("FILE(ASCII)", path, 32 * 1024, 0);
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString("%1 ms").arg(clock.elapsed())));
        QCOMPARE(NoteCount("Send failed!"), 1);
    }

    void loopStopsWhenTheWindowCloses()
    {
        window->ui.uartTxLoopCkBox->setChecked(true);
        window->ui.uartTxLoopLine->setText("40");
        window->show();
        QTimer::singleShot(200, [this] { window->close(); });
        QElapsedTimer clock;
        clock.start();
        Send("ASCII", "x");
        QVERIFY(clock.elapsed() < 2000);
        // Nothing is written after the close, and the chip gets no more than was
        // written before it (its thread may frame the last pass late).
        const int written = DebugLines().filter("[Tx]").size();
        QVERIFY(written >= 1);
        // More than three loop times, so a pass still running would show up as another dump.
        Pump(150);
        QCOMPARE(DebugLines().filter("[Tx]").size(), written);
        // A pass sends one byte and writes one dump, so the number of dumps bounds the number of
        // bytes.
        QVERIFY(Received().size() <= written);
    }

    void secondSendIsRefusedWhileOneRuns()
    {
        window->ui.uartTxLoopCkBox->setChecked(true);
        window->ui.uartTxLoopLine->setText("40");
        // Runs while the first send is waiting, so this second call is nested in the first.
        QTimer::singleShot(100, [this] {
            window->ui.uartTxLineEdit->setText("zz");
            window->UartDebugSend();
        });
        QTimer::singleShot(250, [this] { window->ui.uartTxLoopCkBox->setChecked(false); });
        Send("ASCII", "ab");
        QCOMPARE(NoteCount("Send refused: the previous send is still running!"), 1);
        Pump(100);
        // Neither the refused send nor a later pass of the running one may pick up the changed
        // text.
        QVERIFY(!Received().contains("zz"));
        // The send is free again afterwards.
        chip->clearCommands();
        Send("ASCII", "cd");
        QVERIFY(Arrived(1));
        QCOMPARE(Received(), QByteArray("cd"));
    }

    void refusedWhileAnOperationRuns()
    {
        // The function is called while Probe counts as running, so both sends inside it must be
        // turned away.
        window->RegisterOperation("Probe", [this] {
            Send("ASCII", "ab");
            window->ui.cmdComboBox->setCurrentText("ab");
            window->WriteCmdAction();
        });
        window->AOP_Control("Probe");
        Pump(50);
        QVERIFY(chip->commands().isEmpty());
        // These refusals are looked up in the log, unlike that of a busy send, which is read from
        // the debug page.
        const QString log = LogText(*window);
        QVERIFY(log.contains("Operation UartDebugSend refused: another operation is still running!"));
        QVERIFY(log.contains("Operation WriteCmdAction refused: another operation is still running!"));
    }
};

QTEST_MAIN(TestDebugSend)
#include "test_debugsend.moc"
