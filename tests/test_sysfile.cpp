#include "globals.h"
#include "sysfile.h"
#include "sysfixture.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QtTest>

namespace {

// "[Section]: child, child" per top-level item, in tree order.
QStringList TreeOutline(QTreeWidget *tree)
{
    QStringList outline;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        QStringList children;
        for (int c = 0; c < top->childCount(); ++c)
            children << top->child(c)->text(0);
        outline << top->text(0) + ": " + children.join(", ");
    }
    return outline;
}

QStringList RecordOutline(const QList<SysDefinition> &records)
{
    QStringList outline;
    for (const SysDefinition &d : records) {
        QStringList params;
        for (const SysParam &p : d.params)
            params << p.name + "/" + QString::number(p.size);
        QStringList returns;
        for (const SysParam &p : d.returnParams)
            returns << p.name + "/" + QString::number(p.size);
        outline << QStringList{d.kind, d.name, d.leFeature, d.code, d.subCode, params.join(" "), returns.join(" ")}.join("|");
    }
    return outline;
}

// Puts the file into cmdEvtList and chooses it as an operator would.
void ChooseFile(TelvaroKit &window, const QString &name)
{
    window.sysFileInfos = window.FindSysFile();
    window.ShowSysFile();
    window.ui.cfgFileComboBox->setCurrentIndex(window.ui.cfgFileComboBox->findText(name));
}

} // namespace

class TestSysFile : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        MeshModeFlag = false;
    }

    void parameterLines_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("sizes") << "Handle#2B\nData#xB\nFlags # 1 B" << "Handle/2 Data/0 Flags/1";
        QTest::newRow("empty lines are no parameters") << "A#1B\n\n  \nB#3B\n" << "A/1 B/3";
        QTest::newRow("no hash, negative, lower-case b") << "Lone\nNeg#-3B\nBits#6bits" << "Lone/0 Neg/0 Bits/0";
        QTest::newRow("empty") << "" << "";
    }

    void parameterLines()
    {
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QStringList got;
        for (const SysParam &p : ParseParamList(field))
            got << p.name + "/" + QString::number(p.size);
        QCOMPARE(got.join(" "), expected);
    }

    void recordsAndTreeSideBySide()
    {
        TempWorkDir dir;
        QVERIFY(QDir().mkpath("cmdEvtList"));
        QVERIFY(WriteSysFixture(dir.file("cmdEvtList/fix.csv")));
        QVERIFY(WriteSysFixture(dir.file("cmdEvtList/another.csv"), "Command Name,x,;\n"));
        TelvaroKit window;

        window.sysFileInfos = window.FindSysFile();
        window.ShowSysFile();
        QCOMPARE(window.ui.cfgFileComboBox->count(), 3);
        QCOMPARE(window.ui.cfgFileComboBox->itemText(1), QString("another.csv"));
        QCOMPARE(window.ui.cfgFileComboBox->itemData(2).toString(), window.cmdEvtListDir + "/fix.csv");
        QCOMPARE(window.ui.cfgFileComboBox->currentText(), QString(" "));

        ChooseFile(window, "fix.csv");
        QCOMPARE(window.sysFileName, QString("fix.csv"));
        QCOMPARE(TreeOutline(window.ui.treeWidget),
                 QStringList({"[Command]: Reset, Set_Pair, Read_List, Set_Len",
                              "[Event]: Disconnect Done, Ping, Adv Report, Fixed Report, Any Meta",
                              "[Command Complete Event]: Reset, Read_List",
                              "[Command Status Event]: Set_Pair, Set_Len",
                              "[ErrorCode]: Success, Unknown HCI Command",
                              "[Device]: After_Device"}));
        QTreeWidgetItem *group = window.ui.treeWidget->topLevelItem(2);
        QVERIFY(group->data(0, Qt::UserRole).toString().startsWith("Command Complete Event,M,"));
        QVERIFY(window.ui.treeWidget->topLevelItem(0)->data(0, Qt::UserRole).toString().isEmpty());

        QCOMPARE(RecordOutline(window.tools.definitions),
                 QStringList({"Command|Reset|M|0C03|||Status/1",
                              "Command|Set_Pair|C1|2001||Interval/2 Flags/1|",
                              "Command|Read_List|M|2002||Num_Handles/1 Handle[i]/2|Status/1 Value/2",
                              "Command|Set_Len|M|2007||Data_Len/1 Data/0|",
                              "Event|Disconnect Done|M|05||Status/1 Connection_Handle/2 Reason/1|",
                              "Event|Command Complete Event|M|0E||Num_HCI_Command_Packets/1 Command_Opcode/2 Return_Parameter/0|",
                              "Event|Command Status Event|M|0F||Status/1 Num_HCI_Command_Packets/1 Command_Opcode/2|",
                              "Event|Ping|M|20|||",
                              "Event|Adv Report|C2|3E|02|Subevent_Code/1 Num_Reports/1 Addr[i]/1 Len[i]/1 Data[i]/0 Rssi[i]/1|",
                              "Event|Fixed Report|M|3E|03|Subevent_Code/1 Num/1 A[i]/1 B[i]/1|",
                              "Event|Any Meta|M|3E||Subevent_Code/1 Value/1|",
                              "ErrorCode|Success||00|||",
                              "ErrorCode|Unknown HCI Command||01|||"}));
        QVERIFY(LogText(window).endsWith("Load system files successfully!\n" + QString(31, '*')));

        // Refreshing the list leaves the blank entry current and the tree empty.
        window.ShowSysFile();
        QCOMPARE(window.ui.treeWidget->topLevelItemCount(), 0);
    }

    void reloadReplacesOnlyThatFilesRecords()
    {
        TempWorkDir dir;
        QVERIFY(QDir().mkpath("cmdEvtList"));
        QVERIFY(WriteSysFixture(dir.file("cmdEvtList/fix.csv")));
        QVERIFY(WriteSysFixture(dir.file("cmdEvtList/other.csv"),
                                "Command Name,x,;\nOther,M,\"o\",0x0001,0x03,,\"\",\"\",;\n"));
        TelvaroKit window;
        ChooseFile(window, "fix.csv");
        ChooseFile(window, "other.csv");
        const int total = window.tools.definitions.size();
        QCOMPARE(total, 14);

        QByteArray edited = SysFixture;
        edited.replace("Reset,M,\"Resets it\"", "Reset_New,M,\"Edited\"");
        QVERIFY(WriteSysFixture(dir.file("cmdEvtList/fix.csv"), edited));
        ChooseFile(window, "fix.csv");
        QCOMPARE(window.tools.definitions.size(), total);
        QCOMPARE(window.tools.FindDefinition("0C03")->name, QString("Reset_New"));
        QCOMPARE(window.tools.FindDefinition("0C01")->name, QString("Other"));
        QCOMPARE(window.ui.treeWidget->topLevelItem(0)->child(0)->text(0), QString("Reset_New"));
    }

    void shortRowsAndUnterminatedLastBlock()
    {
        TempWorkDir dir;
        QVERIFY(QDir().mkpath("cmdEvtList"));
        // No group items: the command copies have nowhere to go.
        QVERIFY(WriteSysFixture(dir.file("cmdEvtList/short.csv"),
                                "Command Name;\nShort,M;\nLast,M,\"d\",0x03,0x01,,\"P#1B\n\nQ\",\"R#2B\",;"));
        TelvaroKit window;
        ChooseFile(window, "short.csv");
        QCOMPARE(TreeOutline(window.ui.treeWidget), QStringList({"[Command]: Short, Last"}));
        QCOMPARE(RecordOutline(window.tools.definitions),
                 QStringList({"Command|Short|M;|0000|||", "Command|Last|M|0403||P/1 Q/0|R/2"}));
    }

    void meshFilesHideTheTable()
    {
        TempWorkDir dir;
        QVERIFY(QDir().mkpath("cmdEvtList"));
        const QByteArray mesh = "MESH_CMD Name,x,;\nmesh_reset,mesh reset,\"<b>resets</b>\",,;\n";
        QVERIFY(WriteSysFixture(dir.file("cmdEvtList/BLE_MESH.csv"), mesh));
        QVERIFY(WriteSysFixture(dir.file("cmdEvtList/ble_mesh.csv"), mesh));
        TelvaroKit window;
        ChooseFile(window, "BLE_MESH.csv");
        QVERIFY(MeshModeFlag);
        QVERIFY(window.ui.rfCmdTable->isHidden());
        QCOMPARE(RecordOutline(window.tools.definitions).first(), QString("|mesh_reset||mesh reset|||"));
        ChooseFile(window, "ble_mesh.csv");
        QVERIFY(!MeshModeFlag);
        QVERIFY(!window.ui.rfCmdTable->isHidden());
    }

    void unreadableFileIsReported()
    {
        TempWorkDir dir;
        TelvaroKit window;
        window.tools.guiMode = false;
        StdoutCapture out;
        window.ui.cfgFileComboBox->addItem("gone.csv", dir.file("cmdEvtList/gone.csv"));
        window.ui.cfgFileComboBox->setCurrentText("gone.csv");
        QCOMPARE(out.text(), QString("Cannot open RF CMD files\n"));
        QCOMPARE(window.ui.treeWidget->topLevelItemCount(), 0);
        QVERIFY(window.tools.definitions.isEmpty());
    }

    void parsingABufferLeavesItAtTheStart()
    {
        QBuffer buffer;
        buffer.setData(SysFixture);
        QVERIFY(buffer.open(QIODevice::ReadOnly | QIODevice::Text));
        CommonTools tools;
        tools.ParseSysFile(&buffer);
        tools.ParseSysFile(&buffer);
        QCOMPARE(buffer.pos(), qint64(0));
        // Not a file: nothing to replace, the records add up.
        QCOMPARE(tools.definitions.size(), 26);
    }
};

QTEST_MAIN(TestSysFile)
#include "test_sysfile.moc"
