// Streams numbered text lines into the window through a pseudo-terminal at a
// steady rate and measures how long timers and posted events wait, how the
// memory grows, and whether every line reached the log view and the UART
// debug view in order.
//
//   bench_stream [seconds] [line length] [bytes per second]
//                (default: 30 s, 64-byte lines, 100000 B/s)
//   BENCH_RSS_EVERY=n  print the resident size every n seconds (default 5)
//   BENCH_DEBUG_PAGE=1 show the UART debug page instead of the log page
//   BENCH_CLEAR_DEBUG=n empty the UART debug view every n seconds (as its
//                      "Clear" button does), to see the log view's own curve

#include "globals.h"
#include "minimalhost.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

qint64 NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

QByteArray Line(int number, int length)
{
    QByteArray line = "L" + QByteArray::number(number).rightJustified(7, '0');
    while (line.size() < length - 2)
        line += '.';
    return line + "\r\n";
}

// Posted from another thread; the wait is measured when it is delivered.
class Probe : public QEvent
{
public:
    explicit Probe(qint64 postedUs) : QEvent(QEvent::User), postedUs(postedUs) {}
    qint64 postedUs;
};

class ProbeSink : public QObject
{
public:
    std::vector<qint64> waitsUs;

protected:
    void customEvent(QEvent *event) override
    {
        waitsUs.push_back(NowUs() - static_cast<Probe *>(event)->postedUs);
    }
};

// Line numbers shown, in the order shown.
std::vector<int> Numbers(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d \\[Rx\\] - ")));
    text.remove(QStringLiteral("UART RX : "));
    text.remove(QLatin1Char('\n'));
    text.remove(QChar::LineSeparator);
    std::vector<int> numbers;
    static const QRegularExpression token(QStringLiteral("L(\\d{7})"));
    auto it = token.globalMatch(text);
    while (it.hasNext())
        numbers.push_back(it.next().captured(1).toInt());
    return numbers;
}

QString Verdict(const std::vector<int> &numbers, int sent)
{
    if (numbers.empty())
        return QStringLiteral("nothing shown");
    for (size_t i = 1; i < numbers.size(); ++i) {
        if (numbers[i] != numbers[i - 1] + 1)
            return QStringLiteral("GAP after line %1 (next shown %2)").arg(numbers[i - 1]).arg(numbers[i]);
    }
    if (numbers.back() != sent - 1)
        return QStringLiteral("LAST LINE MISSING (last shown %1 of %2)").arg(numbers.back()).arg(sent - 1);
    return QStringLiteral("lines %1 to %2 in order, none missing").arg(numbers.front()).arg(numbers.back());
}

qint64 Percentile(std::vector<qint64> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QuietQtMessages();
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 30;
    const int lineLength = std::max(10, argc > 2 ? QByteArray(argv[2]).toInt() : 64);
    const int rate = argc > 3 ? QByteArray(argv[3]).toInt() : 100000;
    const int clearDebugEvery = qEnvironmentVariableIntValue("BENCH_CLEAR_DEBUG");
    const int rssEvery = qEnvironmentVariableIsSet("BENCH_RSS_EVERY") ? qEnvironmentVariableIntValue("BENCH_RSS_EVERY") : 5;

    int master = -1;
    int slave = -1;
    char name[128] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return 1;
    termios tio{};
    ::tcgetattr(master, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master, TCSANOW, &tio);

    TempWorkDir dir;
    qputenv("TELVAROKIT_PORTS", name);
    TelvaroKit window;
    if (qEnvironmentVariableIntValue("BENCH_DEBUG_PAGE") == 1)
        window.ui.stackedDebugger->setCurrentIndex(1);
    window.show();
    if (!ConnectWindow(window, QString::fromLocal8Bit(name)))
        return 1;
    Pump(200);

    std::atomic<bool> stop{false};
    std::atomic<bool> abandon{false};
    std::atomic<bool> writerDone{false};
    std::atomic<int> sent{0};
    std::atomic<qint64> behindUs{0};
    const qint64 startUs = NowUs();
    // The link fills up when the window falls behind: the writer then waits
    // for room without blocking, so it can always be stopped.
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // Writes whole lines as the rate allows, checking every 0.5 ms.
    std::thread writer([&] {
        qint64 written = 0;
        int number = 0;
        while (!stop) {
            const qint64 due = (NowUs() - startUs) * rate / 1000000;
            QByteArray chunk;
            while (written + chunk.size() + lineLength <= due)
                chunk += Line(number++, lineLength);
            const char *p = chunk.constData();
            qint64 left = chunk.size();
            while (left > 0 && !abandon) {
                const ssize_t n = ::write(master, p, size_t(left));
                if (n > 0) {
                    p += n;
                    left -= n;
                } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                    pollfd room = {master, POLLOUT, 0};
                    ::poll(&room, 1, 20);
                } else {
                    break;
                }
            }
            if (left > 0)
                break; // the line is broken off: the lines before it were sent
            written += chunk.size();
            sent = number;
            // How late the last of these bytes left, against the rate's schedule.
            behindUs = std::max<qint64>(behindUs, NowUs() - startUs - written * 1000000 / rate);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        writerDone = true;
    });

    ProbeSink sink;
    std::thread poster([&] {
        while (!stop) {
            QCoreApplication::postEvent(&sink, new Probe(NowUs()));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    std::vector<qint64> timerLateMs;
    qint64 lastTick = NowUs();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = NowUs();
        timerLateMs.push_back((now - lastTick) / 1000 - 10);
        lastTick = now;
    });
    tick.start(10);

    std::printf("%d s of %d-byte lines at %d B/s, %s page shown\n", seconds, lineLength, rate,
                window.ui.stackedDebugger->currentIndex() == 1 ? "UART debug" : "log");
    std::printf("   t/s   RSS/MB  log lines  log chars/k  debug chars/k  worst timer wait/ms  worst event wait/ms\n");
    QElapsedTimer clock;
    clock.start();
    size_t probesSeen = 0;
    size_t ticksSeen = 0;
    int nextReport = rssEvery;
    int nextClear = clearDebugEvery;
    while (clock.elapsed() < qint64(seconds) * 1000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (clearDebugEvery > 0 && clock.elapsed() >= qint64(nextClear) * 1000) {
            window.ui.debugger->clear();
            nextClear += clearDebugEvery;
        }
        if (clock.elapsed() >= qint64(nextReport) * 1000) {
            qint64 worstTimer = 0;
            for (size_t i = ticksSeen; i < timerLateMs.size(); ++i)
                worstTimer = std::max(worstTimer, timerLateMs[i] + 10);
            qint64 worstProbe = 0;
            for (size_t i = probesSeen; i < sink.waitsUs.size(); ++i)
                worstProbe = std::max(worstProbe, sink.waitsUs[i]);
            ticksSeen = timerLateMs.size();
            probesSeen = sink.waitsUs.size();
            CommonTools::FlushLog(window.ui);
            std::printf("%6d %8.1f %10d %12d %14d %20lld %20.1f\n", nextReport, RssKb() / 1024.0,
                        window.ui.logger->document()->blockCount(),
                        window.ui.logger->document()->characterCount() / 1000,
                        window.ui.debugger->document()->characterCount() / 1000,
                        static_cast<long long>(worstTimer), worstProbe / 1000.0);
            std::fflush(stdout);
            nextReport += rssEvery;
        }
    }
    stop = true;
    // The writer may wait for room that only the window's reading makes.
    if (!WaitUntil([&] { return writerDone.load(); }, 20000)) {
        abandon = true;
        std::printf("the writer could not finish its last lines: the window stopped reading\n");
    }
    writer.join();
    poster.join();
    tick.stop();
    // Let the last bytes arrive.
    const int total = sent;
    WaitUntil([&] { return LogText(window).endsWith(QString::fromLatin1(Line(total - 1, lineLength)).trimmed()); },
              20000);
    Pump(100);

    qint64 worstTimer = 0;
    for (qint64 late : timerLateMs)
        worstTimer = std::max(worstTimer, late + 10);
    std::printf("timer (10 ms): %zu fires, worst interval %lld ms; posted events: %zu, worst wait %.1f ms, "
                "99th percentile %.1f ms; writer worst behind schedule %.1f ms\n",
                timerLateMs.size(), static_cast<long long>(worstTimer), sink.waitsUs.size(),
                *std::max_element(sink.waitsUs.begin(), sink.waitsUs.end()) / 1000.0,
                Percentile(sink.waitsUs, 0.99) / 1000.0, behindUs / 1000.0);
    std::printf("log view: %s\n", qPrintable(Verdict(Numbers(LogText(window)), total)));
    std::printf("debug view: %s\n", qPrintable(Verdict(Numbers(window.ui.debugger->toPlainText()), total)));
    std::printf("sent %d lines (%lld bytes)\n", total, static_cast<long long>(total) * lineLength);
    ::close(master);
    ::close(slave);
    return 0;
}
