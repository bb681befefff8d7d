#include "bootprotocol.h"
#include "csvrows.h"
#include "globals.h"
#include "helpers.h"
#include "secretmask.h"
#include "telvarokit.h"

namespace {

// Any other result than a clean 0 counts as failed.
int Failed(int result)
{
    return result == 0 ? 0 : 1;
}

} // namespace

bool TelvaroKit::ConsoleSetPort(const QString &port)
{
    const int index = ui.uartPortComboBox->findText(port);
    if (index < 0)
        return false;
    ui.uartPortComboBox->setCurrentIndex(index);
    DeviceConnect();
    return true;
}

// Sends one register command and shows its reply as the receive path shows
// received text; 0 when the bootloader accepted the command.
int TelvaroKit::ConsoleRegisterCommand(const std::function<void()> &send, bool keyRead)
{
    hciRing.clear();
    ReplyWaitFlag = true;
    ForgetLateAnswers();
    DropPendingReplies();
    send();
    // The wait watches for a repeated answer. A late one may come at any time
    // after the wait, so no command follows one that timed out
    // (ConsoleReadRegisters).
    const int waited = WaitForPattern(ReplyTimeout, PromptRegExp, QStringLiteral("Receive #OK timeout"));
    ReplyWaitFlag = false;
    const int prompt = RxBuffer.indexOf(">>:");
    const QByteArray reply = prompt < 0 ? RxBuffer : RxBuffer.left(prompt + 3);
    RxBuffer.clear();
    if (waited != 0)
        return 1;
    SecretReplyMask mask;
    mask.Expect(keyRead);
    QByteArray shown = mask.Apply(reply);
    shown.replace(' ', QByteArray());
    tools.PrintLog(ui, QStringLiteral("UART RX : ") + QString::fromLatin1(shown), RxTextColor);
    const QString text = QString::fromLatin1(reply);
    return text.contains(OkRegExp) && !text.contains(ErrorRegExp) ? 0 : 1;
}

int TelvaroKit::ConsoleReadRegister(const QString &offset)
{
    return ConsoleRegisterCommand([&] { ReadRegisterCommand(offset); }, IsKeyRegister(offset));
}

int TelvaroKit::ConsoleReadRegisters(const QStringList &offsets)
{
    for (int i = 0; i < offsets.size(); ++i) {
        if (ConsoleReadRegister(offsets.at(i)) == 0)
            continue;
        // Its answer may still come, and would be taken for the next read's.
        if (i + 1 < offsets.size())
            tools.PrintLog(
                ui, QStringLiteral("The read of %1 failed: %2 is not read!").arg(offsets.at(i), offsets.at(i + 1)),
                ErrorColor);
        return 1;
    }
    return 0;
}

int TelvaroKit::ConsoleWriteRegister(const QString &address, const QString &value)
{
    return ConsoleRegisterCommand([&] { WriteRegister(address, value); }, false);
}

void TelvaroKit::SelectEraseMode1()
{
    ui.eraTypeComboBox->setCurrentIndex(1);
}

int TelvaroKit::ConsoleErase()
{
    eraseRefusals = 0;
    lastOperationResult = 1; // stays when the erase is refused before it starts
    AOP_WriteErase();
    return eraseRefusals != 0 ? 1 : Failed(lastOperationResult);
}

int TelvaroKit::ConsoleEraseRange(const QString &range)
{
    ui.eraTypeComboBox->setCurrentIndex(2);
    ui.eraAddrLineEdit->setText(range);
    return ConsoleErase();
}

int TelvaroKit::ConsoleCheckOkReply()
{
    return CheckOkReply();
}

int TelvaroKit::ConsoleSetBaud(const QString &rate)
{
    ui.baudRateComboBox->setCurrentText(rate);
    lastOperationResult = 1;
    AOP_UpdateBaudRate();
    return Failed(lastOperationResult);
}

int TelvaroKit::ConsoleLoadCsvRow(const QString &path, const QString &lines)
{
    ui.flashCfgTab->setCurrentIndex(1);
    ui.batchCfgLine->setText(path);
    ui.cfgNumLine->setText(lines);
    GetFlashCfgPack();
    return CsvLoadFailed ? 1 : 0;
}

int TelvaroKit::ConsoleWriteImage(const QString &runAddress, const QString &path, const QString &mac,
                                  const QString &key)
{
    ui.baseAddrLineEdit->setText(runAddress);
    ui.macLineEdit->setText(mac);
    ui.KeyLineEdit->setText(key);
    ui.flashTabWidget->setCurrentIndex(1);
    ui.hexFileLineEdit->setText(path);
    lastOperationResult = 1;
    const int unanswered = unansweredWaits;
    AOP_FlashWriteAction();
    const int written = Failed(lastOperationResult);
    // A late answer would be taken for the rate change's.
    if (unansweredWaits != unanswered) {
        tools.PrintLog(ui, QStringLiteral("The baud rate is not set back to 115200: the chip left a command unanswered!"),
                       ErrorColor);
        return 1;
    }
    // The chip goes back to the rate the next run starts with, also after a failure.
    const int restored = ConsoleSetBaud(QStringLiteral("115200"));
    return written != 0 || restored != 0 ? 1 : 0;
}

int TelvaroKit::ConsoleReadFlash(const QString &range)
{
    Delay(50);
    hciRing.clear();
    ui.readAddrLineEdit->setText(range);
    lastOperationResult = 1;
    AOP_ReadFlash();
    return Failed(lastOperationResult);
}

bool TelvaroKit::ConsoleSaveLog()
{
    return SaveUpgradeLog();
}
