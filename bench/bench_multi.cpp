// Writes the same ".hex" image from the Multi_FW tab to 1, 4, 8 and 16
// simulated chips that pace their links like real UARTs at 115200 baud, and
// prints each time against the single board together with the longest time
// the window's event loop went without running while the workers ran.
//
//   bench_multi [image KB [board count ...]]     (default: 32 KB; 1 4 8 16)
//
// BENCH_TRACE=1 also prints the commands each chip received.

#include "multibench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

// The main program at the base run address, then a second part of a quarter
// of the size.
QByteArray HexFile(const QByteArray &image, int mainSize)
{
    QByteArray text;
    const auto part = [&](quint16 upper, quint16 lower, const QByteArray &bytes) {
        text += HexRecord(4, 0, QByteArray::fromHex(QByteArray::number(upper, 16).rightJustified(4, '0')));
        for (int i = 0; i < bytes.size(); i += 16)
            text += HexRecord(0, quint16(lower + i), bytes.mid(i, 16));
    };
    part(0x1FFF, 0x4000, image.left(mainSize));
    part(0x2000, 0x0000, image.mid(mainSize));
    return text + HexRecord(1, 0, {});
}

QByteArray ImageBytes(int size)
{
    QByteArray bytes(size, '\0');
    quint32 x = 0x2468ace1;
    for (char &b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = char(x >> 24);
    }
    return bytes;
}

qint64 ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

struct Result
{
    qint64 ms = 0;
    qint64 stallMs = 0;
    qint64 stallCpuMs = 0; // of it spent running on a CPU
    qint64 startMs = 0; // the press itself: image read, jobs built, workers started
    QStringList failures;
    int success = 0;
    bool stored = false;
};

bool Run(int boards, const QByteArray &image, int mainSize, Result *result)
{
    MultiBench bench;
    if (!bench.Start(boards, true))
        return false;
    const QString path = bench.dir.file("bench.hex");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(HexFile(image, mainSize)) < 0)
        return false;
    file.close();

    TelvaroKit &window = *bench.window;
    window.tools.guiMode = true; // log lines in the view only
    window.show();
    if (!bench.ConnectAll())
        return false;
    window.ui.baseAddrLineEdit->setText("1FFF4000");
    window.ui.multiFwAddrLine->setText("9000");
    window.ui.multiHexFileLine->setText(path);
    window.ui.multiFwToutLine->setText("20000");
    Pump(300); // the window's first paint is not part of the run

    // The longest gap between two turns of the window's event loop, and how
    // much of it the window's thread spent running (the rest it waited for a CPU).
    QElapsedTimer sinceTick;
    qint64 stall = 0;
    qint64 stallCpu = 0;
    qint64 lastCpu = ThreadCpuMs();
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.restart();
        const qint64 cpu = ThreadCpuMs();
        if (gap > stall) {
            stall = gap;
            stallCpu = cpu - lastCpu;
        }
        lastCpu = cpu;
    });

    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    ticker.start();
    window.FwThreadWrite();
    result->startMs = clock.elapsed();
    const bool done = WaitUntil([&] { return bench.Reports() == boards; }, 600000);
    result->ms = clock.elapsed();
    ticker.stop();
    result->stallMs = stall;
    result->stallCpuMs = stallCpu;
    result->success = window.ThreadSuccessCount;
    for (const QString &report : qAsConst(window.ThreadReports)) {
        if (!report.endsWith(QLatin1String(": write success")))
            result->failures << report;
    }
    if (qEnvironmentVariableIsSet("BENCH_TRACE")) {
        for (int i = 0; i < boards; ++i) {
            QStringList log;
            for (const QByteArray &c : bench.chips.at(size_t(i))->commands())
                log << QString::fromLatin1(c.left(40));
            result->failures << QString::number(i) + ": " + log.join(" | ");
        }
    }

    const int secondFlash = 0x9000 + ((mainSize & ~0xFFF) + 0x1000);
    result->stored = done;
    for (const auto &chip : bench.chips) {
        const QByteArray flash = chip->flash();
        result->stored = result->stored && flash.mid(0x9000, mainSize) == image.left(mainSize)
            && flash.mid(secondFlash, image.size() - mainSize) == image.mid(mainSize);
    }
    return done;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int kb = argc > 1 ? QByteArray(argv[1]).toInt() : 32;
    QList<int> counts;
    for (int i = 2; i < argc; ++i)
        counts << QByteArray(argv[i]).toInt();
    if (counts.isEmpty())
        counts = {1, 4, 8, 16};
    if (kb < 4 || counts.contains(0)) {
        std::fprintf(stderr, "usage: bench_multi [image KB (4 or more) [board count ...]]\n");
        return 2;
    }

    // Each board needs a row of the port table.
    int rows = 0;
    {
        MultiBench probe;
        if (!probe.Start(0))
            return 1;
        rows = probe.PortRows();
    }
    for (int boards : qAsConst(counts)) {
        if (boards > rows) {
            std::fprintf(stderr, "bench_multi: %d boards, but the port table has only %d rows: at most %d boards\n",
                         boards, rows, rows);
            return 2;
        }
    }

    const QByteArray image = ImageBytes(kb * 1024);
    const int mainSize = image.size() / 4 * 3;
    // 10 bits a byte at 115200 baud, the image bytes alone.
    const double wireMs = double(image.size()) * 10.0 * 1000.0 / 115200.0;
    std::printf("image %d KB in two parts; its bytes alone need %.0f ms on a 115200 baud line\n", kb, wireMs);

    // One board first, unprinted: the first run in a process pays for warming up.
    Result warmUp;
    Run(1, image, mainSize, &warmUp);

    bool ok = true;
    qint64 single = 0;
    for (int boards : counts) {
        Result result;
        const bool ran = Run(boards, image, mainSize, &result);
        if (boards == counts.first())
            single = result.ms;
        const bool good = ran && result.success == boards && result.stored;
        std::printf("%2d board(s): %6lld ms, %.2f x the first, longest event-loop stall %3lld ms (%lld ms of it "
                    "running), %d/%d written%s\n",
                    boards, static_cast<long long>(result.ms), single > 0 ? double(result.ms) / double(single) : 0.0,
                    static_cast<long long>(result.stallMs), static_cast<long long>(result.stallCpuMs), result.success,
                    boards, good ? "" : "  (FAILED)");
        std::printf("             the press itself took %lld ms\n", static_cast<long long>(result.startMs));
        for (const QString &failure : qAsConst(result.failures))
            std::printf("             %s\n", qPrintable(failure));
        std::fflush(stdout);
        ok = ok && good;
    }
    return ok ? 0 : 1;
}
