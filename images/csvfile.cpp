#include "csvfile.h"

#include "secretmask.h"

namespace {

int PaddedLength(int length)
{
    return length % 8 == 0 ? length : (length / 8 + 1) * 8;
}

QString Latin1Hex(const QString &text)
{
    return QString::fromLatin1(text.toLatin1().toHex().toUpper());
}

} // namespace

QString CsvCellValue(const QString &addr, const QString &end, const QString &cell)
{
    if (addr == CsvMacAddr)
        return cell.rightJustified(12, QLatin1Char('0'));
    if (end == QLatin1String("S"))
        return cell;
    const int width = PaddedLength(cell.size());
    if (end == QLatin1String("M"))
        return cell.leftJustified(width, QLatin1Char('0'));
    return cell.rightJustified(width, QLatin1Char('0'));
}

CsvLoad ParseCsvFile(const QByteArray &content)
{
    CsvLoad load;
    const int nul = content.indexOf('\0');
    QString text = QString::fromUtf8(nul < 0 ? content : content.left(nul));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() < 2) {
        load.messages << QStringLiteral("csv file line number must larger than 2! ");
        return load;
    }
    const QStringList names = lines.at(0).split(QLatin1Char(','));
    const QStringList formats = lines.at(1).split(QLatin1Char(','));
    if (names.size() < formats.size()) {
        load.messages << QStringLiteral("csv file missing column at line 2");
        return load;
    }
    for (int i = 2; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.isEmpty() || line.trimmed().startsWith(QLatin1String("//")))
            continue;
        const QStringList fields = line.split(QLatin1Char(','));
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
            if (column.addr.toUInt(nullptr, 16) % 4 != 0) {
                load.messages << QStringLiteral("Input flash address is not valid, line number is ")
                        + QString::number(i + 1) + QStringLiteral(" col is ") + QString::number(c + 1);
            }
            QString cell = fields.at(c);
            cell.remove(QLatin1Char('-'));
            column.val = CsvCellValue(column.addr, column.end, cell);
            columns.append(column);
        }
        load.rows.append(columns);
    }
    load.complete = true;
    return load;
}

CsvSelection ParseLineSelection(const QString &text, int lineCount)
{
    CsvSelection selection;
    if (text.isEmpty())
        return selection;
    auto take = [&](int n) {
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
        const bool hide = i < masked.size() && masked.at(i);
        const QString val = hide ? MaskedText(column.val) : column.val;
        out += QStringLiteral("NO.") + QString::number(i + 1).rightJustified(2, QLatin1Char(' '))
            + QStringLiteral("  Name: ") + column.name.rightJustified(10, QLatin1Char(' '))
            + QStringLiteral(",  Addr: ") + column.addr.toUpper().rightJustified(5, QLatin1Char('0'))
            + QStringLiteral(",  End: ") + column.end + QStringLiteral(",  Val: ") + val;
        if (column.end == QLatin1String("S")) {
            const QString hex = Latin1Hex(column.val);
            out += QStringLiteral(",  Hex: ") + (hide ? MaskedText(hex) : hex) + QLatin1Char('\n');
        } else {
            out += QStringLiteral(" \n");
        }
    }
    return out;
}
