// The simulated chip in direct test mode over its two-wire UART: two-byte
// commands (CMD in the top two bits) and two-byte events, most significant
// byte first, plus the chip's own control codes of the quick RF page.
#include "simchip.h"

#include <algorithm>
#include <iterator>

namespace {

bool startsWithAnyPrefix(const QByteArray &cmd, const QSet<QByteArray> &prefixes)
{
    for (const QByteArray &p : prefixes)
        if (cmd.startsWith(p))
            return true;
    return false;
}

constexpr int StatusSuccess = 0x0000;
constexpr int StatusError = 0x0001;
constexpr int PacketReport = 0x8000;

} // namespace

void SimChip::setDtmMode(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dtm = on;
}

void SimChip::setDtmValue(DtmValue which, int raw)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dtmValues[which] = raw & 0x7FFF;
}

void SimChip::setDtmReportInterval(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dtmInterval = ms;
}

bool SimChip::dtmFrame(const QByteArray &cmd)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_dtm)
            return false;
    }
    // Commands are pairs; a lone last byte is logged and left unanswered.
    for (int i = 0; i < cmd.size(); i += 2) {
        const QByteArray pair = cmd.mid(i, 2);
        record(pair);
        if (pair.size() < 2)
            break;
        bool silent;
        bool refuse;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            silent = startsWithAnyPrefix(pair, m_silent);
            refuse = startsWithAnyPrefix(pair, m_refuse);
        }
        if (silent)
            continue;
        if (refuse)
            dtmEvent(StatusError);
        else
            dtmCommand(quint8(pair[0]), quint8(pair[1]));
    }
    return true;
}

void SimChip::dtmCommand(quint8 b0, quint8 b1)
{
    // Any command but "FF 10" ends the chip's own reports.
    m_dtmAuto = false;
    int values[5];
    int interval;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::copy(std::begin(m_dtmValues), std::end(m_dtmValues), values);
        interval = m_dtmInterval;
    }
    const int cmd = b0 >> 6;
    const int control = b0 & 0x3F;
    if (cmd == 0) { // setup, and the chip's own settings 3A to 3F
        if (control == 0)
            m_dtmTest = DtmTest::None;
        else if (control == 0x3E || control == 0x3F)
            m_dtmTest = DtmTest::Transmit;
        dtmEvent(StatusSuccess);
    } else if (cmd == 1) {
        m_dtmTest = DtmTest::Receive;
        dtmEvent(StatusSuccess);
    } else if (cmd == 2) {
        m_dtmTest = DtmTest::Transmit;
        dtmEvent(StatusSuccess);
    } else if (b0 == 0xC0 && b1 == 0x00) { // test end
        dtmEvent(PacketReport | (m_dtmTest == DtmTest::Receive ? values[DtmPacketCount] : 0));
        m_dtmTest = DtmTest::None;
    } else if (b0 == 0xFF && (b1 & 3) == 0 && (b1 >> 2) < 4) { // result reads
        dtmEvent(PacketReport | values[b1 >> 2]);
    } else if (b0 == 0xFF && b1 == 0x10) { // the chip reports on its own
        dtmEvent(StatusSuccess);
        m_dtmAuto = true;
        m_dtmReports = 0;
        m_dtmNext = Clock::now() + std::chrono::milliseconds(interval);
    } else {
        dtmEvent(StatusError);
    }
}

// One report each interval: packet count, frequency offset, RSSI, carrier
// sense, again and again; the count grows by one each round.
void SimChip::dtmReport()
{
    int values[5];
    int interval;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::copy(std::begin(m_dtmValues), std::end(m_dtmValues), values);
        interval = m_dtmInterval;
    }
    static const DtmValue order[] = {DtmPacketCount, DtmFreqOffset, DtmRssi, DtmCarrierSense};
    const int slot = m_dtmReports % 4;
    int value = values[order[slot]];
    if (slot == 0)
        value = (value + m_dtmReports / 4) & 0x7FFF;
    ++m_dtmReports;
    m_dtmNext = Clock::now() + std::chrono::milliseconds(interval);
    dtmEvent(PacketReport | value);
}

void SimChip::dtmEvent(int word)
{
    QByteArray bytes;
    bytes.append(char((word >> 8) & 0xFF));
    bytes.append(char(word & 0xFF));
    reply(bytes, false);
}
