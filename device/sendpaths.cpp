/*
 * Sends what the operator typed into the console line and provides the write to the port that
 * these paths share. DeviceSend picks a path by the form of the line, and the path turns its text
 * into bytes for PortWrite. PortWrite first sets the reply mask, then dumps the bytes and writes
 * them. Lines that a path refuses, or that match no path, stay out of the command history.
 */
#include "consoleline.h"
#include "globals.h"
#include "helpers.h"
#include "secretmask.h"
#include "telvarokit.h"

void TelvaroKit::DeviceSend()
{
    // A line sent now would land between an operation's commands.
    if (ConsoleSendBusy())
        return;
    if (!serialPort.isOpen()) {
        tools.ShowMessage(QMessageBox::Critical, QStringLiteral("Device not connected"));
        return;
    }
    const QString line = ui.cmdLineEdit->currentText();
    if (line.isEmpty()) {
        tools.ShowMessage(QMessageBox::Critical, QStringLiteral("Please input the data"));
        return;
    }
    switch (ConsolePathOf(line)) {
    case ConsolePath::UartHex:
        SendUartHex(line);
        break;
    case ConsolePath::AsciiText:
        // A refused line returns here, so it is not pushed to the history and stays in the box for
        // correction.
        if (!SendAsciiCommand(line, true))
            return;
        break;
    case ConsolePath::HexFrame:
        SendHexFrame(line);
        break;
    case ConsolePath::Chain:
        if (!SendChainedCommands(line))
            return;
        break;
    case ConsolePath::None:
        tools.PrintLog(ui, QStringLiteral("SEND CMD ERR!!!!"), ErrorColor);
        return;
    }
    PushCommandHistory(ui.cmdLineEdit);
}

int TelvaroKit::PortWrite(const QByteArray &bytes, int expected, bool hexView)
{
    // The one place every command passes: key values are masked in the dump,
    // and a key-register read arms the mask of its reply.
    secretReplyMask.Expect(IsKeyRegisterRead(bytes));
    // Only the dump gets the masked copy; the port is given the original bytes. The reply mask is
    // set before the write, so it is ready when the answer comes.
    FormatHexDump(MaskedCommand(bytes), QStringLiteral("[Tx]"), hexView);
    DebugTxFlag = true;
    const qint64 written = serialPort.write(bytes);
    // write returns the number of bytes accepted, or -1 on error; a count other than expected
    // gives 1.
    return written == qint64(expected) ? 0 : 1;
}

bool TelvaroKit::SendAsciiCommand(const QString &line, bool log)
{
    const QString text = QuotedText(line);
    const QString refusal = Latin1Refusal(QStringLiteral("UART TX ASCII"), text);
    if (!refusal.isEmpty()) {
        tools.PrintLog(ui, refusal, ErrorColor);
        return false;
    }
    // Latin-1 turns one character into one byte, so the text length is also the expected byte
    // count.
    PortWrite(text.toLatin1(), text.size(), false);
    if (log)
        tools.PrintLog(ui, QStringLiteral("UART TX ASCII: ") + MaskedCommand(text), TxTextColor);
    return true;
}

void TelvaroKit::SendUartHex(const QString &line)
{
    const QString body = ConsoleSecondField(line);
    const QByteArray bytes = UartHexBytes(body);
    PortWrite(bytes, bytes.size(), true);
    tools.PrintLog(ui, QStringLiteral("UART TX HEX : ") + body.toUpper(), TxTextColor);
}

int TelvaroKit::SendHexFrame(const QString &line)
{
    const QByteArray frame = HexFrameBytes(ConsoleSecondField(line));
    const QString logText = QStringLiteral("UART TX HEX : ") + SpacedHex(frame);
    const int result = PortWrite(frame, frame.size(), false);
    tools.PrintLog(ui, logText, TxTextColor);
    return result;
}

bool TelvaroKit::SendChainedCommands(const QString &line)
{
    const QString body = ConsoleSecondField(line);
    // The whole chain is checked before its first part goes out, so a refusal never leaves a chain
    // half sent.
    const QString refusal = Latin1Refusal(QStringLiteral("CLI"), body);
    if (!refusal.isEmpty()) {
        tools.PrintLog(ui, refusal, ErrorColor);
        return false;
    }
    // The flag covers the complete chain, including the pause after the last part, and is cleared
    // only when all parts are through.
    CliModeFlag = true;
    for (const QString &part : ChainParts(body))
        SendAndShowReply(part + QLatin1Char('\r'));
    CliModeFlag = false;
    return true;
}

void TelvaroKit::SendAndShowReply(const QString &text)
{
    tools.PrintLogDefault(ui, QStringLiteral("[Tx]: ") + text);
    PortWrite(text.toLatin1(), text.size(), false);
    // The label is printed before the pause, so it already stands in the log while the reply is
    // awaited.
    tools.PrintLogDefault(ui, QStringLiteral("[Rx]: "));
    Delay(500);
}
