/*
 * Turns the texts typed into parameter tables into "uartf, ..." lines, with one builder for HCI
 * commands and one for two-byte test commands. Both check before they assemble, so a refused input
 * gives an empty line and a message with the cause. The HCI builder sums the sizes first, since
 * the total stands ahead of the values in the line and has to fit one byte. Nothing is kept
 * between calls.
 */
#include "cmdline.h"

#include "helpers.h"
#include "sysfile.h"

#include <algorithm>
#include <limits>

namespace {

// Bits and base of each row of a direct-test-mode command.
struct TestField
{
    int bits;
    int base;
};
// The row index picks the entry, so the order must match the table's rows.
constexpr TestField TestFields[] = {{2, 2}, {6, 16}, {6, 16}, {2, 2}};

} // namespace

HciLine HciCommandLine(const QString &packetType, const QString &code, const QList<HciParam> &params)
{
    HciLine line;
    qint64 total = 0;
    for (const HciParam &param : params)
        total += ParamSize(param.length);
    // Summed in 64 bits and capped here, so huge lengths cannot wrap round to a small total; it is
    // set even when the line is refused.
    line.totalLength = int(std::min<qint64>(total, std::numeric_limits<int>::max()));
    if (total > MaxHciParamLength) {
        line.error = QStringLiteral("Parameter length %1 is above 255: no command line built!").arg(total);
        return line;
    }
    QString values;
    for (const HciParam &param : params) {
        QString value = param.value;
        value.remove(QLatin1String("0x"));
        const int size = ParamSize(param.length);
        if (size == 0) {
            // Nothing of it is counted, so nothing of it may go out: an empty token.
            if (!value.isEmpty())
                line.notSent << QStringLiteral("%1: its length is 0, the typed value \"%2\" is not sent")
                                    .arg(param.name, param.value);
            values += QLatin1Char(' ');
            continue;
        }
        // Two digits make a byte: 1234 fits a length of 2, while 12345 is refused rather than cut.
        if (value.size() > 2 * size) {
            line.error = QStringLiteral("%1: the value \"%2\" is wider than its length %3B: no command line built!")
                             .arg(param.name, param.value)
                             .arg(size);
            return line;
        }
        values += PadHex(value, size) + QLatin1Char(' ');
    }
    line.text = QStringLiteral("uartf, ") + packetType + QLatin1Char(' ') + code + QLatin1Char(' ')
        + HexText(total, 1) + QLatin1Char(' ') + values;
    return line;
}

QString TestCommandLine(const QStringList &names, const QStringList &values, QString *error)
{
    int v[4] = {0, 0, 0, 0};
    const int rows = std::min(int(values.size()), 4);
    for (int row = 0; row < rows; ++row) {
        const TestField field = TestFields[row];
        const int max = (1 << field.bits) - 1;
        const QString &text = values.at(row);
        bool ok = text.isEmpty();
        if (!ok)
            v[row] = text.toInt(&ok, field.base);
        if (!ok || v[row] < 0 || v[row] > max) {
            *error = QStringLiteral("%1 %2 is not a %3-bit value (0 to %4, %5): no command line built!")
                         .arg(names.value(row), text)
                         .arg(field.bits)
                         .arg(QString::number(max, field.base).toUpper(),
                              field.base == 16 ? QStringLiteral("hex") : QStringLiteral("base 2"));
            return QString();
        }
    }
    // Rows 10, 1F, 25 and 10 give 2 << 6 | 1F = 9F and 25 << 2 | 2 = 96 in hex.
    const int byte1 = v[0] << 6 | v[1];
    const int byte2 = values.size() == 3 ? v[2] << 2 : (v[2] << 2 | v[3]);
    return QStringLiteral("uartf, ") + HexText(byte1, 1) + QLatin1Char(' ') + HexText(byte2, 1) + QLatin1Char(' ');
}

// Numbers outside the range are clamped, 300 to 255 and -5 to 0; text that does not read as an int
// gives 0.
int TypedByteCount(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::clamp(value, 0, MaxHciParamLength) : 0;
}
