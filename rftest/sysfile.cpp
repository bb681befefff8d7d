/*
 * Turns the text of a command-definition file into SysDefinition records. ParseSysRecords() draws
 * one block at a time from the device, and a head block sets the section that decides how the rows
 * after it are read, until the next head block. Each row is split into fields and checked by
 * SysRowRefusal() before a record is built, so the sizes in a record have passed the packet
 * limits. CommonTools::ParseSysFile() merges the result into the shared definitions list.
 */
#include "sysfile.h"

#include "cmdline.h"
#include "commontools.h"
#include "helpers.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

QString ReadSysBlock(QIODevice *device)
{
    // Read into one buffer: readLine() without a bound allocates far more than
    // a short line needs, which for a file of many short rows is much of its load time.
    char chunk[4096];
    QByteArray bytes;
    while (!device->atEnd()) {
        // A line longer than 4095 bytes arrives in pieces, as readLine() keeps one byte for the
        // closing zero; the loop joins them.
        const qint64 n = device->readLine(chunk, sizeof chunk);
        if (n <= 0)
            break;
        bytes.append(chunk, int(n));
        if (bytes.endsWith(";\n"))
            break;
    }
    // Decoded only once the block is whole, so a multi-byte character cut between two pieces stays
    // intact.
    return QString::fromUtf8(bytes);
}

QString HeadSection(const QString &block)
{
    static const QRegularExpression head(QStringLiteral("(\\w+)( \\bName\\b)"));
    if (!block.contains(QLatin1String(" Name")))
        return QString(); // most blocks: no need to run the expression
    const QRegularExpressionMatch match = head.match(block);
    if (!match.hasMatch())
        return QString();
    return QLatin1Char('[') + match.captured(1).trimmed() + QLatin1Char(']');
}

bool IsSkippedBlock(const QString &block)
{
    if (block.contains(QLatin1String("//")))
        return true;
    // What \w matches: ASCII letters, digits and the underscore.
    const auto isWord = [](QChar c) {
        // isLetterOrNumber() alone would also accept letters beyond ASCII; with the range test, a
        // block of only such letters is skipped.
        return c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('_'));
    };
    // An empty block is skipped too, since none_of() is true for an empty range.
    return std::none_of(block.begin(), block.end(), isWord);
}

QString FieldAt(const QStringList &fields, int i)
{
    return i >= 0 && i < fields.size() ? fields.at(i) : QString(QLatin1String(""));
}

QStringList ParamLines(const QString &field)
{
    QString text = field;
    text.remove(QLatin1Char('"'));
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines << line;
    }
    return lines;
}

int ParamSize(const QString &lengthText)
{
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+$"));
    QString digits = lengthText;
    digits.remove(QLatin1Char('B'));
    // Trimmed after the B is gone: " 1 B" becomes " 1 " and then "1". A small b stays and makes
    // the size 0.
    digits = digits.trimmed();
    if (!decimal.match(digits).hasMatch())
        return 0;
    bool ok = false;
    const qint64 size = digits.toLongLong(&ok, 10);
    // After the digit check, toLongLong() can fail only by overflow, so a failure here means a
    // huge number and not a bad one.
    return ok && size < std::numeric_limits<int>::max() ? int(size) : std::numeric_limits<int>::max();
}

namespace {

// A field as a short piece of one log line.
QString Shown(const QString &text)
{
    constexpr int MaxShown = 24;
    const QString line = text.section(QLatin1Char('\n'), 0, 0);
    return line.size() > MaxShown || line.size() < text.size() ? line.left(MaxShown) + QStringLiteral("...") : line;
}

// Why a parameter list cannot be an HCI packet's, or the empty text.
QString ParamListRefusal(const QString &field)
{
    const QStringList lines = ParamLines(field);
    // Past one parameter per byte of a packet, the rows of the table and the
    // lines of a decoded packet would only grow with nothing to show.
    if (lines.size() > MaxHciParamLength)
        return QStringLiteral("it lists %1 parameters, above %2").arg(lines.size()).arg(MaxHciParamLength);
    qint64 total = 0;
    for (const QString &line : lines) {
        const QStringList parts = line.split(QLatin1Char('#'));
        const int size = parts.size() > 1 ? ParamSize(parts.at(1)) : 0;
        // Checked before the sum, so the largest int that ParamSize() gives for a huge number is
        // never added to total.
        if (size > MaxHciParamLength)
            return QStringLiteral("parameter %1 is above %2 bytes").arg(line.trimmed()).arg(MaxHciParamLength);
        total += size;
    }
    // Sizes that pass one by one can still fail together: 2 and 254 add up to 256.
    if (total > MaxHciParamLength)
        return QStringLiteral("its parameters add up to %1 bytes, above %2").arg(total).arg(MaxHciParamLength);
    return QString();
}

// Why an OCF or OGF field cannot be read into its bits; empty reads as 0.
QString CodeFieldRefusal(const QString &label, const QString &text, int bits)
{
    // 10 bits give 1023, shown as 3FF; 6 bits give 63, shown as 3F.
    const uint max = (1u << bits) - 1;
    bool ok = text.isEmpty();
    // toUInt() sets ok itself, to false for text that is no hex number; the comparison catches
    // values that parse but are too large, such as 400 (1024) for 10 bits.
    if (!ok && text.toUInt(&ok, 16) > max)
        ok = false;
    if (ok)
        return QString();
    return QStringLiteral("%1 %2 does not fit %3 bits (0 to %4)")
        .arg(label, Shown(text))
        .arg(bits)
        .arg(QString::number(max, 16).toUpper());
}

} // namespace

bool IsMeshFileName(const QString &fileName)
{
    return fileName.contains(QLatin1String("MESH"));
}

QList<int> SysParamListFields(const QString &section, bool meshFile)
{
    if (section == QLatin1String("[Command]") || section == QLatin1String("[Event]"))
        return {6, 7};
    if (section == QLatin1String("[QuickScript]"))
        return {};
    // A test section keeps field 6 even in a mesh file, so this check stands before the empty
    // result.
    if (section == QLatin1String("[ErrorCode]") || section.contains(QLatin1String("Test")) || !meshFile)
        return {6};
    return {};
}

QString SysRowRefusal(const QString &section, const QStringList &fields, bool meshFile)
{
    QString why;
    if (section == QLatin1String("[Command]")) {
        why = CodeFieldRefusal(QStringLiteral("OCF"), FieldAt(fields, 3), 10);
        if (why.isEmpty())
            why = CodeFieldRefusal(QStringLiteral("OGF"), FieldAt(fields, 4), 6);
    }
    for (const int field : SysParamListFields(section, meshFile)) {
        if (why.isEmpty())
            why = ParamListRefusal(FieldAt(fields, field));
    }
    if (why.isEmpty())
        return QString();
    return section + QLatin1Char(' ') + Shown(FieldAt(fields, 0)) + QStringLiteral(" refused: ") + why + QLatin1Char('!');
}

// Splits lines just as ParamListRefusal() does, so the sizes stored are the ones that were
// checked. Change both together.
QList<SysParam> ParseParamList(const QString &field)
{
    QList<SysParam> params;
    for (const QString &line : ParamLines(field)) {
        const QStringList parts = line.split(QLatin1Char('#'));
        SysParam param;
        param.name = parts.at(0).trimmed();
        param.size = parts.size() > 1 ? ParamSize(parts.at(1)) : 0;
        params.append(param);
    }
    return params;
}

QList<SysDefinition> ParseSysRecords(QIODevice *device, const QString &source)
{
    QList<SysDefinition> records;
    const bool meshFile = IsMeshFileName(QFileInfo(source).fileName());
    // Carried from block to block; rows before the first head block have an empty section and
    // produce no record.
    QString section;
    while (!device->atEnd()) {
        const QString block = ReadSysBlock(device);
        if (IsSkippedBlock(block))
            continue;
        const QString head = HeadSection(block);
        if (!head.isNull()) {
            section = head;
            continue;
        }
        const QStringList fields = ParseHexList(block);
        // The refusal text serves only as a yes or no here; a refused row is dropped and reading
        // goes on.
        if (FieldAt(fields, 0).isEmpty() || !SysRowRefusal(section, fields, meshFile).isEmpty())
            continue;

        SysDefinition record;
        record.source = source;
        record.name = FieldAt(fields, 0);
        if (section == QLatin1String("[Command]") || section == QLatin1String("[Event]")) {
            record.leFeature = FieldAt(fields, 1);
            record.description = FieldAt(fields, 2);
            if (section == QLatin1String("[Command]")) {
                record.code = OpcodeText(FieldAt(fields, 3), FieldAt(fields, 4));
                record.kind = QStringLiteral("Command");
            } else {
                record.code = FieldAt(fields, 3);
                record.subCode = FieldAt(fields, 4);
                record.kind = QStringLiteral("Event");
            }
            if (!FieldAt(fields, 6).isEmpty())
                record.params = ParseParamList(FieldAt(fields, 6));
            if (!FieldAt(fields, 7).isEmpty())
                record.returnParams = ParseParamList(FieldAt(fields, 7));
        } else if (section == QLatin1String("[ErrorCode]")) {
            record.code = FieldAt(fields, 3);
            record.kind = QStringLiteral("ErrorCode");
        } else if (section == QLatin1String("[QuickScript]")) {
            // kind stays empty for quick scripts and mesh rows.
            record.leFeature = FieldAt(fields, 1);
            record.description = FieldAt(fields, 2);
        } else if (section.contains(QLatin1String("MESH"))) {
            record.code = FieldAt(fields, 1);
            record.description = FieldAt(fields, 2);
        } else {
            continue;
        }
        records.append(record);
    }
    return records;
}

void CommonTools::ParseSysFile(QIODevice *device)
{
    // A file read again replaces its own records, which go first: lookups
    // find the chosen file's definition before another file's of the same code.
    QString source;
    // Another kind of device leaves source empty, so its records are added at each call and
    // replace nothing.
    if (auto *file = qobject_cast<QFile *>(device))
        source = QFileInfo(file->fileName()).absoluteFilePath();
    if (!source.isEmpty()) {
        // Runs from the end, so that removing an entry does not shift those still to be visited.
        for (int i = definitions.size() - 1; i >= 0; --i) {
            if (definitions.at(i).source == source)
                definitions.removeAt(i);
        }
    }
    definitions = ParseSysRecords(device, source) + definitions;
    // Rewound for a caller that reads the device again; parsing itself starts where the device
    // stands when passed in.
    device->seek(0);
}
