#include "baudrates.h"
#include "bootprotocol.h"
#include "globals.h"
#include "helpers.h"
#include "portdrain.h"
#include "registercommands.h"
#include "telvarokit.h"

namespace {
constexpr int RevisionWaitMs = 4000;
constexpr int ProbePauseMs = 500;
constexpr int Clock48PauseMs = 10;
// How long an answer to "clock48 " may take; a chip may also leave it unanswered.
constexpr int Clock48AnswerMs = 200;
constexpr int Clock48SentWaitMs = 1000;
constexpr int SwitchPauseMs = 50;
// A chip that answers the rate change switches a few ms after its answer.
constexpr int AnswerSwitchPauseMs = 10;
} // namespace

int TelvaroKit::ReadChipRevision()
{
    if (!serialPort.isOpen())
        return 0;
    DropPendingReplies();
    SendAsciiCommand(AsciiCommandLine(QStringLiteral("rdrev ")), false);
    const ReplyWait waited = WaitForReply(RevisionWaitMs, OkOrErrorRegExp());
    if (waited == ReplyWait::Lost)
        return 1;
    if (waited == ReplyWait::Repeated)
        return 2;
    if (waited == ReplyWait::TimedOut) {
        tools.PrintLogDefault(ui, QStringLiteral("check ChipVersion Fail !!! ") + ReplyText());
        return 1;
    }
    // "#OK" is tested first: a reply holding both counts as accepted.
    rdrevAccepted = ReplyText().contains(OkRegExp) ? 1 : 0;
    return 0;
}

QString TelvaroKit::BaseRunAddress() const
{
    return BaseRunAddressFor(rdrevAccepted);
}

void TelvaroKit::ShowPortStatus(qint32 rate)
{
    ui.uartInfoLabel->setText(
        PortStatusText(serialPort.portName(), rate, ui.stopBitsComboBox->currentText(), ui.parityComboBox->currentText()));
}

void TelvaroKit::RestoreBaudRate(qint32 rate)
{
    if (serialPort.baudRate() == rate)
        return; // never switched: nothing to restore
    serialPort.setBaudRate(rate, QSerialPort::AllDirections);
    tools.PrintLog(ui, QStringLiteral("Port baud rate restored to ") + QString::number(rate), ErrorColor);
}

void TelvaroKit::CheckBaudRate()
{
    DropPendingReplies();
    const qint32 previous = serialPort.baudRate();
    const QList<int> order = BaudProbeOrder(ui.baudRateComboBox->count(), ui.baudRateComboBox->currentIndex());
    if (order.isEmpty())
        return;
    for (const int index : order) {
        qint32 rate = 0;
        if (!ParseBaudRate(ui.baudRateComboBox->itemText(index), &rate))
            continue;
        const QString rateText = QString::number(rate);
        serialPort.setBaudRate(rate, QSerialPort::AllDirections);
        const QByteArray command = "uarts" + rateText.toLatin1() + ' ';
        if (PortWrite(command, command.size(), false) != 0) {
            tools.PrintLog(ui, QStringLiteral("Send check command failed!"), SendColor);
            RestoreBaudRate(previous);
            return;
        }
        tools.PrintLog(ui, QStringLiteral("Check baudRate ") + rateText, SendColor);
        Delay(ProbePauseMs);
        if (ReplyText().contains(QLatin1Char('#'))) {
            ui.baudRateComboBox->setCurrentIndex(index);
            tools.PrintLogDefault(ui, QStringLiteral("Current baudRate: ") + rateText);
            ShowPortStatus(rate);
            return;
        }
        DropPendingReplies();
    }
    tools.PrintLog(ui, QStringLiteral("No baud rate answered!"), ErrorColor);
    RestoreBaudRate(previous);
}

int TelvaroKit::UpdateBaudRate()
{
    const QString rateText = ui.baudRateComboBox->currentText();
    qint32 rate = 0;
    if (!ParseBaudRate(rateText, &rate)) {
        tools.PrintLog(ui, QStringLiteral("Baud rate is not valid: ") + rateText, ErrorColor);
        return 1;
    }

    // Its answer may still come, and would be taken for the rate change's.
    const int revision = ReadChipRevision();
    if (revision != 0) {
        tools.PrintLog(ui, RevisionFailedText(QStringLiteral("the baud rate is not changed"), revision == 2),
                       ErrorColor);
        tools.PrintLogDefault(ui, QStringLiteral("Current baudRate: ") + QString::number(serialPort.baudRate()));
        return 1;
    }
    RxBuffer.clear();
    if (NeedsClock48(rdrevAccepted, rate)) {
        RxBuffer.clear();
        SendAsciiCommand(AsciiCommandLine(QStringLiteral("clock48 ")), false);
        // The pause must separate the two commands on the line, not in the
        // driver's queue: it starts once "clock48 " has left the port.
        if (!WaitPortSent(serialPort, Clock48SentWaitMs))
            tools.PrintLog(ui, QStringLiteral("\"clock48 \" may not have left the port!"), ErrorColor);
        Delay(Clock48PauseMs);
        // A chip that answers "clock48 " has its answer taken whole here: it
        // would otherwise pass for the rate change's, or count as a second one.
        WaitUntil(Clock48AnswerMs, [this] { return !serialPort.isOpen() || CompleteReplies(ReplyText()) > 0; });
        RxBuffer.clear();
    }
    const QByteArray command = "uarts" + QByteArray::number(rate) + ' ';
    DropPendingReplies();
    if (PortWrite(command, command.size(), false) != 0) {
        tools.PrintLog(ui, QStringLiteral("Send update command failed!"), SendColor);
        return 1;
    }

    // The chip answers "uarts" at the old rate; only an acknowledged change
    // moves the port, so a silent or refusing chip never splits the link.
    const ReplyWait answered = AwaitOkOrError();
    const QString answer = ReplyText();
    if (answered == ReplyWait::Repeated)
        return 1;
    if (answered != ReplyWait::Found) {
        tools.PrintLogDefault(ui, QStringLiteral("Receive #OK or #ER timeout!"));
        tools.PrintLogDefault(ui, answer);
        return 1;
    }
    if (!answer.contains(OkRegExp)) {
        tools.PrintLogDefault(ui, QStringLiteral("Chip modified failed!"));
        tools.PrintLog(ui, QStringLiteral("Baud rate modified failed!"), ErrorColor);
        tools.PrintLogDefault(ui, QStringLiteral("Current baudRate: ") + QString::number(serialPort.baudRate()));
        return 1;
    }

    // The chip switches after its answer.
    Delay(rdrevAccepted == 1 ? SwitchPauseMs : AnswerSwitchPauseMs);
    if (!serialPort.setBaudRate(rate, QSerialPort::AllDirections)) {
        tools.PrintLog(ui, QStringLiteral("The port cannot be set to ") + rateText
                               + QStringLiteral(" baud, but the chip has switched!"),
                       ErrorColor);
        return 1;
    }
    ShowPortStatus(rate);
    if (rdrevAccepted == 1) {
        // The revision check at the new rate tells whether the chip answers there.
        const int unanswered = ReadChipRevision();
        tools.PrintLog(ui, QStringLiteral("Send update command successfully!"), SendColor);
        if (unanswered != 0) {
            tools.PrintLog(ui, QStringLiteral("The chip does not answer at ") + QString::number(rate)
                                   + QStringLiteral(" baud; the port stays at this rate!"),
                           ErrorColor);
            tools.PrintLogDefault(ui, QStringLiteral("Current baudRate: ") + QString::number(rate));
            return 1;
        }
    } else {
        tools.PrintLog(ui, QStringLiteral("Send update command successfully!"), SendColor);
    }
    tools.PrintLog(ui, QStringLiteral("Baud rate modified successfully!"), SuccessColor);
    tools.PrintLogDefault(ui, QStringLiteral("Current baudRate: ") + QString::number(rate));
    return 0;
}

TelvaroKit::ReplyWait TelvaroKit::AwaitOkOrError()
{
    return WaitForReply(DefaultReplyTimeout, OkOrErrorRegExp());
}

void TelvaroKit::ChangeFctMode()
{
    // A late answer to "rdrev " would be taken for the fct command's.
    const int revision = ReadChipRevision();
    const bool unanswered = revision != 0;
    RxBuffer.clear();
    if (unanswered)
        tools.PrintLog(ui, RevisionFailedText(QStringLiteral("the fct command is not sent"), revision == 2),
                       ErrorColor);
    if (unanswered || rdrevAccepted != 1) {
        tools.PrintLog(ui, QStringLiteral("Send fct cmd failed!"), ErrorColor);
        RxBuffer.clear();
        return;
    }
    DropPendingReplies();
    SendAsciiCommand(AsciiCommandLine(QStringLiteral("write11002800 0 ")), false);
    if (WaitForPattern(ReplyTimeout, OkRegExp, QStringLiteral("Receive #OK")) != 0)
        tools.PrintLog(ui, QStringLiteral("Send fct cmd failed!"), ErrorColor);
    else
        tools.PrintLog(ui, QStringLiteral("Send fct cmd successfully!"), SuccessColor);
    RxBuffer.clear();
}

void TelvaroKit::AOP_CheckBaudRate()
{
    if (OperationBusy(QStringLiteral("CheckBaudRate")))
        return;
    AOP_Control(QStringLiteral("CheckBaudRate"));
}

void TelvaroKit::AOP_UpdateBaudRate()
{
    if (OperationBusy(QStringLiteral("UpdateBaudRate")))
        return;
    AOP_Control(QStringLiteral("UpdateBaudRate"));
}

void TelvaroKit::AOP_ChangeFctMode()
{
    if (OperationBusy(QStringLiteral("ChangeFctMode")))
        return;
    AOP_Control(QStringLiteral("ChangeFctMode"));
}
