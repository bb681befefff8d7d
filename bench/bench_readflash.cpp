// Reads a flash range back through the window and, in the same run, through a
// bare host sending the same commands to the same simulated chip with the
// same 10 ms pause after each word; compares both with 10 ms + wire time.
//
//   bench_readflash [words] [baud ...]    (default: 500 words at 115200 and 1000000)

#include "globals.h"
#include "minimalhost.h"
#include "simchip.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QApplication>
#include <QFile>

#include <cstdio>

namespace {

constexpr int PauseMs = 10;
constexpr quint32 Start = 0x2000;

bool Run(int baud, int words)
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

    qint64 windowMs = 0;
    QList<QByteArray> commands;
    bool same = false;
    {
        TelvaroKit window;
        window.show();
        window.ui.baudRateComboBox->setCurrentText(QString::number(baud));
        if (!ConnectWindow(window, chip.portPath()))
            return false;
        window.ui.timeoutLineEdit->setText("4000");
        window.ui.readAddrLineEdit->setText(QString::number(Start, 16) + "-"
                                            + QString::number(Start + 4 * words, 16));
        chip.clearCommands();
        QElapsedTimer clock;
        clock.start();
        ReplyWaitFlag = true;
        const int result = window.ReadFlash();
        ReplyWaitFlag = false;
        windowMs = clock.elapsed();
        commands = chip.commands();
        QFile file(dir.file("zReadFlash.bin"));
        same = result == 0 && file.open(QIODevice::ReadOnly) && file.readAll() == content;
    }

    MinimalHost host;
    if (!host.open(chip.portPath(), baud))
        return false;
    QElapsedTimer clock;
    clock.start();
    for (const QByteArray &command : commands) {
        host.reply.clear();
        host.send(command);
        if (!host.waitFor("#OK>>:"))
            return false;
        QThread::msleep(PauseMs);
    }
    const qint64 hostMs = clock.elapsed();

    // Command, "=0x" + 8 digits + "#OK>>:", 10 bits a byte.
    const double wirePerWord = double(commands.value(0).size() + 17) * 10.0 * 1000.0 / double(baud);
    const double goal = PauseMs + wirePerWord;
    const double perWord = double(windowMs) / words;
    const double hostPerWord = double(hostMs) / words;
    std::printf("%8d baud, %d words: window %.2f ms/word, bare host %.2f ms/word, 10 ms + wire %.2f ms: "
                "window/(10 ms + wire) %.2f, bare host/(10 ms + wire) %.2f, window/bare host %.2f%s\n",
                baud, words, perWord, hostPerWord, goal, perWord / goal, hostPerWord / goal, perWord / hostPerWord,
                same ? "" : "  (READ FAILED)");
    std::fflush(stdout);
    return same;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QuietQtMessages();
    int words = 500;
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
        ok = Run(baud, words) && ok;
    return ok ? 0 : 1;
}
