/*
 * Compares the helpers of the flashing protocol with expected values: cutting an image into
 * pieces, summing it, reading the sum a chip echoes, building command texts and telling a finished
 * reply from a partial one. Slots ending in _data fill a table, and Qt Test then runs the slot of
 * the same name once per row, with QFETCH picking the cells by column name. The tests call plain
 * functions and share no state, so they can run in any order.
 */
#include "bootprotocol.h"
#include "imagepieces.h"

#include <QtTest>

using Pieces = QList<ImagePiece>;
Q_DECLARE_METATYPE(Pieces)

class TestImagePieces : public QObject
{
    Q_OBJECT

private slots:
    void piecesStopAtEvery64kBoundary_data()
    {
        QTest::addColumn<quint64>("flash");
        QTest::addColumn<quint64>("size");
        QTest::addColumn<Pieces>("pieces");
        // A piece is {flash address, size} and ends at the next multiple of 0x10000: from 0x8000
        // that leaves 0x8000 bytes, and the other 0xD000 of 0x15000 start at 0x10000.
        QTest::newRow("across one boundary") << quint64(0x8000) << quint64(0x15000)
                                             << Pieces{{0x8000, 0x8000}, {0x10000, 0xD000}};
        QTest::newRow("exactly 64 KB on a boundary") << quint64(0x10000) << quint64(0x10000)
                                                     << Pieces{{0x10000, 0x10000}};
        QTest::newRow("one byte more") << quint64(0x10000) << quint64(0x10001)
                                       << Pieces{{0x10000, 0x10000}, {0x20000, 1}};
        QTest::newRow("0x100 before a boundary") << quint64(0xFF00) << quint64(0x200)
                                                 << Pieces{{0xFF00, 0x100}, {0x10000, 0x100}};
        QTest::newRow("several whole blocks") << quint64(0x9000) << quint64(0x27000)
                                              << Pieces{{0x9000, 0x7000}, {0x10000, 0x10000}, {0x20000, 0x10000}};
        QTest::newRow("empty") << quint64(0x9000) << quint64(0) << Pieces{};
        // The second piece starts at 0xFFFFF000 + 0x1000 = 0x100000000, which needs 33 bits;
        // 32-bit arithmetic would wrap it to 0.
        QTest::newRow("above 4 GB") << quint64(0xFFFFF000) << quint64(0x2000)
                                    << Pieces{{0xFFFFF000, 0x1000}, {0x100000000, 0x1000}};
    }

    void piecesStopAtEvery64kBoundary()
    {
        QFETCH(quint64, flash);
        QFETCH(quint64, size);
        QFETCH(Pieces, pieces);
        QCOMPARE(ImagePieces(flash, size), pieces);
    }

    void checksumSumsUnsignedBytes()
    {
        // 0xFF + 0x80 is 255 + 128 = 383 = 0x17f. Summed as signed chars the bytes would give
        // -129.
        QCOMPARE(ChecksumDigits(ImageChecksum(QByteArray::fromHex("FF80"))), QByteArray("0000017f"));
        QCOMPARE(ChecksumDigits(ImageChecksum(QByteArray())), QByteArray("00000000"));
        QCOMPARE(ChecksumDigits(ImageChecksum(QByteArray(0x10000, char(0xFF)))), QByteArray("00ff0000"));
        // The 32-bit accumulator wraps.
        QCOMPARE(ChecksumDigits(0xFFFFFFFFu + ImageChecksum(QByteArray(2, '\x01'))), QByteArray("00000001"));
        // Every length and alignment, against a sum byte by byte.
        QByteArray bytes(300, '\0');
        // The step 97 is odd, so the first 256 bytes take each value once, on both sides of the
        // sign bit.
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(0x80 + i * 97);
        for (int from = 0; from < 8; ++from) {
            // Sizes 0 to 40 are tried one by one, then in steps of 37 as far as the buffer
            // reaches.
            for (int size = 0; size + from <= bytes.size(); size += (size < 40 ? 1 : 37)) {
                quint32 sum = 0;
                for (int i = from; i < from + size; ++i)
                    sum += uchar(bytes[i]);
                // fromRawData does not copy, so the function really sees a start address shifted
                // by from; a copy would have its own alignment.
                QCOMPARE(ImageChecksum(QByteArray::fromRawData(bytes.constData() + from, size)), sum);
            }
        }
    }

    void echoedChecksumIsReadAfterItsMarker_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<quint32>("value");
        QTest::newRow("plain") << "checksum is:0x0000017f#OK>>:" << 0x17Fu;
        QTest::newRow("blanks and line end") << "checksum is: 17F \r\n#OK>>:" << 0x17Fu;
        QTest::newRow("colon before the marker") << "x: checksum is:0x0000017f#OK>>:" << 0x17Fu;
        QTest::newRow("no prompt yet") << "checksum is:0x0000017f" << 0x17Fu;
        // A bad character spoils the whole number: the result is 0, not the 0x17f in front of it.
        // A missing marker gives 0 too.
        QTest::newRow("not a number") << "checksum is:17f?#OK>>:" << 0u;
        QTest::newRow("no marker") << "#OK>>:" << 0u;
    }

    void echoedChecksumIsReadAfterItsMarker()
    {
        QFETCH(QString, reply);
        QFETCH(quint32, value);
        QCOMPARE(EchoedChecksum(reply), value);
    }

    void commandTexts()
    {
        QCOMPARE(CorePrefix("M0"), QString("cp"));
        QCOMPARE(CorePrefix("M4"), QString("ap"));
        // Core names are case-sensitive; an unmatched one gives an empty prefix, and the count
        // command then starts with a bare "num".
        QCOMPARE(CorePrefix("m0"), QString());
        QCOMPARE(CountCommand("cp", 12), QByteArray("cpnum 12 "));
        QCOMPARE(CountCommand(QString(), 1), QByteArray("num 1 "));
        // The count is written in decimal (10, not a), the addresses and the size in lower-case
        // hex without 0x.
        QCOMPARE(ImageBinCommand("ap", 10, 0x10000, 0xD000, 0x1FFF4000), QByteArray("apbin 10 10000 d000 1fff4000"));

        HexPack part;
        part.setLength("1a0");
        part.setAddress("1FFF4800");
        QCOMPARE(HexBinCommand("cp", 1, 0xB000, part), QByteArray("cpbin 1 b000 1a0 1FFF4800"));
        part.setAddress("0001A000");
        // The flash field is the part's own address without its first two digits, 0001A000 giving
        // 01A000; length and full address are copied as text, with their case kept.
        QCOMPARE(HexfBinCommand("cp", 2, part), QByteArray("cpbin c2 01A000 1a0 0001A000"));
    }

    // The receive path hands these replies on at once instead of waiting for silence.
    void replyEnds_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("complete");
        QTest::newRow("checksum answered") << QByteArray("checksum is:0x0000017f#OK>>:") << true;
        QTest::newRow("checksum refused") << QByteArray("checksum is:0x0000017f#ER>>:") << true;
        // Eight digits complete a checksum even without a prompt, whereas a register value must be
        // followed by the whole prompt. Text after the digits has to be a whole prompt as well.
        QTest::newRow("checksum reported") << QByteArray("checksum is:0x0000017f") << true;
        QTest::newRow("checksum after earlier text") << QByteArray("#OK>>:by hex mode: checksum is:0xABCDEF01") << true;
        QTest::newRow("checksum, seven digits") << QByteArray("checksum is:0x0000017") << false;
        QTest::newRow("checksum, no digits") << QByteArray("checksum is:0x") << false;
        QTest::newRow("checksum, not digits") << QByteArray("checksum is:0x0000017g") << false;
        QTest::newRow("image request") << QByteArray("by hex mode: ") << true;
        QTest::newRow("image request without its last byte") << QByteArray("by hex mode:") << false;
        QTest::newRow("more after the image request") << QByteArray("by hex mode: 12") << false;
        QTest::newRow("checksum verdict without prompt") << QByteArray("checksum is:0x0000017f#OK>>") << false;
        QTest::newRow("count answered") << QByteArray("#OK>>:") << true;
        QTest::newRow("command refused") << QByteArray("#ER>>:") << true;
        QTest::newRow("register read") << QByteArray("=0x12345678#OK>>:") << true;
        QTest::newRow("register read, value only") << QByteArray("=0x12345678") << false;
        QTest::newRow("register read without prompt") << QByteArray("=0x12345678#OK") << false;
        QTest::newRow("register read, half a prompt") << QByteArray("=0x12345678#OK>>") << false;
        QTest::newRow("nothing") << QByteArray() << false;
    }

    void replyEnds()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, complete);
        QCOMPARE(EndsReply(reply), complete);
    }
};

QTEST_APPLESS_MAIN(TestImagePieces)
#include "test_imagepieces.moc"
