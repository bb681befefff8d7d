#include "csvfile.h"

#include "secretmask.h"

#include <QBuffer>
#include <QIODevice>

namespace {

// Splits the device's text at line feeds as QString::split would, reading one
// line at a time: stops at the first zero byte and refuses a line longer than
// MaxCsvLineBytes without reading the rest of it.
class CsvLineReader
{
public:
    // Keeps a reference only: the device must be open and outlive the reader.
    explicit CsvLineReader(QIODevice &device) : device(device) {}

    enum Result { Line, End, TooLong };

    // Gives the lines QString::split would: "a\n" yields "a" and then an empty line, "a" yields
    // just "a", and an empty device yields one empty line before End.
    Result next(QString *line)
    {
        if (stopped || device.atEnd()) {
            if (!pendingEmpty)
                return End;
            pendingEmpty = false;
            line->clear();
            return Line;
        }
        if (buffer.isEmpty())
            buffer.resize(MaxCsvLineBytes + 2);
        // At most MaxCsvLineBytes + 1 bytes, so a longer line shows.
        const qint64 count = device.readLine(buffer.data(), buffer.size());
        // readLine returns -1 on failure, and QByteArray would take a negative length as "measure
        // up to the first zero byte".
        QByteArray raw(buffer.constData(), int(qMax<qint64>(count, 0)));
        // Looked for before the line feed: "ab\0cd\n" gives "ab" as the last line, with no empty
        // line after it.
        const int nul = raw.indexOf('\0');
        if (nul >= 0) {
            raw.truncate(nul);
            stopped = true;
            pendingEmpty = false;
        } else if (raw.endsWith('\n')) {
            raw.chop(1);
            pendingEmpty = true;
        } else if (raw.size() > MaxCsvLineBytes) {
            return TooLong;
        } else {
            pendingEmpty = false;
        }
        *line = QString::fromUtf8(raw);
        // A byte order mark still present after decoding would become part of the first column's
        // name.
        if (first && line->startsWith(QChar(0xFEFF)))
            line->remove(0, 1);
        first = false;
        return Line;
    }

private:
    QIODevice &device;
    QByteArray buffer;
    bool pendingEmpty = true; // a line feed (or nothing at all) was read last: one more, empty, line
    bool stopped = false;
    bool first = true;
};

// Characters outside the basic plane are refused too, since both of their surrogate halves lie
// above 0xFF.
bool IsLatin1(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

// Rounds up to a multiple of 8, the hex digits of a 4-byte word: 3 gives 8, 12 gives 16, while 0
// and 8 stay.
int PaddedLength(int length)
{
    return length % 8 == 0 ? length : (length / 8 + 1) * 8;
}

// Two digits a character, so "AB" gives "4142". Text must have passed IsLatin1, or toLatin1 would
// replace characters.
QString Latin1Hex(const QString &text)
{
    return QString::fromLatin1(text.toLatin1().toHex().toUpper());
}

} // namespace

// The address is tested before the end mark, so a MAC cell is padded to 12 digits whatever its
// mark. Padding never shortens a longer cell.
QString CsvCellValue(const QString &addr, const QString &end, const QString &cell)
{
    // An empty MAC cell stays empty: it is no MAC at all, not 00:00:00:00:00:00.
    if (addr == CsvMacAddr)
        return cell.isEmpty() ? cell : cell.rightJustified(12, QLatin1Char('0'));
    if (end == QLatin1String("S"))
        return cell;
    const int width = PaddedLength(cell.size());
    // "M" pads behind the digits, other marks in front: "ABC" becomes "ABC00000" or "00000ABC". An
    // empty cell has width 0 and stays empty, which IsBlankCsvLine relies on.
    if (end == QLatin1String("M"))
        return cell.leftJustified(width, QLatin1Char('0'));
    return cell.rightJustified(width, QLatin1Char('0'));
}

CsvLoad ParseCsvFile(const QByteArray &content)
{
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    return ReadCsvFile(buffer);
}

// Reads from the device's current position and does not open it; the caller must have done so.
CsvLoad ReadCsvFile(QIODevice &device)
{
    CsvLoad load;
    CsvLineReader reader(device);
    int lineNumber = 0; // of the line just read, from 1
    QString line;
    auto read = [&](QString *text) {
        const CsvLineReader::Result result = reader.next(text);
        if (result == CsvLineReader::Line)
            ++lineNumber;
        else if (result == CsvLineReader::TooLong)
            load.messages << QStringLiteral("csv file line ") + QString::number(lineNumber + 1)
                    + QStringLiteral(" is too long!");
        return result;
    };

    QString header;
    QString formatLine;
    CsvLineReader::Result result = read(&header);
    if (result == CsvLineReader::TooLong)
        return load;
    // Even an empty file yields a first line, so this second read is what detects a file that is
    // too short. "a\n" gets through with an empty format line.
    result = result == CsvLineReader::Line ? read(&formatLine) : result;
    if (result == CsvLineReader::TooLong)
        return load;
    if (result != CsvLineReader::Line) {
        load.messages << QStringLiteral("csv file line number must larger than 2! ");
        return load;
    }
    const QStringList names = header.split(QLatin1Char(','));
    const QStringList formats = formatLine.split(QLatin1Char(','));
    if (names.size() < formats.size()) {
        load.messages << QStringLiteral("csv file missing column at line 2");
        return load;
    }
    while ((result = read(&line)) == CsvLineReader::Line) {
        // Skipped blank and "//" lines are counted as well, so the numbers in messages match the
        // file.
        const int i = lineNumber - 1;
        if (line.isEmpty() || line.trimmed().startsWith(QLatin1String("//")))
            continue;
        const QStringList fields = line.split(QLatin1Char(','));
        // A row may have fewer fields than there are names; it then simply gets fewer columns.
        if (fields.size() > names.size()) {
            load.messages << QStringLiteral("csv file missing column at line ") + QString::number(i + 1);
            return load;
        }
        CsvLine columns;
        for (int c = 0; c < fields.size(); ++c) {
            // A column without an address format (line 2 shorter than line 1) has
            // no address to write to.
            const QStringList format = c < formats.size() ? formats.at(c).split(QLatin1Char('-')) : QStringList();
            if (format.size() != 2) {
                load.messages << QStringLiteral("csv file error Address format at col ") + QString::number(c + 1);
                return load;
            }
            CsvColumn column;
            column.name = names.at(c);
            column.name.remove(QLatin1Char('#'));
            column.addr = format.at(0);
            column.end = format.at(1);
            // This alone does not stop the load: complete can be true while messages is not empty,
            // and the message comes again for each row that has the column.
            if (column.addr.toUInt(nullptr, 16) % 4 != 0) {
                load.messages << QStringLiteral("Input flash address is not valid, line number is ")
                        + QString::number(i + 1) + QStringLiteral(" col is ") + QString::number(c + 1);
            }
            QString cell = fields.at(c);
            // Must come before the padding, which counts characters: "00-11-22-33-44-55" becomes
            // "001122334455". Text cells lose their dashes too.
            cell.remove(QLatin1Char('-'));
            // Text goes to the chip one Latin-1 byte a character; anything
            // else would be sent as "?".
            if (column.end == QLatin1String("S") && !IsLatin1(cell)) {
                load.messages << QStringLiteral("csv file text cannot be sent as Latin-1 at line ")
                        + QString::number(i + 1) + QStringLiteral(" col ") + QString::number(c + 1)
                        + QStringLiteral(" (") + column.name + QStringLiteral(")");
                return load;
            }
            column.val = CsvCellValue(column.addr, column.end, cell);
            columns.append(column);
        }
        load.rows.append(columns);
    }
    if (result == CsvLineReader::TooLong)
        return load;
    // Set only here. After an early return, rows holds just the rows read before the failing one.
    load.complete = true;
    return load;
}

// A line such as ",," is kept as a row of empty values and found here; a row without columns
// counts as blank too.
bool IsBlankCsvLine(const CsvLine &line)
{
    for (const CsvColumn &column : line) {
        if (!column.val.isEmpty())
            return false;
    }
    return true;
}

// Turns numbers counted from 1 into indexes from 0: "1-3,5" with 5 lines gives 0, 1, 2, 4. Order
// and duplicates are kept, and empty text selects nothing. The first number out of range sets
// outOfIndex and ends the parsing, leaving the earlier indexes in place.
CsvSelection ParseLineSelection(const QString &text, int lineCount)
{
    CsvSelection selection;
    if (text.isEmpty())
        return selection;
    auto take = [&](int n) {
        // Text that is no number arrives as 0 and is refused here, as is "-3", whose empty start
        // also reads as 0.
        if (n < 1 || n > lineCount) {
            selection.outOfIndex = true;
            return false;
        }
        selection.indexes.append(n - 1);
        return true;
    };
    for (const QString &part : text.split(QLatin1Char(','))) {
        if (part.contains(QLatin1Char('-'))) {
            const QStringList ends = part.split(QLatin1Char('-'));
            const int a = ends.at(0).trimmed().toInt();
            const int b = ends.at(1).trimmed().toInt();
            // The 64-bit counter can pass the largest int without overflow. A huge end costs
            // little, as take fails at the first number above lineCount.
            for (qint64 n = a; n <= b; ++n) {
                if (!take(int(n)))
                    return selection;
            }
        } else if (!take(part.trimmed().toInt())) {
            return selection;
        }
    }
    return selection;
}

QString CsvLineText(const CsvLine &line, int lineNumber, const QList<bool> &masked)
{
    QString out = QStringLiteral("Current line number: ") + QString::number(lineNumber) + QStringLiteral(" \n\n");
    for (int i = 0; i < line.size(); ++i) {
        const CsvColumn &column = line.at(i);
        // masked goes by column position; columns beyond its end are shown in full.
        const bool hide = i < masked.size() && masked.at(i);
        const QString val = hide ? MaskedText(column.val) : column.val;
        out += QStringLiteral("NO.") + QString::number(i + 1).rightJustified(2, QLatin1Char(' '))
            + QStringLiteral("  Name: ") + column.name.rightJustified(10, QLatin1Char(' '))
            + QStringLiteral(",  Addr: ") + column.addr.toUpper().rightJustified(5, QLatin1Char('0'))
            + QStringLiteral(",  End: ") + column.end + QStringLiteral(",  Val: ") + val;
        if (column.end == QLatin1String("S")) {
            // The hex form spells out the same text, so it has to be masked along with the value.
            const QString hex = Latin1Hex(column.val);
            out += QStringLiteral(",  Hex: ") + (hide ? MaskedText(hex) : hex) + QLatin1Char('\n');
        } else {
            out += QStringLiteral(" \n");
        }
    }
    return out;
}
