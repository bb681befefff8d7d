/*
 * Decides which register addresses hold key values and replaces those values with stars in text
 * meant for display. Outgoing commands are masked in one step from their own text. Replies carry
 * no address, so SecretReplyMask has to be told through Expect, before the reply comes, that the
 * next value is to be hidden, and then follows the reply across bursts.
 */
#include "secretmask.h"

#include <cstring>

namespace {

constexpr quint64 KeyBase = 0x4010;
// The end is exclusive: 0x401F still counts as a key address, 0x4020 does not.
constexpr quint64 KeyEnd = 0x4020;
constexpr quint64 RegisterSpace = 0x11000000;

bool IsHexChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool ParseHex(const QByteArray &text, quint64 *value)
{
    if (text.isEmpty() || text.size() > 16)
        return false;
    bool ok = false;
    *value = text.toULongLong(&ok, 16);
    return ok;
}

} // namespace

bool IsKeyRegister(quint64 address)
{
    // Both spellings of an address are brought to one form: 0x11004014 becomes 0x4014 before the
    // range check.
    if ((address & 0xFF000000u) == RegisterSpace)
        address &= 0x00FFFFFFu;
    return address >= KeyBase && address < KeyEnd;
}

bool IsKeyRegister(const QString &address)
{
    quint64 value = 0;
    return ParseHex(address.trimmed().toLatin1(), &value) && IsKeyRegister(value);
}

QString MaskedText(const QString &text)
{
    return QString(text.size(), QLatin1Char('*'));
}

QString ShownRegisterValue(const QString &address, const QString &value)
{
    return IsKeyRegister(address) ? MaskedText(value) : value;
}

QByteArray MaskedCommand(const QByteArray &command)
{
    if (!command.startsWith("write") && !command.startsWith("wrrsd"))
        return command;
    // Both command names have five characters, so the address starts at index 5 and runs to the
    // first blank.
    const int addressStart = 5;
    const int blank = command.indexOf(' ', addressStart);
    if (blank < 0)
        return command;
    quint64 address = 0;
    if (!ParseHex(command.mid(addressStart, blank - addressStart), &address) || !IsKeyRegister(address))
        return command;
    QByteArray shown = command;
    // Only the value is starred and the length stays the same: "write4010 12345678 " is shown as
    // "write4010 ******** ".
    for (int i = blank + 1; i < shown.size() && shown.at(i) != ' '; ++i)
        shown[i] = '*';
    return shown;
}

QString MaskedCommand(const QString &command)
{
    const QByteArray bytes = command.toLatin1();
    const QByteArray shown = MaskedCommand(bytes);
    // The original is returned when nothing was masked, because the Latin-1 copy may have lost
    // characters.
    return shown == bytes ? command : QString::fromLatin1(shown);
}

bool IsKeyRegisterRead(const QByteArray &command)
{
    if (!command.startsWith("rdreg"))
        return false;
    quint64 address = 0;
    return ParseHex(command.mid(5).trimmed(), &address) && IsKeyRegister(address);
}

void SecretReplyMask::Expect(bool keyRead)
{
    armed = keyRead;
    inValue = false;
    matched = 0;
}

QByteArray SecretReplyMask::Apply(const QByteArray &burst)
{
    if (!armed)
        return burst;
    static const char marker[] = "=0x";
    const int markerLength = int(std::strlen(marker));
    QByteArray shown = burst;
    for (int i = 0; i < shown.size() && armed; ++i) {
        const char c = shown.at(i);
        // If "=0" ends one burst and "x12#OK" is the next, matched carries over as 2 and the
        // second burst is shown as "x**#OK". A burst that ends among the digits leaves inValue
        // set, so the stars go on in the next one.
        if (inValue) {
            if (IsHexChar(c)) {
                shown[i] = '*';
                continue;
            }
            // The value ends here; the reply is done with.
            inValue = false;
            armed = false;
            break;
        }
        if (c == marker[matched]) {
            if (++matched == markerLength) {
                inValue = true;
                matched = 0;
            }
        } else {
            // The character that breaks a match may itself begin the marker, so "==0x" is still
            // recognised.
            matched = c == marker[0] ? 1 : 0;
        }
    }
    return shown;
}
