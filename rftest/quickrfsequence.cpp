// Direct-test-mode events and the quick RF test sequences.
#include "globals.h"
#include "helpers.h"
#include "quickrf.h"
#include "telvarokit.h"

#include <QDebug>
#include <QTime>

namespace {

const QString QuickRfSendFailed = QStringLiteral("Send failed: test sequence ended!");

} // namespace

// Returns true after printing and removing one event, so DispatchRxData can call it until it
// returns false. A single byte stays in hciRing and waits for its partner.
bool TelvaroKit::DecodeLeTestEvent()
{
    qDebug() << "circle begin!";
    if (hciRing.count() < 2)
        return false;
    const quint8 b0 = quint8(hciRing.at(0));
    const quint8 b1 = quint8(hciRing.at(1));
    tools.PrintLog(ui, LeTestEventText(b0, b1), RxTextColor);
    hciRing.take(2);
    return true;
}

// Takes one reply off hciRing and, for a packet report, puts its value in the edit that
// rfResponseCount selects. A status reply is printed and removed but does not advance the count,
// so the answer to the RfAutoReport frame cannot shift the rotation.
bool TelvaroKit::ParseRfTestResponse()
{
    if (hciRing.count() < 2)
        return false;
    const quint8 b0 = quint8(hciRing.at(0));
    const quint8 b1 = quint8(hciRing.at(1));
    tools.PrintLog(ui, QStringLiteral("response: ") + EventHexText(b0, b1), QuickRfReplyColor);
    hciRing.take(2);
    if (!IsPacketReport(b0))
        return true;
    const RfResult result = AutoReportResult(rfResponseCount);
    QLineEdit *edit = result == RfResult::Count        ? ui.countLineEdit
                      : result == RfResult::FreqOffset ? ui.foffLineEdit
                      : result == RfResult::Rssi       ? ui.rssiLineEdit
                                                       : ui.carrSensLineEdit;
    edit->setText(QString::number(ShownResult(result, EventValue(b0, b1))));
    ++rfResponseCount;
    return true;
}

// An empty return has several causes, and sent tells them apart: it is false when the write failed
// or the device was lost, and true after a timeout or in automatic mode, where the reply is left
// for ParseRfTestResponse. ReplyWaitFlag is raised while waiting but not lowered here;
// QuickRFStart and QuickRFEnd do that.
QByteArray TelvaroKit::SendAndWaitResponse(const QString &frame, bool *sent)
{
    if (sent)
        *sent = true;
    // A reply left over from an earlier frame is never this frame's answer.
    if (!rxAutoMode)
        hciRing.clear();
    const bool written = SendHexFrame(frame) == 0;
    if (!written || rxAutoMode) {
        if (sent)
            *sent = written;
        return QByteArray();
    }
    // The ring is looked at before each pause, at most ten of Delay(100), so a reply already there
    // costs no wait.
    for (int i = 0; i < 10 && hciRing.count() < 2; ++i) {
        if (WaitEndsForLostDevice()) {
            if (sent)
                *sent = false;
            return QByteArray();
        }
        ReplyWaitFlag = true;
        Delay(100);
    }
    if (hciRing.count() >= 2) {
        // Only two bytes are taken; anything behind them is dropped by the clear before the next
        // awaited frame.
        const QByteArray reply = hciRing.take(2);
        tools.PrintLog(ui, QStringLiteral("response: ") + EventHexText(quint8(reply.at(0)), quint8(reply.at(1))),
                       QuickRfReplyColor);
        return reply;
    }
    tools.PrintLog(ui, QStringLiteral("Wait response timeout ") + QTime::currentTime().toString(QStringLiteral("hh:mm:ss")),
                   QuickRfReplyColor);
    return QByteArray();
}

// True means the frame was written, not that it was answered: after a timeout the reply is empty
// and the sequence goes on.
bool TelvaroKit::SendQuickRfFrame(const QString &frame, QByteArray *reply)
{
    bool sent = true;
    const QByteArray answer = SendAndWaitResponse(frame, &sent);
    if (reply)
        *reply = answer;
    if (!sent)
        tools.PrintLog(ui, QuickRfSendFailed, ErrorColor);
    return sent;
}

bool TelvaroKit::QuickRfPortOpen()
{
    if (serialPort.isOpen())
        return true;
    tools.PrintLog(ui, QStringLiteral("Device not connected"), ErrorColor);
    return false;
}

void TelvaroKit::QuickRFStart()
{
    QuickRfSettings settings;
    settings.phy = ui.phyComboBox->currentText();
    settings.mode = ui.rfModeComboBox->currentText();
    settings.channel = ui.rfFreqLineEdit->text();
    settings.length = ui.rfLenLineEdit->text();
    settings.packetType = ui.rfPktLineEdit->text();
    settings.power = ui.rfPowerLineEdit->text();
    settings.tpcal = ui.rfTpCalLineEdit->text();
    settings.freqOffset = ui.rfFreqOffLineEdit->text();
    // The code is binary text: "10" gives 2.
    settings.transmitterCode = testCommandCodes.value(QStringLiteral("[Test_Transmitter_Command]")).toInt(nullptr, 2);

    // Planned before the port is checked, so a wrong entry is reported even without a device, and
    // no frame is sent for it.
    const QuickRfStartPlan plan = PlanQuickRfStart(settings);
    if (!plan.error.isEmpty()) {
        tools.PrintLog(ui, plan.error, ErrorColor);
        ReplyWaitFlag = false;
        return;
    }
    if (!QuickRfPortOpen()) {
        ReplyWaitFlag = false;
        return;
    }
    if (plan.transmit) {
        ui.tpcalLineEdit->clear();
        hciRing.clear();
        for (const QString &frame : plan.frames) {
            if (!SendQuickRfFrame(frame))
                break;
        }
        ReplyWaitFlag = false;
        return;
    }
    if (settings.mode.startsWith(QLatin1String("RX"))) {
        // Old bytes and the old count go before the first frame; a count left at 2 would put the
        // first new report in a later result's edit.
        hciRing.clear();
        rfResponseCount = 0;
        ui.countLineEdit->clear();
        ui.foffLineEdit->clear();
        ui.rssiLineEdit->clear();
        ui.carrSensLineEdit->clear();
        bool sent = true;
        for (int i = 0; sent && i < plan.frames.size(); ++i)
            sent = SendQuickRfFrame(plan.frames.at(i));
        // The start frame goes out with SendHexFrame, as SendQuickRfFrame would wait and take the
        // first two bytes away from the parser. rxAutoMode rises only after the setup frames,
        // because with it set SendAndWaitResponse would not wait for their replies.
        if (sent && plan.autoReceive) {
            // Whatever answers this goes to the result parser, reports and status alike.
            if (SendHexFrame(RfAutoReport) == 0) {
                rxAutoMode = true;
                return; // the wait flag stays up: the reports reach hciRing
            }
            tools.PrintLog(ui, QuickRfSendFailed, ErrorColor);
        }
    }
    ReplyWaitFlag = false;
}

void TelvaroKit::QuickRFEnd()
{
    if (!QuickRfPortOpen()) {
        ReplyWaitFlag = false;
        return;
    }
    const QString mode = ui.rfModeComboBox->currentText();
    if (mode.startsWith(QLatin1String("TX"))) {
        QByteArray reply;
        // The test is ended before TPCAL is read. A missing answer to the end frame does not stop
        // the read, but a failed send does.
        if (SendQuickRfFrame(RfEndFrame) && SendQuickRfFrame(RfReadTpCal, &reply) && !reply.isEmpty()) {
            const int value = ShownResult(RfResult::TpCal, Be15(reply));
            tools.PrintSeparator(ui);
            tools.PrintLog(ui, QStringLiteral("TPCAL: %1 ").arg(value), QuickRfReplyColor);
            ui.tpcalLineEdit->setText(QString::number(value));
        }
    } else if (mode.startsWith(QLatin1String("RX"))) {
        if (mode.endsWith(QLatin1String("BURST_TEST"))) {
            struct Read
            {
                QString frame;
                RfResult result;
                QLineEdit *edit;
                const char *label;
            };
            // The end frame comes first, and its reply carries the packet count; the other three
            // results are read afterwards.
            const Read reads[] = {{RfEndFrame, RfResult::Count, ui.countLineEdit, "COUNT: %1 "},
                                  {RfReadFreqOffset, RfResult::FreqOffset, ui.foffLineEdit, "FOFF: %1 "},
                                  {RfReadRssi, RfResult::Rssi, ui.rssiLineEdit, "RSSI: %1 "},
                                  {RfReadCarrier, RfResult::CarrierSense, ui.carrSensLineEdit, "CARR_SENS: %1 "}};
            QString text;
            bool sent = true;
            for (const Read &read : reads) {
                QByteArray reply;
                sent = SendQuickRfFrame(read.frame, &reply);
                if (!sent)
                    break;
                // A timeout leaves out this result alone. A failed send ends the loop, and then
                // the summary line is not printed, though edits already filled keep their values.
                if (reply.isEmpty())
                    continue;
                const int value = ShownResult(read.result, Be15(reply));
                read.edit->setText(QString::number(value));
                text += QString::fromLatin1(read.label).arg(value);
            }
            if (sent) {
                tools.PrintSeparator(ui);
                tools.PrintLog(ui, text, QuickRfReplyColor);
            }
        } else if (mode.endsWith(QLatin1String("AUTO"))) {
            // Cleared before the send, or SendAndWaitResponse would return without waiting for the
            // reply.
            rxAutoMode = false;
            SendQuickRfFrame(RfEndFrame);
        }
        hciRing.clear();
        rfResponseCount = 0;
    }
    ReplyWaitFlag = false;
}

void TelvaroKit::AOP_QuickRFStart()
{
    if (OperationBusy(QStringLiteral("QuickRFStart")))
        return;
    AOP_Control(QStringLiteral("QuickRFStart"));
}

void TelvaroKit::AOP_QuickRFEnd()
{
    if (OperationBusy(QStringLiteral("QuickRFEnd")))
        return;
    AOP_Control(QStringLiteral("QuickRFEnd"));
}
