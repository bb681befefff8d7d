// The simulated chip, driven through its pseudo-terminal with plain POSIX I/O.

#include "framingcheck.h"
#include "simchip.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Both answers end in ">>:", the text ask() waits for by default, so a refusal comes back at once
// as a wrong answer instead of as a timeout.
const QByteArray Ok = "#OK>>:";
const QByteArray Er = "#ER>>:";

// The host end: the slave side of the chip's pseudo-terminal, raw 8N1.
class Line
{
public:
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process. If opening fails, m_fd stays -1, setRate() returns false without effect, and
    // isOpen() tells the caller.
    explicit Line(const QString &path)
    {
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        setRate(B115200);
    }
    ~Line()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }

    // Raw mode matters as much as the rate: with the terminal's echo on, the chip's replies would
    // be sent back to it as commands, and carriage returns could be translated. CLOCAL ignores
    // modem control lines. The kernel does not slow a pseudo-terminal to the rate set here; it is
    // the simulated chip that compares it with its own.
    bool setRate(speed_t rate)
    {
        struct termios tio;
        if (tcgetattr(m_fd, &tio) != 0)
            return false;
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&tio, rate);
        cfsetospeed(&tio, rate);
        return tcsetattr(m_fd, TCSANOW, &tio) == 0;
    }

    // A write may accept just part of the bytes, hence the loop. On an error it gives up silently,
    // which hangUp() relies on when it sends into a closed line; elsewhere the loss shows as a
    // missing reply.
    void send(const QByteArray &bytes)
    {
        int sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent));
            if (n <= 0)
                return;
            sent += int(n);
        }
    }

    // Everything received up to and including the first pattern; the rest is
    // kept for the next call. Empty on timeout (the partial text stays kept).
    QByteArray readUntil(const QByteArray &pattern, int timeoutMs = 1000)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            const int at = m_rx.indexOf(pattern);
            if (at >= 0) {
                // Cuts behind the first match. With "#OK>>:#OK>>:" waiting, the first call returns
                // one prompt and the next call returns the other without touching the line.
                const QByteArray out = m_rx.left(at + pattern.size());
                m_rx.remove(0, out.size());
                return out;
            }
            // The timeout covers the whole call. Bytes that trickle in do not start it again.
            const qint64 left = timeoutMs - t.elapsed();
            if (left <= 0 || !fill(int(left)))
                return QByteArray();
        }
    }

    // Everything that arrives within ms.
    QByteArray readFor(int ms)
    {
        QElapsedTimer t;
        t.start();
        // Keeps going after a quiet spell and uses up the full time, so an empty result means
        // silence for that long. Whatever an earlier readUntil() left behind is returned as well,
        // and so it fails a test that expects nothing.
        for (qint64 left = ms; left > 0; left = ms - t.elapsed())
            fill(int(left));
        const QByteArray out = m_rx;
        m_rx.clear();
        return out;
    }

    // True once the other end has hung up; bytes before it are kept.
    bool waitHangUp(int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        for (qint64 left = timeoutMs; left > 0; left = timeoutMs - t.elapsed()) {
            struct pollfd p = {m_fd, POLLIN, 0};
            // Timeout and interruption both lead back to the loop condition, which decides whether
            // time is left.
            if (poll(&p, 1, int(left)) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            // Data is taken before the hang-up flag is looked at, since poll() can report both
            // together and the last bytes would otherwise be lost.
            if (n > 0)
                m_rx.append(buf, int(n));
            else if (p.revents & (POLLHUP | POLLERR) || n < 0)
                return true;
        }
        return false;
    }

    // Sends and returns everything up to and including the awaited text, so leftovers from an
    // earlier exchange turn up at the front and break an exact comparison.
    QByteArray ask(const QByteArray &cmd, const QByteArray &until = ">>:")
    {
        send(cmd);
        return readUntil(until);
    }

private:
    // One wait and one read. False stands for a timeout, a hang-up or an error alike, and
    // readUntil() stops on any of them.
    bool fill(int timeoutMs)
    {
        struct pollfd p = {m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buf[4096];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n > 0)
            m_rx.append(buf, int(n));
        return n > 0;
    }

    int m_fd = -1;
    QByteArray m_rx;
};

// Always eight lower-case digits, as the chip prints them: 0x1f0 becomes "000001f0".
QByteArray hex8(quint32 v)
{
    return QByteArray::number(v, 16).rightJustified(8, '0');
}

// The cast matters where char is signed: 0x80 has to add 128, not take 128 away.
quint32 byteSum(const QByteArray &data)
{
    quint32 sum = 0;
    for (char c : data)
        sum += uchar(c);
    return sum;
}

// Bytes with the high bit set, so a signed sum would differ.
QByteArray pattern(int size, int seed)
{
    // Neighbouring bytes differ by 37, which is odd, so no value repeats within 256 bytes and a
    // lost, doubled or swapped byte shows. With seed 1 the data begins 0x8B, 0xB0.
    QByteArray data(size, 0);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 37 + seed * 11 + 0x80) & 0xFF);
    return data;
}

} // namespace

// Each test, and each data row, gets a new chip and a new line from init(), so faults and rates
// set by one do not reach the next. The chip works in its own thread: a test has to wait for a
// reply, or call waitForCommands(), before it looks at the command log or the flash.
class TestSimChip : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void erase_data();
    void erase();
    void download_data();
    void download();
    void downloadChecksumMismatch();
    void wrongChecksumFault();
    void rdreg_data();
    void rdreg();
    void registerModelApi();
    void faults_data();
    void faults();
    void replyDelayAndSplit();
    void duplicateReplies();
    void noise();
    void hangUp_data();
    void hangUp();
    void baudSwitchAndForeignRate();
    void commandLog();
    void framingWhenStarved_data();
    void framingWhenStarved();
    void framingRecord_data();
    void framingRecord();
    void framingJudge_data();
    void framingJudge();
    void linkHandling();
    void pacing();

private:
    SimChip *m_chip = nullptr;
    Line *m_line = nullptr;
};

void TestSimChip::init()
{
    // The chip has to be running before the line is made, because portPath() names the terminal
    // that start() sets up.
    m_chip = new SimChip;
    QVERIFY(m_chip->start());
    m_line = new Line(m_chip->portPath());
    QVERIFY(m_line->isOpen());
}

void TestSimChip::cleanup()
{
    // Closes the host end while the chip still exists. The pointers are cleared so that no deleted
    // address stays behind should the next init() stop early.
    delete m_line;
    delete m_chip;
    m_line = nullptr;
    m_chip = nullptr;
}

// start and length give the range expected to read 0xFF afterwards. The refused rows have length
// 0, so for them the whole flash must stay as it was.
void TestSimChip::erase_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("er512 with blank") << QByteArray("er512 ") << 0 << 0x80000 << Ok;
    QTest::newRow("er512 worker form") << QByteArray("er512") << 0 << 0x80000 << Ok;
    QTest::newRow("er256") << QByteArray("er256") << 0 << 0x40000 << Ok;
    QTest::newRow("era4k") << QByteArray("era4k9000 ") << 0x9000 << 0x1000 << Ok;
    // An address within a sector erases the whole sector around it: 9800 is rounded down to 9000,
    // and 9000 to 9FFF is cleared.
    QTest::newRow("era4k inside sector") << QByteArray("era4k9800 ") << 0x9000 << 0x1000 << Ok;
    QTest::newRow("era4k upper case") << QByteArray("era4kA000 ") << 0xA000 << 0x1000 << Ok;
    // 0x7F000 + 0x1000 is 0x80000, exactly the end of the flash. The "beyond flash" row starts at
    // that very address and is refused.
    QTest::newRow("era4k last sector") << QByteArray("era4k7f000 ") << 0x7F000 << 0x1000 << Ok;
    QTest::newRow("er32k") << QByteArray("er32k8000 ") << 0x8000 << 0x8000 << Ok;
    QTest::newRow("er64k") << QByteArray("er64k10000 ") << 0x10000 << 0x10000 << Ok;
    QTest::newRow("beyond flash") << QByteArray("era4k80000 ") << 0 << 0 << Er;
    QTest::newRow("no address") << QByteArray("er64k ") << 0 << 0 << Er;
}

void TestSimChip::erase()
{
    QFETCH(QByteArray, command);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QByteArray, reply);

    // A new chip's flash already reads 0xFF, so it is filled with zeros first; otherwise an erase
    // that did nothing would pass.
    m_chip->setFlash(0, QByteArray(SimChip::FlashSize, 0));
    QCOMPARE(m_line->ask(command), reply);

    QByteArray expected(SimChip::FlashSize, 0);
    expected.replace(start, length, QByteArray(length, char(0xFF)));
    // The whole flash is compared, not just the erased range, so clearing a neighbouring sector
    // fails too.
    QVERIFY(m_chip->flash() == expected);
}

// In each line the second number is the flash address and the third the size, both hexadecimal.
// The numbers around them vary between the rows but do not change where the bytes land. The rows
// also differ in prefix, letter case and leading zeros, which the chip has to accept alike.
void TestSimChip::download_data()
{
    QTest::addColumn<QByteArray>("count");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("flash");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("padded");

    QTest::newRow("image table") << QByteArray("cpnum 1 ") << QByteArray("cpbin 0 8000 100 1fff4000")
                                 << 0x8000 << 0x100 << true;
    QTest::newRow("HEX page, no prefix") << QByteArray("num 1 ") << QByteArray("bin 0 10000 1f0 1FFF4800")
                                         << 0x10000 << 0x1F0 << true;
    QTest::newRow("HEXF upper case") << QByteArray("apnum 1 ") << QByteArray("apbin C0 00A800 3C 0000A800")
                                     << 0xA800 << 0x3C << true;
    // The sum goes back without leading zeros here, so the chip has to compare numbers and not
    // text.
    QTest::newRow("worker, unpadded sum") << QByteArray("cpnum 1 ") << QByteArray("cpbin 0 20000 40 20000")
                                          << 0x20000 << 0x40 << false;
    // 0x7FF00 + 0x100 ends exactly at 0x80000, the last place where a piece of this size fits.
    QTest::newRow("count without blank") << QByteArray("cpnum 1") << QByteArray("cpbin 0 7ff00 100 0")
                                         << 0x7FF00 << 0x100 << true;
    // With no data to wait for, the chip has to go straight from the hex-mode text to a sum of
    // zero.
    QTest::newRow("empty piece") << QByteArray("cpnum 1 ") << QByteArray("cpbin 0 8100 0 0")
                                 << 0x8100 << 0 << true;
}

// Walks through one complete download in the order the chip insists on: piece count, download
// line, raw data, then the sum sent back as digits. The chip reports its own sum before it reads
// the host's.
void TestSimChip::download()
{
    QFETCH(QByteArray, count);
    QFETCH(QByteArray, line);
    QFETCH(int, flash);
    QFETCH(int, size);
    QFETCH(bool, padded);

    const QByteArray data = pattern(size, flash);
    const quint32 sum = byteSum(data);
    const QByteArray digits = padded ? hex8(sum) : QByteArray::number(sum, 16);

    QCOMPARE(m_line->ask(count), Ok);
    // The wait stops before the blank that follows the colon. That blank has to begin the next
    // read, which is how any text slipped in between would be noticed.
    QCOMPARE(m_line->ask(line, "by hex mode:"), QByteArray("by hex mode:"));
    m_line->send(data);
    // No prompt may come between the hex-mode text and the echoed sum.
    QCOMPARE(m_line->readUntil("checksum is:"), QByteArray(" checksum is:"));
    // The chip's sum is already on its way when the digits are sent, so the answer read here
    // consists of that sum followed by the verdict.
    QCOMPARE(m_line->ask(digits), "0x" + hex8(sum) + Ok);

    QByteArray expected(SimChip::FlashSize, char(0xFF));
    expected.replace(flash, size, data);
    QVERIFY(m_chip->flash() == expected);

    // Raw data is logged as its byte count, not its content, while the digits get an entry of
    // their own.
    const QList<QByteArray> log = {count, line, "<data " + QByteArray::number(size) + " bytes>", digits};
    QCOMPARE(m_chip->commands(), log);
}

// The sum is a report after the fact: a mismatch is answered with an error, but the flash already
// holds the data and stays that way.
void TestSimChip::downloadChecksumMismatch()
{
    const QByteArray data = pattern(0x80, 1);
    QCOMPARE(m_line->ask("cpbin 0 3000 80 0", "by hex mode: "), QByteArray("by hex mode: "));
    m_line->send(data);
    QVERIFY(!m_line->readUntil("checksum is:0x" + hex8(byteSum(data))).isEmpty());
    // One digit off.
    QByteArray digits = hex8(byteSum(data));
    // Swaps the last digit for one that is sure to differ: a 0 becomes 1, and anything else
    // becomes 0.
    digits[7] = digits[7] == '0' ? '1' : '0';
    QCOMPARE(m_line->ask(digits), Er);
    // The chip stored the bytes before it reported the sum.
    QCOMPARE(m_chip->flash().mid(0x3000, data.size()), data);
    // And it is back at the command level.
    QCOMPARE(m_line->ask("rdrev "), Ok);
}

// The fault touches just the reported number, which is one too high. Sending back the true sum is
// still accepted, so it is the host that has to notice the difference.
void TestSimChip::wrongChecksumFault()
{
    m_chip->setWrongChecksum(true);
    const QByteArray data = pattern(0x10, 2);
    const quint32 sum = byteSum(data);
    QCOMPARE(m_line->ask("cpbin 0 4000 10 0", "by hex mode: "), QByteArray("by hex mode: "));
    m_line->send(data);
    QVERIFY(!m_line->readUntil("checksum is:0x" + hex8(sum + 1)).isEmpty());
    // The chip still judges the host's digits against the real sum.
    QCOMPARE(m_line->ask(hex8(sum)), Ok);
}

// The writes run first and each must succeed; then a single command is sent and its reply
// compared. Reads always print eight lower-case digits, however the value was written.
void TestSimChip::rdreg_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QByteArray>("reply");

    using L = QList<QByteArray>;
    QTest::newRow("erased flash word") << L{} << QByteArray("rdreg11002000 ") << QByteArray("=0xffffffff#OK>>:");
    // Written at 4000 and read at 11004000: the short and the full form are the same flash word.
    QTest::newRow("padded write in flash") << L{"write4000 000000ab "} << QByteArray("rdreg11004000 ")
                                           << QByteArray("=0x000000ab#OK>>:");
    QTest::newRow("wrrsd full address") << L{"wrrsd11004004 B1B0 "} << QByteArray("rdreg11004004 ")
                                        << QByteArray("=0x0000b1b0#OK>>:");
    QTest::newRow("fct mode") << L{"write11002800 0 "} << QByteArray("rdreg11002800 ")
                              << QByteArray("=0x00000000#OK>>:");
    QTest::newRow("register outside flash") << L{"write40001000 DEADbeef "} << QByteArray("rdreg40001000 ")
                                            << QByteArray("=0xdeadbeef#OK>>:");
    // Outside the flash an untouched address reads as zero, while an untouched flash word, as in
    // the first row, reads as all ones.
    QTest::newRow("never written register") << L{} << QByteArray("rdreg40002000 ") << QByteArray("=0x00000000#OK>>:");
    QTest::newRow("not a number") << L{} << QByteArray("rdregxyz ") << Er;
    // The command under test is a write here; it stands in the read column because it must be
    // refused, and the writes loop expects success.
    QTest::newRow("write without value") << L{} << QByteArray("write4000 ") << Er;
}

void TestSimChip::rdreg()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QByteArray, read);
    QFETCH(QByteArray, reply);

    for (const QByteArray &w : writes)
        QCOMPARE(m_line->ask(w), Ok);
    QCOMPARE(m_line->ask(read), reply);
}

void TestSimChip::registerModelApi()
{
    // Flash words are stored least significant byte first, as a read-back
    // file holds them; both address forms reach the same word.
    m_chip->setFlash(0x2000, QByteArray::fromHex("010203ab"));
    QCOMPARE(m_line->ask("rdreg11002000 "), QByteArray("=0xab030201#OK>>:"));
    QCOMPARE(m_chip->reg(0x2000), 0xab030201u);

    QCOMPARE(m_line->ask("wrrsd4000 b5b4b3b2 "), Ok);
    QCOMPARE(m_chip->reg(0x11004000), 0xb5b4b3b2u);
    // The same order holds for writing: b5b4b3b2 is stored as b2 b3 b4 b5.
    QCOMPARE(m_chip->flash().mid(0x4000, 4), QByteArray::fromHex("b2b3b4b5"));

    m_chip->setReg(0x40001000, 7);
    QCOMPARE(m_line->ask("rdreg40001000 "), QByteArray("=0x00000007#OK>>:"));

    // An erase after a write shows in the map too.
    QCOMPARE(m_line->ask("era4k4000 "), Ok);
    const QMap<quint32, quint32> regs = m_chip->regs();
    // The map lists words that were written by command or setReg(), so 0x2000, filled through
    // setFlash(), is absent. A flash word appears under its short address.
    QCOMPARE(regs.keys(), (QList<quint32>{0x4000, 0x40001000}));
    // The value comes from the present flash content, not from a memory of the write: b5b4b3b2 was
    // stored here, and the erase turned it into all ones.
    QCOMPARE(regs.value(0x4000), 0xffffffffu);
}

// The fault column holds a kind and a command prefix, such as "refuse cpbin"; the rdrev rows name
// a revision mode instead, and an empty text means no fault.
void TestSimChip::faults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");    // empty: nothing at all
    QTest::addColumn<QByteArray>("normal");   // the reply once the fault is off

    const QByteArray hexMode = "by hex mode: ";
    QTest::newRow("refused download line") << "refuse cpbin" << QByteArray("cpbin 0 2000 4 0") << Er << hexMode;
    QTest::newRow("refused erase") << "refuse er64k" << QByteArray("er64k10000 ") << Er << Ok;
    QTest::newRow("silent preamble") << "silent ufifo3" << QByteArray("ufifo3 ") << QByteArray() << Ok;
    QTest::newRow("silent count") << "silent cpnum" << QByteArray("cpnum 2 ") << QByteArray() << Ok;
    QTest::newRow("rdrev ok") << "" << QByteArray("rdrev ") << Ok << Ok;
    QTest::newRow("rdrev er") << "rdrev er" << QByteArray("rdrev ") << Er << Ok;
    QTest::newRow("rdrev silent") << "rdrev silent" << QByteArray("rdrev ") << QByteArray() << Ok;
}

// A refused or ignored command has to be logged yet change nothing, and switching the fault off
// has to bring back the normal reply at once.
void TestSimChip::faults()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, normal);

    const QStringList f = fault.split(' ');
    // value(1) gives an empty string for the row without a fault, where indexing the
    // single-element list would run past its end.
    const QByteArray prefix = f.value(1).toLatin1();
    if (f[0] == "refuse")
        m_chip->setRefuse(prefix, true);
    else if (f[0] == "silent")
        m_chip->setSilent(prefix, true);
    else if (fault == "rdrev er")
        m_chip->setRevision(SimChip::RevEr);
    else if (fault == "rdrev silent")
        m_chip->setRevision(SimChip::RevSilent);

    // Zeros make both kinds of damage visible: a refused erase that ran anyway would leave 0xFF
    // behind.
    const QByteArray zeros(SimChip::FlashSize, 0);
    m_chip->setFlash(0, zeros);
    m_line->send(command);
    if (!reply.isEmpty())
        QCOMPARE(m_line->readUntil(">>:", 5000), reply);
    // Has to come before the check for silence. Otherwise a quiet line might just mean that the
    // chip had not read the command yet.
    QVERIFY(m_chip->waitForCommands(1, 5000));
    // Catches anything beyond the expected reply, such as a second prompt, and for the silent rows
    // any reply at all.
    QCOMPARE(m_line->readFor(60), QByteArray());
    QCOMPARE(m_chip->commands(), QList<QByteArray>{command});
    QVERIFY(m_chip->flash() == zeros);

    // Off again, the same command is served: nothing was left half done.
    m_chip->setRefuse(prefix, false);
    m_chip->setSilent(prefix, false);
    m_chip->setRevision(SimChip::RevOk);
    QCOMPARE(m_line->ask(command, normal), normal);
}

// The upper limits are wide and the lower ones exact, because a busy machine can make a reply late
// but never early.
void TestSimChip::replyDelayAndSplit()
{
    QElapsedTimer t;
    m_chip->setReplyDelay(80);
    t.start();
    m_line->send("ufifo3 ");
    QCOMPARE(m_line->readUntil(">>:", 5000), Ok);
    QVERIFY2(t.elapsed() >= 80, qPrintable(QString::number(t.elapsed())));

    m_chip->setReplyDelay(0);
    m_chip->setSplitReplies(40);
    t.restart();
    m_line->send("rdrev ");
    // The prompt arrives in two parts, "#OK" first and ">>:" at least 40 ms later, so a host that
    // expects it in a single read would fail.
    QCOMPARE(m_line->readUntil("#OK", 5000), QByteArray("#OK"));
    QCOMPARE(m_line->readUntil(">>:", 5000), QByteArray(">>:"));
    QVERIFY2(t.elapsed() >= 40, qPrintable(QString::number(t.elapsed())));
}

// Each reply is sent a second time after the given delay, which a host could mistake for the
// answer to its next command.
void TestSimChip::duplicateReplies()
{
    m_chip->setDuplicateReplies(150);
    QCOMPARE(m_line->ask("rdrev "), Ok);
    // The chip keeps listening while the copy is due.
    m_line->send("ufifo3 ");
    QVERIFY(m_chip->waitForCommands(2, 1000));
    // Two commands with two replies each make four prompts. One was read above; the remaining
    // three are the answer to ufifo3 and the two copies. They look the same, so their order is not
    // checked.
    QCOMPARE(m_line->readUntil(">>:"), Ok);
    QCOMPARE(m_line->readUntil(">>:"), Ok);
    QCOMPARE(m_line->readUntil(">>:"), Ok);
    QCOMPARE(m_chip->commands(), (QList<QByteArray>{"rdrev ", "ufifo3 "}));

    // Split replies are repeated whole.
    m_chip->setDuplicateReplies(20);
    m_chip->setSplitReplies(10);
    // Waiting for "=0x" behind a prompt reads the whole first reply and the beginning of the copy.
    // If the copy were pushed in between the two parts of the split reply, the text would not
    // match; the next line reads the rest of the copy.
    QCOMPARE(m_line->ask("rdreg40001000 ", Ok + "=0x"), "=0x00000000" + Ok + "=0x");
    QCOMPARE(m_line->readUntil(">>:"), "00000000" + Ok);
}

// Noise is meant to surround replies without ever breaking into one or looking like one.
void TestSimChip::noise()
{
    m_chip->setNoise(20000);
    QByteArray filler = m_line->readUntil("\n");
    // Several lines are gathered so that the check on the characters rests on a fair sample.
    while (filler.size() < 400) {
        const QByteArray more = m_line->readUntil("\n");
        QVERIFY(!more.isEmpty());
        filler += more;
    }
    for (char c : filler)
        QVERIFY2(QByteArray("GIJLNPQTVWZ.\r\n").contains(c), filler.constData());

    // Replies come whole among the filler.
    for (int i = 0; i < 20; ++i) {
        const QByteArray got = m_line->ask("rdreg11002000 ");
        // Just the end is compared, because ask() returns the filler that came ahead of the reply
        // too.
        QVERIFY2(got.endsWith("=0xffffffff#OK>>:"), got.constData());
    }
    m_chip->setNoise(0);
    // Filler sent before the noise was switched off may still be waiting in front of this reply.
    // After it the line has to be quiet.
    QVERIFY(m_line->ask("rdrev ").endsWith(Ok));
    QCOMPARE(m_line->readFor(50), QByteArray());
}

// Apart from 0, the number counts the bytes the chip takes in before it hangs up.
void TestSimChip::hangUp_data()
{
    QTest::addColumn<int>("after");   // 0: hangUp() before anything is sent
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QList<QByteArray>>("log");

    const QByteArray line = "cpbin 0 2000 10 0";
    QTest::newRow("at once") << 0 << QByteArray() << QList<QByteArray>{};
    // Three bytes are "cpb": the piece of a command received so far is logged, but it gets no
    // reply.
    QTest::newRow("inside a command") << 3 << QByteArray() << QList<QByteArray>{"cpb"};
    // The line has 17 bytes, so the chip hangs up after 22, with 5 of the 16 data bytes received.
    // The download line is logged, the unfinished data is not.
    QTest::newRow("inside raw data") << line.size() + 5 << QByteArray("by hex mode: ") << QList<QByteArray>{line};
}

// A download broken off must leave the flash untouched, wherever the connection was lost.
void TestSimChip::hangUp()
{
    QFETCH(int, after);
    QFETCH(QByteArray, received);
    QFETCH(QList<QByteArray>, log);

    if (after == 0)
        m_chip->hangUp();
    else
        m_chip->setHangUpAfter(after);
    m_line->send("cpbin 0 2000 10 0");
    // Where nothing is expected the wait is sure to run out, so it is kept short.
    QCOMPARE(m_line->readUntil("by hex mode: ", received.isEmpty() ? 100 : 1000), received);
    if (!received.isEmpty())
        m_line->send(pattern(0x10, 4));

    QVERIFY(m_line->waitHangUp(1000));
    QVERIFY(m_chip->waitForCommands(log.size(), 1000));
    QCOMPARE(m_chip->commands(), log);
    // All ones everywhere: the 5 data bytes that did arrive were not stored.
    QVERIFY(m_chip->flash() == QByteArray(SimChip::FlashSize, char(0xFF)));
}

// Follows both ends through rate changes. While the rates differ the chip logs what it got as
// garbled and does not answer, so the host has to change its own rate right after the chip does.
void TestSimChip::baudSwitchAndForeignRate()
{
    QCOMPARE(m_line->ask("uarts921600 "), Ok);
    // The OK still arrives at the old rate and the chip switches after sending it, so the new rate
    // is polled for instead of read at once.
    QTRY_COMPARE_WITH_TIMEOUT(m_chip->baud(), 921600, 2000);

    // Still at the old rate, the host is not understood.
    m_line->send("rdrev ");
    QVERIFY(m_chip->waitForCommands(2, 2000));
    // "rdrev " has 6 bytes, and the log keeps just the number of them.
    QCOMPARE(m_chip->commands().last(), QByteArray("<garbled 6 bytes>"));
    QCOMPARE(m_line->readFor(60), QByteArray());

    QVERIFY(m_line->setRate(B921600));
    QCOMPARE(m_line->ask("rdrev "), Ok);

    // Rate detection: a probe at a foreign rate gets nothing, at the chip's gets "#".
    QVERIFY(m_line->setRate(B9600));
    m_line->send("uarts9600 ");
    QCOMPARE(m_line->readFor(60), QByteArray());
    // The unheard "uarts9600 " must not have been obeyed either.
    QCOMPARE(m_chip->baud(), 921600);
    QVERIFY(m_line->setRate(B921600));
    QCOMPARE(m_line->ask("uarts921600 "), Ok);

    // A refused change keeps the rate.
    m_chip->setRefuse("uarts", true);
    QCOMPARE(m_line->ask("uarts115200 "), Er);
    // A switch would come after the reply, so it gets time to happen before the rate is checked.
    QTest::qWait(20);
    QCOMPARE(m_chip->baud(), 921600);

    // A rate set from outside applies while the chip sits idle.
    QVERIFY(m_line->setRate(B57600));
    QTest::qWait(10);
    m_chip->setBaud(57600);
    QCOMPARE(m_line->ask("rdrev "), Ok);
}

// The log must hold each command byte for byte, including trailing blanks, carriage returns and
// zero bytes, and the framing record must run parallel to it.
void TestSimChip::commandLog()
{
    // "clock48 " and "uarts…" 10 ms apart are the tightest pair the host sends.
    m_line->send("clock48 ");
    QTest::qWait(10);
    m_line->send("uarts115200 ");
    QCOMPARE(m_line->readUntil(Ok + Ok), Ok + Ok);
    // A console line is not a bootloader command but still gets a reply.
    QCOMPARE(m_line->ask("UARTA, \"x\"\r"), Er);
    // The length 5 is needed for the zero byte inside the text.
    QCOMPARE(m_line->ask(QByteArray("a\0b\x01 ", 5)), Er);

    const QList<QByteArray> expected = {"clock48 ", "uarts115200 ", "UARTA, \"x\"\r", QByteArray("a\0b\x01 ", 5)};
    QCOMPARE(m_chip->commands(), expected);
    const QList<SimChip::Framing> framings = m_chip->framings();
    QCOMPARE(framings.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(framings.at(i).command, expected.at(i));
        QCOMPARE(framings.at(i).slack, -1.0); // the delivery watch is off
    }
    // A value of -1 means not measured: there was no command before the first one to measure a gap
    // from.
    QCOMPARE(framings.first().gapMax, -1.0);
    QVERIFY(framings.at(1).gapMin >= 0 && framings.at(1).gapMin <= framings.at(1).gapMax);
    // With a timeout of 0 this just looks at the count. The next line makes sure that no fifth
    // command turns up, such as a piece split off one of the four.
    QVERIFY(m_chip->waitForCommands(4, 0));
    QVERIFY(!m_chip->waitForCommands(5, 20));

    m_chip->clearCommands();
    QVERIFY(m_chip->commands().isEmpty());
    m_line->send("rdrev ");
    QVERIFY(m_chip->waitForCommands(1, 1000));
    QCOMPARE(m_chip->commands(), QList<QByteArray>{"rdrev "});
}

// Each burst arrives in one write, so silence cannot separate its commands and the chip has to
// know where each one ends. In byGrammar, true marks a command cut off in that way; the last one
// of a burst is ended by silence and has false.
void TestSimChip::framingWhenStarved_data()
{
    QTest::addColumn<QByteArray>("burst");   // written at once
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<QList<bool>>("byGrammar"); // in the chip's record

    using L = QList<QByteArray>;
    using B = QList<bool>;
    QTest::newRow("pause before a rate change") << QByteArray("clock48 uarts115200 ") << L{"clock48 ", "uarts115200 "}
                                                << Ok + Ok << B{true, false};
    // The first blank does not end a write, since its value is still to come: the cut falls after
    // "12 ".
    QTest::newRow("two fields") << QByteArray("write4000 12 rdreg4000 ") << L{"write4000 12 ", "rdreg4000 "}
                                << Ok + "=0x00000012" + Ok << B{true, false};
    // The download line announces 0 bytes, so an empty data entry and the sum follow at once. No
    // prompt closes the replies, because the host's digits are never sent.
    QTest::newRow("count, then a download line")
        << QByteArray("cpnum 1 cpbin 0 2000 0 0") << L{"cpnum 1 ", "cpbin 0 2000 0 0", "<data 0 bytes>"}
        << Ok + "by hex mode: checksum is:0x00000000" << B{true, false, false};
    // er256 is complete without a blank, so the r that follows starts a new command.
    QTest::newRow("erase without a blank") << QByteArray("er256rdrev ") << L{"er256", "rdrev "} << Ok + Ok
                                           << B{true, false};
    // Here the blank belongs to the erase command. Left to the next one, it would spoil "rdrev ".
    QTest::newRow("erase with a blank") << QByteArray("er512 rdrev ") << L{"er512 ", "rdrev "} << Ok + Ok
                                        << B{true, false};
    // A text the chip does not know is framed by silence alone.
    QTest::newRow("unknown text") << QByteArray("hello rdrev ") << L{"hello rdrev "} << Er << B{false};
}

// Bytes read after the chip's thread waited for a CPU may hold commands sent
// apart: each complete command is framed on its own.
void TestSimChip::framingWhenStarved()
{
    QFETCH(QByteArray, burst);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QByteArray, replies);
    QFETCH(QList<bool>, byGrammar);

    m_chip->setStarved(true);
    m_line->send(burst);
    // readUntil() returns everything up to the match, so equality also shows that nothing came
    // ahead of the expected replies.
    QCOMPARE(m_line->readUntil(replies, 5000), replies);
    QVERIFY(m_chip->waitForCommands(commands.size(), 5000));
    QCOMPARE(m_chip->commands(), commands);
    // Every cut the chip made by what it knows of the commands is on record.
    QList<bool> cuts;
    for (const SimChip::Framing &f : m_chip->framings())
        cuts << f.byGrammar;
    QCOMPARE(cuts, byGrammar);

    // A command cut by a pause is still framed by silence.
    m_chip->clearCommands();
    m_line->send("rdr");
    // Waiting until "rdr" is logged guarantees that the pause was long enough before the rest goes
    // out. Neither half is a known command, so each is answered with an error.
    QVERIFY(m_chip->waitForCommands(1, 5000));
    m_line->send("ev ");
    QCOMPARE(m_line->readUntil(Er + Er, 5000), Er + Er);
    QCOMPARE(m_chip->commands(), (QList<QByteArray>{"rdr", "ev "}));
}

// Crosses the two ways of sending with a chip that is served promptly or starved, as the judgement
// has to hold in all four cases.
void TestSimChip::framingRecord_data()
{
    QTest::addColumn<bool>("starved");
    QTest::addColumn<int>("pauseMs"); // between the host's two writes; 0: one write
    QTest::newRow("one write") << false << 0;
    QTest::newRow("one write, chip starved") << true << 0;
    QTest::newRow("30 ms apart") << false << 30;
    QTest::newRow("30 ms apart, chip starved") << true << 30;
}

// Commands written together are never judged apart, however the chip framed
// them; commands written apart are never judged run together.
void TestSimChip::framingRecord()
{
    QFETCH(bool, starved);
    QFETCH(int, pauseMs);
    // Without this the slack stays at -1, and a record like that can be judged no better than
    // unsure.
    m_chip->setWatchDelivery(true);
    m_chip->setStarved(starved);
    const QList<QByteArray> sent = {"clock48 ", "uarts115200 "};
    if (pauseMs == 0) {
        m_line->send(sent.join());
    } else {
        m_line->send(sent.first());
        QTest::qWait(pauseMs);
        m_line->send(sent.last());
    }
    // The joined bytes are compared because the cuts between them may fall differently from run to
    // run; just the content is certain.
    QTRY_COMPARE_WITH_TIMEOUT(m_chip->commands().join(), sent.join(), 5000);

    // The list gives the pause in milliseconds asked for before each command: none before the
    // first, 10 before the second.
    const FramingVerdict verdict = JudgeFraming(m_chip->framings(), sent, {0, 10});
    // Unsure is accepted both ways, since a loaded machine may blur the timing. Ruled out are the
    // wrong certainties: "apart" for a single write, and "fault" for writes 30 ms apart.
    if (pauseMs == 0)
        QVERIFY2(!verdict.fault.isEmpty() || !verdict.unsure.isEmpty(), "commands written together judged apart");
    else
        QVERIFY2(verdict.fault.isEmpty(), qPrintable(verdict.fault));
}

// Made-up records test the judge without any real timing. The gaps bound the pause seen before a
// command, and the last two numbers say how far the record can be relied on.
void TestSimChip::framingJudge_data()
{
    // What the chip recorded: each entry "command|gapMin|gapMax|hidden|slack".
    QTest::addColumn<QStringList>("record");
    QTest::addColumn<QString>("verdict"); // "apart", "fault" or "unsure"
    // What the host wrote: each entry "bytes|called|returned", in ms.
    QTest::addColumn<QStringList>("host");
    // Sent: "a1", "b2", "c3", 10 ms asked for before "b2".
    QTest::newRow("apart") << QStringList({"a1|-1|-1|0|0", "b2|12|13|0|1", "c3|1|2|0|1"}) << "apart" << QStringList();
    // At most 4 ms were seen where 10 were asked for, and a slack of 1 cannot make up the
    // difference.
    QTest::newRow("pause cut short") << QStringList({"a1|-1|-1|0|0", "b2|3|4|0|1", "c3|1|2|0|1"}) << "fault" << QStringList();
    // The same gap with a slack of 7: 4 + 7 is more than 10, so the pause may have been kept and
    // the verdict has to stay open.
    QTest::newRow("pause cut short by a kernel hold-up")
        << QStringList({"a1|-1|-1|0|0", "b2|3|4|0|7", "c3|1|2|0|1"}) << "unsure" << QStringList();
    // The true gap lies somewhere between 0 and 25 ms, with the required 10 inside that range, so
    // neither verdict can be proved.
    QTest::newRow("chip read late") << QStringList({"a1|-1|-1|0|0", "b2|0|25|0|1", "c3|1|2|0|1"}) << "unsure" << QStringList();
    QTest::newRow("delivery not watched") << QStringList({"a1|-1|-1|0|0", "b2|12|13|0|-1", "c3|1|2|0|1"})
                                          << "unsure" << QStringList();
    // b2 and c3 arrived as one command with just 0.5 ms hidden from the chip. In the next row 6 ms
    // are hidden, enough for a pause between them to have gone unseen.
    QTest::newRow("run together") << QStringList({"a1|-1|-1|0|0", "b2c3|12|13|0.5|1"}) << "fault" << QStringList();
    QTest::newRow("run together where the chip read late") << QStringList({"a1|-1|-1|0|0", "b2c3|12|13|6|1"})
                                                           << "unsure" << QStringList();
    // The record may end early when the host gave up. What did arrive is still judged: a1 and b2
    // ran together, and 0.5 ms hides no 10 ms pause, while the 15 ms of the next row could.
    QTest::newRow("the host stopped after commands ran together") << QStringList({"a1b2|-1|-1|0.5|1"}) << "fault" << QStringList();
    QTest::newRow("the host stopped after the chip read late") << QStringList({"a1b2|-1|-1|15|1"}) << "unsure" << QStringList();
    // c3 came in two pieces at least 8 ms apart. With a lower bound of 0, as in the row after it,
    // the cut may stem from the chip reading late.
    QTest::newRow("a pause within a command")
        << QStringList({"a1|-1|-1|0|0", "b2|12|13|0|1", "c|1|2|0|1", "3|8|9|0|1"}) << "fault" << QStringList();
    QTest::newRow("a command cut where the chip read late")
        << QStringList({"a1|-1|-1|0|0", "b2|12|13|0|1", "c|1|2|0|1", "3|0|9|0|1"}) << "unsure" << QStringList();
    // Wrong content is a fault even though the timing is perfect.
    QTest::newRow("other bytes") << QStringList({"a1|-1|-1|0|0", "x2|12|13|0|1", "c3|1|2|0|1"}) << "fault" << QStringList();
    // The host's writes decide where they can, whatever the chip saw.
    const QStringList late = {"a1|-1|-1|0|0", "b2|0|25|0|1", "c3|1|2|0|1"};
    // The chip's record looks flawless, but the host passed a1 and b2 to a single write, which
    // overrules it.
    QTest::newRow("written in one write") << QStringList({"a1|-1|-1|0|0", "b2|12|13|0|1", "c3|1|2|0|1"}) << "fault"
                                          << QStringList({"a1b2|0|0.1", "c3|20|20.1"});
    // b2 was written 2 ms after a1, so the 12 ms seen by the chip do not count.
    QTest::newRow("written too soon") << QStringList({"a1|-1|-1|0|0", "b2|12|13|0|1", "c3|1|2|0|1"}) << "fault"
                                      << QStringList({"a1|0|0.1", "b2|2|2.1", "c3|20|20.1"});
    // From the return of the first write at 0.1 to the next call at 12 there are 11.9 ms, more
    // than the 10 asked for, which settles what the chip could not tell.
    QTest::newRow("written apart where the chip read late") << late << "apart"
                                                            << QStringList({"a1|0|0.1", "b2|12|12.1", "c3|20|20.1"});
    // a1 left at some moment between 0 and 5, so the pause before b2 was 7 to 12 ms. As 10 lies
    // between these, the host's times do not decide it either.
    QTest::newRow("written soon after a slow write, the chip read late")
        << late << "unsure" << QStringList({"a1|0|5", "b2|12|12.1", "c3|20|20.1"});
    QTest::newRow("run together where the chip read late, written apart")
        << QStringList({"a1|-1|-1|0|0", "b2c3|12|13|6|1"}) << "apart"
        << QStringList({"a1|0|0.1", "b2|12|12.1", "c3|20|20.1"});
    // The chip's record alone would leave this unsure, as the same record does further up; the 2
    // ms between the writes make it a fault.
    QTest::newRow("the host stopped after writing too soon")
        << QStringList({"a1b2|-1|-1|15|1"}) << "fault" << QStringList({"a1|0|0.1", "b2|2|2.1"});
}

void TestSimChip::framingJudge()
{
    QFETCH(QStringList, record);
    QFETCH(QString, verdict);
    QFETCH(QStringList, host);
    QList<SimChip::Framing> received;
    for (const QString &entry : record) {
        const QStringList f = entry.split('|');
        SimChip::Framing framing;
        framing.command = f.at(0).toLatin1();
        framing.gapMin = f.at(1).toDouble();
        framing.gapMax = f.at(2).toDouble();
        framing.hidden = f.at(3).toDouble();
        framing.slack = f.at(4).toDouble();
        received << framing;
    }
    QList<HostWrite> written;
    // Any starting point will do, since the times are only compared with each other.
    const auto epoch = std::chrono::steady_clock::now();
    auto at = [&](const QString &ms) {
        // Converts through microseconds because the rows use fractions: "0.1" becomes 100
        // microseconds, where whole milliseconds would make it 0.
        return epoch + std::chrono::microseconds(qint64(ms.toDouble() * 1000));
    };
    for (const QString &entry : host) {
        const QStringList w = entry.split('|');
        written << HostWrite{w.at(0).toLatin1(), at(w.at(1)), at(w.at(2))};
    }
    const FramingVerdict judged = JudgeFraming(received, {"a1", "b2", "c3"}, {0, 10, 0}, written);
    // A fault takes precedence over an unsure remark, and "apart" means that both texts are empty.
    const QString got = !judged.fault.isEmpty() ? "fault" : !judged.unsure.isEmpty() ? "unsure" : "apart";
    QVERIFY2(got == verdict, qPrintable(judged.fault + judged.unsure));
}

// start() can offer the terminal under a fixed name by means of a symbolic link. It may replace a
// stale link, must remove its own when done, and must leave a real file alone.
void TestSimChip::linkHandling()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("ttySIM0");
    QVERIFY(QFile::link("/nonexistent/pts", link));   // stale link

    {
        // The inner block destroys the line first and the chip after it, so the link can be
        // checked once the chip is gone.
        SimChip chip;
        QVERIFY(chip.start(link));
        QCOMPARE(chip.portPath(), link);
        Line line(link);
        QVERIFY(line.isOpen());
        QCOMPARE(line.ask("rdrev "), Ok);
    }
    // isSymLink() is also true for a link whose target has vanished, so a forgotten link is
    // noticed here, which a test for existence would miss.
    QVERIFY(!QFileInfo(link).isSymLink());

    // A real file is not replaced.
    const QString file = dir.filePath("keep");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    SimChip chip;
    QVERIFY(!chip.start(file));
    QVERIFY(QFileInfo(file).isFile());
}

// A pseudo-terminal passes data on at once, so the chip itself has to hold back its answer for as
// long as a real line would have needed.
void TestSimChip::pacing()
{
    // 600 bytes at 57600 baud take about 104 ms on a real line.
    m_chip->setBaud(57600);
    m_chip->setPacing(true);
    // Both ends need the same rate, otherwise the chip would take the command for garbage.
    QVERIFY(m_line->setRate(B57600));
    const QByteArray data = pattern(600, 3);

    // The size is hexadecimal: 258 is 600 bytes.
    QCOMPARE(m_line->ask("cpbin 0 2000 258 0", "by hex mode: "), QByteArray("by hex mode: "));
    QElapsedTimer t;
    t.start();
    m_line->send(data);
    QVERIFY(!m_line->readUntil("checksum is:0x" + hex8(byteSum(data))).isEmpty());
    // Each byte takes 10 bits with start and stop bit, so 6000 bits at 57600 make about 104 ms.
    // The bound of 95 leaves a little room for how the time is measured, and there is no upper
    // bound, as a busy machine may take longer.
    QVERIFY2(t.elapsed() >= 95, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(m_line->ask(hex8(byteSum(data))), Ok);
    QCOMPARE(m_chip->flash().mid(0x2000, data.size()), data);
}

// No widgets are used, so a core application is enough and the tests run without a display;
// qWait() and the polling checks still get the event loop they need.
QTEST_GUILESS_MAIN(TestSimChip)
#include "test_simchip.moc"
