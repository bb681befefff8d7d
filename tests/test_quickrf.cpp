/*
 * Checks the quick RF page of TelvaroKit without a chip, by putting event bytes straight into the
 * window's hciRing and by driving its sliders and edits. An event is two bytes: the top bit of the
 * first marks a report carrying a 15-bit number, and otherwise the event is a status.
 * LeTestEventText turns a pair into text, while DecodeLeTestEvent and ParseRfTestResponse take
 * pairs off the ring and leave an odd byte for later. The widget tests check that a slider and its
 * edit follow each other, including where rounding, clamping or a validator stops them from
 * agreeing. ReplyWaitFlag and RxBuffer are globals, so they are reset before each test.
 */
#include "globals.h"
#include "quickrf.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QtTest>

namespace {

// Takes ints because values such as 0x80 would be a narrowing error in a list of signed char; the
// cast keeps the low eight bits.
void Push(RxRingBuffer &ring, std::initializer_list<int> bytes)
{
    for (int b : bytes)
        ring.push(char(b));
}

// Each bit is followed by a space, the last one too, so the expected text ends in a space before
// its newline.
QString Zeros(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += "0 ";
    return s;
}

// Right-aligns the label in 25 columns: "Raw_Data" has 8 characters and so gets 17 spaces in
// front.
QString Line(const QString &label, const QString &value)
{
    return QString(25 - label.size(), ' ') + label + ": " + value + "\n";
}

} // namespace

class TestQuickRf : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        ReplyWaitFlag = false;
        RxBuffer.clear();
    }

    void eventText_data()
    {
        QTest::addColumn<int>("b0");
        QTest::addColumn<int>("b1");
        QTest::addColumn<QString>("text");
        // The report number is the pair without its top bit: 80 05 gives 5, and ff ff gives 0x7FFF
        // = 32767.
        QTest::newRow("report 5") << 0x80 << 0x05
            << Line("Raw_Data", "80 05") + Line("Data_Type", "Packet_Report_Event") + Line("Report", "5");
        QTest::newRow("largest report") << 0xFF << 0xFF
            << Line("Raw_Data", "ff ff") + Line("Data_Type", "Packet_Report_Event") + Line("Report", "32767");
        // Bit 0 of the second byte is the error flag and is not among the 14 response bits, which
        // is why 00 01 still shows fourteen zeros.
        QTest::newRow("status error") << 0x00 << 0x01
            << Line("Raw_Data", "00 01") + Line("Data_Type", "Test_Status_Event") + Line("Status", "Error")
                   + Line("response", Zeros(14));
        // Response bits least significant first: b1 bits 1-7, then b0 bits 0-6.
        QTest::newRow("status bits") << 0x41 << 0x02
            << Line("Raw_Data", "41 02") + Line("Data_Type", "Test_Status_Event") + Line("Status", "Success")
                   + Line("response", "1 " + Zeros(6) + "1 " + Zeros(5) + "1 ");
    }

    void eventText()
    {
        QFETCH(int, b0);
        QFETCH(int, b1);
        QFETCH(QString, text);
        QCOMPARE(LeTestEventText(quint8(b0), quint8(b1)), text);
    }

    void decodeTakesWholeEventsOnly()
    {
        // Declared before the window, so it is destroyed after it.
        TempWorkDir dir;
        TelvaroKit window;
        QVERIFY(!window.DecodeLeTestEvent());
        // One and a half events: the first decode takes 80 05, the second must refuse and leave
        // the lone 00 in the ring.
        Push(window.hciRing, {0x80, 0x05, 0x00});
        QVERIFY(window.DecodeLeTestEvent());
        QVERIFY(!window.DecodeLeTestEvent());
        QCOMPARE(window.hciRing.count(), 1);
        // chopped(1) drops the newline that Line adds, so the match also holds when this is the
        // last line of the log.
        QVERIFY(LogText(window).contains(Line("Report", "5").chopped(1)));
        // Completes the byte left over: 00 and 01 now form one status event with the error flag
        // set.
        Push(window.hciRing, {0x01});
        QVERIFY(window.DecodeLeTestEvent());
        QVERIFY(LogText(window).contains(Line("Status", "Error").chopped(1)));
        QCOMPARE(window.hciRing.count(), 0);
    }

    void responsesFillEditsInRotation()
    {
        TempWorkDir dir;
        TelvaroKit window;
        Ui::MainWindow &ui = window.ui;
        // A status event between the reports takes no turn; the fifth report is a count again.
        Push(window.hciRing, {0x85, 0xDC, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x80, 0x03, 0x85, 0xDD, 0x80});
        // Thirteen bytes make six events and one spare byte. The reports go to count (0x5DC =
        // 1500), offset (0 - 512 = -512), RSSI (0), carrier sense (3) and count again (0x5DD =
        // 1501), so rfResponseCount ends at 5, not 6.
        int taken = 0;
        while (window.ParseRfTestResponse())
            ++taken;
        QCOMPARE(taken, 6);
        QCOMPARE(window.hciRing.count(), 1);
        QCOMPARE(window.rfResponseCount, 5);
        QCOMPARE(ui.countLineEdit->text(), QString("1501"));
        QCOMPARE(ui.foffLineEdit->text(), QString("-512"));
        QCOMPARE(ui.rssiLineEdit->text(), QString("0"));
        QCOMPARE(ui.carrSensLineEdit->text(), QString("3"));
        const QString log = LogText(window);
        QVERIFY(log.contains("response: 85 dc\nresponse: 80 00\nresponse: 00 00\nresponse: 80 00\n"));
    }

    // Typed text or a dragged slider, and where the pair settles.
    void sliderEditPairs()
    {
        TempWorkDir dir;
        TelvaroKit window;
        Ui::MainWindow &ui = window.ui;
        struct Pair
        {
            QSlider *slider;
            QLineEdit *edit;
        };
        const Pair channel{ui.rfFreqSlider, ui.rfFreqLineEdit};
        const Pair length{ui.rfLenSlider, ui.rfLenLineEdit};
        const Pair packet{ui.rfPktSlider, ui.rfPktLineEdit};
        const Pair power{ui.rfPowerSlider, ui.rfPowerLineEdit};
        const Pair tpcal{ui.rfTpCalSlider, ui.rfTpCalLineEdit};
        const Pair offset{ui.rfFreqOffSlider, ui.rfFreqOffLineEdit};
        struct Case
        {
            const char *name;
            Pair pair;
            int start;         // slider position first
            const char *typed; // null: the slider is moved to `move`
            int move;
            int slider;
            const char *text;
        };
        // Expected values follow each pair's scale. Power, length and packet type are hex, one per
        // slider step, so "30" is 48 and stops at 31, "1F". Calibration is hex with two per step:
        // "7" gives step 3 and is rewritten as "6". Offset is step * 20 - 200, so step 13 is 60,
        // and -190 rounds down to step 0 but keeps its text.
        const Case cases[] = {
            {"power above the slider", power, 10, "30", 0, 31, "1F"},
            {"offset off the grid is kept", offset, 10, "-190", 0, 0, "-190"},
            {"offset slider already there", offset, 0, "-190", 0, 0, "-190"},
            {"odd calibration", tpcal, 0, "7", 0, 3, "6"},
            {"channel past the last", channel, 12, "45", 0, 39, "39"},
            {"length not hex", length, 37, "zz", 0, 0, "0"},
            {"packet type clamps", packet, 0, "5", 0, 3, "3"},
            {"channel slider", channel, 0, nullptr, 20, 20, "20"},
            {"length slider", length, 0, nullptr, 63, 63, "3F"},
            {"calibration slider", tpcal, 0, nullptr, 5, 5, "A"},
            {"offset slider", offset, 0, nullptr, 13, 13, "60"},
        };
        for (const Case &c : cases) {
            // The start position decides whether the edit is rewritten: "zz" reads as 0, and
            // moving the slider from 37 to 0 is what puts "0" in the edit.
            c.pair.slider->setValue(c.start);
            if (c.typed)
                c.pair.edit->setText(c.typed);
            else
                c.pair.slider->setValue(c.move);
            QVERIFY2(c.pair.slider->value() == c.slider, c.name);
            QVERIFY2(c.pair.edit->text() == c.text, c.name);
        }
        // The last case to move the channel left it at 20, and 2402 + 2 * 20 = 2442.
        QCOMPARE(ui.chnFreqLabel->text(), QString("(2442MHz)"));
    }

    // Nothing rewrites what is typed: digits typed or pasted past the range
    // must not pile up in the edit.
    void offsetEditStaysInItsRange()
    {
        TempWorkDir dir;
        TelvaroKit window;
        QSlider *slider = window.ui.rfFreqOffSlider;
        QLineEdit *edit = window.ui.rfFreqOffLineEdit;
        edit->selectAll();
        QTest::keyClicks(edit, "99999");
        // The third 9 would make 999, past 200, so it and the later keys are refused. The slider
        // takes (99 + 200) / 20 = 14, rounded down.
        QCOMPARE(edit->text(), QString("99"));
        QCOMPARE(slider->value(), 14);
        // A paste is taken whole or not at all: a refused one must also bring back the selected
        // text it would have replaced.
        for (const char *pasted : {"20099", "-201", "1,00"}) {
            edit->selectAll();
            edit->insert(pasted);
            QCOMPARE(edit->text(), QString("99"));
        }
        edit->selectAll();
        edit->insert("-190");
        QCOMPARE(slider->value(), 0);
        QCOMPARE(edit->text(), QString("-190"));
    }

    // Typed key by key, the offset edit keeps every text on the way while the
    // slider follows; a hand on the slider still writes its value.
    void offsetTypedKeyByKey()
    {
        TempWorkDir dir;
        TelvaroKit window;
        QSlider *slider = window.ui.rfFreqOffSlider;
        QLineEdit *edit = window.ui.rfFreqOffLineEdit;
        struct Key
        {
            char key;
            const char *text;
            int slider;
        };
        // The slider shows (value + 200) / 20 rounded down, with a lone "-" read as 0. So "-"
        // gives 10, "-4" gives 196 / 20 = 9, "-50" gives 150 / 20 = 7, and "-200" gives 0.
        const QList<QList<Key>> typings = {
            {{'-', "-", 10}, {'4', "-4", 9}, {'0', "-40", 8}},
            {{'-', "-", 10}, {'5', "-5", 9}, {'0', "-50", 7}},
            {{'1', "1", 10}, {'5', "15", 10}},
            {{'-', "-", 10}, {'2', "-2", 9}, {'0', "-20", 9}, {'0', "-200", 0}},
        };
        for (const QList<Key> &typing : typings) {
            // No typing ends at 13, so this is a real move each time and makes the slider write
            // "60" over the text left from the round before.
            slider->setValue(13);
            QCOMPARE(edit->text(), QString("60"));
            edit->selectAll();
            for (const Key &k : typing) {
                QTest::keyClick(edit, k.key);
                QCOMPARE(edit->text(), QString(k.text));
                QCOMPARE(slider->value(), k.slider);
            }
        }
        // The edit holds "-200" with the slider at 0: a step by hand writes the next grid value.
        QTest::keyClick(slider, Qt::Key_Right);
        QCOMPARE(slider->value(), 1);
        QCOMPARE(edit->text(), QString("-180"));
        QTest::keyClick(slider, Qt::Key_End);
        QCOMPARE(edit->text(), QString("200"));
    }

    void phyChannelRange()
    {
        TempWorkDir dir;
        TelvaroKit window;
        Ui::MainWindow &ui = window.ui;
        ui.phyComboBox->setCurrentText("ZigBee");
        QCOMPARE(ui.rfFreqSlider->maximum(), 15);
        // Choosing a PHY sets its own channel and length as well as the slider's end: 0 and 14 for
        // ZigBee, 12 and 25 for BLE.
        QCOMPARE(ui.rfFreqLineEdit->text(), QString("0"));
        QCOMPARE(ui.chnFreqLabel->text(), QString("(2405MHz)"));
        QCOMPARE(ui.rfLenLineEdit->text(), QString("14"));
        // 99 is clamped to the slider's maximum of 15, and 2405 + 5 * 15 = 2480.
        ui.rfFreqSlider->setValue(99);
        QCOMPARE(ui.chnFreqLabel->text(), QString("(2480MHz)"));
        ui.phyComboBox->setCurrentText("BLE 2M");
        QCOMPARE(ui.rfFreqSlider->maximum(), 39);
        // Channel 15 would still be valid here, so the 12 comes from the PHY change and not from
        // clamping.
        QCOMPARE(ui.rfFreqLineEdit->text(), QString("12"));
        QCOMPARE(ui.chnFreqLabel->text(), QString("(2426MHz)"));
        QCOMPARE(ui.rfLenLineEdit->text(), QString("25"));
        ui.rfFreqSlider->setValue(99);
        QCOMPARE(ui.chnFreqLabel->text(), QString("(2480MHz)"));
    }

    void powerPresetsAndManualCalibration()
    {
        TempWorkDir dir;
        TelvaroKit window;
        Ui::MainWindow &ui = window.ui;
        ui.rfFreqOffBox->setCurrentIndex(1); // EXTRA
        // A preset may exceed the slider: 3F is 63, so the slider rests at its end, 31, while the
        // edit keeps 3F. The same kind of value typed by hand is cut to 1F.
        QCOMPARE(ui.rfPowerLineEdit->text(), QString("3F"));
        QCOMPARE(ui.rfPowerSlider->value(), 31);
        QCOMPARE(ui.rfPowerSlider->maximum(), 31);
        ui.rfFreqOffBox->setCurrentIndex(5); // 0dBm
        QCOMPARE(ui.rfPowerLineEdit->text(), QString("A"));
        QCOMPARE(ui.rfPowerSlider->value(), 10);
        ui.rfFreqOffBox->setCurrentIndex(0); // leaves the power alone
        QCOMPARE(ui.rfPowerLineEdit->text(), QString("A"));

        ui.tpcalManuCheckBox->setChecked(true);
        QVERIFY(ui.rfTpCalSlider->isEnabled() && ui.rfTpCalLineEdit->isEnabled());
        // Hex 20 is 32, and at two per step that is slider position 16.
        ui.rfTpCalLineEdit->setText("20");
        QCOMPARE(ui.rfTpCalSlider->value(), 16);
        ui.tpcalManuCheckBox->setChecked(false);
        QVERIFY(!ui.rfTpCalSlider->isEnabled() && !ui.rfTpCalLineEdit->isEnabled());
        // Leaving manual calibration also resets the value, so an old setting does not linger in
        // the disabled edit.
        QCOMPARE(ui.rfTpCalLineEdit->text(), QString("0"));
        QCOMPARE(ui.rfTpCalSlider->value(), 0);
    }
};

// The class has Q_OBJECT in a .cpp file, so the generated moc file has to be included after it.
QTEST_MAIN(TestQuickRf)
#include "test_quickrf.moc"
