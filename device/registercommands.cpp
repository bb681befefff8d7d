/*
 * Builds the text of register commands and takes the replies apart, as string functions that share
 * nothing but one compiled pattern. A command text is built first and then wrapped as a quoted
 * console line. On the way back, the pattern's first capture holds the digits, and the word
 * helpers check, pad or reorder them.
 */
#include "registercommands.h"

#include "secretmask.h"

QString WriteRegisterText(bool wrrsd, const QString &address, const QString &value)
{
    return (wrrsd ? QStringLiteral("wrrsd") : QStringLiteral("write")) + address + QLatin1Char(' ') + value
        + QLatin1Char(' ');
}

QString ReadRegisterText(const QString &offset)
{
    bool ok = false;
    // toInt reads a signed number, so "80000000" overflows and falls back to 0, while "4010" ends
    // up as "rdreg11004010 ".
    qint32 number = offset.toInt(&ok, 16);
    if (!ok)
        number = 0;
    return QStringLiteral("rdreg") + QString::number(quint32(number) | 0x11000000u, 16) + QLatin1Char(' ');
}

QString AsciiCommandLine(const QString &command)
{
    return QStringLiteral("UARTA, \"") + command + QLatin1Char('"');
}

const QRegularExpression &RegisterReplyPattern()
{
    static const QRegularExpression pattern(QStringLiteral("=0x([0-9A-Fa-f]+)#OK"));
    return pattern;
}

QString RegisterReplyValue(const QString &reply)
{
    return RegisterReplyPattern().match(reply).captured(1);
}

QString MemoryOrderWord(const QString &value)
{
    // "12345678" becomes "78563412". Pairs past the end come out empty, so "1234" gives "3412".
    return value.mid(6, 2) + value.mid(4, 2) + value.mid(2, 2) + value.mid(0, 2);
}

QString PadWord(const QString &value)
{
    return value.rightJustified(8, QLatin1Char('0'));
}

bool IsHexText(const QString &text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Comparing code units keeps out digits of other scripts, and the "x" of a "0x" prefix
        // fails as well.
        const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (!hex)
            return false;
    }
    return true;
}

QString RegisterWordError(const QString &address, const QString &value)
{
    if (!IsHexText(address, 8))
        return QStringLiteral("Register address is not valid: ") + address;
    if (!IsHexText(value, 8))
        return QStringLiteral("Register value is not valid at 0x") + address + QStringLiteral(": ")
            + ShownRegisterValue(address, value);
    return QString();
}
