// Quick RF panel logic that needs no widget.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

// "(2426MHz)": the channel frequency of a slider value for the chosen PHY.
QString ChannelFrequencyText(const QString &phyText, int channel);

// Colour of every quick RF reply and result line.
extern const QColor QuickRfReplyColor;

// ---- Direct-test-mode events: two bytes, most significant first ----

bool IsPacketReport(quint8 b0);
// 15-bit value of a packet report.
int EventValue(quint8 b0, quint8 b1);
// "80 05": both bytes as lower-case hex.
QString EventHexText(quint8 b0, quint8 b1);
// The readable block of one event, one "label: value" line each.
QString LeTestEventText(quint8 b0, quint8 b1);

// Receiver and transmitter results as the panel shows them.
enum class RfResult { Count, FreqOffset, Rssi, CarrierSense, TpCal };
int ShownResult(RfResult result, int value);
// Results of the automatic receiver test arrive in this rotation.
RfResult AutoReportResult(int responseCount);

// ---- Slider and edit pairs ----

enum class RfField { Channel, Length, PacketType, Power, TpCal, FreqOffset };
QString FieldTextFromSlider(RfField field, int position);
int SliderFromFieldText(RfField field, const QString &text);

// Highest channel of the PHY: direct test mode has 0 to 39, the ZigBee channels 0 to 15.
int MaxChannel(const QString &phyText);

// FREQ_OFF in kHz as the frame carries it: 21 steps of 20 kHz.
constexpr int FreqOffsetMinKhz = -200;
constexpr int FreqOffsetMaxKhz = 200;
constexpr int FreqOffsetStepKhz = 20;

// TX power preset of the power box, or the empty text for none.
QString PowerPresetText(int index);

// ---- Test sequences ----

// The panel's texts when a sequence starts.
struct QuickRfSettings
{
    QString phy;
    QString mode;
    QString channel;    // decimal
    QString length;     // hex
    QString packetType; // hex
    QString power;      // hex
    QString tpcal;      // hex
    QString freqOffset; // decimal kHz
    int transmitterCode = 2; // two-bit command code of the transmitter test
};

// The frames a start sends, in order; with an error, nothing may be sent.
struct QuickRfStartPlan
{
    QString error;
    QStringList frames;       // each sent and its reply awaited
    bool transmit = false;
    bool autoReceive = false; // then "uartf, FF 10" starts the chip's own reports
};

// "uartf, 3B 0C ": a frame with a computed byte, trailing blank included.
QString QuickRfFrame(int first, int second);
// Byte after "02" of the PHY setup frame; -1 for a PHY without one.
int PhySetupByte(const QString &phyText);
QuickRfStartPlan PlanQuickRfStart(const QuickRfSettings &settings);

extern const QString RfResetFrame;     // "uartf, 00 00"
extern const QString RfEndFrame;       // "uartf, C0 00"
extern const QString RfReadFreqOffset; // "uartf, FF 00"
extern const QString RfReadTpCal;      // "uartf, FF 04"
extern const QString RfReadRssi;       // "uartf, FF 08"
extern const QString RfReadCarrier;    // "uartf, FF 0C"
extern const QString RfAutoReport;     // "uartf, FF 10"
