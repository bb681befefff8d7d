// Writes a 512 KB image from a ".hex" file to the simulated chip while the
// chip paces its link like a real UART, and compares the time taken with the
// time the bytes need on the wire and, in the same run, with a bare host
// sending the same commands and bytes to the same chip.
//
//   bench_download [baud ...]      (default: 115200 1000000)
//
// BENCH_DUMP_COST=1 only times one 64 KB dump on the debug page.
// BENCH_REPEAT=n writes the image n times on one window and prints the
// resident memory after each write.

#include "globals.h"
#include "minimalhost.h"
#include "simchip.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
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

// The same exchange from a blocking loop: ms taken, or -1.
qint64 BareHost(SimChip &chip, int baud, const QList<QByteArray> &commands, const QByteArray &image)
{
    MinimalHost host;
    if (!host.open(chip.portPath(), baud))
        return -1;
    QElapsedTimer clock;
    clock.start();
    int part = 0;
    for (const QByteArray &command : commands) {
        host.reply.clear();
        bool ok = false;
        if (command.startsWith("<data ")) {
            host.send(image.mid(part++ * PartSize, PartSize));
            ok = host.waitForAfter("checksum is:0x", 8);
        } else if (command.contains("bin ")) {
            host.send(command);
            ok = host.waitForAfter("by hex mode:", 1);
        } else {
            host.send(command);
            ok = host.waitFor(">>:");
        }
        if (!ok)
            return -1;
    }
    return clock.elapsed();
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
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(HexFile(image)) < 0)
        return false;
    file.close();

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
    const int repeat = qMax(1, qEnvironmentVariableIntValue("BENCH_REPEAT"));
    bool allOk = true;
    for (int pass = 1; pass <= repeat; ++pass) {
    chip.clearCommands();

    // The window's answer time during the download: the longest gap between
    // ticks of a 10 ms timer.
    QElapsedTimer tick;
    QElapsedTimer clockStart;
    clockStart.start();
    qint64 longestGapMs = 0;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // Reading the HEX file before the first write is not the download.
        if (chip.commands().isEmpty()) {
            tick.restart();
            return;
        }
        const qint64 gap = tick.restart();
        if (gap > 60 && qEnvironmentVariableIsSet("BENCH_GAPS"))
            std::printf("gap %lld ms ending at %lld ms\n", static_cast<long long>(gap), static_cast<long long>(clockStart.elapsed()));
        longestGapMs = qMax(longestGapMs, gap);
    });
    tick.start();
    probe.start();

    QElapsedTimer clock;
    clock.start();
    ReplyWaitFlag = true;
    const int result = window.WriteHexTabImage();
    ReplyWaitFlag = false;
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
                "HEX reading alone %lld ms), longest event-loop gap %lld ms%s",
                baud, static_cast<long long>(image.size()), static_cast<long long>(wire), wireMs,
                static_cast<long long>(elapsedMs), double(elapsedMs) / wireMs, static_cast<long long>(readMs),
                static_cast<long long>(longestGapMs), result == 0 && stored ? "" : "  (WRITE FAILED)");
    if (repeat > 1)
        std::printf("  [write %d, resident %ld KB]", pass, ResidentKb());
    std::printf("\n");
    if (pass == repeat) {
        // The bare host takes the port after the window lets go of it.
        window.ClosePort();
        const qint64 hostMs = BareHost(chip, baud, commands, image);
        std::printf("%8d baud: bare host %lld ms (%.3f x wire)\n", baud, static_cast<long long>(hostMs),
                    double(hostMs) / wireMs);
    }
    if (result != 0 || !stored) {
        const QStringList lines = LogText(window).split('\n');
        std::printf("last log lines:\n%s\n", qPrintable(lines.mid(qMax(0, lines.size() - 12)).join('\n')));
    }
    std::fflush(stdout);
    allOk = allOk && result == 0 && stored;
    }
    return allOk;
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
    for (int baud : rates)
        ok = Run(baud, image) && ok;
    return ok ? 0 : 1;
}
