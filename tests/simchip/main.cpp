// telvarosim: simulated bootloader chips on pseudo-terminals, one per --link.

#include "simchip.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace {

// Keeps each logged command on one line and readable without doubt: backslashes are doubled, and
// bytes outside printable ASCII become \x and two hex digits, so 04 0e is logged as \x04\x0e.
QByteArray escaped(const QByteArray &cmd)
{
    QByteArray out;
    for (char ch : cmd) {
        const uchar c = uchar(ch);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c >= 0x7F)
            out += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0');
        else
            out += char(c);
    }
    return out;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size()) {
        std::fprintf(stderr, "telvarosim: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// Returns the exit status 2, so that main() can report a bad option and leave in one statement.
int fail(const char *what, const QString &value)
{
    std::fprintf(stderr, "telvarosim: invalid %s: %s\n", what, qPrintable(value));
    return 2;
}

// "04 0e 04 01 03 0c 00" -> bytes; false on a piece that is no hex byte.
bool parseHexLine(const QByteArray &line, QByteArray *bytes)
{
    // simplified() turns tabs, carriage returns and runs of spaces into single spaces. A blank
    // line still yields one empty piece, which is passed over and leaves bytes as it was.
    for (const QByteArray &piece : line.simplified().split(' ')) {
        if (piece.isEmpty())
            continue;
        bool ok = false;
        const uint value = piece.toUInt(&ok, 16);
        // Each piece must fit one byte: "0e" is 14, while "040e" is 1038 and fails the line.
        if (!ok || value > 0xFF)
            return false;
        bytes->append(char(value));
    }
    return true;
}

// Sends every complete line of hex bytes waiting on standard input; false at its end.
bool sendStdinLines(QByteArray &pending, SimChip &chip)
{
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    // A timeout of 0 only looks, so the main loop is not held up; nothing waiting, or a failed
    // poll, means try again at the next tick.
    if (poll(&in, 1, 0) <= 0)
        return true;
    char buf[4096];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    // At the end of input, a last line without a newline is left in pending and not sent.
    if (n <= 0)
        return false;
    pending.append(buf, int(n));
    int end;
    // The tail without a newline stays in pending for the next call, as one read may end in the
    // middle of a line.
    while ((end = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(end);
        pending.remove(0, end + 1);
        QByteArray bytes;
        if (!parseHexLine(line, &bytes))
            std::fprintf(stderr, "telvarosim: not hex bytes, nothing sent: %s\n", line.constData());
        else if (!bytes.isEmpty())
            chip.send(bytes);
    }
    return true;
}

} // namespace

// Runs in stages: options are checked, the chips are set up and started, a loop waits for a stop
// signal or the idle limit, and then the dumps are written. The status is 2 for an option value
// refused here or a missing --link, 1 when a chip cannot start or a dump cannot be written, and 0
// after a full run.
int main(int argc, char **argv)
{
    // Blocked before any chip thread starts, so only the wait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit this mask. sigtimedwait() needs the signals blocked; otherwise SIGINT or
    // SIGTERM would end the process at once and no dump would be written.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("telvarosim");

    QCommandLineParser parser;
    parser.setApplicationDescription("Simulated bootloader chips on pseudo-terminals, one per --link.");
    parser.addHelpOption();
    const QCommandLineOption link("link", "Symlink to put at PATH for one chip (repeatable).", "PATH");
    const QCommandLineOption baud("baud", "The chips' line rate at start (115200).", "N");
    const QCommandLineOption pace("pace", "Read and write no faster than a real UART.");
    const QCommandLineOption refuse("refuse", "Answer #ER to commands starting with PREFIX (repeatable).", "PREFIX");
    const QCommandLineOption silent("silent", "Answer nothing to commands starting with PREFIX (repeatable).", "PREFIX");
    const QCommandLineOption delay("delay", "Wait MS before every reply.", "MS");
    const QCommandLineOption split("split", "Write every reply in two parts MS apart, or MIN to MAX ms apart "
                                            "(drawn anew for each reply).", "MS|MIN-MAX");
    const QCommandLineOption splitAt("split-at", "Cut a split reply in its middle (the default) or right before "
                                                 "its prompt >>:.", "middle|prompt");
    const QCommandLineOption wrongChecksum("wrong-checksum", "Report a checksum one off.");
    const QCommandLineOption duplicate("duplicate", "Send every reply once more, whole, MS after the first.", "MS");
    const QCommandLineOption noise("noise", "Send filler bytes of the chip's own at about N bytes a second.", "N");
    const QCommandLineOption hangUpAfter("hang-up-after", "Hang up the link after N bytes from the host.", "N");
    const QCommandLineOption rdrev("rdrev", "Answer to rdrev: ok, er or silent.", "ok|er|silent");
    const QCommandLineOption dumpFlash("dump-flash", "Write the flash to FILE at exit (FILE.N per chip when several).", "FILE");
    const QCommandLineOption dumpLog("dump-log", "Write the command log to FILE at exit (FILE.N per chip when several).", "FILE");
    const QCommandLineOption idle("exit-after-idle", "Stop after SECONDS without a command.", "SECONDS");
    const QCommandLineOption dtm("dtm", "Speak direct test mode (two-byte commands and events) instead of the "
                                        "bootloader: status events, packet reports, result reads FF 00/04/08/0C, "
                                        "reports of its own after FF 10 until the next command.");
    const QCommandLineOption dtmInterval("dtm-interval", "Gap between the reports after FF 10 (50).", "MS");
    parser.addOptions({dtm, dtmInterval});
    const QCommandLineOption sendStdin("send-stdin",
        "Send each line of hex bytes read from standard input on the first link, "
        "as the chip would (for example: 04 0e 04 01 03 0c 00).");
    parser.addOptions({link, baud, pace, refuse, silent, delay, split, splitAt, wrongChecksum, rdrev, dumpFlash, dumpLog,
                       idle, sendStdin, duplicate, noise, hangUpAfter});
    // Ends the program by itself on --help or an unknown option.
    parser.process(app);

    const QStringList links = parser.values(link);
    if (links.isEmpty()) {
        std::fprintf(stderr, "telvarosim: at least one --link PATH is needed\n");
        return 2;
    }

    // Whole-number options: value when not given, least value allowed.
    int rate = 0, delayMs = 0, duplicateMs = 0, noiseRate = 0, hangUpBytes = 0, dtmIntervalMs = 0;
    const struct
    {
        const QCommandLineOption &option;
        int fallback;
        int least;
        int &value;
    } whole[] = {
        {baud, SimChip::DefaultBaud, 1, rate},
        {delay, 0, 0, delayMs},
        {duplicate, 0, 0, duplicateMs},
        {noise, 0, 0, noiseRate},
        {hangUpAfter, 0, 0, hangUpBytes},
        {dtmInterval, SimChip::DtmDefaultIntervalMs, 1, dtmIntervalMs},
    };
    bool ok = true;
    for (const auto &option : whole) {
        // ok is written only when the option is given, so a fallback leaves it true.
        option.value = parser.isSet(option.option) ? parser.value(option.option).toInt(&ok) : option.fallback;
        // --baud 0 is refused as below its least value 1, while --delay 0 passes.
        if (!ok || option.value < option.least)
            return fail(qPrintable("--" + option.option.names().first()), parser.value(option.option));
    }
    const QStringList gaps = parser.value(split).split('-');
    int splitMin = 0, splitMax = 0;
    if (parser.isSet(split)) {
        // maxOk starts true because a single number never sets it.
        bool maxOk = true;
        // "10-30" gives 10 and 30, and "10" gives 10 for both. "-5" splits into an empty text and
        // "5", so the first number fails and the option is refused.
        splitMin = gaps.first().toInt(&ok);
        splitMax = gaps.size() == 2 ? gaps.last().toInt(&maxOk) : splitMin;
        if (!ok || !maxOk || gaps.size() > 2 || splitMin < 0 || splitMax < splitMin)
            return fail("--split", parser.value(split));
    }
    const QString cut = parser.isSet(splitAt) ? parser.value(splitAt) : QStringLiteral("middle");
    if (cut != "middle" && cut != "prompt")
        return fail("--split-at", cut);
    const double idleSeconds = parser.isSet(idle) ? parser.value(idle).toDouble(&ok) : 0.0;
    // Fractions such as 0.5 are accepted; 0 turns the idle limit off.
    if (!ok || idleSeconds < 0)
        return fail("--exit-after-idle", parser.value(idle));
    SimChip::Revision revision = SimChip::RevOk;
    if (parser.isSet(rdrev)) {
        const QString r = parser.value(rdrev);
        if (r == "er")
            revision = SimChip::RevEr;
        else if (r == "silent")
            revision = SimChip::RevSilent;
        else if (r != "ok")
            return fail("--rdrev", r);
    }

    // Held by pointer, so a running chip keeps its address when the vector grows.
    std::vector<std::unique_ptr<SimChip>> chips;
    for (const QString &path : links) {
        auto chip = std::make_unique<SimChip>();
        // Every setting is made before start(), so it applies from the chip's first byte.
        chip->setBaud(rate);
        chip->setPacing(parser.isSet(pace));
        for (const QString &p : parser.values(refuse))
            chip->setRefuse(p.toLatin1(), true);
        for (const QString &p : parser.values(silent))
            chip->setSilent(p.toLatin1(), true);
        chip->setReplyDelay(delayMs);
        chip->setSplitReplies(splitMin, splitMax, cut == "prompt" ? SimChip::SplitBeforePrompt : SimChip::SplitMiddle);
        chip->setWrongChecksum(parser.isSet(wrongChecksum));
        chip->setDuplicateReplies(duplicateMs);
        chip->setNoise(noiseRate);
        chip->setHangUpAfter(hangUpBytes);
        chip->setRevision(revision);
        chip->setDtmMode(parser.isSet(dtm));
        chip->setDtmReportInterval(dtmIntervalMs);
        // One failure ends the program, without dumps even for the chips already started.
        if (!chip->start(path)) {
            std::fprintf(stderr, "telvarosim: cannot start a simulated chip on %s\n", qPrintable(path));
            return 1;
        }
        chips.push_back(std::move(chip));
    }
    for (const auto &chip : chips)
        std::printf("simulated chip on %s\n", qPrintable(chip->portPath()));
    // Standard output is fully buffered when it is a pipe; without the flush, a script waiting for
    // these lines would get nothing until exit.
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    // Counting starts here, so a program that gets no command at all also ends after the idle
    // limit.
    Clock::time_point lastCommand = Clock::now();
    int seen = 0;
    bool readStdin = parser.isSet(sendStdin);
    QByteArray pendingInput;
    for (;;) {
        const struct timespec tick = {0, (readStdin ? 20 : 100) * 1000 * 1000};
        // This wait is the loop's only pause and its stop check: a signal gives its number, above
        // 0, and a timeout gives -1. The tick is 20 ms while standard input is read, so that lines
        // go out soon, and 100 ms otherwise.
        if (sigtimedwait(&stopSignals, nullptr, &tick) > 0)
            break;
        // The end of standard input stops only the reading; the chips keep running.
        if (readStdin)
            readStdin = sendStdinLines(pendingInput, *chips.front());
        if (idleSeconds > 0) {
            // Commands of all chips are added up, so traffic on one link keeps the others alive.
            int count = 0;
            for (const auto &chip : chips)
                count += chip->commands().size();
            if (count != seen) {
                seen = count;
                lastCommand = Clock::now();
            } else if (Clock::now() - lastCommand >= std::chrono::duration<double>(idleSeconds)) {
                break;
            }
        }
    }

    int status = 0;
    const bool several = chips.size() > 1;
    for (size_t i = 0; i < chips.size(); ++i) {
        // Numbers follow the order of --link: with two chips, --dump-log out writes out.1 and
        // out.2.
        const QString suffix = several ? "." + QString::number(i + 1) : QString();
        if (parser.isSet(dumpFlash)) {
            // A failed dump sets the status, but the other dumps are still tried.
            if (!writeFile(parser.value(dumpFlash) + suffix, chips[i]->flash()))
                status = 1;
        }
        if (parser.isSet(dumpLog)) {
            QByteArray text;
            for (const QByteArray &cmd : chips[i]->commands())
                text += escaped(cmd) + '\n';
            if (!writeFile(parser.value(dumpLog) + suffix, text))
                status = 1;
        }
    }
    for (auto &chip : chips)
        chip->stop();
    return status;
}
