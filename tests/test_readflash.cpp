/*
 * Drives the window's flash read against a simulated chip and checks the returned result, the
 * commands the chip received, the log and the output file. init builds a fresh bench before each
 * test row and cleanup destroys it, so rows share no chip contents or files. Most tests go through
 * Read, which types a range and starts the operation, then compare the outcome with what was put
 * into the chip beforehand. Range parsing is also tested directly, without a read.
 */
#include "chipbench.h"
#include "globals.h"
#include "readflash.h"
#include "simchip.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The factor 37 is odd, so the values do not repeat within 256 bytes: 0x0b, 0x30, 0x55 and so on.
// A swapped, repeated or shifted word therefore shows up in a comparison.
QByteArray Pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 37 + 11) & 0xFF);
    return bytes;
}

} // namespace

class TestReadFlash : public QObject
{
    Q_OBJECT

    ChipBench *bench = nullptr;
    // These three point into bench and become invalid once cleanup deletes it; init sets them
    // again.
    TempWorkDir *dir = nullptr;
    SimChip *chip = nullptr;
    TelvaroKit *window = nullptr;

    QString OutputPath() const { return window->workDir + "/zReadFlash.bin"; }

    // Returns 0 for a finished read and 1 for a refused or failed one. The result is reset first,
    // so a value left from an earlier read cannot pass for this one, and an operation that sets no
    // result is recognisable as OperationNoResult.
    int Read(const QString &range)
    {
        window->ui.readAddrLineEdit->setText(range);
        window->lastOperationResult = TelvaroKit::OperationNoResult;
        window->AOP_ReadFlash();
        return window->lastOperationResult;
    }

private slots:
    void init()
    {
        bench = new ChipBench;
        QVERIFY(bench->Start());
        dir = &bench->dir;
        chip = &bench->chip;
        window = bench->window.get();
    }

    void cleanup()
    {
        delete bench;
        // failedWordWritesNoFile shortens this global, which would otherwise stay short for the
        // tests after it.
        ReplyTimeout = DefaultReplyTimeout;
    }

    // Numbers are hexadecimal and the end is exclusive: 7fffc-80000 is the last four-byte word,
    // which is why 80000 is valid as an end but refused as a start.
    void acceptedRanges_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("start");
        QTest::addColumn<uint>("end");
        QTest::newRow("one word") << "2000-2004" << 0x2000u << 0x2004u;
        QTest::newRow("third piece ignored") << "2000-2010-3000" << 0x2000u << 0x2010u;
        QTest::newRow("to the flash's end") << "2000-80000" << 0x2000u << 0x80000u;
        QTest::newRow("last word") << "7fffc-80000" << 0x7FFFCu << 0x80000u;
    }

    void acceptedRanges()
    {
        QFETCH(QString, text);
        QFETCH(uint, start);
        QFETCH(uint, end);
        const FlashReadRange range = ParseFlashReadRange(text);
        QVERIFY(range.error.isEmpty());
        QCOMPARE(range.start, start);
        QCOMPARE(range.end, end);
    }

    // Every refusal is logged, sends nothing and leaves an earlier file alone.
    void refusedRanges_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        const QString format = "Read address format is not valid,[XXXX-XXXX]";
        const QString range = "Read address range is not valid";
        // The expected line tells which check refused the text: missing pieces give the format
        // message, bad limits or alignment the range message, and two good addresses in the wrong
        // order the last one.
        QTest::newRow("empty") << "" << "Please write the address range to read";
        QTest::newRow("no dash") << "2000" << format;
        QTest::newRow("nothing after the dash") << "2000-" << format;
        QTest::newRow("nothing before the dash") << "-2004" << format;
        QTest::newRow("start below 0x2000") << "1000-2000" << range;
        QTest::newRow("end past 0x80000") << "2000-80004" << range;
        QTest::newRow("start at 0x80000") << "80000-80004" << range;
        QTest::newRow("start not aligned") << "2002-2010" << range;
        QTest::newRow("end not aligned") << "2000-2006" << range;
        // Both pieces are present, so this passes the format check and is refused as a range.
        QTest::newRow("not a number") << "zz-2004" << range;
        // An exclusive end equal to the start would leave nothing to read.
        QTest::newRow("equal ends") << "2000-2000" << "Read address is not valid";
        QTest::newRow("end below start") << "3000-2000" << "Read address is not valid";
    }

    void refusedRanges()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        // Stands in for the result of an earlier read, which a refusal must neither truncate nor
        // remove.
        QFile old(OutputPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();

        QCOMPARE(Read(text), 1);
        QCOMPARE(LogText(*window).section('\n', -1), line);
        // Gives a command sent by mistake time to arrive before the check that there was none.
        Pump(20);
        QVERIFY(chip->commands().isEmpty());
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
    }

    void patternIsReadByteExact()
    {
        // The range covers the key words: the file holds them, the trace does not.
        const QByteArray pattern = Pattern(0x20);
        chip->setFlash(0x4000, pattern);
        QString trace = QString::fromLatin1(pattern.toHex());
        // Two hex digits per byte: characters 32 to 63 are bytes 16 to 31, the words at 0x4010 to
        // 0x401c. The 64 in the next message is the length of this text, not the 32 bytes read.
        trace.replace(32, 32, QString(32, '*'));
        QTest::ignoreMessage(QtDebugMsg, qPrintable("readFlashText " + trace));
        QTest::ignoreMessage(QtDebugMsg, "size0 64");

        QCOMPARE(Read("4000-4020"), 0);
        QCOMPARE(chip->commands().first(), QByteArray("rdreg11004000 "));
        // The last word starts four bytes before the exclusive end: 0x4020 - 4 = 0x401c.
        QCOMPARE(chip->commands().last(), QByteArray("rdreg1100401c "));
        QFile file(OutputPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), pattern);
        QCOMPARE(LogText(*window).section('\n', -1),
                 "[DATA File Generation] Success: " + OutputPath() + " !!!");
        QVERIFY(!ReplyWaitFlag);
    }

    void failedWordWritesNoFile()
    {
        chip->setFlash(0x3000, Pattern(0x20));
        // The third word gets no answer, so 0x3000 and 0x3004 succeed first and the failure falls
        // in the middle of the range.
        chip->setSilent("rdreg11003008", true);
        ReplyTimeout = 200; // the words before it must still be answered on a busy machine

        QCOMPARE(Read("3000-3020"), 1);
        // Polls, since the chip may record the last command after Read has returned. The list ends
        // at 0x3008: the read stops there instead of going on to 0x300c.
        QTRY_COMPARE(chip->commands(),
                     QList<QByteArray>({"rdreg11003000 ", "rdreg11003004 ", "rdreg11003008 "}));
        QVERIFY(!QFile::exists(OutputPath()));
        QVERIFY(LogText(*window).endsWith("Receive #OK timeout\nRead flash failed at 0x3008: no file written!"));
        QVERIFY(!LogText(*window).contains("Success"));
    }

    void fullDiskKeepsTheOldFile()
    {
        WriteFile(OutputPath(), "old");
        // Taken after the old file is written, so the later comparison also catches a partial or
        // temporary file left behind.
        const QStringList files = QDir(window->workDir).entryList(QDir::Files);
        chip->setFlash(0x4000, Pattern(0x20));
        // One call covers one message, and two are expected. The pattern accepts either of them,
        // leaving their text to patternIsReadByteExact.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^readFlashText|^size0"));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^readFlashText|^size0"));
        {
            // Eight bytes are fewer than the 32 to be written, so the chip is read completely and
            // the failure comes while saving. The block lifts the limit before the checks below.
            FileSizeLimit full(8);
            QCOMPARE(Read("4000-4020"), 1);
        }
        QCOMPARE(chip->commands().size(), 8);
        QFile file(OutputPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old"));
        QCOMPARE(QDir(window->workDir).entryList(QDir::Files), files);
        QCOMPARE(LogLinesIn(*window, ErrorColor),
                 QStringList({"[DATA File Generation] Failed: " + OutputPath() + " (File too large) !!!"}));
        QVERIFY(!LogText(*window).contains("Success"));
    }

    void closedPortIsRefused()
    {
        window->DeviceConnect(); // disconnects
        QVERIFY(!window->serialPort.isOpen());
        StdoutCapture out;
        // The reset value is still there: without a connection the operation ends before setting a
        // result or logging its start.
        QCOMPARE(Read("2000-2004"), int(TelvaroKit::OperationNoResult));
        QVERIFY(out.text().contains("Device not connected"));
        QVERIFY(!LogText(*window).contains("Begin to read flash..."));
    }
};

QTEST_MAIN(TestReadFlash)
#include "test_readflash.moc"
