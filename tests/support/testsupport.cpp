/*
 * Gives the tests their surroundings: a temporary working directory, a file size limit, FIFOs, a
 * captured standard output, a pseudo-terminal, and helpers for the window, Intel HEX text and the
 * command-line tool. The fixtures change process-wide state or hold descriptors and threads, and
 * each destructor undoes what its constructor did, so they belong in a scope that ends with the
 * test. The two FIFO fixtures run a thread that is stopped by an atomic flag and joined before its
 * data goes. WaitUntil and Pump keep the event loop running, so the window goes on working while a
 * test waits.
 */
#include "testsupport.h"

#include <QFile>
#include <QtTest>

#include "telvarokit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// The old directory is noted before the switch. The destructor goes back to it before the member
// dir removes the temporary one, so the process does not stand in a deleted directory.
TempWorkDir::TempWorkDir()
    : previous(QDir::currentPath())
{
    QDir::setCurrent(dir.path());
}

TempWorkDir::~TempWorkDir()
{
    QDir::setCurrent(previous);
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    // Without this the write past the limit would end the process.
    previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous);
    // Just the soft limit is lowered. The hard limit stays as it was, so the destructor may raise
    // the soft one again without privileges.
    rlimit limit = previous;
    limit.rlim_cur = rlim_t(bytes);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        qFatal("cannot limit the file size");
}

FileSizeLimit::~FileSizeLimit()
{
    // The limit goes back before the signal handler; the other way round, a write in between could
    // end the process.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
}

FifoWatch::FifoWatch(const QString &fifoPath)
    : path(QFile::encodeName(fifoPath))
{
    made = ::mkfifo(path.constData(), 0600) == 0;
    if (!made)
        return;
    thread = std::thread([this] {
        while (!stop) {
            // Opens only while a reader waits in its own open().
            const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
            // Without a reader the non-blocking open fails with ENXIO. Once it succeeds, the close
            // that follows gives the reader its end of file.
            if (fd >= 0) {
                seen = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

FifoWatch::~FifoWatch()
{
    stop = true;
    if (thread.joinable())
        thread.join();
}

FifoSink::FifoSink(const QString &fifoPath)
{
    const QByteArray path = QFile::encodeName(fifoPath);
    if (::mkfifo(path.constData(), 0600) != 0)
        return;
    // A non-blocking open for reading succeeds even with no writer; a blocking one would hang here
    // until a writer came.
    fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return;
    // Drained all along: a writer never waits on a full pipe.
    thread = std::thread([this] {
        while (!stop) {
            if (!drain())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

bool FifoSink::drain()
{
    // The thread and received() both drain. Holding the lock over read and append keeps the bytes
    // in the order they left the pipe.
    std::lock_guard<std::mutex> guard(lock);
    bool got = false;
    char buffer[4096];
    // Both ends of the data stop this loop: 0 when no writer has the FIFO open, -1 when one has
    // but the pipe is empty.
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0; got = true)
        bytes.append(buffer, int(count));
    return got;
}

FifoSink::~FifoSink()
{
    // The thread reads from fd, so it has to be joined before fd is closed.
    stop = true;
    if (thread.joinable())
        thread.join();
    if (fd >= 0)
        ::close(fd);
}

QByteArray FifoSink::received()
{
    // Fetches what the thread has not yet taken, as it may be in its 2 ms sleep.
    drain();
    std::lock_guard<std::mutex> guard(lock);
    return bytes;
}

StdoutCapture::StdoutCapture()
{
    // Text still buffered belongs to the time before the capture and must go to the old output.
    std::fflush(stdout);
    path = QDir::temp().filePath(QStringLiteral("tk-stdout-%1-%2").arg(getpid()).arg(quintptr(this)));
    const int fd = ::open(path.toLocal8Bit().constData(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    savedFd = ::dup(1);
    ::dup2(fd, 1);
    ::close(fd);
}

StdoutCapture::~StdoutCapture()
{
    std::fflush(stdout);
    // Standard output has to be the real one again before the captured text is printed below.
    restore();
    // Qt Test reports a failure on standard output: one inside the capture
    // would be lost, so a failed test shows what was captured.
    if (QTest::currentTestFailed()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray captured = file.readAll();
            std::fwrite(captured.constData(), 1, size_t(captured.size()), stdout);
            std::fflush(stdout);
        }
    }
    QFile::remove(path);
}

void StdoutCapture::restore()
{
    if (restored)
        return;
    std::fflush(stdout);
    ::dup2(savedFd, 1);
    ::close(savedFd);
    restored = true;
}

QString StdoutCapture::text()
{
    std::fflush(stdout);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

PtyPair::PtyPair()
{
    char name[128] = {};
    if (::openpty(&master, &slaveFd, name, nullptr, nullptr) != 0) {
        master = slaveFd = -1;
        return;
    }
    // Raw mode switches off echo and newline translation, so bytes cross unchanged; the
    // non-blocking flag lets readAvailable() return when nothing is there.
    termios tio{};
    ::tcgetattr(master, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master, TCSANOW, &tio);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // slaveFd stays open too, so the line does not count as hung up before the program opens the
    // slave or after it closes it.
    slave = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (slaveFd >= 0)
        ::close(slaveFd);
}

void PtyPair::write(const QByteArray &bytes)
{
    if (master >= 0)
        (void)!::write(master, bytes.constData(), size_t(bytes.size()));
}

QByteArray PtyPair::readAvailable()
{
    QByteArray out;
    char buf[4096];
    while (master >= 0) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, int(n));
    }
    return out;
}

void PtyPair::closeMaster()
{
    if (master >= 0)
        ::close(master);
    // With -1 a second close does nothing, and write() and readAvailable() do nothing either.
    master = -1;
}

bool WaitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void Pump(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

QString LogText(TelvaroKit &window)
{
    CommonTools::FlushLog(window.ui);
    return window.ui.logger->toPlainText();
}

QStringList LogLinesIn(TelvaroKit &window, const QColor &colour)
{
    QStringList lines;
    CommonTools::FlushLog(window.ui);
    for (QTextBlock block = window.ui.logger->document()->begin(); block.isValid(); block = block.next()) {
        // The log holds non-breaking spaces; they become plain ones so that tests can compare with
        // ordinary strings.
        if (!block.text().isEmpty() && block.begin().fragment().charFormat().foreground().color() == colour)
            lines << block.text().replace(QChar::Nbsp, QLatin1Char(' '));
    }
    return lines;
}

bool ConnectWindow(TelvaroKit &window, const QString &path)
{
    const int index = window.ui.uartPortComboBox->findText(PortNameForPath(path));
    if (index < 0)
        return false;
    window.ui.uartPortComboBox->setCurrentIndex(index);
    window.DeviceConnect();
    return window.serialPort.isOpen();
}

QByteArray HexRecord(int type, quint16 offset, const QByteArray &data)
{
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(offset >> 8));
    bytes.append(char(offset & 0xFF));
    bytes.append(char(type));
    bytes.append(data);
    // The checksum is the two's complement of the byte sum. Type 4 with data 08 00 gives
    // 02+00+00+04+08+00 = 0x0E, hence F2 and the line :020000040800F2.
    quint8 sum = 0;
    for (char b : bytes)
        sum += quint8(b);
    bytes.append(char(quint8(-sum)));
    return ":" + bytes.toHex().toUpper() + "\n";
}

QByteArray HexPart(quint32 address, const QByteArray &bytes)
{
    // For 20 bytes at 0x08001234 this writes the upper half 0x0800, then 16 bytes at offset 0x1234
    // and 4 at 0x1244. The bytes must stay within one 64 KB block, because the upper half is
    // written once.
    const quint16 upper = quint16(address >> 16);
    QByteArray text = HexRecord(4, 0, QByteArray(1, char(upper >> 8)) + char(upper & 0xFF));
    for (int i = 0; i < bytes.size(); i += 16)
        text += HexRecord(0, quint16((address & 0xFFFF) + i), bytes.mid(i, 16));
    return text;
}

ToolRun RunUpgradeTool(const QString &workDir, const QString &ports, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TELVAROKIT_PORTS"), ports);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workDir);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../TelvaroKit"), arguments);
    // A run that hangs is killed; until it is reaped its exit status still
    // reads as a normal exit with code 0.
    const bool ended = process.waitForFinished(60000);
    if (!ended) {
        process.kill();
        process.waitForFinished(10000);
    }
    return {ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    // A failed QVERIFY returns from this function alone; the calling test runs on.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
