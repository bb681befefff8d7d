#include "simchip.h"

#include "linerate.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

const QByteArray Ok = "#OK>>:";
const QByteArray Er = "#ER>>:";

constexpr quint32 FlashBase = 0x11000000;

// 0x11000000 + offset names the flash word at offset.
quint32 normalized(quint32 addr)
{
    if ((addr & 0xFF000000u) == FlashBase && (addr & 0x00FFFFFFu) < quint32(SimChip::FlashSize))
        return addr & 0x00FFFFFFu;
    return addr;
}

bool inFlash(quint32 addr)
{
    return addr <= quint32(SimChip::FlashSize - 4);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hex digits only (either case, leading zeros allowed), 32 bits at most.
bool parseHex(const QByteArray &text, quint32 *value)
{
    if (text.isEmpty())
        return false;
    quint64 v = 0;
    for (char c : text) {
        const int d = hexDigit(c);
        if (d < 0)
            return false;
        v = (v << 4) | quint64(d);
        if (v > 0xFFFFFFFFull)
            return false;
    }
    *value = quint32(v);
    return true;
}

bool parseDec(const QByteArray &text, quint32 *value)
{
    if (text.isEmpty())
        return false;
    quint64 v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + quint64(c - '0');
        if (v > 0xFFFFFFFFull)
            return false;
    }
    *value = quint32(v);
    return true;
}

QByteArray withoutTrailingBlanks(QByteArray text)
{
    while (text.endsWith(' '))
        text.chop(1);
    return text;
}

bool startsWithAny(const QByteArray &cmd, const QSet<QByteArray> &prefixes)
{
    for (const QByteArray &p : prefixes)
        if (cmd.startsWith(p))
            return true;
    return false;
}

// Strips one of the given words from the front of cmd.
bool takeWord(const QByteArray &cmd, std::initializer_list<const char *> words, QByteArray *rest)
{
    for (const char *w : words) {
        if (cmd.startsWith(w)) {
            *rest = cmd.mid(int(std::strlen(w)));
            return true;
        }
    }
    return false;
}

} // namespace

SimChip::SimChip()
    : m_flash(FlashSize, char(0xFF))
{
}

SimChip::~SimChip()
{
    stop();
}

bool SimChip::start(const QString &linkPath)
{
    if (m_thread.joinable())
        return false;

    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return false;
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    struct termios tio;
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    tcsetattr(slave, TCSANOW, &tio);

    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        ::close(master);
        ::close(slave);
        return false;
    }

    if (!linkPath.isEmpty()) {
        const QByteArray link = linkPath.toLocal8Bit();
        struct stat st;
        bool ok = true;
        if (lstat(link.constData(), &st) == 0)
            ok = S_ISLNK(st.st_mode) && unlink(link.constData()) == 0;
        if (!ok || symlink(name, link.constData()) != 0) {
            ::close(master);
            ::close(slave);
            ::close(wake);
            return false;
        }
    }

    // The chip keeps its own slave descriptor open: the master then never sees
    // a hang-up while the host closes and reopens the port, and the host's
    // line rate can be read from it.
    m_master = master;
    m_slave = slave;
    m_wake = wake;
    m_slavePath = QString::fromLocal8Bit(name);
    m_linkPath = linkPath;
    m_stop = false;
    m_burst.clear();
    m_burstGarbled = false;
    m_burstLate = false;
    m_pieces.clear();
    m_lastEnd = Piece{};
    m_readFrom = Clock::now();
    m_dataState = false;
    m_awaitChecksum = false;
    m_hungUp = false;
    m_outbox.clear();
    m_replyEnd = Clock::now();
    m_noiseLast = Clock::now();
    m_noiseOwed = 0;
    m_thread = std::thread(&SimChip::run, this);
    {
        // The host's first bytes must find the chip's thread watching the
        // link: bytes that pile up before it first runs show no silence
        // between them and no wait of its own for a CPU.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_threadReady.wait(lock, [&] { return m_watching; });
    }
    if (m_watchDelivery)
        setWatchDelivery(true);
    return true;
}

void SimChip::stop()
{
    if (m_probeThread.joinable()) {
        m_probeStop = true;
        m_probeThread.join();
    }
    if (m_thread.joinable()) {
        m_stop = true;
        const quint64 one = 1;
        ssize_t n = ::write(m_wake, &one, sizeof one);
        (void)n;
        m_thread.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_watching = false;
    }
    if (m_master >= 0) {
        ::close(m_master);
        ::close(m_slave);
        ::close(m_wake);
        m_master = m_slave = m_wake = -1;
    }
    if (!m_linkPath.isEmpty()) {
        // Remove the link only while it still points at this chip.
        const QByteArray link = m_linkPath.toLocal8Bit();
        char target[256] = {};
        const ssize_t n = readlink(link.constData(), target, sizeof target - 1);
        if (n > 0 && QString::fromLocal8Bit(target, int(n)) == m_slavePath)
            unlink(link.constData());
    }
}

QString SimChip::portPath() const
{
    return m_linkPath.isEmpty() ? m_slavePath : m_linkPath;
}

QByteArray SimChip::flash() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flash;
}

void SimChip::setFlash(quint32 offset, const QByteArray &data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (offset >= quint32(FlashSize))
        return;
    const int n = std::min(data.size(), FlashSize - int(offset));
    std::memcpy(m_flash.data() + offset, data.constData(), size_t(n));
}

quint32 SimChip::reg(quint32 addr) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return readWord(normalized(addr));
}

void SimChip::setReg(quint32 addr, quint32 value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    writeWord(normalized(addr), value);
}

QMap<quint32, quint32> SimChip::regs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QMap<quint32, quint32> out;
    for (auto it = m_regs.cbegin(); it != m_regs.cend(); ++it)
        out.insert(it.key(), readWord(it.key()));
    return out;
}

quint32 SimChip::readWord(quint32 addr) const
{
    if (inFlash(addr)) {
        const auto *p = reinterpret_cast<const uchar *>(m_flash.constData()) + addr;
        return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    }
    return m_regs.value(addr, 0);
}

void SimChip::writeWord(quint32 addr, quint32 value)
{
    m_regs.insert(addr, value);
    if (inFlash(addr)) {
        char *p = m_flash.data() + addr;
        for (int i = 0; i < 4; ++i)
            p[i] = char((value >> (8 * i)) & 0xFF);
    }
}

QList<QByteArray> SimChip::commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

QList<SimChip::Framing> SimChip::framings() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_framings;
}

void SimChip::clearCommands()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
    m_framings.clear();
}

bool SimChip::waitForCommands(int count, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_logChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return m_log.size() >= count; });
}

void SimChip::record(const QByteArray &entry)
{
    record(entry, Framing());
}

void SimChip::record(const QByteArray &entry, const Framing &how)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.append(entry);
        m_framings.append(how);
        m_framings.last().command = entry;
    }
    m_logChanged.notify_all();
}

int SimChip::baud() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_baud;
}

void SimChip::setBaud(int baud)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_baud = baud;
}

void SimChip::setPacing(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pacing = on;
}

void SimChip::setRefuse(const QByteArray &prefix, bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (on)
        m_refuse.insert(prefix);
    else
        m_refuse.remove(prefix);
}

void SimChip::setSilent(const QByteArray &prefix, bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (on)
        m_silent.insert(prefix);
    else
        m_silent.remove(prefix);
}

void SimChip::setReplyDelay(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replyDelay = ms;
}

void SimChip::setSplitReplies(int minGapMs, int maxGapMs, SplitAt at)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_splitGap = std::max(0, minGapMs);
    m_splitGapMax = std::max(m_splitGap, maxGapMs);
    m_splitAt = at;
}

void SimChip::setWrongChecksum(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wrongChecksum = on;
}

void SimChip::setRevision(Revision rev)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_revision = rev;
}

void SimChip::setLostWrites(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lostWrites = count;
}

void SimChip::setDuplicateReplies(int gapMs, const QByteArray &prefix)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_duplicateGap = gapMs;
    m_duplicatePrefix = prefix;
}

void SimChip::setStaleRepeats(const QByteArray &prefix)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stalePrefix = prefix;
}

void SimChip::setReplyDelayFor(const QByteArray &prefix, int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_prefixDelays.insert(prefix, ms);
}

void SimChip::setNoise(int bytesPerSecond)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_noiseRate = std::max(0, bytesPerSecond);
    }
    const quint64 one = 1;
    ssize_t n = ::write(m_wake, &one, sizeof one);
    (void)n;
}

void SimChip::setHangUpAfter(int bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hangUpLeft = std::max(0, bytes);
}

void SimChip::setStarved(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_starved = on;
}

void SimChip::hangUp()
{
    hangUpNow();
    if (m_wake >= 0) {
        const quint64 one = 1;
        ssize_t n = ::write(m_wake, &one, sizeof one);
        (void)n;
    }
}

// Closes the chip's end of the pseudo-terminal. The descriptor number stays
// valid (it now names /dev/null), so no other thread can hit a reused number;
// the chip's own slave descriptor does not keep the link up.
void SimChip::hangUpNow()
{
    std::lock_guard<std::mutex> writer(m_writeMutex);
    if (m_master < 0 || m_hungUp)
        return;
    m_hungUp = true;
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, m_master);
        ::close(null);
    }
}

// ---- chip thread ----

void SimChip::run()
{
    using std::chrono::duration_cast;
    using std::chrono::microseconds;
    using std::chrono::milliseconds;

    Clock::time_point rxFree = Clock::now();
    char buf[65536];
    m_schedStat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    m_waitedNs = 0;
    m_waitedSince = Clock::time_point();
    m_uncertainUntil = Clock::time_point();
    timingUncertain();
    m_uncertainUntil = Clock::time_point();
    {
        // From here on a wait for a CPU counts (start() returns now).
        std::lock_guard<std::mutex> lock(m_mutex);
        m_watching = true;
    }
    m_threadReady.notify_all();

    while (!m_stop) {
        bool pacing;
        int rate;
        int noise;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pacing = m_pacing;
            rate = std::max(1, m_baud);
            noise = m_noiseRate;
        }
        if (m_hungUp) {
            // Whatever had arrived is logged; nothing is answered any more.
            if (!m_burst.isEmpty()) {
                record(m_burst);
                m_burst.clear();
                m_pieces.clear();
            }
            m_outbox.clear();
            m_dtmAuto = false;
            noise = 0;
        }
        Clock::time_point now = Clock::now();
        const bool canRead = !m_hungUp && (!pacing || now >= rxFree);
        int waiting = 0;
        const bool heldBack = !canRead && !m_hungUp && ioctl(m_master, FIONREAD, &waiting) == 0 && waiting > 0;

        int timeoutMs = -1;
        auto until = [&](Clock::time_point t) {
            auto us = duration_cast<microseconds>(t - now).count();
            int ms = us <= 0 ? 0 : int((us + 999) / 1000);
            timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
        };
        if (!canRead && !m_hungUp)
            until(rxFree);
        if (!m_burst.isEmpty())
            until(m_lastActivity + milliseconds(SilenceMs));
        if (m_dtmAuto)
            until(m_dtmNext);
        if (!m_outbox.isEmpty())
            until(m_outbox.first().due);
        if (noise > 0)
            until(m_noiseLast + milliseconds(std::max(2, 1000 / noise)));
        else
            m_noiseLast = now;

        // Bytes arriving while this thread sleeps in poll() wake it up: from
        // then on it waits for a CPU or runs, and both are counted.
        const Clock::time_point asleep = Clock::now();
        unsigned long long cpu = 0;
        const bool empty = canRead && ioctl(m_master, FIONREAD, &waiting) == 0 && waiting == 0;
        if (empty)
            m_readFrom = asleep;
        const bool watching = empty && cpuTime(m_schedStat, &cpu);
        struct pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_hungUp ? -1 : m_master, short(canRead ? POLLIN : 0), 0}};
        if (poll(fds, 2, timeoutMs) < 0 && errno != EINTR)
            break;
        if (m_stop)
            break;
        if (fds[0].revents & POLLIN) {
            quint64 count;
            ssize_t n = ::read(m_wake, &count, sizeof count);
            (void)n;
        }

        if (fds[1].revents & POLLIN) {
            const Clock::time_point woke = Clock::now();
            unsigned long long cpuNow = 0;
            if (watching && cpuTime(m_schedStat, &cpuNow))
                m_readFrom = std::max(asleep, woke - std::chrono::nanoseconds(cpuNow - cpu));
            // A rate switch that fell due while this thread waited applies to these bytes.
            flushOutbox();
            {
                // Either may have changed while poll() waited.
                std::lock_guard<std::mutex> lock(m_mutex);
                pacing = m_pacing;
                rate = std::max(1, m_baud);
            }
            // Paced, a read takes about 2 ms of line time.
            const size_t chunk = pacing ? size_t(std::max(1, rate / 10 / 500)) : sizeof buf;
            ssize_t n = ::read(m_master, buf, chunk);
            m_arrival = Piece{0, m_readFrom, Clock::now()};
            if (ioctl(m_master, FIONREAD, &waiting) == 0 && waiting == 0)
                m_readFrom = m_arrival.to;
            bool hangUpNext = false;
            if (n > 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_hangUpLeft > 0) {
                    hangUpNext = n >= m_hangUpLeft;
                    n = std::min(n, ssize_t(m_hangUpLeft));
                    m_hangUpLeft -= int(n);
                }
            }
            if (n > 0) {
                const int hostRate = simchipLineRate(m_slave);
                const bool garbled = hostRate > 0 && hostRate != rate;
                const bool late = timingUncertain();
                if (!pacing && !m_burst.isEmpty()) {
                    // A silence that passed while this thread waited for a CPU
                    // still ended the command before these bytes; a command
                    // known complete ends here whatever the clock says.
                    const int end = m_burstLate || late ? commandEnd(m_burst) : -1;
                    const bool silence = woke >= m_lastActivity + milliseconds(SilenceMs);
                    if (end == m_burst.size() || (end < 0 && silence))
                        frame(!silence);
                }
                m_burstLate = m_burstLate || late;
                now = Clock::now();
                if (pacing) {
                    // Waking up late must not slow the line down: bytes already
                    // waiting kept it busy, so the line time runs on from rxFree.
                    const bool busy = now < rxFree + milliseconds(2);
                    rxFree = (busy ? rxFree : now) + microseconds(qint64(n) * 10 * 1000000 / rate);
                    m_lastActivity = rxFree;
                } else {
                    m_lastActivity = now;
                }
                incoming(QByteArray(buf, int(n)), garbled);
                if (m_burstLate)
                    splitComplete();
            }
            if (hangUpNext) {
                hangUpNow();
                continue;
            }
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            poll(nullptr, 0, 10);
        }

        // Bytes held back by the pacing were on the line already: however late
        // this thread wakes up, the line was not silent, so no command ends here.
        // Unpaced, bytes already waiting are read first: they may be the rest
        // of the command if this thread was kept from running meanwhile.
        if (!m_burst.isEmpty() && !heldBack && !m_hungUp && Clock::now() >= m_lastActivity + milliseconds(SilenceMs)
            && (pacing || ioctl(m_master, FIONREAD, &waiting) != 0 || waiting == 0))
            frame();
        if (m_dtmAuto && Clock::now() >= m_dtmNext)
            dtmReport();
        flushOutbox();
        if (noise > 0)
            sendNoise();
    }
    if (m_schedStat >= 0)
        ::close(m_schedStat);
    m_schedStat = -1;
}

// pieces: when the bytes arrived; by default all in the read just made.
void SimChip::incoming(const QByteArray &bytes, bool garbled, QVector<Piece> pieces)
{
    if (pieces.isEmpty())
        pieces.append(Piece{bytes.size(), m_arrival.from, m_arrival.to});
    if (garbled) {
        m_burst.append(bytes);
        m_pieces.append(pieces);
        m_burstGarbled = true;
        return;
    }
    int pos = 0;
    while (pos < bytes.size()) {
        if (m_dataState) {
            const int take = std::min(m_dataSize - m_data.size(), bytes.size() - pos);
            const QVector<Piece> taken = takePieces(pieces, take);
            if (!taken.isEmpty())
                m_lastEnd = taken.last();
            m_data.append(bytes.constData() + pos, take);
            pos += take;
            if (m_data.size() == m_dataSize)
                finishData();
        } else {
            m_burst.append(bytes.constData() + pos, bytes.size() - pos);
            m_pieces.append(pieces);
            break;
        }
    }
}

// The pieces holding the first bytes, taken from the front of pieces.
QVector<SimChip::Piece> SimChip::takePieces(QVector<Piece> &pieces, int bytes)
{
    QVector<Piece> taken;
    while (bytes > 0 && !pieces.isEmpty()) {
        Piece &p = pieces.first();
        taken.append(p);
        if (p.size > bytes) {
            taken.last().size = bytes;
            p.size -= bytes;
            break;
        }
        bytes -= p.size;
        pieces.removeFirst();
    }
    return taken;
}

// Framing by silence needs the chip to see bytes about when the host sent
// them. On a busy machine this thread may wait for a CPU, and the kernel's
// own delivery to the pseudo-terminal may wait as well, while the host's next
// command arrives. So while this thread has lately waited for a CPU (1 ms or
// more within a second, then for 2 s), bytes are framed by what the chip
// knows of the commands (commandEnd): two commands are neither merged nor one
// cut in two. On a quiet machine it never waits that long, and framing is by
// silence alone, as a real chip does it (one write holding two commands is
// then one command).
bool SimChip::timingUncertain()
{
    using std::chrono::seconds;
    // The chip thread's "/proc/thread-self/schedstat": time on a CPU, time
    // spent waiting for one (ns), time slices.
    char text[128];
    const ssize_t n = m_schedStat >= 0 ? ::pread(m_schedStat, text, sizeof text - 1, 0) : -1;
    unsigned long long running = 0;
    unsigned long long waited = m_waitedNs;
    if (n > 0) {
        text[n] = 0;
        if (std::sscanf(text, "%llu %llu", &running, &waited) != 2)
            waited = m_waitedNs;
    }
    const Clock::time_point now = Clock::now();
    if (waited - m_waitedNs >= 1000000ull)
        m_uncertainUntil = now + seconds(2);
    if (now - m_waitedSince >= seconds(1)) {
        m_waitedNs = waited;
        m_waitedSince = now;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return now < m_uncertainUntil || m_starved;
}

// A thread's time on a CPU and waiting for one, in ns, from its schedstat.
bool SimChip::cpuTime(int schedStat, unsigned long long *ns)
{
    char text[128];
    const ssize_t n = schedStat >= 0 ? ::pread(schedStat, text, sizeof text - 1, 0) : -1;
    if (n <= 0)
        return false;
    text[n] = 0;
    unsigned long long running = 0;
    unsigned long long waited = 0;
    if (std::sscanf(text, "%llu %llu", &running, &waited) != 2)
        return false;
    *ns = running + waited;
    return true;
}

// Length of the complete command at the front of the burst; 0 when it is the
// start of a command still incomplete; -1 when the chip cannot tell (a text
// it does not know, checksum digits, the other personality).
int SimChip::commandEnd(const QByteArray &burst) const
{
    if (m_awaitChecksum || m_burstGarbled)
        return -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_dtm)
            return -1;
    }
    // Each known command with the number of blanks that end it; "er256" and
    // the worker's "er512" end without one.
    static const struct
    {
        const char *word;
        int blanks;
    } Known[] = {{"rdrev ", 1}, {"clock48 ", 1}, {"ufifo3 ", 1}, {"uarts", 1}, {"rdreg", 1},
                 {"era4k", 1},  {"er32k", 1},    {"er64k", 1},   {"write", 2}, {"wrrsd", 2},
                 {"cpnum ", 2}, {"apnum ", 2},   {"num ", 2},    {"er256", 0}, {"er512", 0}};
    for (const auto &k : Known) {
        const int length = int(std::strlen(k.word));
        if (burst.size() < length) {
            if (std::strncmp(burst.constData(), k.word, size_t(burst.size())) == 0)
                return 0;
            continue;
        }
        if (!burst.startsWith(k.word))
            continue;
        if (k.blanks == 0) {
            if (burst.size() == length)
                return 0; // a blank may follow
            return burst.at(length) == ' ' ? length + 1 : length;
        }
        int at = -1;
        for (int b = 0; b < k.blanks; ++b) {
            at = burst.indexOf(' ', at + 1);
            if (at < 0)
                return 0;
        }
        return at + 1;
    }
    return -1;
}

// Frames every complete command at the front of the burst that more bytes follow.
void SimChip::splitComplete()
{
    for (;;) {
        if (m_dataState || m_burst.isEmpty())
            return;
        const int end = commandEnd(m_burst);
        if (end <= 0 || end >= m_burst.size())
            return;
        const QByteArray rest = m_burst.mid(end);
        QVector<Piece> restPieces = m_pieces;
        m_pieces = takePieces(restPieces, end);
        m_burst.truncate(end);
        frame(true);
        m_burstLate = true;
        incoming(rest, false, restPieces);
    }
}

void SimChip::frame(bool byGrammar)
{
    // The silence before the command and within it, as far as the arrival
    // spans of its pieces tell.
    using Ms = std::chrono::duration<double, std::milli>;
    Framing how;
    how.byGrammar = byGrammar;
    if (!m_pieces.isEmpty() && m_lastEnd.size > 0) {
        how.gapMin = std::max(0.0, Ms(m_pieces.first().from - m_lastEnd.to).count());
        how.gapMax = Ms(m_pieces.first().to - m_lastEnd.from).count();
    }
    for (int i = 0; i < m_pieces.size(); ++i) {
        const Piece &p = m_pieces.at(i);
        if (p.size > 1)
            how.hidden = std::max(how.hidden, Ms(p.to - p.from).count());
        if (i > 0)
            how.hidden = std::max(how.hidden, Ms(p.to - m_pieces.at(i - 1).from).count());
    }
    if (!m_pieces.isEmpty()) {
        // Hold-ups that ended as the last command or this one arrived.
        const double within = deliverySlack(m_pieces.first().from, m_pieces.last().to);
        const double before = m_lastEnd.size > 0 ? deliverySlack(m_lastEnd.from, m_lastEnd.to) : 0;
        how.slack = within < 0 || before < 0 ? -1 : std::max(within, before);
        m_lastEnd = m_pieces.last();
    }
    m_pieces.clear();

    const QByteArray cmd = m_burst;
    const bool garbled = m_burstGarbled;
    m_burst.clear();
    m_burstGarbled = false;
    m_burstLate = false;

    if (garbled) {
        record("<garbled " + QByteArray::number(cmd.size()) + " bytes>", how);
        return;
    }
    if (dtmFrame(cmd))
        return;
    record(cmd, how);
    m_command = cmd;
    if (!m_staleReply.isEmpty()) {
        queue(Clock::now(), std::exchange(m_staleReply, QByteArray()));
        flushOutbox();
    }

    bool silent;
    bool refuse;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        silent = startsWithAny(cmd, m_silent);
        refuse = startsWithAny(cmd, m_refuse);
    }
    if (silent || refuse) {
        m_awaitChecksum = false;
        if (!silent)
            reply(Er);
        return;
    }
    if (m_awaitChecksum)
        handleChecksum(cmd);
    else
        handleCommand(cmd);
}

// ---- delivery watch ----

void SimChip::setWatchDelivery(bool on)
{
    m_watchDelivery = on;
    if (!on && m_probeThread.joinable()) {
        m_probeStop = true;
        m_probeThread.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_probes.clear();
    }
    if (on && m_thread.joinable() && !m_probeThread.joinable()) {
        m_probeStop = false;
        m_probeThread = std::thread(&SimChip::watchDelivery, this);
        // The watch covers what arrives once a probe has landed, with the
        // margin deliverySlack() gives the two threads' timing.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_logChanged.wait_for(lock, std::chrono::seconds(1), [&] {
            return !m_probes.empty() && m_probes.front().arrived != Clock::time_point::max();
        });
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}

// Probe thread: one byte at a time through a pseudo-terminal of its own, the
// next ProbeMs after the last was written. The host's bytes pass the same
// kernel work queue, so they are held back about as long.
void SimChip::watchDelivery()
{
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return;
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    struct termios tio;
    tcgetattr(slave, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave, TCSANOW, &tio);
    const int stat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    using std::chrono::milliseconds;
    const Clock::time_point NotYet = Clock::time_point::max();

    while (!m_probeStop) {
        const Clock::time_point written = Clock::now();
        if (::write(slave, "p", 1) != 1)
            break;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_probes.push_back(Probe{written, NotYet});
            while (m_probes.front().written < written - std::chrono::seconds(10))
                m_probes.pop_front();
        }
        // It landed when this thread was woken: since then it waited for a
        // CPU or ran, and both are counted.
        while (!m_probeStop) {
            unsigned long long cpu = 0;
            const bool timed = cpuTime(stat, &cpu);
            struct pollfd fd = {master, POLLIN, 0};
            if (poll(&fd, 1, 10) <= 0)
                continue;
            const Clock::time_point woke = Clock::now();
            unsigned long long cpuNow = 0;
            const Clock::time_point landed = timed && cpuTime(stat, &cpuNow)
                ? std::max(written, woke - std::chrono::nanoseconds(cpuNow - cpu))
                : woke;
            char byte;
            const ssize_t n = ::read(master, &byte, 1);
            (void)n;
            bool first;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_probes.back().arrived = landed;
                first = m_probes.size() == 1;
            }
            if (first)
                m_logChanged.notify_all(); // setWatchDelivery waits for it
            break;
        }
        std::this_thread::sleep_until(written + milliseconds(ProbeMs));
    }
    if (stat >= 0)
        ::close(stat);
    ::close(master);
    ::close(slave);
}

// How long the kernel may have held back bytes that reached the chip between
// from and to. A hold-up there ended then, so the probes written during it
// landed then too: the longest such probe's delay, plus the stretch before it
// in which none was written (a hold-up may start just after a probe), or the
// stretch since the last probe. -1 when the watch did not run all along.
double SimChip::deliverySlack(Clock::time_point from, Clock::time_point to) const
{
    using Ms = std::chrono::duration<double, std::milli>;
    using std::chrono::milliseconds;
    const Clock::time_point now = Clock::now();
    // The probe's landing and the chip's reading are timed by two threads.
    const Clock::time_point since = from - milliseconds(2);
    const Clock::time_point until = to + milliseconds(2);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::partition_point(m_probes.begin(), m_probes.end(),
                                   [&](const Probe &p) { return p.arrived < since; });
    if (it == m_probes.begin())
        return -1;
    Clock::time_point last = std::prev(it)->written;
    double held = 0;
    for (; it != m_probes.end() && it->written <= to; ++it) {
        const Clock::time_point landed = std::min(it->arrived, now);
        if (landed <= until || it->arrived == Clock::time_point::max())
            held = std::max(held, Ms(landed - it->written).count() + Ms(it->written - last).count());
        last = it->written;
    }
    return std::max(held, Ms(to - last).count());
}

void SimChip::handleChecksum(const QByteArray &digits)
{
    m_awaitChecksum = false;
    const QByteArray text = withoutTrailingBlanks(digits);
    quint32 value = 0;
    const bool ok = text.size() <= 8 && parseHex(text, &value) && value == m_sum;
    reply(ok ? Ok : Er);
}

void SimChip::finishData()
{
    m_dataState = false;
    record("<data " + QByteArray::number(m_data.size()) + " bytes>");

    quint32 sum = 0;
    for (char c : qAsConst(m_data))
        sum += uchar(c);
    m_sum = sum;
    m_awaitChecksum = true;

    bool wrong;
    {
        // The bytes are stored before the checksum is reported, so they stay
        // in flash whatever digits the host sends back.
        std::lock_guard<std::mutex> lock(m_mutex);
        std::memcpy(m_flash.data() + m_dataFlash, m_data.constData(), size_t(m_data.size()));
        wrong = m_wrongChecksum;
    }
    m_data.clear();

    char text[32];
    std::snprintf(text, sizeof text, "checksum is:0x%08x", wrong ? sum + 1 : sum);
    reply(text);
}

void SimChip::handleCommand(const QByteArray &raw)
{
    const QByteArray cmd = withoutTrailingBlanks(raw);
    QByteArray rest;

    if (cmd == "rdrev") {
        Revision rev;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            rev = m_revision;
        }
        if (rev == RevOk)
            reply(Ok);
        else if (rev == RevEr)
            reply(Er);
        return;
    }

    if (cmd == "clock48" || cmd == "ufifo3") {
        reply(Ok);
        return;
    }

    if (takeWord(cmd, {"uarts"}, &rest)) {
        quint32 rate = 0;
        if (!parseDec(rest, &rate) || rate == 0 || rate > 0x7FFFFFFFu) {
            reply(Er);
            return;
        }
        const Clock::time_point sent = reply(Ok);
        queue(sent + std::chrono::milliseconds(BaudSwitchDelayMs), QByteArray(), int(rate));
        return;
    }

    if (takeWord(cmd, {"write", "wrrsd"}, &rest)) {
        const QList<QByteArray> f = rest.split(' ');
        quint32 addr = 0;
        quint32 value = 0;
        if (f.size() != 2 || !parseHex(f[0], &addr) || !parseHex(f[1], &value)) {
            reply(Er);
            return;
        }
        bool lost;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            lost = m_lostWrites > 0;
            if (lost)
                --m_lostWrites;
        }
        if (!lost)
            setReg(addr, value);
        reply(Ok);
        return;
    }

    if (takeWord(cmd, {"rdreg"}, &rest)) {
        quint32 addr = 0;
        if (!parseHex(rest, &addr)) {
            reply(Er);
            return;
        }
        char text[32];
        std::snprintf(text, sizeof text, "=0x%08x#OK>>:", reg(addr));
        reply(text);
        return;
    }

    // Erase: start and length of the range, or length 0 for a bad command.
    quint32 start = 0;
    quint32 length = 0;
    bool erase = true;
    if (cmd == "er512") {
        length = FlashSize;
    } else if (cmd == "er256") {
        length = FlashSize / 2;
    } else if (takeWord(cmd, {"era4k", "er32k", "er64k"}, &rest)) {
        const quint32 block = cmd.startsWith("era4k") ? 0x1000 : cmd.startsWith("er32k") ? 0x8000 : 0x10000;
        quint32 addr = 0;
        if (parseHex(rest, &addr) && normalized(addr) < quint32(FlashSize)) {
            start = normalized(addr) & ~(block - 1);
            length = block;
        }
    } else {
        erase = false;
    }
    if (erase) {
        if (length == 0) {
            reply(Er);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::memset(m_flash.data() + start, 0xFF, length);
        }
        reply(Ok);
        return;
    }

    if (takeWord(cmd, {"cpnum ", "apnum ", "num "}, &rest)) {
        quint32 count = 0;
        reply(parseDec(rest, &count) ? Ok : Er);
        return;
    }

    if (takeWord(cmd, {"cpbin ", "apbin ", "bin "}, &rest)) {
        // index, flash, size, run
        const QList<QByteArray> f = rest.split(' ');
        quint32 index = 0;
        quint32 flashAddr = 0;
        quint32 size = 0;
        quint32 run = 0;
        if (f.size() != 4 || !parseHex(f[0], &index) || !parseHex(f[1], &flashAddr)
            || !parseHex(f[2], &size) || !parseHex(f[3], &run)) {
            reply(Er);
            return;
        }
        flashAddr = normalized(flashAddr);
        if (flashAddr > quint32(FlashSize) || size > quint32(FlashSize) - flashAddr) {
            reply(Er);
            return;
        }
        m_dataState = true;
        m_dataFlash = flashAddr;
        m_dataSize = int(size);
        m_data.clear();
        m_awaitChecksum = false;
        reply("by hex mode: ");
        if (size == 0)
            finishData();
        return;
    }

    reply(Er);
}

// Queues the reply after the ones still waiting; returns when it is all sent.
SimChip::Clock::time_point SimChip::reply(const QByteArray &text, bool mayRepeat)
{
    int delay;
    int gap;
    int gapMax;
    SplitAt splitAt;
    int duplicate;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        delay = m_replyDelay;
        for (auto it = m_prefixDelays.cbegin(); it != m_prefixDelays.cend(); ++it) {
            if (m_command.startsWith(it.key()))
                delay += it.value();
        }
        gap = m_splitGap;
        gapMax = m_splitGapMax;
        splitAt = m_splitAt;
        duplicate = mayRepeat && m_command.startsWith(m_duplicatePrefix) ? m_duplicateGap : 0;
        if (mayRepeat && !m_stalePrefix.isEmpty() && m_command.startsWith(m_stalePrefix))
            m_staleReply = text;
    }
    using std::chrono::milliseconds;
    Clock::time_point t = std::max(Clock::now() + milliseconds(delay), m_replyEnd);
    if (gapMax > 0 && text.size() > 1) {
        const bool beforePrompt = splitAt == SplitBeforePrompt && text.endsWith(">>:") && text.size() > 3;
        const int cut = beforePrompt ? text.size() - 3 : text.size() / 2;
        queue(t, text.left(cut));
        t += milliseconds(gap + int(m_splitGaps() % unsigned(gapMax - gap + 1)));
        queue(t, text.mid(cut));
    } else {
        queue(t, text);
    }
    m_replyEnd = t;
    if (duplicate > 0)
        queue(t + milliseconds(duplicate), text);
    flushOutbox();
    return t;
}

void SimChip::queue(Clock::time_point due, const QByteArray &bytes, int baud)
{
    int at = m_outbox.size();
    while (at > 0 && m_outbox[at - 1].due > due)
        --at;
    m_outbox.insert(at, Outgoing{due, bytes, baud});
}

void SimChip::flushOutbox()
{
    while (!m_outbox.isEmpty() && !m_stop && !m_hungUp && m_outbox.first().due <= Clock::now()) {
        const Outgoing out = m_outbox.takeFirst();
        if (!out.bytes.isEmpty())
            writeLine(out.bytes);
        if (out.baud > 0)
            setBaud(out.baud);
    }
}

// Filler owed since the last call, written whole between replies; dropped
// when the link is full (nobody reads).
void SimChip::sendNoise()
{
    static const char Filler[] = "GIJLNPQTVWZ.";
    int rate;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        rate = m_noiseRate;
    }
    const Clock::time_point now = Clock::now();
    m_noiseOwed += rate * std::chrono::duration<double>(now - m_noiseLast).count();
    m_noiseLast = now;
    const int count = std::min(int(m_noiseOwed), 65536);
    if (count <= 0)
        return;
    m_noiseOwed -= count;
    QByteArray bytes(count, 0);
    for (int i = 0; i < count; ++i, ++m_noiseCount) {
        const int k = m_noiseCount % 40;
        bytes[i] = k == 38 ? '\r' : k == 39 ? '\n' : Filler[m_noiseCount % (sizeof Filler - 1)];
    }
    std::lock_guard<std::mutex> writer(m_writeMutex);
    if (!m_hungUp) {
        const ssize_t n = ::write(m_master, bytes.constData(), size_t(bytes.size()));
        (void)n;
    }
}

void SimChip::send(const QByteArray &bytes)
{
    if (m_master >= 0)
        writeLine(bytes);
}

void SimChip::writeLine(const QByteArray &bytes)
{
    std::lock_guard<std::mutex> writer(m_writeMutex);
    if (m_hungUp)
        return;
    bool pacing;
    int rate;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pacing = m_pacing;
        rate = std::max(1, m_baud);
    }
    // Paced, at most about 1 ms of line time per write.
    const int chunk = pacing ? std::max(1, rate / 10 / 1000) : bytes.size();
    const Clock::time_point t0 = Clock::now();
    int sent = 0;
    while (sent < bytes.size() && !m_stop) {
        const ssize_t n = ::write(m_master, bytes.constData() + sent, size_t(std::min(chunk, bytes.size() - sent)));
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR)
                return;
            // Nobody reads: wait for room, but give up after a while.
            struct pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_master, POLLOUT, 0}};
            if (poll(fds, 2, 1000) <= 0 || (fds[0].revents & POLLIN))
                return;
            continue;
        }
        sent += int(n);
        if (pacing)
            std::this_thread::sleep_until(t0 + std::chrono::microseconds(qint64(sent) * 10 * 1000000 / rate));
    }
}
