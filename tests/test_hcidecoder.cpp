/*
 * Feeds raw HCI bytes to the decoder and compares the resulting log text and the number of bytes
 * left in the ring. LoadFixture fills a CommonTools with packet definitions, Decode empties an
 * RxRingBuffer packet by packet, and Render turns the coloured lines into one string that F and
 * Fields can rebuild. The later tests send bytes through a whole TelvaroKit window instead and
 * read its log with LogText. ShowLeFeature and ShowDescription are globals that change the output,
 * so they are reset before every test.
 */
#include "commontools.h"
#include "globals.h"
#include "hcidecoder.h"
#include "parsingsetting.h"
#include "rxringbuffer.h"
#include "sysfixture.h"
#include "telvarokit.h"
#include "quickrf.h"
#include "testsupport.h"

#include <QBuffer>
#include <QtTest>

namespace {

// Pads the name on the left, so the colons line up: "Data_Code" has 9 characters and gets 25
// blanks. A longer name is not cut. Return parameters use width 41, which indents them below the
// others.
QString F(const QString &name, const QString &value, int width = 34)
{
    return name.rightJustified(width, ' ') + ": " + value + "\n";
}

// A new log line starts with "\n"; red text is wrapped in {red:...}.
QString Render(const QList<HciLogLine> &lines)
{
    QString out;
    for (const HciLogLine &line : lines) {
        const QString text = line.colour == ErrorColor ? "{red:" + line.text + "}" : line.text;
        // The line break stays outside the red marker, so a red line that starts a new entry reads
        // "\n{red:...}".
        out += (line.newLine ? "\n" : "") + text;
    }
    return out;
}

// Blanks only group the digits: "01 03 0C 00" gives four bytes.
QByteArray Bytes(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// Decodes as DispatchRxData does: packets until one cannot be handled.
QString Decode(const CommonTools &tools, RxRingBuffer &ring)
{
    QList<HciLogLine> all;
    for (;;) {
        // Each packet gets a fresh decoder, so the only thing carried from one packet to the next
        // is what remains in the ring.
        HciDecoder decoder(ring, tools);
        const bool consumed = decoder.ParseRxPackets();
        // Lines are collected before the result is tested, so output from the last, unsuccessful
        // call is compared too. The loop relies on ParseRxPackets returning false for an empty
        // ring or an incomplete packet.
        all += decoder.lines;
        if (!consumed)
            break;
    }
    return Render(all);
}

// The buffer is gone when this returns, so ParseSysFile has to finish reading within the call.
void LoadFixture(CommonTools &tools)
{
    QBuffer buffer;
    buffer.setData(SysFixture);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    tools.ParseSysFile(&buffer);
}

// Expected text for a status code that the fixture does not define. Both sentences sit in one red
// log line, hence the single marker.
const QString Red = "{red:ErrorCode has error!\nCan not find the corresponding error type!\n}";

// The lines that open each known packet. They match only while both optional lines are off,
// because LE_Feature and Description go in before Data_Code.
QString Fields(const QString &kind, const QString &name, const QString &code)
{
    return "\n" + F("Data_Type", kind) + F("Data_Name", name) + F("Data_Code", code);
}

} // namespace

class TestHciDecoder : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and each data row, so a test that fails with a
    // popup box checked cannot change the next one.
    void init()
    {
        ShowLeFeature = false;
        ShowDescription = false;
    }

    // The first byte gives the packet type: 01 command, 02 ACL data, 04 event. The left column is
    // the number of bytes that must still be in the ring afterwards.
    void ringToLog_data()
    {
        QTest::addColumn<QByteArray>("ring");
        QTest::addColumn<QString>("log");
        QTest::addColumn<int>("left");

        const QString reset = Fields("Command", "Reset", "0C03");
        const QString complete = Fields("Event", "Command Complete Event", "0E");
        // The opcode arrives low byte first, so 03 0C is looked up and shown as 0C03; the final 00
        // is the parameter length.
        QTest::newRow("command without parameters") << Bytes("01 03 0C 00") << reset << 0;
        // Length 3 is split by the definition into a two-byte Interval and a one-byte Flags.
        // Values keep the order in which they arrived.
        QTest::newRow("command with parameters")
            << Bytes("01 01 20 03 40 00 01")
            << Fields("Command", "Set_Pair", "2001") + F("Data_Length", "03 ") + F("Interval", "40 00 ") + F("Flags", "01 ")
            << 0;
        // After the length come the packet count 01, the opcode 03 0C and the status 00. The
        // opcode selects the definition of the return parameters, and the status is shown by name.
        QTest::newRow("complete event with the status only")
            << Bytes("04 0E 04 01 03 0C 00")
            << complete + F("Data_Length", "04 ") + F("Num_HCI_Command_Packets", "01 ") + F("Command_Opcode", "03 0C ")
                   + F("Return_Parameter", "") + F("Status", "Success", 41)
            << 0;
        QTest::newRow("complete event with return parameters")
            << Bytes("04 0E 06 01 02 20 00 34 12")
            << complete + F("Data_Length", "06 ") + F("Num_HCI_Command_Packets", "01 ") + F("Command_Opcode", "02 20 ")
                   + F("Return_Parameter", "") + F("Status", "Success", 41) + F("Value", "34 12 ", 41)
            << 0;
        QTest::newRow("complete event of an unknown command")
            << Bytes("04 0E 04 01 77 77 00")
            << complete + F("Data_Length", "04 ") + F("Num_HCI_Command_Packets", "01 ") + F("Command_Opcode", "77 77 ")
                   + F("Return_Parameter", "") + "{red:OpCode has error!\nCan not find the corresponding command!\n}"
            << 0;
        // Length 2 leaves one byte for the two-byte opcode. The part that arrived is shown, and
        // the lookup fails as it does for an unknown command.
        QTest::newRow("short complete event")
            << Bytes("04 0E 02 01 03")
            << complete + F("Data_Length", "02 ") + F("Num_HCI_Command_Packets", "01 ") + F("Command_Opcode", "03 ")
                   + F("Return_Parameter", "") + "{red:OpCode has error!\nCan not find the corresponding command!\n}"
            << 0;
        // Status 3F is not in the fixture. The red text precedes Data_Length, although the status
        // byte comes after the length in the packet.
        QTest::newRow("unknown status: red lines first, no Status line")
            << Bytes("04 05 04 3F 01 00 13")
            << Fields("Event", "Disconnect Done", "05") + Red + F("Data_Length", "04 ")
                   + F("Connection_Handle", "01 00 ") + F("Reason", "13 ")
            << 0;
        QTest::newRow("event without parameters") << Bytes("04 20 00") << Fields("Event", "Ping", "20") << 0;
        // Subevent 02 with one report: address 11, then length 02, which gives Data the two bytes
        // AB CD and leaves C8 for Rssi.
        QTest::newRow("subevent with an array and a length field")
            << Bytes("04 3E 07 02 01 11 02 AB CD C8")
            << Fields("Event", "Adv Report", "3E") + F("Data_Length", "07 ") + F("Subevent_Code", "02 ")
                   + F("Num_Reports", "01 ") + F("Addr[0]", "11 ") + F("Len[0]", "02 ") + F("Data[0]", "AB CD ")
                   + F("Rssi[0]", "C8 ")
            << 0;
        // The count says 9 but the bytes suffice for one element, so the walk stops at the end of
        // the packet without printing empty elements.
        QTest::newRow("array count beyond the packet")
            << Bytes("04 3E 07 02 09 11 02 AB CD C8")
            << Fields("Event", "Adv Report", "3E") + F("Data_Length", "07 ") + F("Subevent_Code", "02 ")
                   + F("Num_Reports", "09 ") + F("Addr[0]", "11 ") + F("Len[0]", "02 ") + F("Data[0]", "AB CD ")
                   + F("Rssi[0]", "C8 ")
            << 0;
        // Elements lie one after another, not field by field: 0A 0B is element 0 and 1A 1B is
        // element 1.
        QTest::newRow("array without a variable field")
            << Bytes("04 3E 06 03 02 0A 0B 1A 1B")
            << Fields("Event", "Fixed Report", "3E") + F("Data_Length", "06 ") + F("Subevent_Code", "03 ")
                   + F("Num", "02 ") + F("A[0]", "0A ") + F("B[0]", "0B ") + F("A[1]", "1A ") + F("B[1]", "1B ")
            << 0;
        QTest::newRow("other subevent: the record without one")
            << Bytes("04 3E 02 07 55")
            << Fields("Event", "Any Meta", "3E") + F("Data_Length", "02 ") + F("Subevent_Code", "07 ") + F("Value", "55 ")
            << 0;
        // An unknown opcode is printed in the order it arrived, 3412, unlike a known one, which is
        // printed high byte first.
        QTest::newRow("unknown command")
            << Bytes("01 34 12 02 AA BB")
            << "\n" + F("Date_Type", "UNKNOW COMMAND") + F("OPCODE", "3412") + F("Length", "2")
                   + QString("Parameter").rightJustified(34) + ":  AA BB \n"
            << 0;
        QTest::newRow("unknown event")
            << Bytes("04 FF 01 07")
            << "\n" + F("Date_Type", "UNKNOW EVENT") + F("EVENT_CODE", "FF") + F("Length", "1")
                   + QString("Parameter").rightJustified(34) + ":  07 \n"
            << 0;
        // The bytes 01 20 form 0x2001. The low 12 bits give handle 1, the next two bits give PB
        // flag 2 and the top two give BC flag 0. The length 03 00 is 3.
        QTest::newRow("ACL data")
            << Bytes("02 01 20 03 00 AA BB CC")
            << "\n" + F("Date_Type", "HCI ACL DATA PACKET") + F("Handel", "1") + F("Data_Length", "3") + F("PB_Flag", "2")
                   + F("BC_Flag", "0") + ":AA BB CC \n"
            << 0;
        // 05 is no packet type and is removed. 04 0E could begin an event, but its length byte has
        // not arrived, so both bytes stay.
        QTest::newRow("stray byte dropped, two bytes wait") << Bytes("05 04 0E") << QString() << 2;
        // 0x80 must be read as 128. As a signed char it would be negative, and the packet would
        // seem complete.
        QTest::newRow("length above 127 waits for the whole packet") << Bytes("04 0E 80 01 03 0C") << QString() << 6;
        QTest::newRow("incomplete ACL waits") << Bytes("02 01 20 03 00 AA") << QString() << 6;
        QTest::newRow("no parameter bytes do not block what follows")
            << Bytes("01 01 20 00 01 03 0C 00") << Fields("Command", "Set_Pair", "2001") + reset << 0;
        QTest::newRow("event listing parameters with length 0")
            << Bytes("04 05 00 04 20 00") << Fields("Event", "Disconnect Done", "05") + Fields("Event", "Ping", "20") << 0;
        // E8 03 is a length of 1000, which the ring can never hold, so waiting would block the log
        // for good. The five header bytes are consumed, and the following 01 03 0C 00 decodes as
        // Reset.
        QTest::newRow("ACL longer than the ring: header in red, then resynchronised")
            << Bytes("02 01 00 E8 03 01 03 0C 00")
            << "{red:" + QString("\n") + F("Date_Type", "HCI ACL DATA PACKET") + F("Handel", "1") + F("Data_Length", "1000")
                   + F("PB_Flag", "0") + F("BC_Flag", "0") + "}" + reset
            << 0;
    }

    void ringToLog()
    {
        QFETCH(QByteArray, ring);
        QFETCH(QString, log);
        QFETCH(int, left);
        CommonTools tools;
        LoadFixture(tools);
        RxRingBuffer buffer;
        buffer.append(ring);
        QString got = Decode(tools, buffer);
        got.replace("{red:\n", "\n{red:"); // a red new line renders its break inside the marker
        QString want = log;
        // The long ACL row writes its break inside the marker while Render puts it in front. The
        // same swap on both sides makes them comparable.
        want.replace("{red:\n", "\n{red:");
        QCOMPARE(got, want);
        // The log alone would not show whether bytes were dropped or kept for later, so the
        // remainder is checked as well.
        QCOMPARE(buffer.count(), left);
    }

    // An array walk ends at an element that takes no bytes, or before its
    // lines would pass a bound no packet needs; the rest of the packet is shown.
    void arrayWalkEnds_data()
    {
        QTest::addColumn<QByteArray>("params");
        QTest::addColumn<QByteArray>("ring");
        QTest::addColumn<QString>("log");

        const QString head = Fields("Event", "Odd", "FF");
        // A has a variable size and no length field to supply it, so it takes 0 bytes. Element 0
        // makes no progress, and 255 rounds would only print empty lines; the unread AA is
        // reported instead.
        QTest::newRow("elements of variable fields only")
            << QByteArray("Count#1B\nA[i]#xB") << Bytes("04 FF 02 FF AA")
            << head + F("Data_Length", "02 ") + F("Count", "FF ")
                   + "{red:Count: element 0 of 255 takes no bytes, the rest is not decoded!\n" + F("Not_Decoded", "AA ")
                   + "}";
        // A is empty here too, but B takes one byte per element. The walk advances and ends
        // properly after 0A and 0B.
        QTest::newRow("a sized field after a variable one keeps the walk going")
            << QByteArray("Count#1B\nA[i]#xB\nB[i]#1B") << Bytes("04 FF 03 02 0A 0B")
            << head + F("Data_Length", "03 ") + F("Count", "02 ") + F("A[0]", "") + F("B[0]", "0A ") + F("A[1]", "")
                   + F("B[1]", "0B ");

        // 254 fields per element, each element a single length byte of 0.
        QByteArray wide = "Count#1B\nLen[i]#1B\nData[i]#xB";
        for (int i = 0; i < 252; ++i)
            wide += "\nX" + QByteArray::number(i) + "[i]#xB";
        QString elements;
        // Four elements of 254 lines make 1016. A fifth would bring the total to 1270, past the
        // bound of 1020, so the expected text stops after element 3.
        for (int e = 0; e < 4; ++e) {
            const QString n = "[" + QString::number(e) + "]";
            elements += F("Len" + n, "00 ") + F("Data" + n, "");
            for (int i = 0; i < 252; ++i)
                elements += F("X" + QString::number(i) + n, "");
        }
        // Of the 7 parameter bytes one is the count and four are used by elements 0 to 3, which
        // leaves 00 00 as not decoded.
        QTest::newRow("lines bounded")
            << wide << Bytes("04 FF 07 FF 00 00 00 00 00 00")
            << head + F("Data_Length", "07 ") + F("Count", "FF ") + elements
                   + "{red:Count: element 4 of 255 would pass 1020 lines, the rest is not decoded!\n"
                   + F("Not_Decoded", "00 00 ") + "}";
    }

    void arrayWalkEnds()
    {
        QFETCH(QByteArray, params);
        QFETCH(QByteArray, ring);
        QFETCH(QString, log);
        CommonTools tools;
        QBuffer buffer;
        // Builds a definition file with one event, code 0xFF. The parameter list is quoted because
        // it contains line breaks, which would otherwise end the record.
        buffer.setData("Event Name,x,;\nOdd,M,\"o\",0xFF,,,\"" + params + "\",\"\",;\n");
        buffer.open(QIODevice::ReadOnly | QIODevice::Text);
        tools.ParseSysFile(&buffer);
        // Stops here if the record was not parsed, so that a broken definition is not mistaken for
        // a decoding error.
        QCOMPARE(tools.definitions.size(), 1);
        RxRingBuffer buffered;
        buffered.append(ring);
        QCOMPARE(Decode(tools, buffered), log);
        // Bytes reported as not decoded are still taken from the ring; otherwise they would be
        // read as the start of the next packet.
        QCOMPARE(buffered.count(), 0);
    }

    void popupSwitchesTheOptionalLines()
    {
        // Declared before the window, so it is destroyed after it.
        TempWorkDir dir;
        TelvaroKit window;
        QVERIFY(ParsingPopup);
        QCOMPARE(ParsingPopup->parent(), &window);
        QVERIFY(ParsingPopup->isHidden());
        LoadFixture(window.tools);
        // Clears the log before sending the packet, so each call returns the text of that one
        // Reset and nothing from earlier settings.
        const auto fieldsOfReset = [&] {
            window.ui.logger->clear();
            window.hciRing.append(Bytes("01 03 0C 00"));
            window.DispatchRxData();
            return LogText(window);
        };
        const QString plain = F("Data_Type", "Command") + F("Data_Name", "Reset") + F("Data_Code", "0C03");

        QSignalSpy spy(ParsingPopup.data(), SIGNAL(elementChanged(bool, bool)));
        ParsingPopup->ui.featureCheckBox->setChecked(true);
        // The arguments are the feature state, then the description state. takeFirst also removes
        // the entry from the spy.
        QCOMPARE(spy.takeFirst(), QVariantList({true, false}));
        QVERIFY(fieldsOfReset().contains(F("Data_Name", "Reset") + F("LE_Feature", "M") + F("Data_Code", "0C03")));
        ParsingPopup->ui.descriptionCheckBox->setChecked(true);
        QVERIFY(fieldsOfReset().contains(F("LE_Feature", "M") + F("Description", "Resets it") + F("Data_Code", "0C03")));
        ParsingPopup->ui.featureCheckBox->setChecked(false);
        ParsingPopup->ui.descriptionCheckBox->setChecked(false);
        // The check boxes write the globals that the decoder reads, so unchecking both must bring
        // back the short output.
        QVERIFY(!ShowLeFeature && !ShowDescription);
        QVERIFY(fieldsOfReset().contains(plain));
        QVERIFY(!LogText(window).contains("LE_Feature"));
    }

    void popupHidesWhenThePointerLeaves()
    {
        TempWorkDir dir;
        TelvaroKit window;
        ParsingPopup->show();
        QEvent leave(QEvent::Leave);
        // sendEvent delivers at once, so the result can be checked on the next line without moving
        // a real pointer or running the event loop.
        QApplication::sendEvent(ParsingPopup.data(), &leave);
        QVERIFY(ParsingPopup->isHidden());
        QVERIFY(ParsingPopup->windowFlags().testFlag(Qt::FramelessWindowHint));
    }

    void definitionTextIsNotMarkup()
    {
        TempWorkDir dir;
        TelvaroKit window;
        QBuffer buffer;
        // The two codes combine into the opcode: 0x03 shifted left by 10 bits plus 0x0003 is
        // 0x0C03, which matches the bytes 03 0C sent below.
        buffer.setData("Command Name,x,;\n<b>Bold</b>,M,\"d\",0x0003,0x03,,\"\",\"\",;\n");
        buffer.open(QIODevice::ReadOnly | QIODevice::Text);
        window.tools.ParseSysFile(&buffer);
        window.hciRing.append(Bytes("01 03 0C 00"));
        window.DispatchRxData();
        // If the name were inserted as HTML, the tags would turn into bold type and be missing
        // from the log text.
        QVERIFY(LogText(window).contains(F("Data_Name", "<b>Bold</b>")));
    }

    void testFilesAreDecodedAsTestEvents()
    {
        TempWorkDir dir;
        TelvaroKit window;
        LoadFixture(window.tools);
        // Signals are blocked so that selecting the file name does not run any handler connected
        // to the box; the test needs only the current text.
        window.ui.cfgFileComboBox->blockSignals(true);
        window.ui.cfgFileComboBox->addItem("LE_Test.csv");
        window.ui.cfgFileComboBox->setCurrentText("LE_Test.csv");
        window.ui.cfgFileComboBox->blockSignals(false);
        window.hciRing.append(Bytes("80 07 00"));
        window.DispatchRxData();
        // Whole two-byte events are taken; the odd byte waits for its partner.
        QCOMPARE(window.hciRing.count(), 1);
        const QString log = LogText(window);
        QVERIFY(log.contains(LeTestEventText(0x80, 0x07)));
        // Shows that the bytes did not also go through the HCI decoder, whose text for unknown
        // packets contains this word.
        QVERIFY(!log.contains("UNKNOW"));
    }
};

// Creates a QApplication first, which the tests that build a TelvaroKit window need.
QTEST_MAIN(TestHciDecoder)
#include "test_hcidecoder.moc"
