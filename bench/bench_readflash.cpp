// Reads a flash range back through the window and, alternately in the same
// run, through a bare host sending the same commands to the same simulated
// chip with the same pause after each word (the window's watch for a second
// answer, RepeatWatchMs), and through the bare host
// without the pause (the chip's round trip). Then times a reply wait that
// runs out, on a quiet line and under 100 KB/s of noise from the chip.
//
//   bench_readflash [words] [baud ...]    (default: 300 words at 115200 and 1000000)
//
// Goals: window per word at most 1.05 x the bare host and at most
// 1.2 x (pause + round trip); the wait under noise at most 1.3 x quiet.

#include "bootprotocol.h"
#include "globals.h"
#include "minimalhost.h"
#include "simchip.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QApplication>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int PauseMs = RepeatWatchMs;
constexpr quint32 Start = 0x2000;
constexpr int Rounds = 5;

double Median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values.at(values.size() / 2);
}

// The same commands from a blocking loop: ms per word, or -1.
double BareHost(SimChip &chip, int baud, const QList<QByteArray> &commands, int pauseMs)
{
    MinimalHost host;
    if (!host.open(chip.portPath(), baud))
        return -1;
    QElapsedTimer clock;
    clock.start();
    for (const QByteArray &command : commands) {
        host.reply.clear();
        host.send(command);
        if (!host.waitFor("#OK>>:"))
            return -1;
        if (pauseMs > 0)
            QThread::msleep(pauseMs);
    }
    return double(clock.nsecsElapsed()) / 1e6 / commands.size();
}

// The window's read-back: ms per word, or -1 when the file is not the flash.
double WindowRead(TelvaroKit &window, SimChip &chip, TempWorkDir &dir, const QByteArray &content,
                  QList<QByteArray> *commands)
{
    chip.clearCommands();
    QElapsedTimer clock;
    clock.start();
    ReplyWaitFlag = true;
    const int result = window.ReadFlash();
    ReplyWaitFlag = false;
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    *commands = chip.commands();
    QFile file(dir.file("zReadFlash.bin"));
    const bool same = result == 0 && file.open(QIODevice::ReadOnly) && file.readAll() == content;
    return same ? ms / commands->size() : -1;
}

bool ReadBack(int baud, int words)
{
    TempWorkDir dir;
    SimChip chip;
    if (!chip.start(dir.file("ttySIM0")))
        return false;
    chip.setBaud(baud);
    chip.setPacing(true);
    QByteArray content(words * 4, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char(i * 7 + (i >> 9));
    chip.setFlash(Start, content);
    qputenv("TELVAROKIT_PORTS", chip.portPath().toLocal8Bit());

    TelvaroKit window;
    window.show();
    window.ui.baudRateComboBox->setCurrentText(QString::number(baud));
    window.ui.timeoutLineEdit->setText("4000");
    window.ui.readAddrLineEdit->setText(QString::number(Start, 16) + "-" + QString::number(Start + 4 * words, 16));
    QList<double> windowMs, hostMs, roundTripMs;
    bool ok = true;
    for (int round = 0; round < Rounds && ok; ++round) {
        // The window lets go of the port while the bare host uses it.
        if (!ConnectWindow(window, chip.portPath()))
            return false;
        QList<QByteArray> commands;
        windowMs << WindowRead(window, chip, dir, content, &commands);
        window.DeviceConnect(); // disconnects
        hostMs << BareHost(chip, baud, commands, PauseMs);
        roundTripMs << BareHost(chip, baud, commands, 0);
        ok = windowMs.last() > 0 && hostMs.last() > 0 && roundTripMs.last() > 0;
    }
    const double w = Median(windowMs);
    const double h = Median(hostMs);
    const double rt = Median(roundTripMs);
    std::printf("read-back %8d baud, %d words, median of %d alternating rounds: window %.2f ms/word, bare host "
                "%.2f ms/word, round trip %.2f ms: window/bare host %.3f (goal <= 1.05), window/(pause + round "
                "trip) %.3f (goal <= 1.2)%s\n",
                baud, words, Rounds, w, h, rt, w / h, w / (PauseMs + rt), ok ? "" : "  (READ FAILED)");
    std::fflush(stdout);
    return ok;
}

// A wait that runs out, quiet and under noise, alternately: true when both ran.
bool WaitUnderNoise()
{
    TempWorkDir dir;
    SimChip chip;
    if (!chip.start(dir.file("ttySIM0")))
        return false;
    qputenv("TELVAROKIT_PORTS", chip.portPath().toLocal8Bit());
    TelvaroKit window;
    window.show();
    if (!ConnectWindow(window, chip.portPath()))
        return false;
    constexpr int WaitMs = 1000;
    constexpr int NoiseBytesPerSecond = 100000;
    QList<double> quiet, noisy;
    ReplyWaitFlag = true;
    for (int round = 0; round < Rounds; ++round) {
        for (const int noise : {0, NoiseBytesPerSecond}) {
            chip.setNoise(noise);
            QElapsedTimer clock;
            clock.start();
            window.WaitForPattern(WaitMs, OkRegExp, QStringLiteral("timed out"));
            (noise ? noisy : quiet) << double(clock.nsecsElapsed()) / 1e6;
        }
    }
    chip.setNoise(0);
    ReplyWaitFlag = false;
    const double q = Median(quiet);
    const double n = Median(noisy);
    std::printf("reply wait of %d ms, median of %d alternating rounds: quiet %.1f ms, under %d B/s of noise %.1f ms: "
                "noise/quiet %.3f (goal <= 1.3)\n",
                WaitMs, Rounds, q, NoiseBytesPerSecond, n, n / q);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QuietQtMessages();
    int words = 300;
    QList<int> rates;
    for (int i = 1; i < argc; ++i) {
        if (i == 1)
            words = QByteArray(argv[i]).toInt();
        else
            rates << QByteArray(argv[i]).toInt();
    }
    if (rates.isEmpty())
        rates = {115200, 1000000};
    bool ok = true;
    for (int baud : rates)
        ok = ReadBack(baud, words) && ok;
    ok = WaitUnderNoise() && ok;
    return ok ? 0 : 1;
}
