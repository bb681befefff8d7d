/*
 * Does the arithmetic of a quick RF panel: wording test events, converting between slider
 * positions and field texts, and planning the frames of a start. The functions work from their
 * arguments alone and keep nothing between calls. PlanQuickRfStart maps the PHY to its setup byte,
 * reads the fields the mode needs through ReadPanelField and fills the frame list once these have
 * passed, so a refused start carries an error and no frames.
 */
#include "quickrf.h"

const QColor QuickRfReplyColor(3, 35, 154);

const QString RfResetFrame = QStringLiteral("uartf, 00 00");
const QString RfEndFrame = QStringLiteral("uartf, C0 00");
const QString RfReadFreqOffset = QStringLiteral("uartf, FF 00");
const QString RfReadTpCal = QStringLiteral("uartf, FF 04");
const QString RfReadRssi = QStringLiteral("uartf, FF 08");
const QString RfReadCarrier = QStringLiteral("uartf, FF 0C");
const QString RfAutoReport = QStringLiteral("uartf, FF 10");

QString ChannelFrequencyText(const QString &phyText, int channel)
{
    // Both scales end at 2480 MHz: BLE channel 39 is 2402 + 78, channel 15 of the others 2405 +
    // 75.
    const int mhz = phyText.startsWith(QLatin1String("BLE")) ? 2402 + 2 * channel : 2405 + 5 * channel;
    return QStringLiteral("(") + QString::number(mhz) + QStringLiteral("MHz)");
}

bool IsPacketReport(quint8 b0)
{
    return b0 & 0x80;
}

int EventValue(quint8 b0, quint8 b1)
{
    // The top bit marks the report and is masked off, leaving 15 bits: 81 02 hex gives 1 * 256 + 2
    // = 258.
    return (b0 & 0x7F) * 256 + b1;
}

QString EventHexText(quint8 b0, quint8 b1)
{
    return QStringLiteral("%1 %2").arg(b0, 2, 16, QLatin1Char('0')).arg(b1, 2, 16, QLatin1Char('0'));
}

QString LeTestEventText(quint8 b0, quint8 b1)
{
    auto line = [](const QString &label, const QString &value) {
        return QStringLiteral("%1: %2\n").arg(label, 25).arg(value);
    };
    QString text = line(QStringLiteral("Raw_Data"), EventHexText(b0, b1));
    if (!IsPacketReport(b0)) {
        text += line(QStringLiteral("Data_Type"), QStringLiteral("Test_Status_Event"));
        text += line(QStringLiteral("Status"), (b1 & 1) ? QStringLiteral("Error") : QStringLiteral("Success"));
        QString bits;
        // The 14 bits besides the type and status bits go out lowest first, b1 before b0: b0 = 00
        // and b1 = 02 give a 1 and then thirteen 0s.
        for (int bit = 1; bit < 8; ++bit)
            bits += QLatin1String((b1 >> bit) & 1 ? "1 " : "0 ");
        for (int bit = 0; bit < 7; ++bit)
            bits += QLatin1String((b0 >> bit) & 1 ? "1 " : "0 ");
        text += line(QStringLiteral("response"), bits);
    } else {
        text += line(QStringLiteral("Data_Type"), QStringLiteral("Packet_Report_Event"));
        text += line(QStringLiteral("Report"), QString::number(EventValue(b0, b1)));
    }
    return text;
}

// Raw 500 shows as an offset of -12 and raw 60 as an RSSI of -60; other results pass unchanged.
int ShownResult(RfResult result, int value)
{
    switch (result) {
    case RfResult::FreqOffset:
        return value - 512;
    case RfResult::Rssi:
        return -value;
    default:
        return value;
    }
}

RfResult AutoReportResult(int responseCount)
{
    static const RfResult order[] = {RfResult::Count, RfResult::FreqOffset, RfResult::Rssi, RfResult::CarrierSense};
    // In C++ -1 % 4 is -1, so 4 is added to keep the index within 0 to 3: count 5 gives
    // FreqOffset, -1 gives CarrierSense.
    return order[((responseCount % 4) + 4) % 4];
}

// Inverse of SliderFromFieldText, so the two must change together. FreqOffset position 12 gives
// 40, TpCal position 10 gives 14 hex.
QString FieldTextFromSlider(RfField field, int position)
{
    switch (field) {
    case RfField::Channel:
        return QString::number(position);
    case RfField::TpCal:
        return QString::number(2 * position, 16).toUpper();
    case RfField::FreqOffset:
        return QString::number(20 * position - 200);
    default:
        return QString::number(position, 16).toUpper();
    }
}

// Values between two positions fall to one of them: TpCal 15 hex is 21 / 2 = 10, FreqOffset 30 is
// 230 / 20 = 11. Unreadable text counts as 0, which puts FreqOffset at position 10.
int SliderFromFieldText(RfField field, const QString &text)
{
    switch (field) {
    case RfField::Channel:
        return text.toInt();
    case RfField::TpCal:
        return text.toInt(nullptr, 16) / 2;
    case RfField::FreqOffset:
        return (text.toInt() + 200) / 20;
    default:
        return text.toInt(nullptr, 16);
    }
}

int MaxChannel(const QString &phyText)
{
    return phyText.startsWith(QLatin1String("BLE")) ? 39 : 15;
}

// Index 0 and indexes outside the table give a null string. The texts are hex and fit the 0 to 3F
// range of TX_Power.
QString PowerPresetText(int index)
{
    static const char *const presets[] = {"", "3F", "1F", "0", "17", "A", "5", "3", "2", "1"};
    if (index < 1 || index >= int(sizeof presets / sizeof *presets))
        return QString();
    return QLatin1String(presets[index]);
}

// Keeps the low 8 bits of both numbers: 3F hex and 39 * 4 give "uartf, 3F 9C ".
QString QuickRfFrame(int first, int second)
{
    auto hex = [](int byte) { return QStringLiteral("%1").arg(byte & 0xFF, 2, 16, QLatin1Char('0')).toUpper(); };
    return QStringLiteral("uartf, ") + hex(first) + QLatin1Char(' ') + hex(second) + QLatin1Char(' ');
}

// A BLE text with an unlisted ending gives -1, which makes PlanQuickRfStart refuse; texts not
// starting with BLE share one byte.
int PhySetupByte(const QString &phyText)
{
    if (!phyText.startsWith(QLatin1String("BLE")))
        return 0x80;
    if (phyText.endsWith(QLatin1String("1M")))
        return 0x04;
    if (phyText.endsWith(QLatin1String("2M")))
        return 0x08;
    if (phyText.endsWith(QLatin1String("125K")))
        return 0x0C;
    if (phyText.endsWith(QLatin1String("500K")))
        return 0x10;
    return -1;
}

namespace {

// A panel field that feeds a frame: its text, how it is read and the values
// the frame field holds.
struct PanelField
{
    QString name;
    QString text;
    int base;     // 10 or 16
    int min;
    int max;
    QString unit; // shown after the range, e.g. " kHz"
};

// The field's value; false with error set when the text is no number in its
// base or lies outside the range.
bool ReadPanelField(const PanelField &f, int *value, QString *error)
{
    const auto shown = [&f](int n) {
        return f.base == 16 ? QString::number(n, 16).toUpper() : QString::number(n);
    };
    const QString range = QStringLiteral("(%1 to %2%3)")
                              .arg(shown(f.min), shown(f.max), f.base == 16 ? QStringLiteral(", hex") : f.unit);
    bool ok = false;
    *value = f.text.toInt(&ok, f.base);
    if (!ok) {
        *error = QStringLiteral("%1 \"%2\" is not a %3 number %4: nothing sent")
                     .arg(f.name, f.text, f.base == 16 ? QStringLiteral("hex") : QStringLiteral("decimal"), range);
        return false;
    }
    if (*value < f.min || *value > f.max) {
        *error = QStringLiteral("%1 %2 out of range %3: nothing sent").arg(f.name, f.text.trimmed(), range);
        return false;
    }
    return true;
}

} // namespace

QuickRfStartPlan PlanQuickRfStart(const QuickRfSettings &s)
{
    QuickRfStartPlan plan;
    const int phyByte = PhySetupByte(s.phy);
    if (phyByte < 0) {
        plan.error = QStringLiteral("PHY \"%1\" has no setup parameter: nothing sent").arg(s.phy);
        return plan;
    }
    // A mode starting with neither TX nor RX gets no frames, and no error for the mode itself.
    plan.transmit = s.mode.startsWith(QLatin1String("TX"));
    const bool receive = s.mode.startsWith(QLatin1String("RX"));
    const bool burst = s.mode.endsWith(QLatin1String("BURST_TEST"));

    // Every value the start sends must read as a number and lie in the range
    // its control offers: a channel past the PHY's last or an offset past the
    // slider's end is not what the panel shows, and a value wider than its
    // bits of the frame would spill into the command bits.
    int channel = 0, length = 0, packetType = 0, power = 0, tpcal = 0, offsetKhz = 0;
    // Pairs a field with the local that receives its value. Length, packet type and power are
    // listed just for modes that use them, so a bad Length does not stop a single tone; unlisted
    // locals stay 0.
    QList<QPair<PanelField, int *>> fields = {
        {{QStringLiteral("RF_CHN"), s.channel, 10, 0, MaxChannel(s.phy), QString()}, &channel}};
    if (burst || receive) {
        fields.append({{QStringLiteral("Length"), s.length, 16, 0, 63, QString()}, &length});
        fields.append({{QStringLiteral("PKT"), s.packetType, 16, 0, 3, QString()}, &packetType});
    }
    if (plan.transmit) {
        fields.append({{QStringLiteral("TX_Power"), s.power, 16, 0, 63, QString()}, &power});
        fields.append({{QStringLiteral("TX_TPCAL"), s.tpcal, 16, 0, 0x7F, QString()}, &tpcal});
    }
    fields.append({{QStringLiteral("FREQ_OFF"), s.freqOffset, 10, FreqOffsetMinKhz, FreqOffsetMaxKhz,
                    QStringLiteral(" kHz")}, &offsetKhz});
    for (const auto &field : qAsConst(fields)) {
        if (!ReadPanelField(field.first, field.second, &plan.error))
            return plan;
    }
    // The frame carries the offset in 20 kHz steps: any other value would go
    // out as a different one than the panel shows.
    if (offsetKhz % FreqOffsetStepKhz != 0) {
        plan.error = QStringLiteral("FREQ_OFF %1 kHz is off the %2 kHz grid (%3 to %4 in steps of %2): nothing sent")
                         .arg(s.freqOffset.trimmed(), QString::number(FreqOffsetStepKhz),
                              QString::number(FreqOffsetMinKhz), QString::number(FreqOffsetMaxKhz));
        return plan;
    }
    // Exact because off-grid values were refused above: with a minimum of -200 and a step of 20,
    // 40 kHz gives 240 / 20 = 12.
    const int offsetIndex = (offsetKhz - FreqOffsetMinKhz) / FreqOffsetStepKhz;

    const QString setup = QuickRfFrame(0x02, phyByte);
    const QString offset = QuickRfFrame(0x3A, offsetIndex * 4);
    if (plan.transmit) {
        // The lowest TPCAL bit is dropped, matching the slider's steps of 2; the largest value,
        // 7F, gives 7E * 2 = FC and still fits the byte.
        plan.frames << RfResetFrame << RfEndFrame << setup << QuickRfFrame(0x3B, (tpcal & ~1) * 2) << offset
                    << QuickRfFrame(0x3D, power * 4);
        // The range checks keep the parts from overlapping: transmitterCode 2, channel 19, length
        // 37 and type 0 give the bytes 93 and 94 hex.
        if (burst)
            plan.frames << QuickRfFrame((s.transmitterCode << 6) | channel, (length << 2) | packetType);
        else if (s.mode.endsWith(QLatin1String("Single Tone")))
            plan.frames << QuickRfFrame(0x3F, channel * 4);
        else if (s.mode.endsWith(QLatin1String("Modulation")))
            plan.frames << QuickRfFrame(0x3E, channel * 4);
    } else if (receive) {
        // Same layout as the transmit burst, with 1 in the top two bits.
        const QString receiver = QuickRfFrame((1 << 6) | channel, (length << 2) | packetType);
        plan.frames << setup;
        // Other receive modes send the setup frame alone.
        if (burst || s.mode.endsWith(QLatin1String("AUTO")))
            plan.frames << offset << receiver;
        plan.autoReceive = s.mode.endsWith(QLatin1String("AUTO"));
    }
    return plan;
}
