/*
 * Reads and writes chip registers over the serial console, with plain sends and with sends that
 * wait for the reply. Commands go out through SendAsciiCommand with its log off, and replies are
 * picked out of the shared receive buffer. Pending replies therefore have to be dropped before a
 * command whose answer matters, and the buffer is emptied once the value has been taken.
 */
#include "bootprotocol.h"
#include "globals.h"
#include "registercommands.h"
#include "secretmask.h"
#include "telvarokit.h"

namespace {
const QString OkTimeout = QStringLiteral("Receive #OK timeout");
constexpr int WriteAttempts = 5;
} // namespace

void TelvaroKit::WriteRegisterCommand(const QString &address, const QString &value)
{
    // A nonzero rdrevAccepted selects "wrrsd"; WriteRegister below sends "write" whatever its
    // value.
    SendAsciiCommand(AsciiCommandLine(WriteRegisterText(rdrevAccepted != 0, address, value)), false);
}

void TelvaroKit::WriteRegister(const QString &address, const QString &value)
{
    SendAsciiCommand(AsciiCommandLine(WriteRegisterText(false, address, value)), false);
}

void TelvaroKit::ReadRegisterCommand(const QString &offset)
{
    SendAsciiCommand(AsciiCommandLine(ReadRegisterText(offset)), false);
}

QString TelvaroKit::ReadRegister(const QString &offset)
{
    // A reply left by an earlier command must not be taken for this one.
    DropPendingReplies();
    ReadRegisterCommand(offset);
    // A failed wait is reported as the single character U+0001, which cannot be mistaken for
    // hexadecimal digits.
    if (WaitForPattern(ReplyTimeout, RegisterReplyPattern(), OkTimeout) != 0)
        return QString(1, QChar(1));
    const QString value = RegisterReplyValue(ReplyText());
    RxBuffer.clear();
    return MemoryOrderWord(value);
}

int TelvaroKit::WriteRegisterVerified(const QString &address, const QString &value, bool log)
{
    const QString value8 = PadWord(value);
    if (log) {
        tools.PrintLog(ui, QStringLiteral("write address: 0x%1, value: 0x%2")
                               .arg(address, ShownRegisterValue(address, value8)),
                       SendColor);
    }
    // The word is checked before anything is sent, so the conversion to a number below cannot
    // fail.
    const QString refused = RegisterWordError(address, value);
    if (!refused.isEmpty()) {
        tools.PrintLog(ui, refused, ErrorColor);
        return 1;
    }
    const quint32 expected = value8.toUInt(nullptr, 16);
    // A retry cannot reach a device that is gone. A chip that has let a whole
    // Timeout pass without answering is not asked again: only an answer that
    // was wrong is worth another attempt.
    for (int attempt = 0; attempt < WriteAttempts && serialPort.isOpen(); ++attempt) {
        DropPendingReplies();
        WriteRegisterCommand(address, value8);
        const ReplyWait written = WaitForAnswer(ReplyTimeout, OkRegExp, OkTimeout);
        // A repeat uses up one of the five attempts and starts again from the write, also when it
        // was the read that has to be repeated.
        if (written == ReplyWait::Repeated)
            continue;
        if (written != ReplyWait::Found)
            break;
        DropPendingReplies();
        ReadRegisterCommand(address);
        const ReplyWait read = WaitForAnswer(ReplyTimeout, RegisterReplyPattern(), OkTimeout);
        if (read == ReplyWait::Repeated)
            continue;
        if (read != ReplyWait::Found)
            break;
        const QString readBack = RegisterReplyValue(ReplyText());
        RxBuffer.clear();
        // Numbers are compared, so letter case and leading zeros do not matter: "AB" written as
        // "000000AB" matches a reply of "=0xab#OK". The digits stay in printed order here, unlike
        // the result of ReadRegister.
        if (IsHexText(readBack, 8) && readBack.toUInt(nullptr, 16) == expected)
            return 0;
    }
    tools.PrintLog(ui, log ? QStringLiteral("write address 0x") + address + QStringLiteral(" failed!")
                           : QStringLiteral("write failed!"),
                   ErrorColor);
    return 1;
}
