// Every job of the command-line tool against a chip whose replies reach the
// host in two bursts, as a USB adapter's latency timer may deliver them.

#include "simchip.h"
#include "testsupport.h"

#include <QFile>
#include <QtTest>

namespace {

// Fills size bytes with a sequence that depends on seed, so the stored data and the image differ.
// The i >> 5 term keeps it from repeating every 256 bytes: with seed 13, byte 0 is 3 and byte 256
// is 11.
QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * seed + (i >> 5) + 3);
    return bytes;
}

} // namespace

// init gives each data row a new chip with its own flash, so nothing written in one row is seen by
// the next.
class TestSplitReplies : public QObject
{
    Q_OBJECT

    TempWorkDir *dir = nullptr;
    SimChip *chip = nullptr;
    QString link;

    ToolRun Start(const QStringList &arguments) { return RunUpgradeTool(dir->path(), link, arguments); }

private slots:
    void init()
    {
        dir = new TempWorkDir;
        chip = new SimChip;
        link = dir->file("ttySIM0");
        QVERIFY(chip->start(link));
    }

    void cleanup()
    {
        // The chip goes before the directory that holds its link.
        delete chip;
        delete dir;
    }

    void everyJob_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("minGap");
        QTest::addColumn<int>("maxGap");
        for (const auto &at : {qMakePair(int(SimChip::SplitMiddle), QByteArray("in the middle")),
                               qMakePair(int(SimChip::SplitBeforePrompt), QByteArray("before the prompt"))}) {
            for (const auto &gaps : {qMakePair(1, 5), qMakePair(8, 14), qMakePair(12, 25), qMakePair(20, 30)}) {
                QTest::addRow("%s, %d-%d ms", at.second.constData(), gaps.first, gaps.second)
                    << at.first << gaps.first << gaps.second;
            }
        }
    }

    void everyJob()
    {
        QFETCH(int, cut);
        QFETCH(int, minGap);
        QFETCH(int, maxGap);
        // Set once, before the first of three runs that all talk to the same chip.
        chip->setSplitReplies(minGap, maxGap, SimChip::SplitAt(cut));

        // Read-back, erase, two baud-rate changes, image write, MAC and key.
        const QByteArray stored = Pattern(0x40, 29);
        // The 0x40 bytes fill the range 2000-2040 asked for below, whose end is exclusive.
        chip->setFlash(0x2000, stored);
        const QByteArray image = Pattern(0x340, 13);
        WriteFile(dir->file("image.hex"), HexPart(0x1FFF4800, image) + HexRecord(1, 0, {}));
        ToolRun run = Start({"-P", link, "-r", "2000-2040", "-e", "0", "-u", "1000000", "-w", dir->file("image.hex"),
                             "-m", "112233445566", "-k", "000102030405060708090a0b0c0d0e0f"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out));
        QFile file(dir->file("zReadFlash.bin"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), stored);
        // Flash is compared whole: the pattern at 0x2000 must be gone although the file read back
        // still holds it, so the read has to come before the erase.
        QByteArray expected(SimChip::FlashSize, char(0xFF));
        expected.replace(0x9000, image.size(), image);
        // The last four bytes of the address given with -m come first, then its first two and two
        // zero bytes.
        expected.replace(0x4000, 8, QByteArray::fromHex("3344556611220000"));
        expected.replace(0x4010, 16, QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"));
        QVERIFY(chip->flash() == expected);
        QVERIFY(chip->commands().contains("uarts1000000 "));
        QCOMPARE(chip->baud(), 115200);

        // A register written, then read with another.
        run = Start({"-P", link, "-S", "11100000", "-G", "a5c3e1f0"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out));
        QCOMPARE(chip->reg(0x11100000), 0xa5c3e1f0u);
        run = Start({"-P", link, "-s", "11100000", "-g", "4004"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out));
        // Flash at 0x4004 holds 11 22 00 00, the tail of the address written in the first run,
        // which reads as 0x00002211 in little-endian order.
        QVERIFY2(run.out.contains("UART RX : =0xa5c3e1f0#OK>>:\nUART RX : =0x00002211#OK>>:\n"), qPrintable(run.out));
    }
};

QTEST_MAIN(TestSplitReplies)
#include "test_splitreplies.moc"
