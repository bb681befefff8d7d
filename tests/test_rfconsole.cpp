// The RF_CMD page end to end against the simulated chip: choose the shipped
// definition file, build and send a command, read a decoded reply; long
// bursts decoded whole; refused lines leave nothing to send.
#include "chipbench.h"
#include "globals.h"
#include "rxringbuffer.h"
#include "sysfixture.h"

#include <QDir>
#include <QtTest>

#include <random>
#include <thread>

namespace {

// Names the decoder path of a burst. HciRoute and TestEventRoute both go through DispatchRxData()
// and differ in the definition file loaded; AutoReceiveRoute goes through ParseRfTestResponse().
// The values travel as int in the test data.
enum Route { HciRoute, TestEventRoute, AutoReceiveRoute };

QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

QList<QByteArray> Repeat(const QByteArray &packet, int count)
{
    QList<QByteArray> packets;
    for (int i = 0; i < count; ++i)
        packets << packet;
    return packets;
}

// Builds an ACL packet: three fixed bytes, the length with its low byte first, then the payload. A
// length of 1200 is 0x04B0, so B0 04 is written and the packet has 5 + 1200 = 1205 bytes. The
// length has to fit in 16 bits.
QByteArray Acl(int length, char fill)
{
    return Hex("020120") + char(length & 0xFF) + char(length >> 8) + QByteArray(length, fill);
}

// Commands, events (defined, undefined, with arrays, of unknown commands) and
// ACL data of many lengths, in random order.
QList<QByteArray> Mixed(int count)
{
    const QList<QByteArray> kinds = {
        Hex("040E0401030C00"),                         // Command Complete of Reset
        Hex("040E06010220003412"),                     // Command Complete of Read_List
        Hex("040E0401999900"),                         // Command Complete of an unknown command
        Hex("04050400010013"),                         // Disconnect Done
        Hex("042000"),                                 // Ping
        Hex("04FF02AABB"),                             // an event nobody defines
        Hex("043E0B02021103AABBCCC52200D0"),           // two advertising reports
        Hex("01030C00"),                               // Reset
        Hex("01012003400001"),                         // Set_Pair
        Hex("0177FC020102"),                           // an unknown command
    };
    // The fixed seed repeats the same mix on the next run, so a failure can be reproduced.
    std::mt19937 random(7);
    QList<QByteArray> packets;
    for (int i = 0; i < count; ++i) {
        // There are ten kinds, so the number runs from 0 to 11. The two values past the list, 10
        // and 11, stand for ACL data of 0 to 299 bytes.
        const int kind = int(random() % (kinds.size() + 2));
        packets << (kind < kinds.size() ? kinds.at(kind) : Acl(int(random() % 300), char(random() & 0xFF)));
    }
    return packets;
}

// ParseRfTestResponse() is repeated until it returns false, while DispatchRxData() is called once
// for each filling of the ring.
void Decode(TelvaroKit &window, int route)
{
    if (route == AutoReceiveRoute) {
        while (window.ParseRfTestResponse()) {
        }
    } else {
        window.DispatchRxData();
    }
}

// Each packet decoded on its own, from an empty ring, by the route's decoder.
QString DecodedAlone(TelvaroKit &reference, int route, const QList<QByteArray> &packets)
{
    reference.ui.logger->clear();
    for (const QByteArray &packet : packets) {
        // Cleared for each packet but not between the pieces of one. A packet longer than the ring
        // goes in piece by piece and is decoded in between, which makes room for the next piece.
        // What the last packet leaves in the ring stays there for the caller to compare.
        reference.hciRing.clear();
        for (int at = 0; at < packet.size(); at += RxRingBuffer::Capacity) {
            reference.hciRing.append(packet.mid(at, RxRingBuffer::Capacity));
            Decode(reference, route);
        }
    }
    return LogText(reference);
}

} // namespace

class TestRfConsole : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // These globals outlive a test, and a failed check can end one before it resets them. The
        // bench and window are local to each test and need no reset.
        ReplyWaitFlag = false;
        MeshModeFlag = false;
    }

    // A burst longer than the ring is decoded packet by packet exactly as
    // each packet alone would be.
    void burstsDecodedWhole_data()
    {
        QTest::addColumn<int>("route");
        QTest::addColumn<QList<QByteArray>>("packets");
        QTest::addColumn<QString>("marker"); // one per decoded packet
        QTest::addColumn<int>("count");

        // This event is 7 bytes long. 142 copies and an empty ACL packet of 5 bytes make 994 + 5 =
        // 999 bytes in 143 packets; 143 copies alone make 1001 bytes.
        const QByteArray complete = Hex("040E0401030C00");
        QTest::newRow("ring-sized: 999 bytes") << int(HciRoute) << Repeat(complete, 142) + QList<QByteArray>{Acl(0, 0)}
                                               << "_Type: " << 143;
        QTest::newRow("143 events, 1001 bytes") << int(HciRoute) << Repeat(complete, 143) << "_Type: " << 143;
        QTest::newRow("300 events and 10 unknown ones")
            << int(HciRoute) << Repeat(complete, 300) + Repeat(Hex("04FF02AABB"), 10) << "_Type: " << 310;
        QTest::newRow("commands, events and ACL data") << int(HciRoute) << Mixed(400) << "_Type: " << 400;
        QTest::newRow("ACL data past the ring's size between events")
            << int(HciRoute) << Repeat(complete, 5) + QList<QByteArray>{Acl(1200, 0)} + Repeat(complete, 10)
            << "_Type: " << 16;
        // Two-byte events in a repeating cycle of four different values, so a lost or shifted byte
        // changes the decoded text and not just the count.
        QList<QByteArray> events;
        for (int i = 0; i < 600; ++i)
            events << QByteArray::fromHex(QList<QByteArray>{"8005", "0001", "81FF", "7FFE"}.at(i % 4));
        QTest::newRow("test-mode events") << int(TestEventRoute) << events << "Raw_Data: " << 600;
        QTest::newRow("500 receiver reports") << int(AutoReceiveRoute) << Repeat(Hex("8005"), 500) << "response: "
                                              << 500;
    }

    void burstsDecodedWhole()
    {
        QFETCH(int, route);
        QFETCH(QList<QByteArray>, packets);
        QFETCH(QString, marker);
        QFETCH(int, count);

        ChipBench bench;
        QVERIFY(bench.Start());
        TelvaroKit &window = *bench.window;
        // A second window that is not attached to the chip. Its ring is filled directly, packet by
        // packet, and its log is the expected text for the burst.
        TelvaroKit reference;
        QVERIFY(QDir().mkpath("cmdEvtList"));
        QVERIFY(WriteSysFixture(bench.dir.file("cmdEvtList/fix.csv")));
        QVERIFY(QFile::copy(QFINDTESTDATA("../cmdEvtList/LE_TEST.csv"), bench.dir.file("cmdEvtList/LE_TEST.csv")));
        const QString file = route == TestEventRoute ? "LE_TEST.csv" : "fix.csv";
        // Both windows need the same definitions and mode, or their logs could not be compared
        // line by line.
        for (TelvaroKit *w : {&window, &reference}) {
            ChooseSysFile(*w, file);
            w->ui.rfModeComboBox->setCurrentText("RX_AUTO");
        }
        const QString expected = DecodedAlone(reference, route, packets);
        // Checks the reference first: a wrong marker or count shows up here, before the burst is
        // sent.
        QCOMPARE(expected.count(marker), count);

        window.ui.logger->clear();
        if (route == AutoReceiveRoute) {
            ReplyWaitFlag = true;
            window.rxAutoMode = true;
        } else {
            window.ui.dbgMonitorCheckBox->setChecked(true);
        }
        QByteArray burst;
        for (const QByteArray &packet : packets)
            burst += packet;
        // Sent from its own thread so that this one can go on receiving and decoding while the
        // burst is still on its way.
        std::thread chipSide([&] { bench.chip.send(burst); });
        // Received data is logged with a "UART RX : " prefix that the reference log does not have,
        // because its bytes never came over the port.
        const auto decoded = [&] { return LogText(window).remove(QRegularExpression("UART RX : \n?")); };
        // The result is kept and checked only after the join. A failing QVERIFY2 at this point
        // would return with the thread still joinable, which terminates the program.
        const bool whole = WaitUntil([&] { return decoded().count(marker) >= count; }, 20000);
        chipSide.join();
        Pump(50); // nothing more may come
        ReplyWaitFlag = false;
        QVERIFY2(whole, qPrintable(decoded().right(400)));
        QCOMPARE(decoded(), expected);
        // Equal logs are not enough: the bytes left undecoded in the ring must match in number
        // too.
        QCOMPARE(window.hciRing.count(), reference.hciRing.count());
        if (route == AutoReceiveRoute) {
            QCOMPARE(window.rfResponseCount, 500);
            QCOMPARE(window.ui.countLineEdit->text(), reference.ui.countLineEdit->text());
            QCOMPARE(window.ui.carrSensLineEdit->text(), QString("5"));
        }
    }

    // A value that does not fit its bits builds no line: the box is emptied,
    // one red line names the field, and Send puts nothing on the link.
    void testModeValuesRefused_data()
    {
        // The untouched command is 80 94, in bits 10 000000 100101 00: CMD, Frequency, Length and
        // Packet_Type. Each good value replaces just its own bits. Frequency 27 is 100111, which
        // gives 10 100111 100101 00, or A7 94. Hex 40 needs seven bits and is one above the limit
        // 3F; 02 and 12 contain a digit that base 2 does not have.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("bad");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("good");
        QTest::addColumn<QByteArray>("sent");

        QTest::newRow("frequency 40") << 1 << "40" << "Frequency 40 is not a 6-bit value (0 to 3F, hex): no command line built!"
                                      << "27" << Hex("A794");
        QTest::newRow("length 40") << 2 << "40" << "Length 40 is not a 6-bit value (0 to 3F, hex): no command line built!"
                                   << "3F" << Hex("80FC");
        QTest::newRow("packet type 02")
            << 3 << "02" << "Packet_Type 02 is not a 2-bit value (0 to 11, base 2): no command line built!" << "11"
            << Hex("8097");
        QTest::newRow("command code 12") << 0 << "12" << "CMD 12 is not a 2-bit value (0 to 11, base 2): no command line built!"
                                         << "01" << Hex("4094");
    }

    void testModeValuesRefused()
    {
        QFETCH(int, row);
        QFETCH(QString, bad);
        QFETCH(QString, refusal);
        QFETCH(QString, good);
        QFETCH(QByteArray, sent);

        ChipBench bench;
        QVERIFY(bench.Start());
        TelvaroKit &window = *bench.window;
        QVERIFY(QDir().mkpath("cmdEvtList"));
        QVERIFY(QFile::copy(QFINDTESTDATA("../cmdEvtList/LE_TEST.csv"), bench.dir.file("cmdEvtList/LE_TEST.csv")));
        ChooseSysFile(window, "LE_TEST.csv");
        // Emitting the signal stands in for a mouse click on the tree entry and builds the line
        // with its default values.
        emit window.ui.treeWidget->itemClicked(SysTreeItem(window, "[Test_Transmitter_Command]", "Test_Transmitter"), 0);
        QCOMPARE(window.ui.cmdLineEdit->currentText(), QString("uartf, 80 94 "));

        TypeIntoCell(window, row, bad);
        QCOMPARE(window.ui.cmdLineEdit->currentText(), QString());
        QCOMPARE(LogLinesIn(window, ErrorColor).last(), refusal);
        window.ui.sendButton->click();
        Pump(100);
        QCOMPARE(bench.chip.commands(), QList<QByteArray>());

        // The same cell now gets a value that fits. The line is built again from the other fields'
        // defaults, so the refused value must have left no trace in the bytes sent.
        TypeIntoCell(window, row, good);
        window.ui.sendButton->click();
        QVERIFY(WaitUntil([&] { return !bench.chip.commands().isEmpty(); }, 3000));
        QCOMPARE(bench.chip.commands(), QList<QByteArray>{sent});
    }

    // A value typed into a field of length 0 never reaches the chip: the
    // packet holds exactly the bytes its length byte counts.
    void valueOfLengthZeroNotSent()
    {
        ChipBench bench;
        QVERIFY(bench.Start());
        TelvaroKit &window = *bench.window;
        QVERIFY(QDir().mkpath("cmdEvtList"));
        QVERIFY(WriteSysFixture(bench.dir.file("cmdEvtList/fix.csv")));
        ChooseSysFile(window, "fix.csv");
        emit window.ui.treeWidget->itemClicked(SysTreeItem(window, "[Command]", "Set_Len"), 0);

        TypeIntoCell(window, 2, "AB");
        // Leaves out the first red line, so the message about the unsent value must be the only
        // one after it.
        QCOMPARE(LogLinesIn(window, ErrorColor).mid(1),
                 QStringList{"Data: its length is 0, the typed value \"AB\" is not sent"});
        window.ui.sendButton->click();
        QVERIFY(WaitUntil([&] { return !bench.chip.commands().isEmpty(); }, 3000));
        Pump(100);
        // The packet's length byte is 01 and counts the single parameter 00, the length field. The
        // typed AB is absent.
        QCOMPARE(bench.chip.commands(), QList<QByteArray>{Hex("0107200100")});

        // Without this the wait below would end at once on the first packet.
        bench.chip.clearCommands();
        // Raising the length to 1 brings back the AB typed earlier: the packet now counts two
        // parameter bytes, 01 and AB.
        TypeIntoCell(window, 1, "01");
        window.ui.sendButton->click();
        QVERIFY(WaitUntil([&] { return !bench.chip.commands().isEmpty(); }, 3000));
        Pump(100);
        QCOMPARE(bench.chip.commands(), QList<QByteArray>{Hex("01072002" "01AB")});
    }

    // A file without definitions leaves no earlier line for Send.
    void fileWithoutDefinitionsLeavesNothingToSend()
    {
        ChipBench bench;
        QVERIFY(bench.Start());
        TelvaroKit &window = *bench.window;
        QVERIFY(QDir().mkpath("cmdEvtList"));
        QVERIFY(WriteSysFixture(bench.dir.file("cmdEvtList/fix.csv")));
        QVERIFY(WriteSysFixture(bench.dir.file("cmdEvtList/odd.csv"), "Command Name;\nX,,,,-8"));
        ChooseSysFile(window, "fix.csv");
        // Builds a valid line first, so that there is something the second file has to clear away.
        emit window.ui.treeWidget->itemClicked(SysTreeItem(window, "[Command]", "Reset"), 0);
        QCOMPARE(window.ui.cmdLineEdit->currentText(), QString("uartf, 01 0C03 00 "));

        ChooseSysFile(window, "odd.csv");
        QCOMPARE(LogLinesIn(window, ErrorColor).last(), QString("The file odd.csv holds no definitions!"));
        window.ui.sendButton->click();
        Pump(100);
        QCOMPARE(bench.chip.commands(), QList<QByteArray>());
    }

    void resetSentAndItsEventDecoded()
    {
        ChipBench bench;
        QVERIFY(bench.Start());
        TelvaroKit &window = *bench.window;
        QVERIFY(QDir().mkpath("cmdEvtList"));
        QVERIFY(QFile::copy(QFINDTESTDATA("../cmdEvtList/BLE_HCI.csv"), bench.dir.file("cmdEvtList/BLE_HCI.csv")));

        // The folder is searched after the file has been copied, and the box is filled from the
        // result, so the order of these steps matters.
        window.sysFileInfos = window.FindSysFile();
        window.ShowSysFile();
        window.ui.cfgFileComboBox->setCurrentIndex(window.ui.cfgFileComboBox->findText("BLE_HCI.csv"));
        QTreeWidgetItem *commands = window.ui.treeWidget->topLevelItem(0);
        QCOMPARE(commands->text(0), QString("[Command]"));
        QTreeWidgetItem *reset = nullptr;
        for (int i = 0; i < commands->childCount(); ++i) {
            if (commands->child(i)->text(0) == "HCI_Reset")
                reset = commands->child(i);
        }
        // Stops here if the definition file has no such entry; the pointer would otherwise be null
        // in the signal below.
        QVERIFY(reset);
        emit window.ui.treeWidget->itemClicked(reset, 0);
        QCOMPARE(window.ui.cmdLineEdit->currentText(), QString("uartf, 01 0C03 00 "));

        window.ui.sendButton->click();
        QVERIFY(WaitUntil([&] { return !bench.chip.commands().isEmpty(); }, 2000));
        // The box shows the opcode as the number 0C03, while HCI sends it low byte first, as 03
        // 0C.
        QCOMPARE(bench.chip.commands().first(), QByteArray::fromHex("01030C00"));
        Pump(100); // the chip's own answer to an unknown command

        // Done only after the pause above, so that the chip's own answer is neither decoded nor
        // left in the log that is searched below.
        window.ui.dbgMonitorCheckBox->setChecked(true);
        window.ui.logger->clear();
        bench.chip.send(QByteArray::fromHex("040E0401030C00"));
        // Names are padded on the left so that the colons line up. The Status line uses width 41
        // instead of 34, which sets it 7 columns further in, below Return_Parameter.
        const auto field = [](const QString &name, const QString &value, int width) {
            return name.rightJustified(width, ' ') + ": " + value + "\n";
        };
        // The text follows the bytes 04 0E 04 01 03 0C 00 in order: event, code 0E, length 4, one
        // command packet, opcode 03 0C and status 00, shown as Success.
        const QString expected = field("Data_Type", "Event", 34) + field("Data_Name", "Command Complete Event", 34)
            + field("Data_Code", "0E", 34) + field("Data_Length", "04 ", 34)
            + field("Num_HCI_Command_Packets", "01 ", 34) + field("Command_Opcode", "03 0C ", 34)
            + field("Return_Parameter", "", 34) + field("Status", "Success", 41);
        QVERIFY2(WaitUntil([&] { return LogText(window).contains(expected); }, 3000), qPrintable(LogText(window)));
        // All seven bytes must have been used; a leftover byte would be taken as the start of the
        // next packet.
        QCOMPARE(window.hciRing.count(), 0);
    }
};

QTEST_MAIN(TestRfConsole)
#include "test_rfconsole.moc"
