// Shared fixtures of the tests.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QStringList>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <sys/resource.h>

class TelvaroKit;

// Runs the test in a fresh working directory.
class TempWorkDir
{
public:
    TempWorkDir();
    ~TempWorkDir();
    QString path() const { return dir.path(); }
    QString file(const QString &name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
    QString previous;
};

// Collects what is written to standard output while it lives.
class StdoutCapture
{
public:
    StdoutCapture();
    ~StdoutCapture();
    QString text();

private:
    int savedFd = -1;
    QString path;
    bool restored = false;
    void restore();
};

// While it lives, a write that would make a file of this process larger than
// the limit fails, as on a full disk (also for root, whom file modes do not stop).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

// A raw pseudo-terminal pair: the program opens slavePath(), the test writes
// and reads the master side.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    bool isOpen() const { return master >= 0; }
    QString slavePath() const { return slave; }
    void write(const QByteArray &bytes);
    QByteArray readAvailable();
    void closeMaster();

private:
    int master = -1;
    int slaveFd = -1;
    QString slave;
};

// Makes a FIFO at the path. While the object lives, a reader that opens it
// is let through at once (it then reads nothing), so a program that would
// block on it for good goes on, and readerSeen() tells that it tried.
class FifoWatch
{
public:
    explicit FifoWatch(const QString &path);
    ~FifoWatch();
    bool created() const { return made; }
    bool readerSeen() const { return seen; }

private:
    QByteArray path;
    bool made = false;
    std::atomic<bool> stop{false};
    std::atomic<bool> seen{false};
    std::thread thread;
};

// Makes a FIFO at the path and holds its read end open while the object
// lives, so that a program opening it for writing goes on at once instead of
// blocking for good; received() is what was written into it.
class FifoSink
{
public:
    explicit FifoSink(const QString &path);
    ~FifoSink();
    bool created() const { return fd >= 0; }
    QByteArray received();

private:
    bool drain();
    int fd = -1;
    std::mutex lock;
    QByteArray bytes;
    std::atomic<bool> stop{false};
    std::thread thread;
};

// One Intel HEX record line with its checksum, upper-case digits.
QByteArray HexRecord(int type, quint16 offset, const QByteArray &data);

// One extended linear address record, then the bytes as 16-byte data records.
QByteArray HexPart(quint32 address, const QByteArray &bytes);

// Writes the bytes to a new file (a failed open fails the test).
void WriteFile(const QString &path, const QByteArray &bytes);

// One run of the command-line tool (the program built beside the tests) in
// workDir, with ports listed in TELVAROKIT_PORTS: its exit code (-1 when it
// crashed or did not end within a minute) and standard output.
struct ToolRun
{
    int exitCode = -1;
    QString out;
};
ToolRun RunUpgradeTool(const QString &workDir, const QString &ports, const QStringList &arguments);

// Processes events until the condition holds or the time is up.
bool WaitUntil(const std::function<bool()> &condition, int timeoutMs);

// Processes events for a while.
void Pump(int ms);

// The log view as plain text.
QString LogText(TelvaroKit &window);

// The lines of the log view that start in this colour.
QStringList LogLinesIn(TelvaroKit &window, const QColor &colour);

// Selects the port with this path in the port box and presses Connect.
bool ConnectWindow(TelvaroKit &window, const QString &path);
