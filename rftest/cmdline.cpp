#include "cmdline.h"

#include "helpers.h"
#include "sysfile.h"

#include <algorithm>

namespace {

int FieldValue(const QStringList &values, int row, int base)
{
    bool ok = false;
    const int value = row < values.size() ? values.at(row).toInt(&ok, base) : 0;
    return ok ? value : 0;
}

} // namespace

QString HciCommandLine(const QString &packetType, const QString &code,
                       const QList<QPair<QString, QString>> &params, int *totalLength)
{
    QString values;
    int total = 0;
    for (const auto &param : params) {
        QString value = param.first;
        value.remove(QLatin1String("0x"));
        const int size = ParamSize(param.second);
        values += PadHex(value, size) + QLatin1Char(' ');
        total += size;
    }
    if (totalLength)
        *totalLength = total;
    if (total > MaxHciParamLength)
        return QString();
    return QStringLiteral("uartf, ") + packetType + QLatin1Char(' ') + code + QLatin1Char(' ')
        + HexText(total, 1) + QLatin1Char(' ') + values;
}

QString TestCommandLine(const QStringList &values)
{
    const int cmd = FieldValue(values, 0, 2);
    const int a = FieldValue(values, 1, 16);
    const int b = FieldValue(values, 2, 16);
    const int byte1 = cmd << 6 | a;
    const int byte2 = values.size() == 3 ? b << 2 : (b << 2 | FieldValue(values, 3, 2));
    return QStringLiteral("uartf, ") + HexText(byte1, 1) + QLatin1Char(' ') + HexText(byte2, 1) + QLatin1Char(' ');
}

int TypedByteCount(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::clamp(value, 0, MaxHciParamLength) : 0;
}
