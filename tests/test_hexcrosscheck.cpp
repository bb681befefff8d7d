// The HEX reader against an independent one (srec_cat from the srecord
// package) on generated files: gaps, segments, extended records, records out
// of order and overlapping ones.
#include "hexfile.h"
#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Address and byte, ascending by address.
using Memory = std::vector<std::pair<quint32, quint8>>;

// A record kept as values, so it can be shuffled, copied or altered before HexRecord turns it into
// text.
struct Record
{
    int type;
    quint16 offset;
    QByteArray data;
};

// A file of a few blocks, each opened by an extended linear or segment
// address record (or by nothing, at the start).
QByteArray Generate(QRandomGenerator &random)
{
    static const quint16 uppers[] = {0x0000, 0x0001, 0x0008, 0x1FFF};
    static const quint16 segments[] = {0x0000, 0x1000, 0x1FFF, 0xF000};
    QByteArray text;
    const int blocks = 1 + random.bounded(4);
    for (int b = 0; b < blocks; ++b) {
        // The first block has a third choice, no address record at all. Later blocks open with a
        // linear or a segment record.
        const int opener = random.bounded(b == 0 ? 3 : 2);
        if (opener == 0)
            text += HexRecord(4, 0, QByteArray(1, char(uppers[random.bounded(4)] >> 8)) + char(uppers[random.bounded(4)] & 0xFF));
        else if (opener == 1)
            text += HexRecord(2, 0, QByteArray(1, char(segments[random.bounded(4)] >> 8)) + char(segments[random.bounded(4)] & 0xFF));

        QList<Record> records;
        // One block in eight starts between 0xFFE1 and 0xFFF0, so its data can run over the end of
        // the 64 KB range.
        quint32 offset = random.bounded(8) == 0 ? 0xFFF0 - random.bounded(16) : random.bounded(0x10000);
        const int count = 1 + random.bounded(20);
        for (int r = 0; r < count; ++r) {
            QByteArray data;
            const int size = 1 + random.bounded(32);
            for (int i = 0; i < size; ++i)
                data.append(char(random.bounded(256)));
            records.append({0, quint16(offset), data});
            // Two draws in ten leave a gap, one short and one of at least 0x1000 bytes. The other
            // eight continue right behind the record.
            const int jump = random.bounded(10);
            if (jump == 0)
                offset += size + random.bounded(0x100);      // small gap
            else if (jump == 1)
                offset += size + 0x1000 + random.bounded(0x3000); // whole sectors empty
            else
                offset += size;
            // Offsets wrap at 64 KB: 0xFFF0 plus 0x20 goes on at 0x0010.
            offset &= 0xFFFF;
        }
        // One block in six is shuffled and one in six gets an overlapping copy; the rest stay in
        // order.
        const int twist = random.bounded(6);
        if (twist == 0) {
            std::shuffle(records.begin(), records.end(), std::mt19937(random.generate()));
        } else if (twist == 1 && !records.isEmpty()) {
            // Overlap an earlier record, with the same bytes or others.
            Record copy = records.at(random.bounded(records.size()));
            // Half of the copies have their first byte changed, so repeats with equal bytes and
            // repeats that contradict each other both occur.
            if (random.bounded(2))
                copy.data[0] = char(copy.data.at(0) ^ 0x5A);
            records.insert(random.bounded(records.size() + 1), copy);
        }
        for (const Record &record : records)
            text += HexRecord(record.type, record.offset, record.data);
        // A start address record holds no memory bytes, so both readers must pass over it.
        if (random.bounded(5) == 0)
            text += HexRecord(5, 0, QByteArray::fromHex("1FFF4001"));
    }
    return text + HexRecord(1, 0, {});
}

// The bytes of srec_cat's output: data and extended linear address records only.
Memory ParseOutput(const QByteArray &text)
{
    // Pairs of address and byte, sorted at the end because the test walks both sides in step.
    Memory memory;
    quint32 upper = 0;
    for (const QByteArray &line : text.split('\n')) {
        const QByteArray bytes = QByteArray::fromHex(line.trimmed().mid(1));
        // The smallest record has five bytes: count, two for the offset, type and checksum.
        // Shorter lines, such as the empty one after the last line break, are skipped.
        if (bytes.size() < 5)
            continue;
        const int type = quint8(bytes.at(3));
        const quint32 offset = quint32(quint8(bytes.at(1))) << 8 | quint8(bytes.at(2));
        // The two data bytes are the upper half of the address and hold until the next such
        // record: 1F FF gives 0x1FFF0000.
        if (type == 4)
            upper = (quint32(quint8(bytes.at(4))) << 8 | quint8(bytes.at(5))) << 16;
        if (type == 0) {
            for (int i = 0; i < quint8(bytes.at(0)); ++i)
                memory.emplace_back(upper + offset + quint32(i), quint8(bytes.at(4 + i)));
        }
    }
    std::sort(memory.begin(), memory.end());
    return memory;
}

// Flattens the parts into the same sorted form as ParseOutput. Padding inside a part is included.
Memory PartsMemory(const HexPackList &parts)
{
    Memory memory;
    for (const HexPack &part : parts) {
        const quint32 start = part.address().toUInt(nullptr, 16);
        for (int i = 0; i < part.bytes().size(); ++i)
            memory.emplace_back(start + quint32(i), quint8(part.bytes().at(i)));
    }
    std::sort(memory.begin(), memory.end());
    return memory;
}

} // namespace

class TestHexCrossCheck : public QObject
{
    Q_OBJECT

private slots:
    void sameBytesAsSrecCat()
    {
        const QString srecCat = QStandardPaths::findExecutable("srec_cat");
        if (srecCat.isEmpty())
            QSKIP("srec_cat (package srecord) is not installed: the HEX reader is not cross-checked");
        TempWorkDir dir;
        // The fixed seed produces the same sequence of files on each run, so a failure can be
        // repeated and is named by its file number.
        QRandomGenerator random(20261217);
        int bothAccepted = 0;
        int bothRefused = 0;
        for (int n = 0; n < 200; ++n) {
            const QByteArray file = Generate(random);
            const QString path = dir.file(QStringLiteral("f%1.hex").arg(n));
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file);
            out.close();

            QProcess srec;
            // Four-byte addresses make srec_cat write linear address records, the kind ParseOutput
            // understands.
            srec.start(srecCat, {path, "-intel", "-o", "-", "-intel", "-address-length=4"});
            QVERIFY(srec.waitForFinished(10000));
            const bool srecAccepted = srec.exitStatus() == QProcess::NormalExit && srec.exitCode() == 0;
            const QString srecSays = QString::fromLocal8Bit(srec.readAllStandardError());
            const Memory expected = srecAccepted ? ParseOutput(srec.readAllStandardOutput()) : Memory();

            // Each file is read once per layout, so the two counters count readings, up to 400,
            // and not files.
            for (const HexLayout layout : {HexLayout::Hex, HexLayout::Hexf}) {
                const HexReadResult ours = ReadHexText(file, layout);
                const QByteArray context = path.toLocal8Bit() + ": " + ours.error.toLocal8Bit() + " / "
                    + srecSays.toLocal8Bit();
                // What srec_cat refuses must be refused here too. The reverse is allowed for the
                // reasons checked below.
                if (!srecAccepted) {
                    QVERIFY2(!ours.ok(), context.constData());
                    ++bothRefused;
                    continue;
                }
                if (!ours.ok()) {
                    // Refused here only where bytes would be written twice or padding would cover data.
                    QVERIFY2(srecSays.contains("redundant") || ours.error.contains("FF"), context.constData());
                    continue;
                }
                ++bothAccepted;
                // Every byte srec_cat read is ours at the same address; whatever
                // else a part holds is padding.
                const Memory mine = PartsMemory(ours.parts);
                // Index of the next expected byte. If srec_cat has 0x10 and 0x12 and our part
                // spans 0x10 to 0x12, the byte at 0x11 must be FF and e ends at 2. An expected
                // byte we lack stops e there, which the final check catches.
                size_t e = 0;
                for (const auto &byte : mine) {
                    if (e < expected.size() && expected[e].first == byte.first) {
                        QVERIFY2(expected[e].second == byte.second, context.constData());
                        ++e;
                    } else {
                        QVERIFY2(byte.second == 0xFF, context.constData());
                    }
                }
                QVERIFY2(e == expected.size(), context.constData());
            }
        }
        qInfo("%d readings accepted by both, %d refused by both", bothAccepted, bothRefused);
        // The generator must reach both outcomes.
        QVERIFY(bothAccepted > 100);
        // Without these minimums, a generator producing one kind of file would let the test pass
        // with little compared.
        QVERIFY(bothRefused > 5);
    }
};

QTEST_MAIN(TestHexCrossCheck)
#include "test_hexcrosscheck.moc"
