// Worker threads of the Multi_FW tab: one erase or one image write on one
// serial port of their own, ending in exactly one report.
#pragma once

#include "bootprotocol.h"
#include "serialports.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QMetaType>
#include <QRegularExpression>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

class QSerialPort;

struct FW_REPORT
{
    bool ok = false;
    QString text; // port name + outcome suffix

    FW_REPORT() = default;
    FW_REPORT(bool ok, const QString &text)
        : ok(ok)
        , text(text)
    {
    }
};
Q_DECLARE_METATYPE(FW_REPORT)

// One part of the image: download command, raw bytes and checksum text.
struct ImageJob
{
    QByteArray binCmd;
    QByteArray binImgCmd;
    QByteArray binChkCmd;
};

class WriteJob
{
public:
    void setNumCmd(const QByteArray &command) { m_numCmd = command; }
    void setImages(const QList<ImageJob> &images) { m_images = images; }
    void setRegisterCommands(const QList<QByteArray> &commands) { m_registerCommands = commands; }
    QByteArray numCmd() const { return m_numCmd; }
    QList<ImageJob> images() const { return m_images; }
    QList<QByteArray> registerCommands() const { return m_registerCommands; }

private:
    QByteArray m_numCmd;
    QList<ImageJob> m_images;
    QList<QByteArray> m_registerCommands;
};

// What both workers share: the port (opened at 115200 8N1 whatever the tab
// says), the receive buffer, the reply waits and judges. The port lives and
// is read in the worker's own thread; the thread has no event loop: the waits
// block on the port itself, which also sends what was written.
class PortWorker : public QThread
{
    Q_OBJECT

public:
    explicit PortWorker(QObject *parent = nullptr);
    ~PortWorker() override;

    void SetWaitCount(int count) { waitCount = count; }
    void SetPortInfo(PortDescription info) { portInfo = std::move(info); }

    // Thread-safe: the worker ends at its next step and drops its report.
    void RequestStop() { stopRequested = true; }

signals:
    void message(FW_REPORT report);

protected:
    // Opens the port; false after reporting ": port open failed".
    bool OpenPort();
    void ClosePort();
    int SendCommand(const QByteArray &bytes, qint64 expected);
    void OnReadyRead();
    void ScanReply(const QByteArray &bytes);
    // 0 once the buffer holds the pattern; 1 at the deadline (the wait count
    // taken as milliseconds, from now), on a stop or when the port is lost.
    int WaitForReply(qint64 ms, const QRegularExpression &pattern);
    // An answer that ends at its prompt is watched a little longer: a second
    // complete answer fails the wait (1) and empties the buffer.
    int WaitForReply(const QDeadlineTimer &deadline, const QRegularExpression &pattern);
    int CheckReply();
    // The report, unless a stop was asked for; a failure on a lost port, or
    // after an answer that came twice, says so.
    void Report(bool ok, const QString &suffix);
    bool Stopped() const { return stopRequested; }
    // The port hung up, failed or went away: nothing more can come from it.
    bool PortLost();
    QString ReplyText() const;

    int waitCount = 0;
    PortDescription portInfo;
    std::unique_ptr<QSerialPort> port;
    QByteArray rxData;

    // Matched in this worker only.
    const QRegularExpression okPattern{QStringLiteral("#OK")};
    const QRegularExpression errorPattern{QStringLiteral("#ER")};
    const QRegularExpression promptPattern{QStringLiteral(">>:")};
    const QRegularExpression hexModePattern{QStringLiteral("by hex mode:")};
    const QRegularExpression checksumPattern{QStringLiteral("checksum is:")};
    const QRegularExpression byePattern{QStringLiteral("bye-bye!")};

private:
    int WatchForRepeat(int answers);

    std::atomic<bool> stopRequested{false};
    bool portLost = false;
    bool answeredTwice = false;
    PromptCounter prompts; // of every byte received
};

class FlashEraser : public PortWorker
{
    Q_OBJECT

public:
    explicit FlashEraser(QObject *parent = nullptr);
    void SetEraseCommand(const QString &command) { eraseCommand = command; }

protected:
    void run() override;

private:
    QString eraseCommand;
};

class FlashWriter : public PortWorker
{
    Q_OBJECT

public:
    explicit FlashWriter(QObject *parent = nullptr);
    void SetWriteJob(const WriteJob &job) { writeJob = job; }

protected:
    void run() override;

private:
    int CheckImageRequest();
    // Empty when the job went through, else the failure's suffix.
    QString RunJob();

    WriteJob writeJob;
};

// The erase command of one erase run: "er512", "er256", or "era4k"/"er32k"/
// "er64k" + address + " "; empty for another size or a missing address.
QString EraseCommandText(const QString &size, const QString &address);

// Sum of the bytes as lower-case hexadecimal without leading zeros.
QByteArray ChecksumText(const QByteArray &bytes);
