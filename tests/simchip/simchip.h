#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVector>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

// One simulated bootloader chip on one pseudo-terminal.
//
// The chip is served by its own thread (poll() on the master side), so the
// program under test and the chip never share an event loop. Every public
// member is thread-safe.
//
// Commands carry no line end: a burst followed by SilenceMs of silence is one
// command (framings() tells how each was framed). After "by hex mode: " the
// chip counts exactly the announced number of raw bytes instead, answers
// "checksum is:0x%08x" and then takes the host's checksum digits.
//
// Addresses: 0x11000000 + offset and the bare offset name the same flash word
// for offsets below FlashSize; "write"/"wrrsd" inside flash store the word in
// flash (least significant byte first) and "rdreg" inside flash reads it from
// there. Other addresses live in a plain register map.
class SimChip
{
public:
    enum Revision { RevOk, RevEr, RevSilent };

    static constexpr int FlashSize = 0x80000;
    static constexpr int SilenceMs = 4;           // end of a command
    static constexpr int BaudSwitchDelayMs = 5;   // after answering "uarts"
    static constexpr int DefaultBaud = 115200;

    SimChip();
    ~SimChip();
    SimChip(const SimChip &) = delete;
    SimChip &operator=(const SimChip &) = delete;

    // Opens the pseudo-terminal (raw, 115200 until the host sets its rate);
    // with linkPath, a symlink to the slave is put there (a stale symlink is
    // replaced; any other file makes start fail). Returns once the chip's
    // thread watches the link.
    bool start(const QString &linkPath = QString());
    void stop();
    QString portPath() const;   // the link, else the slave path

    // Flash model: FlashSize bytes, 0xFF at start.
    QByteArray flash() const;
    void setFlash(quint32 offset, const QByteArray &data);

    // Register model (flash words for addresses inside flash, see above).
    quint32 reg(quint32 addr) const;
    void setReg(quint32 addr, quint32 value);
    // Every register written so far by address (flash offsets for words
    // inside flash), with its present value.
    QMap<quint32, quint32> regs() const;

    // Every framed command exactly as received; a raw data block is recorded
    // as "<data N bytes>" (an empty piece as "<data 0 bytes>", completed at
    // once), bytes received at a foreign rate as "<garbled N bytes>".
    QList<QByteArray> commands() const;
    void clearCommands();
    bool waitForCommands(int count, int timeoutMs);

    // How each entry of commands() was framed, in the same order. The chip
    // knows when bytes arrived only while its thread watches the link, so the
    // times (ms) are bounds: a thread kept from reading widens them.
    struct Framing
    {
        QByteArray command;
        double gapMin = -1;       // silence on the link before it: at least,
        double gapMax = -1;       // at most (-1: nothing framed before it)
        double hidden = 0;        // longest silence that may lie unseen within its bytes
        // How long the kernel may have held the host's bytes back from then
        // to the command's end, as the delivery watch saw it (-1: not watched).
        double slack = -1;
        bool byGrammar = false;   // ended by what the chip knows of the commands, not by a silence
    };
    QList<Framing> framings() const;
    // Watches how long the kernel takes to hand written bytes to a reader (a
    // byte each ProbeMs on a pseudo-terminal of the chip's own), for
    // Framing::slack. Returns once the watch covers what arrives; called from
    // the thread that calls start() and stop().
    static constexpr int ProbeMs = 1;
    void setWatchDelivery(bool on);

    // The chip's own line rate. Bytes sent while the host's rate differs are
    // ignored and not answered.
    int baud() const;
    void setBaud(int baud);

    // Read and write no faster than a real UART at baud() (10 bits a byte).
    void setPacing(bool on);

    // Faults.
    void setRefuse(const QByteArray &prefix, bool on);   // answer "#ER>>:"
    void setSilent(const QByteArray &prefix, bool on);   // answer nothing
    void setReplyDelay(int ms);
    // Every reply in two writes, the second minGapMs to maxGapMs after the
    // first (drawn anew for each reply), cut in the middle or right before its
    // ">>:" (in the middle when it ends otherwise); a maximum of 0 = off.
    enum SplitAt { SplitMiddle, SplitBeforePrompt };
    void setSplitReplies(int minGapMs, int maxGapMs, SplitAt at);
    void setSplitReplies(int gapMs) { setSplitReplies(gapMs, gapMs, SplitMiddle); }
    void setWrongChecksum(bool on);                      // echo sum + 1
    void setRevision(Revision rev);                      // answer to "rdrev "
    void setLostWrites(int count);                       // next writes answered "#OK" but not stored
    // Every bootloader reply is sent once more, whole, gapMs after the first
    // (0 = off); with a prefix, only the replies to commands starting with it.
    void setDuplicateReplies(int gapMs, const QByteArray &prefix = QByteArray());
    // The reply to a command starting with the prefix is sent again as soon
    // as the next command has arrived, before that one's own reply.
    void setStaleRepeats(const QByteArray &prefix);
    // The replies to commands starting with the prefix come that much later
    // (on top of setReplyDelay); replies queued after one wait for it.
    void setReplyDelayFor(const QByteArray &prefix, int ms);
    // Filler bytes of the chip's own at about that rate (0 = off): never '#',
    // '>', ':', '=', digits or lower-case letters, a line end now and then.
    // Replies are written whole, never interleaved with filler.
    void setNoise(int bytesPerSecond);
    // After that many more bytes from the host (raw data counts), the chip
    // hangs up its link: its side of the pseudo-terminal is closed, the host
    // sees a hang-up, and nothing more is answered (0 = off). hangUp() does it
    // at once. Bytes of an unfinished command are still logged.
    void setHangUpAfter(int bytes);
    void hangUp();

    // Frames as though the chip's thread had waited for a CPU before every
    // read (see timingUncertain), to test that framing on a quiet machine.
    void setStarved(bool on);

    // Direct-test-mode personality (dtmchip.cpp), instead of the bootloader:
    // two-byte commands, each logged as received, answered by two-byte events.
    enum DtmValue { DtmFreqOffset, DtmTpCal, DtmRssi, DtmCarrierSense, DtmPacketCount };
    static constexpr int DtmDefaultIntervalMs = 50;
    void setDtmMode(bool on);
    // Raw 15-bit values the chip reports: the result reads "FF 00/04/08/0C",
    // the packet count of "C0 00" after a receiver test and of its own reports.
    void setDtmValue(DtmValue which, int raw);
    // Gap between the reports that follow "FF 10".
    void setDtmReportInterval(int ms);
    // Sends bytes on the link as the chip would (HCI events, for instance).
    void send(const QByteArray &bytes);

private:
    using Clock = std::chrono::steady_clock;

    bool dtmFrame(const QByteArray &cmd); // false outside direct test mode
    void dtmCommand(quint8 b0, quint8 b1);
    void dtmEvent(int word);
    void dtmReport();

    // Guarded by m_mutex.
    bool m_dtm = false;
    int m_dtmValues[5] = {512 + 12, 0x22, 57, 3, 1500};
    int m_dtmInterval = DtmDefaultIntervalMs;

    // Chip thread only.
    enum class DtmTest { None, Transmit, Receive };
    DtmTest m_dtmTest = DtmTest::None;
    bool m_dtmAuto = false;
    Clock::time_point m_dtmNext;
    int m_dtmReports = 0;

    // Bytes of one read, and the span in which they reached the link's buffer.
    struct Piece
    {
        int size;
        Clock::time_point from;
        Clock::time_point to;
    };
    static QVector<Piece> takePieces(QVector<Piece> &pieces, int bytes);

    void run();
    void incoming(const QByteArray &bytes, bool garbled, QVector<Piece> pieces = {});
    void frame(bool byGrammar = false);
    bool timingUncertain();
    static bool cpuTime(int schedStat, unsigned long long *ns);
    void watchDelivery();
    double deliverySlack(Clock::time_point from, Clock::time_point to) const;
    int commandEnd(const QByteArray &burst) const;
    void splitComplete();
    void handleCommand(const QByteArray &cmd);
    void handleChecksum(const QByteArray &digits);
    void finishData();
    Clock::time_point reply(const QByteArray &text, bool mayRepeat = true);
    void queue(Clock::time_point due, const QByteArray &bytes, int baud = 0);
    void flushOutbox();
    void sendNoise();
    void writeLine(const QByteArray &bytes);
    void hangUpNow();
    void record(const QByteArray &entry);
    void record(const QByteArray &entry, const Framing &how);

    // Caller holds m_mutex.
    quint32 readWord(quint32 addr) const;
    void writeWord(quint32 addr, quint32 value);

    mutable std::mutex m_mutex;
    std::mutex m_writeMutex; // one writer on the link at a time
    std::condition_variable m_logChanged;
    std::condition_variable m_threadReady;

    // Guarded by m_mutex.
    QByteArray m_flash;
    QMap<quint32, quint32> m_regs;
    QList<QByteArray> m_log;
    QList<Framing> m_framings; // beside m_log
    int m_baud = DefaultBaud;
    bool m_pacing = false;
    QSet<QByteArray> m_refuse;
    QSet<QByteArray> m_silent;
    int m_replyDelay = 0;
    int m_splitGap = 0;
    int m_splitGapMax = 0;
    SplitAt m_splitAt = SplitMiddle;
    bool m_wrongChecksum = false;
    Revision m_revision = RevOk;
    int m_lostWrites = 0;
    int m_duplicateGap = 0;
    QByteArray m_duplicatePrefix;
    QByteArray m_stalePrefix;
    QMap<QByteArray, int> m_prefixDelays;
    int m_noiseRate = 0;
    int m_hangUpLeft = 0;
    bool m_starved = false;
    bool m_watching = false; // the chip's thread has taken its first timing
    struct Probe
    {
        Clock::time_point written;
        Clock::time_point arrived; // Clock::time_point::max(): not yet
    };
    std::deque<Probe> m_probes; // the last ten seconds, oldest first

    // Set by start()/stop() only.
    int m_master = -1;
    int m_slave = -1;
    int m_wake = -1;
    QString m_slavePath;
    QString m_linkPath;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_hungUp{false}; // m_master then is /dev/null; changed under m_writeMutex
    std::thread m_probeThread;
    std::atomic<bool> m_probeStop{false};
    bool m_watchDelivery = false;

    // Chip thread only.
    QByteArray m_burst;
    bool m_burstGarbled = false;
    bool m_burstLate = false; // read while the timing was uncertain
    QVector<Piece> m_pieces;  // of m_burst
    Piece m_arrival{};        // of the bytes just read
    Piece m_lastEnd{};        // of the last byte framed or stored (size 0: none yet)
    Clock::time_point m_readFrom; // bytes not read yet reached the buffer after this
    int m_schedStat = -1;
    unsigned long long m_waitedNs = 0; // at m_waitedSince
    Clock::time_point m_waitedSince;
    Clock::time_point m_uncertainUntil;
    Clock::time_point m_lastActivity;
    QByteArray m_command; // the command being answered
    QByteArray m_staleReply; // sent again when the next command arrives
    bool m_dataState = false;
    quint32 m_dataFlash = 0;
    int m_dataSize = 0;
    QByteArray m_data;
    bool m_awaitChecksum = false;
    quint32 m_sum = 0;
    // Replies waiting for their time, in order; baud != 0 switches the rate then.
    struct Outgoing
    {
        Clock::time_point due;
        QByteArray bytes;
        int baud;
    };
    QList<Outgoing> m_outbox;
    Clock::time_point m_replyEnd; // when the last reply queued is all sent
    std::minstd_rand m_splitGaps;   // the same gaps in every run
    Clock::time_point m_noiseLast;
    double m_noiseOwed = 0;
    int m_noiseCount = 0;
};
