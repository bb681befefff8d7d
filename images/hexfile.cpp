#include "hexfile.h"

#include "commontools.h"

#include <QFile>

namespace {

enum RecordType { DataRecord = 0, EndRecord = 1, SegmentRecord = 2, LinearRecord = 4, LastRecordType = 5 };

struct Record
{
    int type = 0;
    int count = 0;
    int offset = 0;
    QString offsetText; // the four offset digits as they stand in the line
    QString data;       // data digits as they stand in the line
};

bool IsHexDigit(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// Empty when the line is a sound record; otherwise what is wrong with it.
QString ParseRecord(const QString &line, Record &record)
{
    if (!line.startsWith(QLatin1Char(':')))
        return QStringLiteral("the record does not start with ':'");
    for (int i = 1; i < line.size(); ++i) {
        if (!IsHexDigit(line.at(i)))
            return QStringLiteral("'%1' is not a hexadecimal digit").arg(line.at(i));
    }
    if (line.size() < 11)
        return QStringLiteral("the record is too short");

    const QStringList items = SplitHexRecord(line);
    record.count = items.at(0).toInt(nullptr, 16);
    if (line.size() != 11 + 2 * record.count)
        return QStringLiteral("the byte count %1 does not match the record length").arg(items.at(0));

    quint8 sum = 0;
    for (int i = 1; i < line.size(); i += 2)
        sum += quint8(line.midRef(i, 2).toUInt(nullptr, 16));
    if (sum != 0)
        return QStringLiteral("wrong checksum");

    record.type = items.at(2).toInt(nullptr, 16);
    if (record.type > LastRecordType)
        return QStringLiteral("unknown record type %1").arg(items.at(2));
    if ((record.type == SegmentRecord || record.type == LinearRecord) && record.count != 2)
        return QStringLiteral("an extended address record must hold two bytes");

    record.offsetText = items.at(1);
    record.offset = record.offsetText.toInt(nullptr, 16);
    record.data = items.at(3);
    return QString();
}

// The part being read: opened by an extended address record, or by data
// records that come before any of them.
struct OpenPart
{
    enum Kind { Leading, Linear, Segment } kind = Leading;
    QString upper;         // linear: the record's data digits
    quint32 segment = 0;   // segment: the record's value
    QString nextOffset;    // offset digits of the record after the opener
    QString firstOffset;   // offset digits of the first data record
    int expected = 0;      // offset that the next data record must start at
    qint64 size = 0;
    QString data;

    QString Address() const
    {
        const QString offset = firstOffset.isNull() ? nextOffset : firstOffset;
        switch (kind) {
        case Leading:
            return QStringLiteral("0000") + offset;
        case Linear:
            return upper + offset;
        case Segment:
            return QStringLiteral("%1").arg(segment * 16 + offset.toUInt(nullptr, 16), 8, 16, QLatin1Char('0')).toUpper();
        }
        return QString();
    }

    HexPack Close() const
    {
        HexPack pack;
        pack.setLength(QString::number(size, 16));
        pack.setAddress(Address());
        pack.setData(data);
        return pack;
    }
};

QString LineError(int lineNumber, const QString &reason)
{
    return QStringLiteral("Invalid HEX file, line %1: %2").arg(lineNumber).arg(reason);
}

} // namespace

QStringList SplitHexRecord(const QString &line)
{
    const QString count = line.mid(1, 2);
    bool ok = false;
    const int n = count.toInt(&ok, 16);
    return { count, line.mid(3, 4), line.mid(7, 2), line.mid(9, ok ? 2 * n : 0) };
}

HexReadResult ReadHexText(const QByteArray &content)
{
    HexReadResult result;
    const int nul = content.indexOf('\0');
    const QString text = QString::fromLatin1(nul < 0 ? content : content.left(nul));
    const QStringList lines = text.split(QLatin1Char('\n'));

    HexPackList parts;
    OpenPart part;
    bool open = false;
    bool wantNextOffset = false;
    int lastRecordLine = 0;

    for (int j = 0; j < lines.size(); ++j) {
        QString line = lines.at(j);
        int end = line.size();
        while (end > 0 && line.at(end - 1).isSpace())
            --end;
        line.truncate(end);
        if (line.isEmpty())
            continue;
        lastRecordLine = j + 1;

        Record record;
        const QString reason = ParseRecord(line, record);
        if (!reason.isEmpty()) {
            result.error = LineError(j + 1, reason);
            return result;
        }
        if (wantNextOffset) {
            part.nextOffset = record.offsetText;
            wantNextOffset = false;
        }

        switch (record.type) {
        case LinearRecord:
        case SegmentRecord:
            if (open)
                parts.append(part.Close());
            part = OpenPart();
            open = true;
            wantNextOffset = true;
            if (record.type == LinearRecord) {
                part.kind = OpenPart::Linear;
                part.upper = record.data;
            } else {
                part.kind = OpenPart::Segment;
                part.segment = record.data.toUInt(nullptr, 16);
            }
            break;
        case DataRecord:
            if (record.count == 0)
                break;
            if (!open) {
                part = OpenPart();
                open = true;
            }
            if (part.firstOffset.isNull()) {
                part.firstOffset = record.offsetText;
                part.expected = record.offset;
            } else if (record.offset < part.expected) {
                result.error = LineError(j + 1, QStringLiteral("the data record goes backwards or overlaps data already read"));
                return result;
            } else {
                // A gap inside a part is filled with erased flash.
                const int gap = record.offset - part.expected;
                part.data += QString(2 * gap, QLatin1Char('F'));
                part.size += gap;
            }
            part.data += record.data;
            part.size += record.count;
            part.expected = record.offset + record.count;
            break;
        case EndRecord:
            // Anything after the end-of-file record is not part of the image.
            if (open)
                parts.append(part.Close());
            result.parts = parts;
            return result;
        default: // start address records
            break;
        }
    }

    // A file cut short must not lose its last part silently.
    if (lastRecordLine == 0)
        result.error = QStringLiteral("Invalid HEX file: the file holds no records");
    else
        result.error = LineError(lastRecordLine, QStringLiteral("the file ends here without an end-of-file record"));
    return result;
}

HexPackList CommonTools::ReadHexFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ShowMessage(QMessageBox::Critical, QStringLiteral("Cannot open HEX file"));
        return {};
    }
    const HexReadResult result = ReadHexText(file.readAll());
    file.close();
    if (!result.ok()) {
        ShowMessage(QMessageBox::Critical, result.error);
        return {};
    }
    return result.parts;
}
