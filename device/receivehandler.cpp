#include "bootprotocol.h"
#include "consoleline.h"
#include "globals.h"
#include "helpers.h"
#include "telvarokit.h"

#include <QElapsedTimer>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// A burst ends after this much silence.
constexpr int BurstGapMs = 10;
// A line that never falls silent still hands over what it has gathered, up
// to its last line end, often enough for the window to keep answering.
constexpr int MaxBurstMs = 50;
constexpr int MaxBurstBytes = 64 * 1024;

QString TextUpToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

// Feeds the ring in pieces that fit its free room and decodes after each, so
// a burst longer than the ring loses no byte the decoder can take. Only when
// the decoder leaves the ring full does the rest go in whole (the oldest
// bytes are then dropped, as a full ring does).
void FeedRing(RxRingBuffer &ring, const QByteArray &bytes, const std::function<void()> &decode)
{
    int at = 0;
    while (at < bytes.size()) {
        const int room = RxRingBuffer::Capacity - ring.count();
        const int piece = room > 0 ? std::min(room, int(bytes.size()) - at) : int(bytes.size()) - at;
        ring.append(bytes.mid(at, piece));
        at += piece;
        decode();
    }
}

} // namespace

bool TelvaroKit::BurstComplete() const
{
    // A complete reply needs no wait for silence: it would add 10 ms to each
    // step of a download or a read-back.
    return ReplyWaitFlag && !rxAutoMode && EndsReply(RxBuffer + rxBurst);
}

bool TelvaroKit::BurstFull() const
{
    return rxBurst.size() >= MaxBurstBytes || rxBurstClock.elapsed() >= MaxBurstMs;
}

// Routes a burst that has not fallen silent, up to its last line end when it
// holds one; the rest starts the next burst.
void TelvaroKit::RouteFullBurst()
{
    const int end = rxBurst.lastIndexOf('\n') + 1;
    if (end <= 0 || end == rxBurst.size()) {
        RouteBurst(std::exchange(rxBurst, QByteArray()));
        return;
    }
    const QByteArray head = rxBurst.left(end);
    rxBurst.remove(0, end);
    rxBurstClock.start();
    RouteBurst(head);
}

// Gathers what the port holds; the burst goes on when it is complete or when
// the line has been silent for BurstGapMs. The GUI thread never waits here.
void TelvaroKit::ReceiveMoniter()
{
    const QByteArray bytes = serialPort.readAll();
    if (bytes.isEmpty())
        return;
    if (rxBurst.isEmpty())
        rxBurstClock.start();
    rxBurst += bytes;
    rxByteClock.start();
    if (BurstComplete()) {
        RouteBurst(std::exchange(rxBurst, QByteArray()));
        return;
    }
    if (BurstFull())
        RouteFullBurst();
    if (rxBurst.isEmpty())
        return;
    if (!burstTimer) {
        burstTimer = new QTimer(this);
        burstTimer->setSingleShot(true);
        burstTimer->setTimerType(Qt::PreciseTimer);
        connect(burstTimer, &QTimer::timeout, this, &TelvaroKit::EndBurstOnSilence);
    }
    if (!burstTimer->isActive())
        burstTimer->start(BurstGapMs);
}

void TelvaroKit::EndBurstOnSilence()
{
    // Bytes may wait in the port while the GUI thread was busy: take them
    // first (this may route the burst through ReceiveMoniter).
    if (!rxBurst.isEmpty() && serialPort.isOpen())
        serialPort.waitForReadyRead(0);
    if (rxBurst.isEmpty())
        return;
    const qint64 quiet = rxByteClock.elapsed();
    if (quiet >= BurstGapMs) {
        RouteBurst(std::exchange(rxBurst, QByteArray()));
        return;
    }
    if (BurstFull())
        RouteFullBurst();
    if (!rxBurst.isEmpty())
        burstTimer->start(int(BurstGapMs - quiet));
}

void TelvaroKit::DropPendingReplies()
{
    // What waits in the port is read first (a burst it completes is routed:
    // shown, then emptied with the reply buffer).
    if (serialPort.isOpen())
        serialPort.waitForReadyRead(0);
    QByteArray dropped = std::exchange(rxBurst, QByteArray());
    if (burstTimer)
        burstTimer->stop();
    if (serialPort.isOpen())
        dropped += serialPort.readAll();
    // Answers that came after their waits gave up are dropped here.
    if (lateAnswersOwed > 0)
        lateAnswersOwed = qMax(0, lateAnswersOwed - int(RxBuffer.count(">>:") + dropped.count(">>:")));
    RxBuffer.clear();
    // Dropped from the replies, yet shown like every byte received.
    if (!dropped.isEmpty())
        ShowRxOnDebugPage(secretReplyMask.Apply(dropped), QDateTime::currentDateTimeUtc());
}

void TelvaroKit::ShowRxOnDebugPage(const QByteArray &burst, const QDateTime &now)
{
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
        const bool startLine = debugRxTime.isNull() || debugRxTime < now || DebugTxFlag;
        DebugPrint(ui, text, QStringLiteral("[Rx]"), startLine);
        DebugTxFlag = false;
        debugRxTime = now.addSecs(1);
    }
}

void TelvaroKit::RouteBurst(const QByteArray &received)
{
    if (received.isEmpty())
        return;
    // Everything shown or logged sees the key-register values masked; only the
    // reply buffer gets the bytes as they came.
    const QByteArray burst = secretReplyMask.Apply(received);
    // One read of the clock serves the whole burst; UTC spares the time-zone
    // lookup and only gaps of a second are judged by it.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ShowRxOnDebugPage(burst, now);

    if (ReplyWaitFlag) {
        if (rxAutoMode && ui.rfModeComboBox->currentText() == QLatin1String("RX_AUTO")) {
            FeedRing(hciRing, burst, [this] {
                while (ParseRfTestResponse()) {
                }
            });
        } else {
            hciRing.append(burst);
            ShowBootRx(received);
        }
        return;
    }
    if (CliModeFlag) {
        CommonTools::FlushLog(ui);
        QTextCursor cursor = ui.logger->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(TextUpToNul(burst));
        cursor.movePosition(QTextCursor::End);
        ui.logger->setTextCursor(cursor);
        return;
    }
    if (logRxTime.isNull() || logRxTime < now)
        tools.PrintLogNoEndl(ui, QStringLiteral("UART RX : "), RxTextColor);
    logRxTime = now.addSecs(1);
    const QString mode = ui.dbgFilterComboBox->currentText();
    if (ui.dbgMonitorCheckBox->isChecked()) {
        FeedRing(hciRing, burst, [this] { DispatchRxData(); });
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
    replyPrompts.Add(bytes);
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
