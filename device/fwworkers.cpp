#include "fwworkers.h"

#include "bootprotocol.h"
#include "imagepieces.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSerialPort>

namespace {

// Progress trace of the workers; off unless QT_LOGGING_RULES enables it.
Q_LOGGING_CATEGORY(workerTrace, "telvarokit.multifw", QtInfoMsg)

constexpr int LineRate = 115200;
constexpr int BurstGapMs = 10;
constexpr int MaxBurstMs = 100;
constexpr int MaxReplyBytes = 1000;
// Longest a wait blocks on the port before it looks for a stop request.
constexpr int StopCheckMs = 20;

QByteArray UpToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.left(nul);
}

} // namespace

QString EraseCommandText(const QString &size, const QString &address)
{
    if (size == QLatin1String("512k"))
        return QStringLiteral("er512");
    if (size == QLatin1String("256k"))
        return QStringLiteral("er256");
    QString word;
    if (size == QLatin1String("4k"))
        word = QStringLiteral("era4k");
    else if (size == QLatin1String("32k"))
        word = QStringLiteral("er32k");
    else if (size == QLatin1String("64k"))
        word = QStringLiteral("er64k");
    if (word.isEmpty() || address.isEmpty())
        return QString();
    return word + address + QLatin1Char(' ');
}

QByteArray ChecksumText(const QByteArray &bytes)
{
    return QByteArray::number(ImageChecksum(bytes), 16);
}

PortWorker::PortWorker(QObject *parent)
    : QThread(parent)
{
    qRegisterMetaType<FW_REPORT>("FW_REPORT");
}

PortWorker::~PortWorker() = default;

bool PortWorker::OpenPort()
{
    port = std::make_unique<QSerialPort>();
    port->setPortName(portInfo.systemLocation);
    port->setBaudRate(LineRate, QSerialPort::AllDirections);
    port->setStopBits(QSerialPort::OneStop);
    port->setParity(QSerialPort::NoParity);
    if (!port->open(QIODevice::ReadWrite)) {
        port.reset();
        Report(false, QStringLiteral(": port open failed"));
        return false;
    }
    // The port belongs to this thread, so the reader runs here too.
    QSerialPort *p = port.get();
    connect(p, &QSerialPort::readyRead, p, [this] { OnReadyRead(); });
    return true;
}

void PortWorker::ClosePort()
{
    if (!port)
        return;
    port->close();
    port.reset();
}

int PortWorker::SendCommand(const QByteArray &bytes, qint64 expected)
{
    if (Stopped() || PortLost())
        return 1;
    return port->write(bytes) == expected ? 0 : 1;
}

bool PortWorker::PortLost()
{
    if (!portLost && port) {
        const QSerialPort::SerialPortError error = port->error();
        // A wait that ran out is no fault of the port.
        if (error == QSerialPort::TimeoutError)
            port->clearError();
        else if (error != QSerialPort::NoError || !port->isOpen())
            portLost = true;
    }
    return portLost || !port;
}

void PortWorker::OnReadyRead()
{
    QByteArray burst = port->readAll();
    QElapsedTimer span;
    span.start();
    while (!PortLost() && !Stopped() && span.elapsed() < MaxBurstMs) {
        if (port->bytesAvailable() > 0) {
            burst += port->readAll();
            continue;
        }
        // A reply that ends at a prompt or asks for the image is complete.
        const QByteArray reply = rxData + burst;
        if (EndsReply(reply))
            break;
        if (!port->waitForReadyRead(BurstGapMs))
            break;
        burst += port->readAll();
    }
    ScanReply(burst);
}

void PortWorker::ScanReply(const QByteArray &bytes)
{
    qCDebug(workerTrace) << bytes;
    prompts.Add(bytes);
    // Bounded in bytes (a zero byte must not keep it growing): earlier bursts
    // make room for the newest, which is kept whole until the wait has looked
    // at it, so the chip's chatter around a reply cannot take the reply away.
    const int room = qMax(MaxReplyBytes - bytes.size(), 0);
    if (rxData.size() > room)
        rxData.remove(0, rxData.size() - room);
    rxData.append(bytes);
    const QString text = ReplyText();
    if (text.contains(hexModePattern) && text.contains(checksumPattern) && text.contains(byePattern))
        rxData.clear();
}

QString PortWorker::ReplyText() const
{
    return QString::fromLatin1(UpToNul(rxData));
}

int PortWorker::WaitForReply(qint64 ms, const QRegularExpression &pattern)
{
    return WaitForReply(QDeadlineTimer(qMax<qint64>(ms, 0), Qt::PreciseTimer), pattern);
}

int PortWorker::WaitForReply(const QDeadlineTimer &deadline, const QRegularExpression &pattern)
{
    qCDebug(workerTrace) << "TestDelay before";
    for (;;) {
        if (Stopped())
            return 1;
        // The rest of the reply found is taken too, within the deadline: a
        // prompt left to come would pass for the next command's reply.
        const QString text = ReplyText();
        const QRegularExpressionMatch match = pattern.match(text);
        if (match.hasMatch() && (ReplyWhole(text, match.capturedStart()) || deadline.hasExpired()))
            return WatchForRepeat(AnswersFrom(text, pattern));
        if (PortLost() || deadline.hasExpired())
            return 1;
        // Sends what is still to go and returns as soon as bytes arrive;
        // the reader (readyRead) has collected them by then.
        port->waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), StopCheckMs)));
    }
}

int PortWorker::WatchForRepeat(int answers)
{
    if (answers == 0)
        return 0; // the chip waits for data and sends nothing more
    // What arrives meanwhile is counted, not kept: filler could otherwise
    // push the answer out of the buffer.
    const QByteArray answer = rxData;
    const quint64 before = prompts.count;
    const auto repeated = [&] { return answers + (prompts.count - before) > 1; };
    const QDeadlineTimer watch(RepeatWatchMs, Qt::PreciseTimer);
    while (!repeated() && !watch.hasExpired() && !Stopped() && !PortLost())
        port->waitForReadyRead(int(watch.remainingTime()));
    if (!repeated()) {
        rxData = answer;
        return 0;
    }
    // Taken for the next command's, the second answer could hide that one
    // was never answered.
    answeredTwice = true;
    rxData.clear();
    return 1;
}

int PortWorker::CheckReply()
{
    const QString text = ReplyText();
    if (text.contains(okPattern) && !text.contains(errorPattern)) {
        if (!text.contains(promptPattern))
            rxData.clear();
        return 0;
    }
    rxData.clear();
    return 1;
}

void PortWorker::Report(bool ok, const QString &suffix)
{
    if (Stopped())
        return;
    QString text = portInfo.portName + suffix;
    if (!ok && portLost)
        text += QStringLiteral(" (port lost)");
    else if (!ok && answeredTwice)
        text += QStringLiteral(" (answered more than once)");
    emit message(FW_REPORT(ok, text));
}

FlashEraser::FlashEraser(QObject *parent)
    : PortWorker(parent)
{
    qRegisterMetaType<FW_REPORT>("FW_REPORT");
}

void FlashEraser::run()
{
    if (!OpenPort())
        return;
    rxData.clear();
    QString failure;
    qCDebug(workerTrace) << "erase before";
    const QByteArray command = UpToNul(eraseCommand.toLatin1());
    if (SendCommand(command, command.size()) != 0) {
        failure = QStringLiteral(": cmd send failed");
    } else {
        qCDebug(workerTrace) << "erase Delay before";
        if (WaitForReply(waitCount, promptPattern) != 0)
            failure = QStringLiteral(": cmd receive failed");
        else if (CheckReply() != 0)
            failure = QStringLiteral(": operate failed");
        qCDebug(workerTrace) << "erase Delay after";
    }
    ClosePort();
    Report(failure.isEmpty(), failure.isEmpty() ? QStringLiteral(": erase success") : failure);
}

FlashWriter::FlashWriter(QObject *parent)
    : PortWorker(parent)
{
    qRegisterMetaType<FW_REPORT>("FW_REPORT");
}

void FlashWriter::run()
{
    if (!OpenPort())
        return;
    const QString failure = RunJob();
    ClosePort();
    Report(failure.isEmpty(), failure.isEmpty() ? QStringLiteral(": write success") : failure);
}

int FlashWriter::CheckImageRequest()
{
    const QString text = ReplyText();
    const QRegularExpressionMatch match = hexModePattern.match(text);
    if (match.hasMatch()) {
        rxData.remove(0, match.capturedEnd() + 1);
        return 0;
    }
    if (text.contains(errorPattern))
        return 1;
    if (!text.contains(promptPattern))
        rxData.clear();
    return 1;
}

QString FlashWriter::RunJob()
{
    qCDebug(workerTrace) << "start";
    const QByteArray num = writeJob.numCmd();
    qCDebug(workerTrace) << "numCmd before";
    if (SendCommand(num, num.size()) != 0)
        return QStringLiteral(": num cmd send failed");
    qCDebug(workerTrace) << "numCmd Delay before";
    WaitForReply(waitCount, promptPattern);
    if (CheckReply() != 0)
        return QStringLiteral(": num cmd receive failed");

    const QList<ImageJob> images = writeJob.images();
    for (int i = 0; i < images.size(); ++i) {
        const ImageJob &image = images.at(i);
        qCDebug(workerTrace) << "binCmd" << i << "before";
        const QByteArray bin = UpToNul(image.binCmd);
        if (SendCommand(bin, bin.size()) != 0)
            return QStringLiteral(": bin cmd send failed");
        qCDebug(workerTrace) << "binCmd Delay before";
        WaitForReply(waitCount, hexModePattern);
        if (CheckImageRequest() != 0)
            return QStringLiteral(": bin cmd receive failed");

        qCDebug(workerTrace) << "binImgCmd before";
        if (SendCommand(image.binImgCmd, image.binImgCmd.size()) != 0)
            return QStringLiteral(": img send failed");
        // The chip reports after it has received and stored every byte:
        // twice the usual wait, plus the bytes' time on the wire.
        const QDeadlineTimer stored(2 * qint64(waitCount) + WireTimeMs(image.binImgCmd.size(), port->baudRate()),
                                    Qt::PreciseTimer);
        qCDebug(workerTrace) << "binImgCmd Delay before";
        if (WaitForReply(stored, checksumPattern) != 0)
            return QStringLiteral(": img receive failed");

        qCDebug(workerTrace) << "binChkCmd before";
        const QByteArray checksum = UpToNul(image.binChkCmd);
        if (SendCommand(checksum, checksum.size()) != 0)
            return QStringLiteral(": chksum send failed");
        qCDebug(workerTrace) << "binChkCmd Delay before";
        if (WaitForReply(waitCount, promptPattern) != 0)
            return QStringLiteral(": chksum receive failed");
        qCDebug(workerTrace) << "Judge before";
        // A chip that reported another sum has not stored this image.
        const QString reply = ReplyText();
        if (CheckReply() != 0
            || (reply.contains(checksumPattern) && EchoedChecksum(reply) != ImageChecksum(image.binImgCmd)))
            return QStringLiteral(": chksum error failed");
        qCDebug(workerTrace) << "loop after";
    }

    rxData.clear();
    SendCommand(QByteArrayLiteral("ufifo3 "), 7);
    if (WaitForReply(waitCount, okPattern) != 0)
        return QStringLiteral(": uart setting receive failed");

    rxData.clear();
    for (const QByteArray &registerCommand : writeJob.registerCommands()) {
        const QByteArray command = UpToNul(registerCommand);
        if (SendCommand(command, command.size()) != 0)
            return QStringLiteral(": reg config send failed");
        // A refused write fails the board: its registers were not all written.
        if (WaitForReply(waitCount, promptPattern) != 0 || CheckReply() != 0)
            return QStringLiteral(": reg config receive failed");
        rxData.clear();
    }
    return QString();
}
