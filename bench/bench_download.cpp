// Writes a 512 KB image from a ".hex" file to the simulated chip while the
// chip paces its link like a real UART, and compares the time and the CPU
// time taken with the time the bytes need on the wire and with a bare host
// sending the same commands and bytes to the same chip. Then runs the
// command-line program (-u to the rate, -w an image, and back to 115200) and
// the bare host with the same commands and rate changes. The bare host runs
// after each of the two, in the same run.
//
//   bench_download [baud ...]      (default: 115200 1000000)
//
// Goal: CPU time of the window's download at most 3 x the bare host's.
//
// BENCH_GAPS=1 measures the window's answer time during the download (the
// longest gap between ticks of a 10 ms timer) and prints gaps above 60 ms;
// the probe wakes the window 100 times a second, so the CPU time then
// includes its own cost.
// BENCH_DUMP_COST=1 only times one 64 KB dump on the debug page.
// BENCH_REPEAT=n writes the image n times on one window, each write followed
// by the bare host, prints the resident memory after each write and the
// median of the CPU ratios.

#include "globals.h"
#include "minimalhost.h"
#include "savedfiles.h"
#include "simchip.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>


namespace {

// Eight parts of 0xFFFF bytes: the HEX-page layout puts part k at k * 0x10000
// from flash address 0, filling the chip's 512 KB less eight bytes.
constexpr int PartCount = 8;
constexpr int PartSize = 0xFFFF;

QByteArray ImageBytes()
{
    QByteArray bytes(PartCount * PartSize, '\0');
    quint32 x = 0x12345678;
    for (char &b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = char(x >> 24);
    }
    return bytes;
}

QByteArray HexFile(const QByteArray &image)
{
    QByteArray text;
    for (int k = 0; k < PartCount; ++k) {
        text += HexRecord(4, 0, QByteArray::fromHex(QByteArray::number(k, 16).rightJustified(4, '0')));
        const QByteArray part = image.mid(k * PartSize, PartSize);
        for (int i = 0; i < part.size(); i += 16)
            text += HexRecord(0, quint16(i), part.mid(i, 16));
    }
    return text + HexRecord(1, 0, {});
}

// Bytes on the wire in both directions: what the chip received and what it answered.
qint64 WireBytes(const QList<QByteArray> &commands)
{
    qint64 total = 0;
    for (const QByteArray &command : commands) {
        if (command.startsWith("<data ")) {
            total += command.mid(6).split(' ').first().toLongLong();
            total += 22; // "checksum is:0x%08x"
        } else {
            total += command.size();
            total += command.contains("bin ") ? 13 : 6; // "by hex mode: " or "#OK>>:"
        }
    }
    return total;
}

// CPU time of the calling thread in ms.
double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// CPU time of the waited-for child processes in ms.
double ChildrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Cost
{
    qint64 ms = -1;
    double cpuMs = 0;
};

// The same exchange from a blocking loop, rate changes included: -1 ms on a
// failure. The image's pieces are sent in order.
Cost BareHost(SimChip &chip, int baud, const QList<QByteArray> &commands, const QByteArray &image)
{
    MinimalHost host;
    if (!host.open(chip.portPath(), baud))
        return {};
    const double cpu0 = ThreadCpuMs();
    QElapsedTimer clock;
    clock.start();
    int offset = 0;
    for (const QByteArray &command : commands) {
        host.reply.clear();
        bool ok = false;
        if (command.startsWith("<data ")) {
            const int size = command.mid(6).split(' ').first().toInt();
            host.send(image.mid(offset, size));
            offset += size;
            ok = host.waitForAfter("checksum is:0x", 8);
        } else if (command.contains("bin ")) {
            host.send(command);
            ok = host.waitForAfter("by hex mode:", 1);
        } else if (command == "clock48 ") {
            host.send(command);
            QThread::msleep(10);
            ok = true;
        } else if (command.startsWith("uarts")) {
            host.send(command);
            ok = host.waitFor(">>:");
            // The chip switches a few ms after its answer.
            QThread::msleep(50);
            ok = ok && host.port.setBaudRate(command.mid(5).trimmed().toInt());
        } else {
            host.send(command);
            ok = host.waitFor(">>:");
        }
        if (!ok)
            return {};
    }
    return {clock.elapsed(), ThreadCpuMs() - cpu0};
}

// Resident memory of this process in KB (Linux), 0 when unknown.
long ResidentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

bool Run(int baud, const QByteArray &image)
{
    TempWorkDir dir;
    const QString path = dir.file("bench.hex");
    if (!WriteWholeFile(path, HexFile(image)).isEmpty())
        return false;

    SimChip chip;
    if (!chip.start(dir.file("ttySIM0")))
        return false;
    chip.setBaud(baud);
    chip.setPacing(true);
    qputenv("TELVAROKIT_PORTS", chip.portPath().toLocal8Bit());

    TelvaroKit window;
    // BENCH_DEBUG_PAGE=1: the UART debug page is shown, so every dump is laid out.
    if (qEnvironmentVariableIntValue("BENCH_DEBUG_PAGE") == 1)
        window.ui.stackedDebugger->setCurrentIndex(1);
    window.show();
    window.ui.baudRateComboBox->setCurrentText(QString::number(baud));
    if (!ConnectWindow(window, chip.portPath()))
        return false;
    window.ui.timeoutLineEdit->setText("20000");
    window.ui.hexFileLineEdit->setText(path);
    window.ui.startAddrLineEdit->setText("0");
    window.ui.baseAddrLineEdit->setText("00000000");
    // As for an operator: the file is chosen (its summary shown) and the window
    // laid out and painted before Write; none of that is the download's cost.
    window.ui.hexParser->setText(window.ShowHexSummary(path));
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const int repeat = qMax(1, qEnvironmentVariableIntValue("BENCH_REPEAT"));
    bool allOk = true;
    std::vector<double> cpuRatios;
    std::vector<double> windowCpu;
    std::vector<double> hostCpu;
    for (int pass = 1; pass <= repeat; ++pass) {
        // The bare host had the port since the last write.
        if (pass > 1 && !ConnectWindow(window, chip.portPath())) {
            std::printf("the window could not open the port again: %s\n",
                        qPrintable(LogText(window).split('\n').mid(-4).join('\n')));
            return false;
        }
        chip.clearCommands();

        // The window's answer time during the download (BENCH_GAPS=1).
        const bool probeGaps = qEnvironmentVariableIntValue("BENCH_GAPS") == 1;
        QElapsedTimer tick;
        QElapsedTimer clockStart;
        clockStart.start();
        qint64 longestGapMs = 0;
        QTimer probe;
        probe.setInterval(10);
        bool started = false;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            // Reading the HEX file before the first write is not the download.
            if (!started && chip.commands().isEmpty()) {
                tick.restart();
                return;
            }
            started = true;
            const qint64 gap = tick.restart();
            if (gap > 60)
                std::printf("gap %lld ms ending at %lld ms\n", static_cast<long long>(gap), static_cast<long long>(clockStart.elapsed()));
            longestGapMs = qMax(longestGapMs, gap);
        });
        tick.start();
        if (probeGaps)
            probe.start();

        QElapsedTimer clock;
        clock.start();
        const double cpu0 = ThreadCpuMs();
        ReplyWaitFlag = true;
        const int result = window.WriteHexTabImage();
        ReplyWaitFlag = false;
        const double cpuMs = ThreadCpuMs() - cpu0;
        const qint64 elapsedMs = clock.elapsed();
        probe.stop();

        const QList<QByteArray> commands = chip.commands();
        // The part of the time spent reading the HEX file, measured on its own.
        QElapsedTimer readClock;
        readClock.start();
        window.ShowHexSummary(path);
        const qint64 readMs = readClock.elapsed();

        const QByteArray flash = chip.flash();
        bool stored = true;
        for (int k = 0; k < PartCount; ++k)
            stored = stored && flash.mid(k * 0x10000, PartSize) == image.mid(k * PartSize, PartSize);
        const qint64 wire = WireBytes(commands);
        const double wireMs = double(wire) * 1000.0 / (double(baud) / 10.0);
        std::printf("%8d baud: %lld image bytes, %lld bytes on the wire: wire %.0f ms, took %lld ms (%.3f x wire; "
                    "HEX reading alone %lld ms), CPU %.0f ms%s%s",
                    baud, static_cast<long long>(image.size()), static_cast<long long>(wire), wireMs,
                    static_cast<long long>(elapsedMs), double(elapsedMs) / wireMs, static_cast<long long>(readMs), cpuMs,
                    probeGaps ? qPrintable(QStringLiteral(", longest event-loop gap %1 ms").arg(longestGapMs)) : "",
                    result == 0 && stored ? "" : "  (WRITE FAILED)");
        if (repeat > 1)
            std::printf("  [write %d, resident %ld KB]", pass, ResidentKb());
        std::printf("\n");
        // The bare host takes the port after the window lets go of it
        // (Disconnect).
        window.DeviceConnect();
        const Cost host = BareHost(chip, baud, commands, image);
        std::printf("%8d baud: bare host %lld ms (%.3f x wire), CPU %.0f ms: window/bare host time %.3f, CPU %.2f "
                    "(goal <= 3)\n",
                    baud, static_cast<long long>(host.ms), double(host.ms) / wireMs, host.cpuMs,
                    double(elapsedMs) / double(host.ms), cpuMs / host.cpuMs);
        cpuRatios.push_back(cpuMs / host.cpuMs);
        windowCpu.push_back(cpuMs);
        hostCpu.push_back(host.cpuMs);
        if (result != 0 || !stored) {
            const QStringList lines = LogText(window).split('\n');
            std::printf("last log lines:\n%s\n", qPrintable(lines.mid(qMax(0, lines.size() - 12)).join('\n')));
        }
        std::fflush(stdout);
        allOk = allOk && result == 0 && stored;
    }
    if (repeat > 1) {
        const auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        std::printf("%8d baud: median of %d writes: window/bare host CPU %.2f (goal <= 3); window CPU %.1f ms, bare "
                    "host CPU %.1f ms\n",
                    baud, repeat, median(cpuRatios), median(windowCpu), median(hostCpu));
        std::fflush(stdout);
    }
    return allOk;
}

// The command line writes one main program at the base run address of a chip
// that accepts the revision command (its 64 KB pieces are parts of their own).
constexpr quint32 MainRunAddress = 0x1FFF4800;
constexpr int MainSize = 0x70000;

QByteArray MainProgramHex(const QByteArray &program)
{
    QByteArray text;
    int upper = -1;
    for (int i = 0; i < program.size(); i += 16) {
        const quint32 at = MainRunAddress + quint32(i);
        if (int(at >> 16) != upper) {
            upper = int(at >> 16);
            text += HexRecord(4, 0, QByteArray(1, char(upper >> 8)) + char(upper & 0xFF));
        }
        text += HexRecord(0, quint16(at & 0xFFFF), program.mid(i, 16));
    }
    return text + HexRecord(1, 0, {});
}

// The command-line program changes the rate, writes the image and changes
// back to 115200; then the bare host sends the same commands with the same
// rate changes to the same chip.
bool RunCommandLine(int baud, const QByteArray &image)
{
    TempWorkDir dir;
    const QByteArray program = image.left(MainSize);
    const QString path = dir.file("main.hex");
    if (!WriteWholeFile(path, MainProgramHex(program)).isEmpty())
        return false;
    SimChip chip;
    if (!chip.start(dir.file("ttySIM0")))
        return false;
    chip.setPacing(true);

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TELVAROKIT_PORTS", chip.portPath());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir.path());
    const double cpu0 = ChildrenCpuMs();
    QElapsedTimer clock;
    clock.start();
    process.start(QCoreApplication::applicationDirPath() + "/../TelvaroKit",
                  {"-P", chip.portPath(), "-u", QString::number(baud), "-w", path});
    const bool finished = process.waitForFinished(30 * 60 * 1000);
    const qint64 ms = clock.elapsed();
    const double cpuMs = ChildrenCpuMs() - cpu0;
    const QList<QByteArray> commands = chip.commands();
    // Every part in the flash where its download line put it.
    const QByteArray flash = chip.flash();
    int partBytes = 0;
    bool stored = true;
    for (const QByteArray &command : commands) {
        const QList<QByteArray> fields = command.split(' ');
        if (!command.startsWith("cpbin ") || fields.size() != 5)
            continue;
        const int at = fields.at(2).toInt(nullptr, 16);
        const int size = fields.at(3).toInt(nullptr, 16);
        const int from = int(fields.at(4).toUInt(nullptr, 16) - MainRunAddress);
        stored = stored && flash.mid(at, size) == program.mid(from, size);
        partBytes += size;
    }
    const bool ok = finished && process.exitCode() == 0 && stored && partBytes == program.size()
        && chip.baud() == 115200;
    int rateChanges = 0;
    for (const QByteArray &command : commands)
        rateChanges += command.startsWith("uarts") ? 1 : 0;
    std::printf("%8d baud, command line: %d image bytes, %d rate changes, took %lld ms (whole process, HEX reading "
                "included), CPU %.0f ms%s\n",
                baud, program.size(), rateChanges, static_cast<long long>(ms), cpuMs, ok ? "" : "  (WRITE FAILED)");
    if (!ok) {
        const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
        std::printf("last output lines:\n%s\n", qPrintable(lines.mid(qMax(0, lines.size() - 12)).join('\n')));
        std::fflush(stdout);
        return false;
    }
    const Cost host = BareHost(chip, 115200, commands, program);
    std::printf("%8d baud, command line: bare host with the same commands and rate changes %lld ms, CPU %.0f ms: "
                "command line/bare host time %.3f\n",
                baud, static_cast<long long>(host.ms), host.cpuMs, double(ms) / double(host.ms));
    std::fflush(stdout);
    return host.ms >= 0;
}

// Time to put one 64 KB "[Tx]" dump on the debug page, with the page hidden and shown.
void DumpCost()
{
    TempWorkDir dir;
    TelvaroKit window;
    window.show();
    const QByteArray part = ImageBytes().left(0x10000);
    for (int page : {0, 1}) {
        window.ui.stackedDebugger->setCurrentIndex(page);
        QCoreApplication::processEvents();
        constexpr int Rounds = 20;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < Rounds; ++i) {
            window.FormatHexDump(part, QStringLiteral("[Tx]"), true);
            QCoreApplication::processEvents(); // lay out and paint what is shown
        }
        std::printf("64 KB dump, %s page shown: %.2f ms each\n", page ? "debug" : "log",
                    double(clock.nsecsElapsed()) / 1e6 / Rounds);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QuietQtMessages();
    // BENCH_DUMP_COST=1: only the cost of one dump on the debug page.
    if (qEnvironmentVariableIntValue("BENCH_DUMP_COST") == 1) {
        DumpCost();
        return 0;
    }
    QList<int> rates;
    for (int i = 1; i < argc; ++i)
        rates << QByteArray(argv[i]).toInt();
    if (rates.isEmpty())
        rates = {115200, 1000000};

    const QByteArray image = ImageBytes();
    bool ok = true;
    for (int baud : rates) {
        ok = Run(baud, image) && ok;
        ok = RunCommandLine(baud, image) && ok;
    }
    return ok ? 0 : 1;
}
