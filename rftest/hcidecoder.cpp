/*
 * Cuts one packet at a time off the head of the receive ring and turns it into coloured log lines.
 * ParseRxPackets reads the type byte, waits until the packet is complete, looks up its definition
 * and then takes the bytes out, so an incomplete packet stays in the ring. Commands and events
 * with a definition and parameter bytes go through DecodeHciEvent as one hex string, eaten from
 * the front; those without a definition become a raw block, and ACL data is worded in place. The
 * results gather in lines, which nothing here clears.
 */
#include "hcidecoder.h"

#include "commontools.h"
#include "globals.h"
#include "helpers.h"
#include "rxringbuffer.h"
#include "sysfile.h"

#include <algorithm>

bool ShowLeFeature = false;
bool ShowDescription = false;

namespace {

// Equals the default width of FieldLine in the class declaration; the two must change together or
// the colons no longer line up. Return parameters sit 7 columns further in.
constexpr int FieldWidth = 34;
constexpr int ReturnFieldWidth = 41;

QString ByteHex(char byte)
{
    return HexText(quint8(byte), 1);
}

// Empty or unreadable digits count as 0, so a length byte missing at the packet's end asks for
// nothing.
int HexValue(const QString &digits)
{
    bool ok = false;
    const int value = digits.toInt(&ok, 16);
    return ok ? value : 0;
}

// Removes up to count digits from the front (never a negative count).
QString Take(QString &hex, int count)
{
    // QString::left gives the whole text for a negative count, so without the lower bound a
    // negative size would eat the rest of the packet.
    const int n = std::min(std::max(0, count), int(hex.size()));
    const QString front = hex.left(n);
    hex.remove(0, n);
    return front;
}

} // namespace

// Ignores the kind, so two-digit event codes and four-digit opcodes are told apart by their
// length. The pointer leads into definitions and holds until that list changes; null means no
// match.
const SysDefinition *CommonTools::FindDefinition(const QString &code) const
{
    for (const SysDefinition &d : definitions) {
        if (d.code == code)
            return &d;
    }
    return nullptr;
}

// The kind is tested too, because an error code may equal an event code.
const SysDefinition *CommonTools::ErrorCodeText(const QString &code) const
{
    for (const SysDefinition &d : definitions) {
        if (d.kind == QLatin1String("ErrorCode") && d.code == code)
            return &d;
    }
    return nullptr;
}

// An entry with an empty subCode matches whatever sub-code came, so an entry for one particular
// sub-code must stand before a general one of the same event to be found.
const SysDefinition *CommonTools::DecodeEventFields(const QString &eventCode, const QString &subCode) const
{
    for (const SysDefinition &d : definitions) {
        if (d.kind == QLatin1String("Event") && d.code == eventCode
            && (d.subCode.isEmpty() || d.subCode == subCode))
            return &d;
    }
    return nullptr;
}

// Keeps references, so the ring and the definitions must outlive the decoder.
HciDecoder::HciDecoder(RxRingBuffer &ring, const CommonTools &tools)
    : ring(ring), tools(tools)
{
}

QString HciDecoder::FieldLine(const QString &name, const QString &value, int width)
{
    return name.rightJustified(width, QLatin1Char(' ')) + QStringLiteral(": ") + value + QLatin1Char('\n');
}

QString HciDecoder::SpaceHexPairs(const QString &hex)
{
    QString text;
    for (int i = 0; i < hex.size(); i += 2)
        text += hex.mid(i, 2) + QLatin1Char(' ');
    return text;
}

// Reads the digits without removing them, so the caller has to Take them before the next field.
QString HciDecoder::ShowEventParam(const QString &name, const QString &hex, int digits, bool returnParam)
{
    return FieldLine(name, SpaceHexPairs(hex.left(std::max(0, digits))),
                     returnParam ? ReturnFieldWidth : FieldWidth);
}

// The status text is returned for the caller to place, but the error goes straight into lines. It
// therefore stands before the fields of the same packet, which DecodeHciEvent appends at its end.
QString HciDecoder::LookupErrorCode(const QString &hex, bool returnParam)
{
    if (hex.size() < 2)
        return QString(); // nothing left to look up
    const SysDefinition *record = tools.ErrorCodeText(hex.left(2));
    if (record)
        return FieldLine(QStringLiteral("Status"), record->name, returnParam ? ReturnFieldWidth : FieldWidth);
    lines.append({QStringLiteral("ErrorCode has error!\nCan not find the corresponding error type!\n"),
                  ErrorColor, false});
    return QString();
}

void HciDecoder::ShowEventFields(const SysDefinition &definition)
{
    QString text = FieldLine(QStringLiteral("Data_Type"), definition.kind)
        + FieldLine(QStringLiteral("Data_Name"), definition.name);
    if (ShowLeFeature)
        text += FieldLine(QStringLiteral("LE_Feature"), definition.leFeature);
    if (ShowDescription)
        text += FieldLine(QStringLiteral("Description"), definition.description);
    text += FieldLine(QStringLiteral("Data_Code"), definition.code);
    lines.append({text, RxTextColor, true});
}

// hex is a copy of the whole packet, type byte included, and Take moves it on to the next field. A
// plain parameter past a cut-off end shows with an empty value.
void HciDecoder::DecodeHciEvent(QString hex, const SysDefinition &definition)
{
    QString fields;
    QString errors;
    QString reportedOpcode;
    int length = 0;
    ShowEventFields(definition);

    const QString type = hex.left(2);
    if (type == QLatin1String("01")) {
        Take(hex, 6);
        fields += FieldLine(QStringLiteral("Data_Length"), SpaceHexPairs(Take(hex, 2)));
        for (const SysParam &param : definition.params)
            fields += FieldLine(param.name, SpaceHexPairs(Take(hex, 2 * param.size)));
    } else if (type == QLatin1String("04")) {
        Take(hex, 4);
        length = HexValue(hex.left(2));
        fields += ShowEventParam(QStringLiteral("Data_Length"), hex, 2, false);
        Take(hex, 2);
        const int countIndex = ArrayCountParam(definition);
        for (int i = 0; i < definition.params.size(); ++i) {
            const SysParam &param = definition.params.at(i);
            if (i == countIndex) {
                fields += ShowEventParam(param.name, hex, 2 * param.size, false);
                const int count = HexValue(Take(hex, 2));
                const QList<SysParam> templates = ExpandArrayParam(definition);
                // Index of the template whose first byte gives the size of the template after it:
                // 03 there makes the next field take 6 digits. A negative index means there is no
                // such pair.
                const int lengthField = LastBeforeEmpty(templates);
                int variable = 0;
                QString stop;
                // Elements stop where the packet ends, whatever the count says.
                for (int e = 0; e < count && !hex.isEmpty(); ++e) {
                    // Tested before the element is decoded, so the array stays within the limit:
                    // with 5 templates, element 2 would bring it to 15 lines.
                    if ((e + 1) * templates.size() > MaxArrayLines) {
                        stop = QStringLiteral("%1: element %2 of %3 would pass %4 lines, the rest is not decoded!\n")
                                   .arg(param.name).arg(e).arg(count).arg(MaxArrayLines);
                        break;
                    }
                    QString element;
                    const int before = hex.size();
                    for (int t = 0; t < templates.size(); ++t) {
                        const SysParam &tmpl = templates.at(t);
                        QString name = tmpl.name;
                        name.replace(QLatin1String("[i]"), QLatin1Char('[') + QString::number(e) + QLatin1Char(']'));
                        int digits = 2 * tmpl.size;
                        if (lengthField >= 0 && t == lengthField)
                            variable = HexValue(hex.left(2));
                        else if (lengthField >= 0 && t == lengthField + 1)
                            digits = 2 * variable;
                        element += FieldLine(name, SpaceHexPairs(Take(hex, digits)));
                    }
                    // Fields of no size never reach the packet's end.
                    if (hex.size() == before) {
                        stop = QStringLiteral("%1: element %2 of %3 takes no bytes, the rest is not decoded!\n")
                                   .arg(param.name).arg(e).arg(count);
                        break;
                    }
                    fields += element;
                }
                // The undecoded rest still shows, as hex in the error text, and hex is left empty
                // for the code below.
                if (!stop.isEmpty())
                    errors += stop + FieldLine(QStringLiteral("Not_Decoded"), SpaceHexPairs(Take(hex, hex.size())));
                // Leaves the parameter loop: definition entries after the count are not decoded on
                // their own.
                break;
            }
            if (param.name == QLatin1String("Status")) {
                fields += LookupErrorCode(hex, false);
            } else {
                fields += ShowEventParam(param.name, hex, 2 * param.size, false);
                if (param.name == QLatin1String("Command_Opcode"))
                    reportedOpcode = hex.left(2 * param.size);
            }
            Take(hex, 2 * param.size);
        }
    }

    // 0E is Command Complete, which carries the return parameters of the command it answers. Their
    // layout comes from that command's definition, not from the event's.
    if (definition.code == QLatin1String("0E")) {
        const QString opcode = ReverseHexBytes(reportedOpcode);
        // A cut-short opcode names no command.
        const SysDefinition *command = opcode.size() < 4 ? nullptr : tools.FindDefinition(opcode);
        if (!command) {
            errors += QStringLiteral("OpCode has error!\nCan not find the corresponding command!\n");
            Take(hex, 2 * length - 6);
        } else if (length <= 4) {
            // One byte of packet count, two of opcode and one of status make 4, so nothing beyond
            // the status is there to decode.
            fields += LookupErrorCode(hex, true);
        } else {
            for (const SysParam &param : command->returnParams) {
                if (param.name == QLatin1String("Status"))
                    fields += LookupErrorCode(hex, true);
                else
                    fields += ShowEventParam(param.name, hex, 2 * param.size, true);
                Take(hex, 2 * param.size);
            }
        }
    }

    // Continues the block whose heading ShowEventFields has written, so it does not start a new
    // log line.
    lines.append({fields, RxTextColor, false});
    if (!errors.isEmpty())
        lines.append({errors, ErrorColor, false});
}

void HciDecoder::RawBlock(const QString &kind, const QList<QPair<QString, QString>> &header, const QByteArray &params)
{
    QString text = FieldLine(QStringLiteral("Date_Type"), kind);
    for (const auto &field : header)
        text += FieldLine(field.first, field.second);
    text += QStringLiteral("Parameter").rightJustified(FieldWidth, QLatin1Char(' ')) + QStringLiteral(":  ");
    for (char byte : params)
        text += ByteHex(byte) + QLatin1Char(' ');
    text += QLatin1Char('\n');
    lines.append({text, RxTextColor, true});
}

// Three bytes are awaited before the type is looked at; that is the whole event header, so the
// event branch can read its length without a further test.
bool HciDecoder::ParseRxPackets()
{
    const int n = ring.count();
    if (n < 3)
        return false;
    const quint8 type = quint8(ring.at(0));

    if (type == 0x01) {
        if (n < 4)
            return false;
        const int length = quint8(ring.at(3));
        if (n < 4 + length)
            return false;
        // The opcode is sent low byte first: 03 0C is looked up as 0C03.
        const QString opcode = ByteHex(ring.at(2)) + ByteHex(ring.at(1));
        const QByteArray packet = ring.slice(0, 4 + length);
        const SysDefinition *definition = tools.FindDefinition(opcode);
        // A packet without parameter bytes is shown as one without parameters,
        // whatever its definition lists.
        if (definition && !definition->params.isEmpty() && length > 0) {
            DecodeHciEvent(QString::fromLatin1(packet.toHex().toUpper()), *definition);
        } else if (definition) {
            ShowEventFields(*definition);
        } else {
            RawBlock(QStringLiteral("UNKNOW COMMAND"),
                     {{QStringLiteral("OPCODE"), ByteHex(ring.at(1)) + ByteHex(ring.at(2))},
                      {QStringLiteral("Length"), QString::number(length)}},
                     packet.mid(4));
        }
        ring.take(4 + length);
        return true;
    }

    if (type == 0x04) {
        const int length = quint8(ring.at(2));
        if (n < 3 + length)
            return false;
        const QString eventCode = ByteHex(ring.at(1));
        // The first parameter byte tells apart events that share a code; an event of length 0 has
        // none to read.
        const QString subCode = length > 0 ? ByteHex(ring.at(3)) : QString();
        const QByteArray packet = ring.slice(0, 3 + length);
        const SysDefinition *definition = tools.DecodeEventFields(eventCode, subCode);
        if (definition && !definition->params.isEmpty() && length > 0) {
            DecodeHciEvent(QString::fromLatin1(packet.toHex().toUpper()), *definition);
        } else if (definition) {
            ShowEventFields(*definition);
        } else {
            RawBlock(QStringLiteral("UNKNOW EVENT"),
                     {{QStringLiteral("EVENT_CODE"), eventCode}, {QStringLiteral("Length"), QString::number(length)}},
                     packet.mid(3));
        }
        ring.take(3 + length);
        return true;
    }

    if (type == 0x02) {
        if (n < 5)
            return false;
        // Low byte first, with the handle in the lower 12 bits: bytes 01 20 make 2001 hex, which
        // is handle 1, PB_Flag 2 and BC_Flag 0.
        const quint16 handleFlags = quint16(quint8(ring.at(1)) | quint8(ring.at(2)) << 8);
        const int length = quint8(ring.at(3)) | quint8(ring.at(4)) << 8;
        QString text = FieldLine(QStringLiteral("Date_Type"), QStringLiteral("HCI ACL DATA PACKET"))
            + FieldLine(QStringLiteral("Handel"), QString::number(handleFlags & 0x0FFF))
            + FieldLine(QStringLiteral("Data_Length"), QString::number(length))
            + FieldLine(QStringLiteral("PB_Flag"), QString::number((handleFlags >> 12) & 0x3))
            + FieldLine(QStringLiteral("BC_Flag"), QString::number((handleFlags >> 14) & 0x3));
        // Has to come before the wait for the full packet, which would otherwise never end and
        // would block whatever follows in the ring.
        if (5 + length > RxRingBuffer::Capacity) {
            // It could never be complete in the ring: drop the header and resynchronise.
            lines.append({text, ErrorColor, true});
            ring.take(5);
            return true;
        }
        if (n < 5 + length)
            return false;
        text += QLatin1Char(':');
        for (char byte : ring.slice(5, length))
            text += ByteHex(byte) + QLatin1Char(' ');
        text += QLatin1Char('\n');
        lines.append({text, RxTextColor, true});
        ring.take(5 + length);
        return true;
    }

    // An unknown type byte is dropped alone, so the search for a packet start goes on at the next
    // byte.
    ring.take(1);
    return true;
}
