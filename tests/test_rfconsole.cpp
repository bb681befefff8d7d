// The RF_CMD page end to end against the simulated chip: choose the shipped
// definition file, build and send a command, read a decoded reply.
#include "chipbench.h"
#include "globals.h"

#include <QDir>
#include <QtTest>

class TestRfConsole : public QObject
{
    Q_OBJECT

private slots:
    void resetSentAndItsEventDecoded()
    {
        ChipBench bench;
        QVERIFY(bench.Start());
        TelvaroKit &window = *bench.window;
        QVERIFY(QDir().mkpath("cmdEvtList"));
        QVERIFY(QFile::copy(QFINDTESTDATA("../cmdEvtList/BLE_HCI.csv"), bench.dir.file("cmdEvtList/BLE_HCI.csv")));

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
        QVERIFY(reset);
        emit window.ui.treeWidget->itemClicked(reset, 0);
        QCOMPARE(window.ui.cmdLineEdit->currentText(), QString("uartf, 01 0C03 00 "));

        window.ui.sendButton->click();
        QVERIFY(WaitUntil([&] { return !bench.chip.commands().isEmpty(); }, 2000));
        QCOMPARE(bench.chip.commands().first(), QByteArray::fromHex("01030C00"));
        Pump(100); // the chip's own answer to an unknown command

        window.ui.dbgMonitorCheckBox->setChecked(true);
        window.ui.logger->clear();
        bench.chip.send(QByteArray::fromHex("040E0401030C00"));
        const auto field = [](const QString &name, const QString &value, int width) {
            return name.rightJustified(width, ' ') + ": " + value + "\n";
        };
        const QString expected = field("Data_Type", "Event", 34) + field("Data_Name", "Command Complete Event", 34)
            + field("Data_Code", "0E", 34) + field("Data_Length", "04 ", 34)
            + field("Num_HCI_Command_Packets", "01 ", 34) + field("Command_Opcode", "03 0C ", 34)
            + field("Return_Parameter", "", 34) + field("Status", "Success", 41);
        QVERIFY2(WaitUntil([&] { return LogText(window).contains(expected); }, 3000), qPrintable(LogText(window)));
        QCOMPARE(window.hciRing.count(), 0);
    }
};

QTEST_MAIN(TestRfConsole)
#include "test_rfconsole.moc"
