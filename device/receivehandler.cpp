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
        ShowBootRx(received);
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
    if (mode == QLatin1String("HEX")) {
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
    if (ReplyText().size() > 1000)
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
