#include "hexfile.h"

#include "commontools.h"
#include "eraseplan.h"
#include "hexlayout.h"
#include "inputfile.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

enum RecordType { DataRecord = 0, EndRecord = 1, SegmentRecord = 2, LinearRecord = 4, LastRecordType = 5 };

constexpr quint64 SectorSize = 0x1000;
constexpr quint64 AddressSpace = quint64(1) << 32;
// A record holds at most 255 bytes: 11 + 510 characters. Longer lines are
// refused without being kept.
constexpr int MaxLineLength = 4096;
// Count, offset, type, 255 data bytes and the checksum.
constexpr int MaxRecordBytes = 5 + 255;
// Small enough for the allocator to hand the same memory back on the next read.
constexpr int BlockSize = 64 * 1024;

// Value of a hexadecimal digit, -1 for anything else.
struct DigitTable
{
    signed char value[256];
    DigitTable()
    {
        std::memset(value, -1, sizeof value);
        for (int c = '0'; c <= '9'; ++c)
            value[c] = char(c - '0');
        for (int c = 'a'; c <= 'f'; ++c)
            value[c] = char(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; ++c)
            value[c] = char(c - 'A' + 10);
    }
};
const DigitTable Digits;

constexpr quint64 EachByte = 0x0101010101010101ull;
constexpr quint64 HighBits = 0x8080808080808080ull;

// The high bit of each byte of v that lies in [low, high]; every byte of v
// must be below 0x80, so that no sum carries into the next byte.
constexpr quint64 BytesInRange(quint64 v, quint64 low, quint64 high)
{
    return (v + EachByte * (0x80 - low)) & ~(v + EachByte * (0x7F - high)) & HighBits;
}

// Eight hexadecimal digits become four bytes in one go, and the bytes are
// added to the four 16-bit lanes of sums. False, and nothing written,
// when any of the eight is no digit.
bool DecodeEightDigits(const uchar *text, uchar *out, quint64 &sums)
{
    const quint64 chars = qFromLittleEndian<quint64>(text);
    if (chars & HighBits)
        return false;
    const quint64 digit = BytesInRange(chars, '0', '9');
    const quint64 letter = BytesInRange(chars | EachByte * 0x20, 'a', 'f');
    if ((digit | letter) != HighBits)
        return false;
    // '0'-'9' and 'a'-'f' / 'A'-'F' end in their value, less 9 for letters.
    const quint64 values = (chars & EachByte * 0x0F) + (letter >> 7) * 9;
    // Each even byte takes its digit as the high half and the next as the low half.
    quint64 bytes = ((values << 4) | (values >> 8)) & 0x00FF00FF00FF00FFull;
    sums += bytes;
    bytes = (bytes | (bytes >> 8)) & 0x0000FFFF0000FFFFull;
    bytes |= bytes >> 16;
    qToLittleEndian<quint32>(quint32(bytes), out);
    return true;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

QString EightDigits(quint64 address)
{
    return QStringLiteral("%1").arg(address, 8, 16, QLatin1Char('0')).toUpper();
}

QString LineError(int lineNumber, const QString &reason)
{
    return QStringLiteral("Invalid HEX file, line %1: %2").arg(lineNumber).arg(reason);
}

// The entry of a start -> end map that an interval [start, end) meets, or end().
std::map<quint64, quint64>::iterator Meeting(std::map<quint64, quint64> &map, quint64 start, quint64 end)
{
    auto next = map.upper_bound(start);
    if (next != map.begin()) {
        auto before = std::prev(next);
        if (before->second > start)
            return before;
    }
    if (next != map.end() && next->first < end)
        return next;
    return map.end();
}

} // namespace

// Consecutive bytes of one part.
struct HexReader::Run
{
    quint64 start = 0;
    QByteArray bytes;
    QString addressText; // the part's address text when the part starts here
    int firstLine = 0;
    int lastLine = 0;

    quint64 end() const { return start + quint64(bytes.size()); }
};

// The part being read: opened by an extended address record, or by data
// records that come before any of them.
struct HexReader::Part
{
    enum Kind { Leading, Linear, Segment } kind = Leading;
    QString upper;    // linear: the record's data digits as they stand
    quint64 base = 0; // linear: upper << 16; segment: value * 16
    std::vector<Run> runs;
};

HexReader::HexReader(HexLayout layout)
    : layout(layout)
{
}

HexReader::~HexReader() = default;

bool HexReader::Refuse(const QString &reason)
{
    error = LineError(lineNumber, reason);
    return false;
}

bool HexReader::AddLine(const char *line, int size)
{
    if (!error.isEmpty() || ended)
        return false;
    ++lineNumber;
    if (size > MaxLineLength)
        return Refuse(QStringLiteral("the line is too long"));
    while (size > 0 && IsBlank(line[size - 1]))
        --size;
    if (size == 0)
        return true;
    lastRecordLine = lineNumber;

    const auto *text = reinterpret_cast<const uchar *>(line);
    if (text[0] != ':')
        return Refuse(QStringLiteral("the record does not start with ':'"));

    // A well-formed record is checked and decoded in one pass; anything else
    // is looked at again below to say what is wrong with it.
    uchar record[MaxRecordBytes];
    int count = -1;
    uchar sum = 0;
    if (size >= 11 && size % 2 == 1 && size <= 11 + 2 * 255) {
        const int bytes = (size - 1) / 2;
        const uchar *digits = text + 1;
        int k = 0;
        int bad = 0;
        // A record holds at most 260 bytes: no lane of sums reaches 0x10000.
        quint64 sums = 0;
        for (; k + 4 <= bytes; k += 4) {
            if (!DecodeEightDigits(digits + 2 * k, record + k, sums)) {
                bad = -1;
                break;
            }
        }
        for (; bad >= 0 && k < bytes; ++k) {
            const int high = Digits.value[digits[2 * k]];
            const int low = Digits.value[digits[2 * k + 1]];
            bad |= high | low;
            record[k] = uchar(high * 16 + low);
            sums += record[k];
        }
        if (bad >= 0 && size == 11 + 2 * record[0]) {
            count = record[0];
            sum = uchar(sums + (sums >> 16) + (sums >> 32) + (sums >> 48));
        }
    }
    if (count < 0) {
        for (int i = 1; i < size; ++i) {
            if (Digits.value[text[i]] < 0)
                return Refuse(QStringLiteral("'%1' is not a hexadecimal digit").arg(QChar(QLatin1Char(line[i]))));
        }
        if (size < 11)
            return Refuse(QStringLiteral("the record is too short"));
        return Refuse(QStringLiteral("the byte count %1 does not match the record length")
                          .arg(QString::fromLatin1(line + 1, 2)));
    }
    if (sum != 0)
        return Refuse(QStringLiteral("wrong checksum"));

    const int type = record[3];
    if (type > LastRecordType)
        return Refuse(QStringLiteral("unknown record type %1").arg(QString::fromLatin1(line + 7, 2)));
    if ((type == SegmentRecord || type == LinearRecord) && count != 2)
        return Refuse(QStringLiteral("an extended address record must hold two bytes"));

    const quint32 offset = quint32(record[1]) << 8 | record[2];
    switch (type) {
    case LinearRecord:
    case SegmentRecord: {
        if (!ClosePart())
            return false;
        part = std::make_unique<Part>();
        const quint64 value = quint64(record[4]) << 8 | record[5];
        if (type == LinearRecord) {
            part->kind = Part::Linear;
            part->upper = QString::fromLatin1(line + 9, 4);
            part->base = value << 16;
        } else {
            part->kind = Part::Segment;
            part->base = value * 16;
        }
        return true;
    }
    case DataRecord: {
        if (count == 0)
            return true;
        if (!part)
            part = std::make_unique<Part>();
        const uchar *data = record + 4;
        if (part->kind != Part::Segment)
            return AddBytes(part->base + offset, data, count, line + 3);
        // A segment's offsets wrap within its 64 KB.
        const int first = int(std::min<quint32>(quint32(count), 0x10000 - offset));
        if (!AddBytes(part->base + offset, data, first, nullptr))
            return false;
        return first == count || AddBytes(part->base, data + first, count - first, nullptr);
    }
    case EndRecord:
        // Anything after the end-of-file record is not part of the image.
        if (!ClosePart())
            return false;
        ended = true;
        return false;
    default: // start address records
        return true;
    }
}

bool HexReader::AddBytes(quint64 address, const uchar *bytes, int count, const char *offsetDigits)
{
    const quint64 end = address + quint64(count);
    if (end > AddressSpace)
        return Refuse(QStringLiteral("the data record runs past the 32-bit address range"));
    // Records mostly follow each other: then only the entry after the one the
    // last record ended can meet this one.
    const bool follows = lastFilled != filled.end() && lastFilled->second == address;
    auto next = follows ? std::next(lastFilled) : filled.upper_bound(address);
    if (follows ? next != filled.end() && next->first < end : Meeting(filled, address, end) != filled.end())
        return Refuse(QStringLiteral("the data record overlaps data already read"));
    // Closed spans never overlap: the last one ends last.
    const bool pastClosed = closedSpans.empty() || closedSpans.rbegin()->second <= address;
    if (!pastClosed && Meeting(closedSpans, address, end) != closedSpans.end())
        return Refuse(QStringLiteral("the data record lies inside an earlier part, whose gaps are filled with FF"));

    // Remember the bytes, merged with what they touch.
    auto before = follows ? lastFilled : next == filled.begin() ? filled.end() : std::prev(next);
    if (before != filled.end() && before->second == address) {
        before->second = end;
    } else {
        before = filled.emplace_hint(next, address, end);
    }
    if (next != filled.end() && next->first == end) {
        before->second = next->second;
        filled.erase(next);
    }
    lastFilled = before;

    std::vector<Run> &runs = part->runs;
    if (!runs.empty() && runs.back().end() == address) {
        runs.back().bytes.append(reinterpret_cast<const char *>(bytes), count);
        runs.back().lastLine = lineNumber;
        return true;
    }
    Run run;
    run.start = address;
    run.bytes = QByteArray(reinterpret_cast<const char *>(bytes), count);
    run.firstLine = run.lastLine = lineNumber;
    switch (part->kind) {
    case Part::Linear:
        run.addressText = offsetDigits ? part->upper + QString::fromLatin1(offsetDigits, 4) : EightDigits(address);
        break;
    case Part::Leading:
        run.addressText = QStringLiteral("0000") + QString::fromLatin1(offsetDigits, 4);
        if (address > 0xFFFF)
            run.addressText = EightDigits(address);
        break;
    case Part::Segment:
        run.addressText = EightDigits(address);
        break;
    }
    runs.push_back(std::move(run));
    return true;
}

bool HexReader::ClosePart()
{
    if (!part)
        return true;
    std::unique_ptr<Part> closing = std::move(part);
    std::vector<Run> &runs = closing->runs;
    std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) { return a.start < b.start; });

    size_t first = 0;
    while (first < runs.size()) {
        // The runs that become one part: gaps between them are padded.
        size_t last = first;
        while (last + 1 < runs.size()) {
            const Run &here = runs[last];
            const Run &next = runs[last + 1];
            const quint64 nextSector = (here.end() + SectorSize - 1) & ~(SectorSize - 1);
            if (layout == HexLayout::Hexf && nextSector + SectorSize <= next.start)
                break;
            if (here.end() < next.start && Meeting(filled, here.end(), next.start) != filled.end()) {
                lineNumber = std::max(here.lastLine, next.firstLine);
                return Refuse(QStringLiteral("the gap filled with FF up to here would cover data of another part"));
            }
            ++last;
        }

        const quint64 start = runs[first].start;
        const quint64 end = runs[last].end();
        HexPack pack;
        pack.setAddress(runs[first].addressText);
        pack.setLength(QString::number(end - start, 16));
        if (first == last) {
            pack.setBytes(runs[first].bytes);
        } else {
            QByteArray bytes(int(end - start), char(0xFF));
            for (size_t k = first; k <= last; ++k)
                std::memcpy(bytes.data() + (runs[k].start - start), runs[k].bytes.constData(), size_t(runs[k].bytes.size()));
            pack.setBytes(bytes);
        }
        for (size_t k = first; k <= last; ++k)
            runs[k].bytes.clear();
        closedSpans.emplace(start, end);
        parts.append(pack);
        first = last + 1;

        // Laid out in any order from any start, the parts reach at least the
        // sum of their advances less one sector (the last part's advance
        // exceeds its length by at most that). Past the flash, the image can
        // never be written: stop before reading and padding any more parts.
        if (layout == HexLayout::Hex) {
            laidOut += FlashAdvance(end - start);
            if (laidOut > Flash::End + SectorSize)
                return Refuse(QStringLiteral("the parts up to here, laid out in flash, pass its end (80000)"));
        }
    }
    return true;
}

HexReadResult HexReader::Finish()
{
    HexReadResult result;
    if (error.isEmpty() && !ended) {
        // A file cut short must not lose its last part silently.
        if (lastRecordLine == 0)
            error = QStringLiteral("Invalid HEX file: the file holds no records");
        else
            error = LineError(lastRecordLine, QStringLiteral("the file ends here without an end-of-file record"));
    }
    result.error = error;
    if (error.isEmpty())
        result.parts = parts;
    return result;
}

QStringList SplitHexRecord(const QString &line)
{
    const QString count = line.mid(1, 2);
    bool ok = false;
    const int n = count.toInt(&ok, 16);
    return { count, line.mid(3, 4), line.mid(7, 2), line.mid(9, ok ? 2 * n : 0) };
}

HexReadResult ReadHexText(const QByteArray &content, HexLayout layout)
{
    HexReader reader(layout);
    const int nul = content.indexOf('\0');
    const char *text = content.constData();
    const int size = nul < 0 ? content.size() : nul;
    int from = 0;
    while (from <= size) {
        const char *lineEnd = static_cast<const char *>(std::memchr(text + from, '\n', size_t(size - from)));
        const int to = lineEnd ? int(lineEnd - text) : size;
        if (!reader.AddLine(text + from, to - from))
            break;
        from = to + 1;
    }
    return reader.Finish();
}

HexReadResult ReadHexDevice(QIODevice &device, HexLayout layout)
{
    HexReader reader(layout);
    QByteArray block(BlockSize, '\0');
    QByteArray carry; // the start of a line that the previous block cut
    bool more = true;
    while (more) {
        qint64 got = device.read(block.data(), block.size());
        if (got <= 0)
            break;
        const char *text = block.constData();
        const char *nul = static_cast<const char *>(std::memchr(text, '\0', size_t(got)));
        if (nul) {
            // The text ends at the first NUL byte.
            got = nul - text;
            more = false;
        }
        qint64 from = 0;
        while (from < got) {
            const char *lineEnd = static_cast<const char *>(std::memchr(text + from, '\n', size_t(got - from)));
            if (!lineEnd) {
                carry.append(text + from, int(std::min<qint64>(got - from, MaxLineLength + 1 - carry.size())));
                break;
            }
            const qint64 to = lineEnd - text;
            bool going;
            if (carry.isEmpty()) {
                going = reader.AddLine(text + from, int(std::min<qint64>(to - from, MaxLineLength + 1)));
            } else {
                carry.append(text + from, int(std::min<qint64>(to - from, MaxLineLength + 1 - carry.size())));
                going = reader.AddLine(carry.constData(), carry.size());
                carry.clear();
            }
            if (!going)
                return reader.Finish();
            from = to + 1;
        }
        if (carry.size() > MaxLineLength) {
            reader.AddLine(carry.constData(), carry.size());
            return reader.Finish();
        }
    }
    reader.AddLine(carry.constData(), carry.size());
    return reader.Finish();
}

HexPackList CommonTools::ReadHexFile(const QString &path, HexLayout layout)
{
    QFile file(path);
    const QString cannotOpen = QStringLiteral("Cannot open HEX file \"%1\"").arg(path);
    const QString problem = RegularFileProblem(path);
    if (!problem.isEmpty()) {
        ShowMessage(QMessageBox::Critical, cannotOpen + QStringLiteral(": ") + problem);
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        ShowMessage(QMessageBox::Critical, cannotOpen + QStringLiteral(": ") + file.errorString());
        return {};
    }
    const HexReadResult result = ReadHexDevice(file, layout);
    file.close();
    if (!result.ok()) {
        ShowMessage(QMessageBox::Critical, result.error);
        return {};
    }
    return result.parts;
}
