/*
 * Erases flash by a named size, around a range to preserve, or under the parts of a HEXF image.
 * The command texts come from the erase plan functions; the methods here send them one at a time
 * and wait for the prompt before judging the reply. Input is checked before the first command goes
 * out, and the first failure ends the operation. AOP_WriteErase starts the first two kinds by
 * operation name.
 */
#include "bootprotocol.h"
#include "eraseplan.h"
#include "globals.h"
#include "telvarokit.h"

namespace {
const QString SendOk = QStringLiteral("Send erase successfully!");
const QString SendFailed = QStringLiteral("Send erase failed!");
const QString ReplyTimedOut = QStringLiteral("Receive #OK or #ER timeout!");
} // namespace

// Takes over the typed timeout for the waits that follow. Text that does not parse leaves the
// previous ReplyTimeout in force.
void TelvaroKit::CopyTimeoutField()
{
    quint16 polls = 0;
    if (ParseTimeoutText(ui.timeoutLineEdit->text(), &polls))
        ReplyTimeout = polls;
}

// A refused erase fails the operation: nothing may be written over flash
// that was not erased.
int TelvaroKit::ReportEraseReply()
{
    if (CheckOkReply() == 0) {
        tools.PrintLog(ui, QStringLiteral("Erase successfully!"), SuccessColor);
        return 0;
    }
    tools.PrintLog(ui, QStringLiteral("Erase failed!"), ErrorColor);
    // Counts only erases whose reply was not accepted; failed sends and timeouts return before
    // this method is reached.
    ++eraseRefusals;
    return 1;
}

// Starts nothing while another operation is busy or when the port and timeout check fails. The
// size box decides which of the two erase operations is run.
void TelvaroKit::AOP_WriteErase()
{
    if (OperationBusy(QStringLiteral("Erase")) || !CheckPortAndTimeout())
        return;
    // A size that names none is refused by WriteErase.
    AOP_Control(EraseSizeNamed(ui.eraTypeComboBox->currentText()) == ErasePreserve ? QStringLiteral("WritePreErase")
                                                                                   : QStringLiteral("WriteErase"));
}

// Sends the single command for the size shown. Returns RW_DONE only after the chip has accepted
// it.
RW_STATUS TelvaroKit::WriteErase()
{
    RxBuffer.clear();
    CopyTimeoutField();
    // The box is editable: what it shows is what is erased, never the item
    // selected before something else was typed.
    const QString shown = ui.eraTypeComboBox->currentText();
    const int size = EraseSizeNamed(shown);
    if (size < 0) {
        tools.PrintLog(ui, UnknownEraseSizeText(shown), ErrorColor);
        return RW_FAILED;
    }
    const QString address = ui.eraAddrLineEdit->text();
    // Only these three sizes use the address field; for the others its content is ignored.
    if ((size == Erase4k || size == Erase32k || size == Erase64k) && address.isEmpty()) {
        tools.ShowMessage(QMessageBox::Critical, QStringLiteral("Please write the address to erase"));
        return RW_FAILED;
    }
    if ((size == Erase4k || size == Erase32k || size == Erase64k) && !IsAddressText(address)) {
        // Sent as typed, anything else would reach the chip as a command of its own.
        tools.PrintLog(ui, QStringLiteral("The erase address \"%1\" is not 1 to 8 hexadecimal digits!").arg(address),
                       ErrorColor);
        return RW_FAILED;
    }
    // With 4k chosen and 3000 typed this is "era4k3000 ", the address going out exactly as typed.
    const QString command = SizeEraseCommand(size, address);
    DropPendingReplies();
    if (PortWrite(command.toLatin1(), command.size(), false) != 0) {
        tools.PrintLog(ui, SendFailed, SendColor);
        return RW_FAILED;
    }
    tools.PrintLog(ui, SendOk, SendColor);
    if (WaitForPattern(ReplyTimeout, PromptRegExp, QStringLiteral("Error timeout!")) != 0)
        return RW_FAILED;
    return ReportEraseReply() == 0 ? RW_DONE : RW_FAILED;
}

// Erases according to the address text, which either names a range to keep or lists ranges to
// erase.
RW_STATUS TelvaroKit::WritePreErase()
{
    RxBuffer.clear();
    CopyTimeoutField();
    const QString text = ui.eraAddrLineEdit->text();
    if (text.isEmpty()) {
        tools.ShowMessage(QMessageBox::Critical, QStringLiteral("Please write the address interval to preserve"));
        return RW_FAILED;
    }
    // The whole plan is made before anything is sent, so a mistake late in the text cannot leave
    // the flash partly erased.
    const ErasePlan plan = PlanPreserveErase(text);
    if (!plan.error.isEmpty()) {
        tools.ShowMessage(QMessageBox::Critical, plan.error);
        return RW_FAILED;
    }
    // A failure stops the loop, but sectors erased by the commands before it stay erased.
    for (const QString &command : plan.commands) {
        DropPendingReplies();
        if (PortWrite(command.toLatin1(), command.size(), false) != 0) {
            tools.PrintLog(ui, SendFailed, SendColor);
            return RW_FAILED;
        }
        tools.PrintLog(ui, SendOk, SendColor);
        if (WaitForPattern(ReplyTimeout, PromptRegExp, ReplyTimedOut) != 0)
            return RW_FAILED;
        if (ReportEraseReply() != 0)
            return RW_FAILED;
    }
    return RW_DONE;
}

// Reads the HEXF file and erases the sectors its parts touch.
RW_STATUS TelvaroKit::WriteTotalErase(const QString &path)
{
    hexPackList = tools.ReadHexFile(path, HexLayout::Hexf);
    if (hexPackList.isEmpty()) {
        tools.PrintLog(ui, QStringLiteral("The HEXF file is not valid."), ErrorColor);
        return RW_FAILED;
    }
    const HexPackList parts = hexPackList; // the waits let the window replace hexPackList
    return EraseHexfSectors(parts);
}

// Works on the list it is given and refuses it as a whole if one part lies outside the flash,
// before any sector is erased.
RW_STATUS TelvaroKit::EraseHexfSectors(const HexPackList &parts)
{
    const QString refusal = HexfPartsRefusal(parts);
    if (!refusal.isEmpty()) {
        tools.PrintLog(ui, refusal, ErrorColor);
        return RW_FAILED;
    }
    tools.PrintLog(ui, QStringLiteral("Start Erase..."), SuccessColor);
    for (const QString &command : HexfEraseCommands(parts)) {
        DropPendingReplies();
        if (PortWrite(command.toLatin1(), command.size(), false) != 0)
            return RW_FAILED;
        if (WaitForPattern(ReplyTimeout, PromptRegExp, ReplyTimedOut) != 0)
            return RW_FAILED;
        // Every sector must be accepted: a refused one leaves old data under the
        // image. The caller reports the failed erase.
        const QString reply = ReplyText();
        // A reply holding both an OK and an error counts as refused.
        if (!reply.contains(OkRegExp) || reply.contains(ErrorRegExp))
            return RW_FAILED;
    }
    return RW_DONE;
}
