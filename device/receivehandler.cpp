#include "bootprotocol.h"
#include "consoleline.h"
#include "globals.h"
#include "helpers.h"
#include "telvarokit.h"

#include <QElapsedTimer>
#include <QTextCursor>
#include <QTimer>

namespace {

// A burst ends after this much silence.
constexpr int BurstGapMs = 10;
// A line that never falls silent still hands over what it has gathered.
constexpr int MaxBurstMs = 500;
constexpr int MaxBurstBytes = 64 * 1024;

QString TextUpToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

} // namespace

QByteArray TelvaroKit::DrainBurst()
{
    QByteArray burst = serialPort.readAll();
    QElapsedTimer span;
    span.start();
    while (serialPort.isOpen() && burst.size() < MaxBurstBytes && span.elapsed() < MaxBurstMs) {
        if (serialPort.bytesAvailable() > 0) {
            burst += serialPort.readAll();
            continue;
        }
        // The download's own replies need no wait for silence: it would add
        // 10 ms to each of its steps.
        if (ReplyWaitFlag && !rxAutoMode && EndsDownloadReply(RxBuffer + burst))
            break;
        if (!serialPort.waitForReadyRead(BurstGapMs))
            break;
        burst += serialPort.readAll();
    }
    return burst;
}

void TelvaroKit::ReceiveMoniter()
{
    const QByteArray received = DrainBurst();
    if (received.isEmpty())
        return;
    // Everything shown or logged sees the key-register values masked; only the
    // reply buffer gets the bytes as they came.
    const QByteArray burst = secretReplyMask.Apply(received);

    const int feed = ui.uartRxFeedLine->text().toInt();
    if (feed != 0) {
        debugRing.append(burst);
        CollectDebugRx();
    } else {
        const QString mode = ui.dbgFilterComboBox_debug->currentText();
        QString text;
        if (mode == QLatin1String("HEX"))
            text = SpacedHex(burst);
        else if (mode == QLatin1String("ASCII"))
            text = TextUpToNul(burst);
        const QDateTime now = QDateTime::currentDateTime();
        const bool startLine = debugRxTime.isNull() || debugRxTime < now || DebugTxFlag;
        DebugPrint(ui, text, QStringLiteral("[Rx]"), startLine);
        DebugTxFlag = false;
        debugRxTime = now.addSecs(1);
    }

    if (ReplyWaitFlag) {
        hciRing.append(burst);
        if (rxAutoMode && ui.rfModeComboBox->currentText() == QLatin1String("RX_AUTO")) {
            while (ParseRfTestResponse()) {
            }
        } else {
            ShowBootRx(received);
        }
        return;
    }
    if (CliModeFlag) {
        QTextCursor cursor = ui.logger->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(TextUpToNul(burst));
        cursor.movePosition(QTextCursor::End);
        ui.logger->setTextCursor(cursor);
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    if (logRxTime.isNull() || logRxTime < now)
        tools.PrintLogNoEndl(ui, QStringLiteral("UART RX : "), RxTextColor);
    logRxTime = now.addSecs(1);
    const QString mode = ui.dbgFilterComboBox->currentText();
    if (ui.dbgMonitorCheckBox->isChecked()) {
        hciRing.append(burst);
        DispatchRxData();
    } else if (mode == QLatin1String("HEX")) {
        tools.AppendLogLine(ui, SpacedHex(burst), RxTextColor);
    } else if (mode == QLatin1String("ASCII")) {
        QByteArray compact = burst;
        compact.replace(' ', QByteArray());
        tools.PrintLogNoEndl(ui, TextUpToNul(compact), RxTextColor);
    }
}

void TelvaroKit::ShowBootRx(QByteArray bytes)
{
    RxBuffer.append(bytes);
    if (RxBuffer.size() > 1000) // bytes: a zero byte must not keep it growing
        RxBuffer.clear();
    const QString text = ReplyText();
    const bool prompt = text.contains(PromptRegExp);
    const bool hexMode = text.contains(HexModeRegExp);
    const bool checksum = text.contains(ChecksumRegExp);
    const bool bye = text.contains(ByeRegExp);
    if ((prompt || hexMode || bye) && (hexMode || checksum)) {
        tools.PrintLog(ui, QStringLiteral("UART RX ASCII:"), RxTextColor);
        tools.AppendLogLine(ui, text, RxTextColor);
        if (bye)
            RxBuffer.clear();
    }
}

void TelvaroKit::FormatHexDump(const QByteArray &bytes, const QString &tag, bool hexView)
{
    QString text = QStringLiteral("(size") + QString::number(bytes.size()) + QLatin1Char(')');
    if (hexView) {
        const QByteArray hex = bytes.toHex().toUpper();
        text.reserve(text.size() + hex.size() + hex.size() / 4 + 1);
        for (int i = 0; i < hex.size(); i += 4) {
            text += QLatin1Char(' ');
            text += QLatin1String(hex.constData() + i, std::min(4, int(hex.size()) - i));
        }
    } else {
        text += QLatin1Char(' ') + TextUpToNul(bytes);
    }
    DebugPrint(ui, text, tag, true);
}

void TelvaroKit::CollectDebugRx()
{
    const int slice = ui.uartRxFeedLine->text().toInt();
    const bool hexView = ui.dbgFilterComboBox_debug->currentText() == QLatin1String("HEX");
    if (slice > 0 && debugRing.count() > slice) {
        const int slices = debugRing.count() / slice;
        for (int i = 0; i < slices; ++i)
            FormatHexDump(debugRing.take(slice), QStringLiteral("[Rx]"), hexView);
    }
    rxTimer->stop();
    rxTimer->setInterval(ui.uartRxTimeout->text().toInt());
    rxTimer->start();
}

void TelvaroKit::PrintRxDebugInfo()
{
    rxTimer->stop();
    const bool hexView = ui.dbgFilterComboBox_debug->currentText() == QLatin1String("HEX");
    if (debugRing.count() > 0)
        FormatHexDump(debugRing.takeAll(), QStringLiteral("[Rx]"), hexView);
}
