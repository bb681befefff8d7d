// The RF_QuickSet page against the simulated chip in direct test mode.
#include "chipbench.h"
#include "globals.h"

#include <QtTest>

namespace {

using Pairs = QList<QByteArray>;

QByteArray Bytes(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// Turns a list of hex strings into one byte array per frame. Comparing whole lists also checks the
// order and number of frames.
Pairs PairList(const QStringList &hex)
{
    Pairs out;
    for (const QString &h : hex)
        out << QByteArray::fromHex(h.toLatin1());
    return out;
}

// What the sequence reads is the edits' text: set it as typed, without the
// slider answering, so a value past a slider's end reaches the sequence too.
void SetEdit(QLineEdit *edit, const QString &text)
{
    // The blocker works until the function returns, so the edit's textChanged does not reach the
    // slider code, which could otherwise clamp the text.
    const QSignalBlocker block(edit);
    edit->setText(text);
}

} // namespace

// Each test builds its own ChipBench, sets the page's widgets, clicks start or end and compares
// three things: the frames the simulated chip received, the edits, and the log.
class TestQuickRfChip : public QObject
{
    Q_OBJECT

private:
    // Returns a bool because QVERIFY only works in void functions; callers wrap the call in
    // QVERIFY. Direct test mode is switched on only once the bench has started.
    bool StartBench(ChipBench &bench)
    {
        if (!bench.Start())
            return false;
        bench.chip.setDtmMode(true);
        return true;
    }

private slots:
    void init()
    {
        // Both are globals that outlive a test's window, so a failed test could otherwise leave
        // bytes or a pending wait to the next one.
        RxBuffer.clear();
        ReplyWaitFlag = false;
    }

    void txBurstStartAndEnd()
    {
        ChipBench bench;
        QVERIFY(StartBench(bench));
        Ui::MainWindow &ui = bench.window->ui;
        // 0x22 is 34: the chip reports it as 80 22, and the edit shows it in decimal.
        bench.chip.setDtmValue(SimChip::DtmTpCal, 0x22);
        // Old text that the start has to clear, so that a result from an earlier run cannot pass
        // for a new one.
        ui.tpcalLineEdit->setText("old");

        ui.txStartBtn->click();
        // The click returns only after the last frame has been answered, so the commands can be
        // compared without further waiting.
        QVERIFY(!ReplyWaitFlag);
        // The last frame packs the fields: 8C is 80 plus channel 12, and 94 is length 25 (hex)
        // shifted left by two with packet type 0 in the low bits.
        QCOMPARE(bench.chip.commands(), PairList({"0000", "C000", "0204", "3B00", "3A28", "3D28", "8C94"}));
        QVERIFY(ui.tpcalLineEdit->text().isEmpty());
        const QString log = LogText(*bench.window);
        QVERIFY(log.endsWith("UART TX HEX : 8C 94 \nresponse: 00 00"));
        QVERIFY(log.contains("UART TX HEX : C0 00 \nresponse: 80 00\n")); // no test ran: no packets

        bench.chip.clearCommands();
        ui.txEndBtn->click();
        QVERIFY(!ReplyWaitFlag);
        // An end in a transmit mode stops the test with C000 and then reads the calibration with
        // FF04.
        QCOMPARE(bench.chip.commands(), PairList({"C000", "FF04"}));
        QCOMPARE(ui.tpcalLineEdit->text(), QString("34"));
        // After the replies comes a line of 31 asterisks and a summary, whose entries each end in
        // a space.
        QVERIFY(LogText(*bench.window).endsWith("response: 80 22\n" + QString(31, '*') + "\nTPCAL: 34 "));
    }

    // Every frame of a start as the chip receives it; a refused start sends nothing.
    void startFrames_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("phy");
        QTest::addColumn<QStringList>("fields"); // channel, length, type, power, calibration, offset
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QString>("refusal");
        // The frames that open a transmit start on BLE 1M. The third carries the PHY, so rows on
        // another PHY write out all three.
        const QStringList txHead = {"0000", "C000", "0204"};
        // The low byte of a tone frame is the channel times four: 5 gives 14 in hex. Length and
        // packet type do not appear in any frame of this mode.
        QTest::newRow("single tone") << "TX_Single Tone" << "BLE 1M" << QStringList{"5", "25", "0", "A", "0", "0"}
                                     << txHead + QStringList{"3B00", "3A28", "3D28", "3F14"} << QString();
        // Calibration loses its lowest bit: 7 becomes 3, times four is 0C. Power 1F times four is
        // 7C, offset 200 gives (200 + 200) / 5 = 80 = 50 in hex, and channel 39 times four is 9C.
        QTest::newRow("modulation, last channel, odd calibration, top offset")
            << "TX_Modulation" << "BLE 2M" << QStringList{"39", "25", "0", "1F", "7", "200"}
            << QStringList{"0000", "C000", "0208", "3B0C", "3A50", "3D7C", "3E9C"} << QString();
        // Checks that full fields do not spill into each other: length 3F shifted by two plus type
        // 3 fills the whole byte FF, while channel 0 leaves 80 as it is. Offset -200 is the zero
        // of its scale, 3A00.
        QTest::newRow("burst, widest fields") << "TX_BURST_TEST" << "BLE 125K" << QStringList{"0", "3F", "3", "3F", "7F", "-200"}
                                              << QStringList{"0000", "C000", "020C", "3BFC", "3A00", "3DFC", "80FF"} << QString();
        // A receiver start is three frames: PHY, offset and start. 4F is 40 plus channel 15, and
        // 51 is length 14 (hex) shifted by two plus type 1. The calibration of 7 must not cause a
        // frame.
        QTest::newRow("rx zigbee") << "RX_BURST_TEST" << "ZigBee" << QStringList{"15", "14", "1", "A", "7", "0"}
                                   << QStringList{"0280", "3A28", "4F51"} << QString();
        // Offset 20 gives (20 + 200) / 5 = 44, which is 2C in hex.
        QTest::newRow("rx 500K") << "RX_BURST_TEST" << "BLE 500K" << QStringList{"12", "25", "0", "A", "0", "20"}
                                 << QStringList{"0210", "3A2C", "4C94"} << QString();
        // A channel past the PHY's last, though it fits the frame's six bits.
        QTest::newRow("BLE channel 40") << "TX_BURST_TEST" << "BLE 1M" << QStringList{"40", "25", "0", "A", "0", "0"}
                                        << QStringList() << "RF_CHN 40 out of range (0 to 39): nothing sent";
        // The limit depends on the PHY: 16 is fine for BLE but one past the last ZigBee channel.
        QTest::newRow("ZigBee channel 16") << "TX_Single Tone" << "ZigBee" << QStringList{"16", "25", "0", "A", "0", "0"}
                                           << QStringList() << "RF_CHN 16 out of range (0 to 15): nothing sent";
        QTest::newRow("ZigBee receiver channel 39") << "RX_BURST_TEST" << "ZigBee" << QStringList{"39", "14", "0", "A", "0", "0"}
                                                    << QStringList() << "RF_CHN 39 out of range (0 to 15): nothing sent";
        // The text is read as hex, so "40" is 64, one more than the six-bit maximum 3F.
        QTest::newRow("length 40") << "RX_BURST_TEST" << "BLE 1M" << QStringList{"12", "40", "0", "A", "0", "0"}
                                   << QStringList() << "Length 40 out of range (0 to 3F, hex): nothing sent";
        // The type has two bits beside the length; a 4 would carry over into the length field.
        QTest::newRow("packet type 4") << "TX_BURST_TEST" << "BLE 1M" << QStringList{"12", "25", "4", "A", "0", "0"}
                                       << QStringList() << "PKT 4 out of range (0 to 3, hex): nothing sent";
        QTest::newRow("power 40") << "TX_Single Tone" << "BLE 1M" << QStringList{"12", "25", "0", "40", "0", "0"}
                                  << QStringList() << "TX_Power 40 out of range (0 to 3F, hex): nothing sent";
        // Hex 80 is 128, one past the seven-bit maximum 7F.
        QTest::newRow("calibration 80") << "TX_Modulation" << "BLE 1M" << QStringList{"12", "25", "0", "A", "80", "0"}
                                        << QStringList() << "TX_TPCAL 80 out of range (0 to 7F, hex): nothing sent";
        // The offset takes what its slider takes, -200 to 200 kHz.
        QTest::newRow("offset below") << "RX_AUTO" << "BLE 1M" << QStringList{"12", "25", "0", "A", "0", "-201"}
                                      << QStringList() << "FREQ_OFF -201 out of range (-200 to 200 kHz): nothing sent";
        QTest::newRow("offset above") << "RX_BURST_TEST" << "BLE 1M" << QStringList{"12", "25", "0", "A", "0", "201"}
                                      << QStringList() << "FREQ_OFF 201 out of range (-200 to 200 kHz): nothing sent";
        QTest::newRow("offset typed at the slider's end") << "TX_BURST_TEST" << "BLE 1M" << QStringList{"12", "25", "0", "A", "0", "20099"}
                                                          << QStringList() << "FREQ_OFF 20099 out of range (-200 to 200 kHz): nothing sent";
        QTest::newRow("negative channel") << "RX_BURST_TEST" << "BLE 1M" << QStringList{"-1", "25", "0", "A", "0", "0"}
                                          << QStringList() << "RF_CHN -1 out of range (0 to 39): nothing sent";
        // The PHY has to be known before the first frame goes out, or the chip would be left with
        // half a setup.
        QTest::newRow("unknown BLE PHY") << "TX_BURST_TEST" << "BLE 3M" << QStringList{"12", "25", "0", "A", "0", "0"}
                                         << QStringList() << "PHY \"BLE 3M\" has no setup parameter: nothing sent";
        // A text that reads as no number is refused like a value out of range.
        QTest::newRow("channel abc") << "TX_BURST_TEST" << "BLE 1M" << QStringList{"abc", "25", "0", "A", "0", "0"}
                                     << QStringList() << "RF_CHN \"abc\" is not a decimal number (0 to 39): nothing sent";
        // Channel and offset are decimal while the other fields are hex, so "0C" is refused here
        // although it would be a valid length.
        QTest::newRow("channel in hex") << "RX_BURST_TEST" << "BLE 1M" << QStringList{"0C", "25", "0", "A", "0", "0"}
                                        << QStringList() << "RF_CHN \"0C\" is not a decimal number (0 to 39): nothing sent";
        // Empty text is not read as 0: it gets the same refusal as other unreadable text, with
        // empty quotes in the message.
        QTest::newRow("empty length") << "RX_BURST_TEST" << "BLE 1M" << QStringList{"12", "", "0", "A", "0", "0"}
                                      << QStringList() << "Length \"\" is not a hex number (0 to 3F, hex): nothing sent";
        QTest::newRow("packet type x") << "TX_BURST_TEST" << "BLE 1M" << QStringList{"12", "25", "x", "A", "0", "0"}
                                       << QStringList() << "PKT \"x\" is not a hex number (0 to 3, hex): nothing sent";
        QTest::newRow("power G") << "TX_Single Tone" << "BLE 1M" << QStringList{"12", "25", "0", "G", "0", "0"}
                                 << QStringList() << "TX_Power \"G\" is not a hex number (0 to 3F, hex): nothing sent";
        QTest::newRow("calibration 1 0") << "TX_Modulation" << "BLE 1M" << QStringList{"12", "25", "0", "A", "1 0", "0"}
                                         << QStringList() << "TX_TPCAL \"1 0\" is not a hex number (0 to 7F, hex): nothing sent";
        QTest::newRow("offset abc") << "RX_AUTO" << "BLE 1M" << QStringList{"12", "25", "0", "A", "0", "abc"}
                                    << QStringList() << "FREQ_OFF \"abc\" is not a decimal number (-200 to 200 kHz): nothing sent";
        // Fields a mode does not send are not read.
        QTest::newRow("single tone ignores length and type")
            << "TX_Single Tone" << "BLE 1M" << QStringList{"5", "abc", "x", "A", "0", "0"}
            << txHead + QStringList{"3B00", "3A28", "3D28", "3F14"} << QString();
        QTest::newRow("receiver ignores power and calibration")
            << "RX_BURST_TEST" << "BLE 1M" << QStringList{"12", "25", "0", "G", "zz", "0"}
            << QStringList{"0204", "3A28", "4C94"} << QString();
    }

    void startFrames()
    {
        QFETCH(QString, mode);
        QFETCH(QString, phy);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, frames);
        QFETCH(QString, refusal);
        ChipBench bench;
        QVERIFY(StartBench(bench));
        Ui::MainWindow &ui = bench.window->ui;
        // setCurrentText on a combo box that is not editable ignores a text it does not hold, so a
        // name such as "BLE 3M" must be added first or the old PHY would stay selected.
        if (ui.phyComboBox->findText(phy) < 0)
            ui.phyComboBox->addItem(phy);
        ui.phyComboBox->setCurrentText(phy);
        ui.rfModeComboBox->setCurrentText(mode);
        // The order must match the "fields" column: channel, length, type, power, calibration,
        // offset.
        QLineEdit *const edits[] = {ui.rfFreqLineEdit, ui.rfLenLineEdit, ui.rfPktLineEdit,
                                    ui.rfPowerLineEdit, ui.rfTpCalLineEdit, ui.rfFreqOffLineEdit};
        // Filled in after the PHY is chosen, because a PHY change writes its own channel and
        // length into the edits.
        for (int i = 0; i < 6; ++i)
            SetEdit(edits[i], fields[i]);

        ui.txStartBtn->click();
        if (!refusal.isEmpty()) {
            // Gives a frame sent by mistake time to reach the chip; checked at once, the empty
            // list would prove little.
            Pump(60);
            QVERIFY(bench.chip.commands().isEmpty());
            QCOMPARE(LogLinesIn(*bench.window, ErrorColor), QStringList{refusal});
            QVERIFY(LogText(*bench.window).endsWith(refusal));
            QVERIFY(!ReplyWaitFlag);
            // Matters for the RX_AUTO rows: a refused start must not leave the window in automatic
            // mode.
            QVERIFY(!bench.window->rxAutoMode);
            return;
        }
        QCOMPARE(bench.chip.commands(), PairList(frames));
        // Matching frames alone would not show a missed reply, since a timeout is only seen in the
        // log.
        QVERIFY(!LogText(*bench.window).contains("timeout"));
    }

    // The offset typed key by key is what the edit shows and what the frame
    // carries; one off the 20 kHz grid is refused before anything is sent.
    void offsetTypedKeyByKey_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QString>("refusal");
        // The low byte is (offset + 200) / 5: -40 gives 32 = 20 in hex, -200 gives 0, and 180
        // gives 76 = 4C.
        QTest::newRow("-40") << "-40" << QStringList{"0204", "3A20", "4C94"} << QString();
        QTest::newRow("-200") << "-200" << QStringList{"0204", "3A00", "4C94"} << QString();
        QTest::newRow("180") << "180" << QStringList{"0204", "3A4C", "4C94"} << QString();
        // In range, but -50 + 200 = 150 is no multiple of 20. It is refused and not rounded to a
        // neighbour, so what is sent never differs from what the edit shows.
        QTest::newRow("-50") << "-50" << QStringList()
                             << "FREQ_OFF -50 kHz is off the 20 kHz grid (-200 to 200 in steps of 20): nothing sent";
        QTest::newRow("15") << "15" << QStringList()
                            << "FREQ_OFF 15 kHz is off the 20 kHz grid (-200 to 200 in steps of 20): nothing sent";
        // A lone minus is accepted by the edit as the start of a number, so the check at the start
        // has to catch it.
        QTest::newRow("-") << "-" << QStringList()
                           << "FREQ_OFF \"-\" is not a decimal number (-200 to 200 kHz): nothing sent";
    }

    void offsetTypedKeyByKey()
    {
        QFETCH(QString, keys);
        QFETCH(QStringList, frames);
        QFETCH(QString, refusal);
        ChipBench bench;
        QVERIFY(StartBench(bench));
        Ui::MainWindow &ui = bench.window->ui;
        ui.rfModeComboBox->setCurrentText("RX_BURST_TEST");
        // Puts "60" in the edit; with that selected, the first key replaces it and the typed text
        // starts from nothing.
        ui.rfFreqOffSlider->setValue(13);
        QLineEdit *edit = ui.rfFreqOffLineEdit;
        edit->selectAll();
        for (int i = 1; i <= keys.size(); ++i) {
            QTest::keyClick(edit, keys.at(i - 1).toLatin1());
            // Compared after each key, because a slider that wrote back its rounded value halfway
            // would spoil the keys that follow.
            QCOMPARE(edit->text(), keys.left(i));
        }

        ui.txStartBtn->click();
        QVERIFY(!ReplyWaitFlag);
        // The start itself must not tidy the text either, whether it sends or refuses.
        QCOMPARE(edit->text(), keys);
        if (refusal.isEmpty()) {
            QCOMPARE(bench.chip.commands(), PairList(frames));
            return;
        }
        QCOMPARE(LogLinesIn(*bench.window, ErrorColor), QStringList{refusal});
        // Covers the log as well as the chip: a refused start must not show a frame as sent.
        QCOMPARE(LogText(*bench.window).count("UART TX"), 0);
        Pump(60);
        QCOMPARE(bench.chip.commands(), Pairs());
    }

    // A hand on the slider fills the edit with a grid value, and that is sent.
    void offsetSliderMovedByHand()
    {
        ChipBench bench;
        QVERIFY(StartBench(bench));
        Ui::MainWindow &ui = bench.window->ui;
        ui.rfModeComboBox->setCurrentText("RX_BURST_TEST");
        ui.rfFreqOffLineEdit->selectAll();
        QTest::keyClicks(ui.rfFreqOffLineEdit, "15");
        // Typing 15 left the slider at 215 / 20 = 10, rounded down. One step left is 9, and 9 * 20
        // - 200 = -20, so the step counts from the slider and not from the typed 15.
        QTest::keyClick(ui.rfFreqOffSlider, Qt::Key_Left);
        QCOMPARE(ui.rfFreqOffLineEdit->text(), QString("-20"));
        ui.txStartBtn->click();
        // Offset -20 gives 180 / 5 = 36, which is 24 in hex.
        QCOMPARE(bench.chip.commands(), PairList({"0204", "3A24", "4C94"}));
    }

    // With the slider already at 0, a channel typed as "abc" stays in its
    // edit (the slider does not move, so nothing rewrites it) and is refused.
    void unreadableChannelTypedAtSliderZero()
    {
        ChipBench bench;
        QVERIFY(StartBench(bench));
        Ui::MainWindow &ui = bench.window->ui;
        ui.rfModeComboBox->setCurrentText("TX_BURST_TEST");
        ui.rfFreqSlider->setValue(0);
        // Confirms that the slider and edit agree at 0. "abc" also reads as 0, so typing it does
        // not move the slider.
        QCOMPARE(ui.rfFreqLineEdit->text(), QString("0"));
        ui.rfFreqLineEdit->selectAll();
        QTest::keyClicks(ui.rfFreqLineEdit, "abc");
        QCOMPARE(ui.rfFreqLineEdit->text(), QString("abc"));
        QCOMPARE(ui.rfFreqSlider->value(), 0);
        // Empties the log so that the lines compared below come from the start alone.
        ui.logger->clear();

        ui.txStartBtn->click();
        QVERIFY(!ReplyWaitFlag);
        QCOMPARE(LogLinesIn(*bench.window, ErrorColor),
                 QStringList{"RF_CHN \"abc\" is not a decimal number (0 to 39): nothing sent"});
        QCOMPARE(LogText(*bench.window).count("UART TX"), 0);
        Pump(60);
        QCOMPARE(bench.chip.commands(), Pairs());
    }

    // FF 08 goes unanswered; a stale report in the ring is not taken for the count.
    void rxBurstEndWithOneTimedOutRead()
    {
        ChipBench bench;
        QVERIFY(StartBench(bench));
        Ui::MainWindow &ui = bench.window->ui;
        bench.chip.setDtmValue(SimChip::DtmPacketCount, 1500);
        // The chip reports the offset with 512 added, so 482 must be shown as -30.
        bench.chip.setDtmValue(SimChip::DtmFreqOffset, 512 - 30);
        bench.chip.setDtmValue(SimChip::DtmCarrierSense, 3);
        // FF08 is the RSSI read, the third of the four frames of an end, so this also shows that
        // the sequence goes on to FF0C after a timeout.
        bench.chip.setSilent(Bytes("FF08"), true);
        ui.rfModeComboBox->setCurrentText("RX_BURST_TEST");
        // An old value that the start must clear. As the read then fails, the edit has to stay
        // empty and not show -99 again.
        ui.rssiLineEdit->setText("-99");

        ui.txStartBtn->click();
        QCOMPARE(bench.chip.commands(), PairList({"0204", "3A28", "4C94"}));
        QVERIFY(ui.rssiLineEdit->text().isEmpty());

        bench.chip.clearCommands();
        // A complete report with the number 7. If the end did not drop it first, it would be taken
        // as the answer to C000 and each later value would land one edit too far on.
        bench.window->hciRing.append(Bytes("8007"));
        ui.txEndBtn->click();
        QCOMPARE(bench.chip.commands(), PairList({"C000", "FF00", "FF08", "FF0C"}));
        // The packet count needs no read of its own: it comes in the reply to C000.
        QCOMPARE(ui.countLineEdit->text(), QString("1500"));
        QCOMPARE(ui.foffLineEdit->text(), QString("-30"));
        QVERIFY(ui.rssiLineEdit->text().isEmpty());
        QCOMPARE(ui.carrSensLineEdit->text(), QString("3"));
        const QString log = LogText(*bench.window);
        QVERIFY(log.contains("UART TX HEX : FF 08 \nWait response timeout "));
        // The summary leaves out the value that was not read instead of printing an empty or old
        // RSSI.
        QVERIFY(log.endsWith(QString(31, '*') + "\nCOUNT: 1500 FOFF: -30 CARR_SENS: 3 "));
        QVERIFY(!ReplyWaitFlag);
        QCOMPARE(bench.window->hciRing.count(), 0);
    }

    // With the port closed, a start or an end refuses at once: one red line,
    // no frame logged as sent, no reply awaited.
    void closedPortRefusesAtOnce()
    {
        ChipBench bench;
        QVERIFY(StartBench(bench));
        Ui::MainWindow &ui = bench.window->ui;
        // The same call connects and disconnects, so the check that follows makes sure it went the
        // right way.
        bench.window->DeviceConnect(); // disconnects
        QVERIFY(!bench.window->serialPort.isOpen());
        // Removes what connecting and disconnecting logged, so that only lines from the clicks
        // remain.
        ui.logger->clear();

        // Two buttons in two modes make four clicks, hence the four equal lines expected below.
        for (QPushButton *button : {ui.txStartBtn, ui.txEndBtn}) {
            for (const QString &mode : {"TX_BURST_TEST", "RX_AUTO"}) {
                ui.rfModeComboBox->setCurrentText(mode);
                button->click();
                QVERIFY(!ReplyWaitFlag);
                QVERIFY(!bench.window->rxAutoMode);
            }
        }
        QCOMPARE(LogLinesIn(*bench.window, ErrorColor), QStringList({"Device not connected", "Device not connected", "Device not connected", "Device not connected"}));
        QCOMPARE(LogText(*bench.window).count("UART TX"), 0);
        QVERIFY(!LogText(*bench.window).contains("Wait response timeout"));
        // Frames could still arrive late, so the chip gets some time before its list is compared.
        Pump(50);
        QCOMPARE(bench.chip.commands(), Pairs());
    }

    // The link goes while the first frame's reply is awaited: the wait ends
    // and nothing more is sent.
    void failedWriteEndsTheSequence()
    {
        ChipBench bench;
        QVERIFY(bench.Start());
        Ui::MainWindow &ui = bench.window->ui;
        // These are the first frames of a start (0000) and of an end (C000). Without a reply the
        // window keeps waiting, which leaves time to cut the link.
        bench.chip.setSilent(Bytes("00"), true);
        bench.chip.setSilent(Bytes("C0"), true);
        // Declared after the bench, so it is destroyed first and its lambda cannot run on a bench
        // that is gone.
        QTimer unplug;
        connect(&unplug, &QTimer::timeout, [&] {
            // Both conditions are needed: the frame must have reached the chip, and the port must
            // still be open, because DeviceConnect on a closed port would connect again.
            if (!bench.chip.commands().isEmpty() && bench.window->serialPort.isOpen())
                bench.window->DeviceConnect(); // disconnects
        });
        unplug.start(1);
        for (QPushButton *button : {ui.txStartBtn, ui.txEndBtn}) {
            // The first round leaves the port closed, so the second one has to connect again
            // before it clicks.
            QVERIFY(bench.window->serialPort.isOpen() || ConnectWindow(*bench.window, bench.chip.portPath()));
            // The timer acts as soon as this list is not empty, so it is emptied to make the timer
            // wait for this round's frame.
            bench.chip.clearCommands();
            ui.logger->clear();
            button->click();
            QVERIFY(!ReplyWaitFlag);
            QCOMPARE(LogLinesIn(*bench.window, ErrorColor),
                     QStringList({"Reply wait ended: the device is not connected!", "Send failed: test sequence ended!"}));
            // Exactly one frame is logged: a lost link ends the sequence, unlike a timed-out read,
            // after which the next frame still goes out.
            QCOMPARE(LogText(*bench.window).count("UART TX HEX"), 1);
            Pump(50);
            QCOMPARE(bench.chip.commands(), PairList({button == ui.txStartBtn ? "0000" : "C000"}));
        }
    }

    void rxAutoUpdatesUntilEnd()
    {
        ChipBench bench;
        QVERIFY(StartBench(bench));
        Ui::MainWindow &ui = bench.window->ui;
        // Makes the simulated chip send reports on its own, which this mode shows without asking
        // for each value.
        bench.chip.setDtmReportInterval(15);
        bench.chip.setDtmValue(SimChip::DtmPacketCount, 1500);
        // 512 + 12 = 524 is 20C in hex, so the report arrives as 82 0c and must be shown as 12.
        bench.chip.setDtmValue(SimChip::DtmFreqOffset, 512 + 12);
        bench.chip.setDtmValue(SimChip::DtmRssi, 57);
        bench.chip.setDtmValue(SimChip::DtmCarrierSense, 3);
        ui.rfModeComboBox->setCurrentText("RX_AUTO");

        ui.txStartBtn->click();
        // Unlike the other modes, this one keeps waiting for replies after the start has returned,
        // until the end button is clicked.
        QVERIFY(ReplyWaitFlag);
        QVERIFY(bench.window->rxAutoMode);
        // The click can return before the chip has seen FF10, so the list is compared only once it
        // holds four frames.
        QVERIFY(WaitUntil([&] { return bench.chip.commands().size() >= 4; }, 2000));
        QCOMPARE(bench.chip.commands(), PairList({"0204", "3A28", "4C94", "FF10"}));

        // The chip's own reports arrive count, offset, RSSI, carrier sense, and again.
        QVERIFY(WaitUntil([&] { return !ui.carrSensLineEdit->text().isEmpty(); }, 3000));
        QCOMPARE(ui.foffLineEdit->text(), QString("12"));
        QCOMPARE(ui.rssiLineEdit->text(), QString("-57"));
        QCOMPARE(ui.carrSensLineEdit->text(), QString("3"));
        // Only a lower bound, since more reports may have raised the count before it is read here.
        QVERIFY(ui.countLineEdit->text().toInt() >= 1500);
        const int seen = ui.countLineEdit->text().toInt();
        // A higher count shows that the rotation came round and filled the first edit again, not
        // just once.
        QVERIFY(WaitUntil([&] { return ui.countLineEdit->text().toInt() >= seen + 2; }, 3000));
        QVERIFY(LogText(*bench.window).contains("response: 00 00\nresponse: 85 dc\nresponse: 82 0c\nresponse: 80 39\n"));

        // With another mode shown, the reports wait in the ring instead of filling the edits.
        ui.rfModeComboBox->setCurrentText("RX_BURST_TEST");
        const QString shown = ui.countLineEdit->text();
        // Eight bytes are four reports, a full rotation, so the count edit would have been
        // rewritten if they had been parsed.
        QVERIFY(WaitUntil([&] { return bench.window->hciRing.count() >= 8; }, 3000));
        QCOMPARE(ui.countLineEdit->text(), shown);
        // Switched back before the end is clicked, because what an end sends after C000 depends on
        // the mode shown.
        ui.rfModeComboBox->setCurrentText("RX_AUTO");

        ui.txEndBtn->click();
        QVERIFY(!ReplyWaitFlag);
        QVERIFY(!bench.window->rxAutoMode);
        // The next report to arrive must be taken as a count, so the position in the rotation has
        // to start from 0 again.
        QCOMPARE(bench.window->rfResponseCount, 0);
        // In this mode the end stops at C000; no single values are read afterwards.
        QCOMPARE(bench.chip.commands().last(), Bytes("C000"));
        const QString count = ui.countLineEdit->text();
        // Leaves time for reports still on their way: none of them may change the count after the
        // end.
        Pump(100);
        QCOMPARE(ui.countLineEdit->text(), count);
    }
};

// The moc file must come after the class, which is declared with Q_OBJECT in this .cpp file.
QTEST_MAIN(TestQuickRfChip)
#include "test_quickrfchip.moc"
