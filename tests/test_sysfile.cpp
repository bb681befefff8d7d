/*
 * Checks how CSV definition files become records, tree items and red log lines, and what the
 * decoder and the command box do with them afterwards. A typical test writes a file into the
 * cmdEvtList folder of a temporary directory, builds a TelvaroKit window, chooses the file by name
 * and compares outlines of the tree and of window.tools.definitions with expected strings.
 * Parameter lists and in-memory buffers are also parsed without a window. Records pile up in a
 * window as files are chosen, while a file loaded again replaces its own. MeshModeFlag is global,
 * so init clears it before each test.
 */
#include "globals.h"
#include "sysfile.h"
#include "sysfixture.h"
#include "telvarokit.h"
#include "testsupport.h"

#include "hcidecoder.h"
#include "rxringbuffer.h"

#include <QBuffer>
#include <QDir>
#include <QtTest>

#include <random>
#include <sys/stat.h>

namespace {

// "[Section]: child, child" per top-level item, in tree order.
QStringList TreeOutline(QTreeWidget *tree)
{
    // Goes two levels deep only. A section without children still gives its head, as "[Command]: "
    // with the blank kept, and the expected lists rely on that.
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

// Joins seven parts of a record with bars: kind, name, leFeature, code, subCode, parameters and
// return parameters. Empty parts keep their bar, so a value in the wrong field shows:
// Command|Reset|M|0C03|||Status/1 has neither a subCode nor parameters. A size of 0 marks a
// parameter without a plain byte count, such as Data#xB.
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

} // namespace

class TestSysFile : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Choosing BLE_MESH.csv sets this global, and it would outlive that test's window and
        // reach the next test.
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

        // The scan result has to be in sysFileInfos before ShowSysFile fills the box. The blank
        // entry comes first and the files follow in name order, hence 3 entries with fix.csv at
        // index 2.
        window.sysFileInfos = window.FindSysFile();
        window.ShowSysFile();
        QCOMPARE(window.ui.cfgFileComboBox->count(), 3);
        QCOMPARE(window.ui.cfgFileComboBox->itemText(1), QString("another.csv"));
        QCOMPARE(window.ui.cfgFileComboBox->itemData(2).toString(), window.cmdEvtListDir + "/fix.csv");
        QCOMPARE(window.ui.cfgFileComboBox->currentText(), QString(" "));

        ChooseSysFile(window, "fix.csv");
        QCOMPARE(window.sysFileName, QString("fix.csv"));
        // Commands appear twice: those with return parameters, Reset and Read_List, are copied
        // below Command Complete Event, those without, Set_Pair and Set_Len, below Command Status
        // Event. These two events are top-level items of their own and so missing among the
        // children of [Event].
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

        // A command's code is OGF * 0x400 + OCF in four hex digits: 0C03 is OGF 0x03 with OCF
        // 0x003. The two command events are records like the other events, the command copies in
        // the tree add none, and After_Device has a tree item but no record.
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
        ChooseSysFile(window, "fix.csv");
        ChooseSysFile(window, "other.csv");
        const int total = window.tools.definitions.size();
        QCOMPARE(total, 14);

        QByteArray edited = SysFixture;
        edited.replace("Reset,M,\"Resets it\"", "Reset_New,M,\"Edited\"");
        QVERIFY(WriteSysFixture(dir.file("cmdEvtList/fix.csv"), edited));
        ChooseSysFile(window, "fix.csv");
        // The unchanged total shows that the old records of fix.csv were dropped: merely adding
        // the new ones would give 27, and clearing everything first would give 13.
        QCOMPARE(window.tools.definitions.size(), total);
        QCOMPARE(window.tools.FindDefinition("0C03")->name, QString("Reset_New"));
        QCOMPARE(window.tools.FindDefinition("0C01")->name, QString("Other"));
        QCOMPARE(window.ui.treeWidget->topLevelItem(0)->child(0)->text(0), QString("Reset_New"));
    }

    // Rows that cannot be used are refused on loading, each with one red line,
    // and get neither a record nor a tree item; a file left without a row
    // says so and empties the command box.
    void oddDefinitionFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("red");

        // head opens a command section, and ok is a good row put behind a bad one to show that
        // loading goes on after a refusal. Its code FC02 is 0x3F * 0x400 + 2.
        const QByteArray head = "Command Name,x,;\n";
        const QByteArray ok = "Ok,M,\"o\",0x0002,0x3F,,\"B#1B\",\"\",;\n";
        const QString okRecord = "Command|Ok|M|FC02||B/1|";
        const QString none = "The file odd.csv holds no definitions!";
        // 2147483647 still fits an int, while 99999999999 in the next row does not. Both must be
        // refused with the text as written, not with a number that wrapped round.
        QTest::newRow("parameter of the largest int")
            << head + "Huge,M,\"h\",0x0001,0x3F,,\"A#2147483647B\",\"\",;\n" + ok << QStringList{"[Command]: Ok"}
            << QStringList{okRecord} << QStringList{"[Command] Huge refused: parameter A#2147483647B is above 255 bytes!"};
        QTest::newRow("parameter past any int")
            << head + "Huge,M,\"h\",0x0001,0x3F,,\"Data#99999999999B\",\"\",;\n" + ok << QStringList{"[Command]: Ok"}
            << QStringList{okRecord}
            << QStringList{"[Command] Huge refused: parameter Data#99999999999B is above 255 bytes!"};
        QTest::newRow("event parameter of 100000 bytes")
            << QByteArray("Event Name,x,;\nBig,M,\"b\",0x30,,,\"Status#1B\nData#100000B\",\"\",;\n"
                          "Small,M,\"s\",0x31,,,\"Status#1B\",\"\",;\n")
            << QStringList{"[Event]: Small"} << QStringList{"Event|Small|M|31||Status/1|"}
            << QStringList{"[Event] Big refused: parameter Data#100000B is above 255 bytes!"};
        QTest::newRow("parameters adding up past 255")
            << head + "Sum,M,\"s\",0x0001,0x3F,,\"A#200B\nB#56B\",\"\",;\n" + ok << QStringList{"[Command]: Ok"}
            << QStringList{okRecord} << QStringList{"[Command] Sum refused: its parameters add up to 256 bytes, above 255!"};
        // 200 + 55 is exactly 255, and R#255B is counted apart: parameters and return parameters
        // each have the limit to themselves.
        QTest::newRow("255 bytes in all fit")
            << head + "Full,M,\"f\",0x0001,0x3F,,\"A#200B\nB#55B\",\"R#255B\",;\n" << QStringList{"[Command]: Full"}
            << QStringList{"Command|Full|M|FC01||A/200 B/55|R/255"} << QStringList();
        QTest::newRow("return parameter past 255")
            << head + "Ret,M,\"r\",0x0001,0x3F,,\"\",\"Status#1B\nR#256B\",;\n" + ok << QStringList{"[Command]: Ok"}
            << QStringList{okRecord} << QStringList{"[Command] Ret refused: parameter R#256B is above 255 bytes!"};
        // One parameter per byte at most: longer lists, such as many variable
        // array fields, are refused.
        QByteArray params;
        QStringList paramRecords;
        // Each of these has size 0, so the byte total stays far below its limit and only the count
        // can refuse them. Count#1B or Status#1B in front turns the 255 into 256.
        for (int i = 0; i < 255; ++i) {
            params += "A" + QByteArray::number(i) + "[i]#xB\n";
            paramRecords << "A" + QString::number(i) + "[i]/0";
        }
        QTest::newRow("255 parameters fit")
            << head + "Most,M,\"m\",0x0001,0x3F,,\"" + params + "\",\"\",;\n" << QStringList{"[Command]: Most"}
            << QStringList{"Command|Most|M|FC01||" + paramRecords.join(' ') + "|"} << QStringList();
        QTest::newRow("256 parameters refused")
            << head + "More,M,\"m\",0x0001,0x3F,,\"Count#1B\n" + params + "\",\"\",;\n" + ok
            << QStringList{"[Command]: Ok"} << QStringList{okRecord}
            << QStringList{"[Command] More refused: it lists 256 parameters, above 255!"};
        QTest::newRow("256 return parameters refused")
            << QByteArray("Event Name,x,;\nMore,M,\"m\",0x30,,,\"\",\"Status#1B\n") + params + "\",;\n"
            << QStringList{"[Event]: "} << QStringList()
            << QStringList{"[Event] More refused: it lists 256 parameters, above 255!", none};
        QTest::newRow("blocks without an ASCII word character are left out")
            << head + "-- ,+;\n" + QString::fromUtf8("\xC3\xA9,\xC3\xBC;\n").toUtf8() + ok << QStringList{"[Command]: Ok"}
            << QStringList{okRecord} << QStringList();
        // The row ends the file without a semicolon or line end and is still read up to its OGF.
        // As it was the only row, the line about a file without definitions follows its refusal.
        QTest::newRow("negative OGF, nothing else")
            << QByteArray("Command Name;\nX,,,,-8") << QStringList{"[Command]: "} << QStringList()
            << QStringList{"[Command] X refused: OGF -8 does not fit 6 bits (0 to 3F)!", none};
        QTest::newRow("OGF past 6 bits")
            << head + "Wide,M,\"w\",0x0001,0x40,,\"\",\"\",;\n" + ok << QStringList{"[Command]: Ok"}
            << QStringList{okRecord} << QStringList{"[Command] Wide refused: OGF 40 does not fit 6 bits (0 to 3F)!"};
        QTest::newRow("OCF past 10 bits")
            << head + "Wide,M,\"w\",0x0400,0x01,,\"\",\"\",;\n" + ok << QStringList{"[Command]: Ok"}
            << QStringList{okRecord} << QStringList{"[Command] Wide refused: OCF 0400 does not fit 10 bits (0 to 3FF)!"};
        QTest::newRow("OCF past any int")
            << head + "Wide,M,\"w\",0x123456789ABCDEF01,0x01,,\"\",\"\",;\n" + ok << QStringList{"[Command]: Ok"}
            << QStringList{okRecord}
            << QStringList{"[Command] Wide refused: OCF 123456789ABCDEF01 does not fit 10 bits (0 to 3FF)!"};
        QTest::newRow("codes that are no numbers")
            << head + "Bad,M,\"b\",0x00zz,0x01,,\"\",\"\",;\n" + ok << QStringList{"[Command]: Ok"}
            << QStringList{okRecord} << QStringList{"[Command] Bad refused: OCF 00ZZ does not fit 10 bits (0 to 3FF)!"};
        // 0x3F * 0x400 + 0x3FF is 0xFFFF, the largest code that four digits can hold.
        QTest::newRow("largest codes fit")
            << head + "Top,M,\"t\",0x03FF,0x3F,,\"\",\"\",;\n" << QStringList{"[Command]: Top"}
            << QStringList{"Command|Top|M|FFFF|||"} << QStringList();
        // Test-mode rows get a tree item but no record, so the expected records are empty even for
        // the good row. The tree item alone keeps the file from counting as empty.
        QTest::newRow("test-mode row with an oversized field")
            << QByteArray("Test_Big_Command Name,x,;\nBig,M,\"b\",,,,\"Frequency#300B#00\",,;\n"
                          "Fine,M,\"f\",,,,\"Frequency#6bits#00\",,;\n")
            << QStringList{"[Test_Big_Command]: Fine"} << QStringList()
            << QStringList{"[Test_Big_Command] Big refused: parameter Frequency#300B#00 is above 255 bytes!"};
        // Fields 6 and 7 are checked only where they are read as parameter lists.
        QTest::newRow("quick script with sizes in fields it never reads")
            << QByteArray("QuickScript Name,x,;\nScan,CLI,\"scan on\",,,,\"#300\",\"A#300B\",;\n")
            << QStringList{"[QuickScript]: Scan"} << QStringList{"|Scan|CLI||||"} << QStringList();
        QTest::newRow("error code: field 7 unread, field 6 fills the table")
            << QByteArray("ErrorCode Name,x,;\nOdd,,,0x3F,,,\"\",\"R#300B\",;\n"
                          "Wide,,,0x40,,,\"V#300B\",\"\",;\n")
            << QStringList{"[ErrorCode]: Odd"} << QStringList{"ErrorCode|Odd||3F|||"}
            << QStringList{"[ErrorCode] Wide refused: parameter V#300B is above 255 bytes!"};
        QTest::newRow("test-mode row: field 7 unread")
            << QByteArray("Test_End_Command Name,x,;\nEnd,M,\"e\",,,,\"Control#6bits#00\",\"R#300B\",;\n")
            << QStringList{"[Test_End_Command]: End"} << QStringList() << QStringList();
        QByteArray binary;
        // 37 is odd, so the low byte runs through all 256 values, 16 times over, with NUL, quotes,
        // commas and line ends among them.
        for (int i = 0; i < 4096; ++i)
            binary += char((i * 37) & 0xFF);
        QTest::newRow("binary garbage") << binary << QStringList() << QStringList() << QStringList{none};
        QTest::newRow("heads only") << QByteArray("Command Name,x,;\nEvent Name,y,;\n")
                                    << QStringList{"[Command]: ", "[Event]: "} << QStringList() << QStringList{none};
    }

    void oddDefinitionFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, tree);
        QFETCH(QStringList, records);
        QFETCH(QStringList, red);

        TempWorkDir dir;
        QVERIFY(QDir().mkpath("cmdEvtList"));
        QVERIFY(WriteSysFixture(dir.file("cmdEvtList/odd.csv"), content));
        TelvaroKit window;
        window.ui.cmdLineEdit->setCurrentText("uartf, 01 0C03 00 "); // a line from an earlier file

        ChooseSysFile(window, "odd.csv");
        QCOMPARE(TreeOutline(window.ui.treeWidget), tree);
        QCOMPARE(RecordOutline(window.tools.definitions), records);
        QCOMPARE(LogLinesIn(window, ErrorColor), red);
        // A file without a usable row clears the command box and logs no success. Otherwise the
        // earlier line stays in the box, even if some rows were refused.
        const bool empty = red.contains("The file odd.csv holds no definitions!");
        QCOMPARE(window.ui.cmdLineEdit->currentText(), empty ? QString() : QString("uartf, 01 0C03 00 "));
        QCOMPARE(LogText(window).contains("Load system files successfully!"), !empty);

        // Every item left is safe to click.
        for (QTreeWidgetItemIterator it(window.ui.treeWidget); *it; ++it)
            window.GetSelectedData(*it, 0);
    }

    // Loading A, then B, then A again: the decoder uses A's records again.
    void chosenFileWinsForSharedCodes()
    {
        TempWorkDir dir;
        QVERIFY(QDir().mkpath("cmdEvtList"));
        const QByteArray file = "Command Name,x,;\nReset_%1,M,\"r\",0x0003,0x03,,\"\",\"\",;\n"
                                "Only_%1,M,\"o\",0x000%2,0x03,,\"\",\"\",;\n";
        // The first arg fills both %1 and the second the %2 left over, so a.csv defines 0C03 and
        // 0C01, and b.csv defines 0C03 and 0C02. Only 0C03 is shared.
        QVERIFY(WriteSysFixture(dir.file("cmdEvtList/a.csv"), QString(file).arg("A").arg(1).toLatin1()));
        QVERIFY(WriteSysFixture(dir.file("cmdEvtList/b.csv"), QString(file).arg("B").arg(2).toLatin1()));
        TelvaroKit window;
        window.ui.dbgMonitorCheckBox->setChecked(true);
        // Feeds a command packet without parameters: 01, the opcode low byte first (03 0C for
        // 0C03) and length 0. It returns the name the log then shows. The log is cleared first
        // because the lookup takes the first Data_Name in it, which would otherwise belong to an
        // earlier call.
        const auto decodedName = [&] {
            window.ui.logger->clear();
            window.hciRing.append(QByteArray::fromHex("01030C00"));
            window.DispatchRxData();
            return LogText(window).section("Data_Name: ", 1).section('\n', 0, 0);
        };

        ChooseSysFile(window, "a.csv");
        ChooseSysFile(window, "b.csv");
        QCOMPARE(decodedName(), QString("Reset_B"));
        ChooseSysFile(window, "a.csv");
        QCOMPARE(decodedName(), QString("Reset_A"));
        // Codes only the other file defines are still found.
        QCOMPARE(window.tools.FindDefinition("0C02")->name, QString("Only_B"));
    }

    void notARegularFileIsRefusedAtOnce()
    {
        TempWorkDir dir;
        QVERIFY(QDir().mkpath("cmdEvtList"));
        const QString fifo = dir.file("cmdEvtList/pipe.csv");
        // Opening a FIFO for reading waits until something opens it for writing, and nothing here
        // does, so a refusal that came only after the open would hang the test.
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        TelvaroKit window;
        static QString answer;
        answer = fifo;
        CommonTools::openFilesAnswer = [](QFileDialog::AcceptMode, const QString &) { return answer; };
        window.OpenSysFile(); // would block in open for good
        // The hook belongs to the class, not to this window. It is cleared before the checks
        // because a failing QCOMPARE returns at once and would leave it set for later tests.
        CommonTools::openFilesAnswer = nullptr;

        QCOMPARE(LogLinesIn(window, ErrorColor), QStringList{"The definition file is not a regular file: " + fifo});
        QCOMPARE(window.ui.treeWidget->topLevelItemCount(), 0);
        QVERIFY(window.tools.definitions.isEmpty());
    }

    // Damaged copies of a definition file: loading, clicking every entry and
    // decoding packets of their codes never read past an end nor build
    // anything out of bounds (the sanitizer build runs this too).
    void damagedFilesAreSafe()
    {
        TempWorkDir dir;
        QVERIFY(QDir().mkpath("cmdEvtList"));
        TelvaroKit window;
        window.tools.guiMode = false;
        // A fixed seed gives the same 100 damaged files on each run, so a failure can be repeated.
        // Adding or removing a random() call changes what follows it.
        std::mt19937 random(19);
        // Bits of the format itself, with numbers on both sides of the limits. The NUL needs the
        // form with a length, since a plain literal would end before it, and the last piece is not
        // valid UTF-8.
        const QList<QByteArray> pieces = {",", ";", ";\n", "\n", "#", "\"", "B", "-", "0x", "-8", "2147483647",
                                          "99999999999", "255", "256", "[i]", " Name", "Command Name,", "//", "3F",
                                          "400", "\r\n", QByteArray(1, '\0'), "\xff\xfe"};
        // Guards the test itself: if no damage ever led to a red line, the refusals would go
        // untested here.
        int refusedFiles = 0;
        for (int round = 0; round < 100; ++round) {
            QByteArray content = SysFixture;
            const int edits = 1 + int(random() % 12);
            for (int e = 0; e < edits; ++e) {
                // at may equal the size, where an insert appends and a remove or truncate does
                // nothing. Of ten kinds, five insert a piece, two remove up to 39 bytes, two
                // overwrite one byte, which needs at below the size, and one cuts off the rest.
                const int at = int(random() % (content.size() + 1));
                const int kind = int(random() % 10);
                if (kind < 5)
                    content.insert(at, pieces.at(int(random() % pieces.size())));
                else if (kind < 7)
                    content.remove(at, int(random() % 40));
                else if (kind < 9 && at < content.size())
                    content[at] = char(random() & 0xFF);
                else if (kind == 9)
                    content.truncate(at);
            }
            const QString name = QString("damaged%1.csv").arg(round);
            QVERIFY(WriteSysFixture(dir.file("cmdEvtList/" + name), content));
            // Each round uses a new file name, so records of earlier rounds stay loaded, and the
            // checks and packets below cover those too.
            ChooseSysFile(window, name);
            if (!LogLinesIn(window, ErrorColor).isEmpty())
                ++refusedFiles;

            for (const SysDefinition &d : qAsConst(window.tools.definitions)) {
                for (const QList<SysParam> &list : {d.params, d.returnParams}) {
                    int total = 0;
                    for (const SysParam &p : list) {
                        QVERIFY(p.size >= 0 && p.size <= 255);
                        total += p.size;
                    }
                    QVERIFY(total <= 255);
                }
                if (d.kind == "Command")
                    QCOMPARE(d.code.size(), 4);
            }
            for (QTreeWidgetItemIterator it(window.ui.treeWidget); *it; ++it)
                window.GetSelectedData(*it, 0);

            // Packets of the codes the file defines, with random lengths and bytes.
            RxRingBuffer ring;
            for (int p = 0; p < 40; ++p) {
                QByteArray packet;
                // With no records an empty definition stands in, as a remainder by 0 is undefined.
                // The conditional yields a temporary copy, which the const reference keeps alive
                // for this pass.
                const SysDefinition &d = window.tools.definitions.isEmpty()
                    ? SysDefinition()
                    : window.tools.definitions.at(int(random() % window.tools.definitions.size()));
                // A command code such as 0C03 becomes 01 03 0C, low byte first. Other kinds become
                // an event packet, 04 and the first code byte, and an empty code falls back to 0E.
                const QByteArray code = QByteArray::fromHex(d.code.toLatin1());
                if (d.kind == "Command" && code.size() == 2)
                    packet = QByteArray(1, 0x01) + code.right(1) + code.left(1);
                else
                    packet = QByteArray(1, 0x04) + (code.isEmpty() ? QByteArray(1, '\x0e') : code.left(1));
                // The length byte matches the number of bytes appended, so each packet is whole;
                // only its fit to the record's parameters is left to chance.
                const int length = int(random() % 40);
                packet += char(length);
                for (int b = 0; b < length; ++b)
                    packet += char(random() & 0xFF);
                ring.append(packet);
                // Ends only when ParseRxPackets returns false, so a decoder that reported success
                // without taking bytes from the ring would never get out of here.
                for (;;) {
                    HciDecoder decoder(ring, window.tools);
                    if (!decoder.ParseRxPackets())
                        break;
                }
            }
            // LogLinesIn looks at the whole log, so without this one refusal would be counted
            // again in each later round.
            window.ui.logger->clear();
        }
        QVERIFY(refusedFiles > 0);
    }

    void shortRowsAndUnterminatedLastBlock()
    {
        TempWorkDir dir;
        QVERIFY(QDir().mkpath("cmdEvtList"));
        // No group items: the command copies have nowhere to go.
        QVERIFY(WriteSysFixture(dir.file("cmdEvtList/short.csv"),
                                "Command Name;\nShort,M;\nLast,M,\"d\",0x03,0x01,,\"P#1B\n\nQ\",\"R#2B\",;"));
        TelvaroKit window;
        ChooseSysFile(window, "short.csv");
        QCOMPARE(TreeOutline(window.ui.treeWidget), QStringList({"[Command]: Short, Last"}));
        // Short stops after two fields: its semicolon stays in the second, as M;, and the missing
        // OCF and OGF count as 0, giving 0000. Last gives 0x01 * 0x400 + 3 = 0403, loses the blank
        // parameter line, and is read although no line end follows its semicolon.
        QCOMPARE(RecordOutline(window.tools.definitions),
                 QStringList({"Command|Short|M;|0000|||", "Command|Last|M|0403||P/1 Q/0|R/2"}));
    }

    // Lines of any length are read whole, with characters of several bytes
    // wherever they fall, and CRLF line ends read as LF.
    void longLinesReadWhole()
    {
        // 19090 bytes in UTF-8: 4090 plus 3000 pairs of a three-byte and a two-byte character.
        // Five does not divide a power of two, so the borders of 4096-byte blocks would fall at
        // differing places within a pair.
        const QString description = QString("x").repeated(4090) + QString::fromUtf8("\xE2\x82\xAC\xC3\xA9").repeated(3000);
        QBuffer buffer;
        buffer.setData("Command Name,x,;\r\nLong,M,\"" + description.toUtf8() + "\r\nend\",0x0003,0x03,,\"\",\"\",;\r\n"
                       "Next,M,\"n\",0x0004,0x03,,\"\",\"\",;\r\n");
        QVERIFY(buffer.open(QIODevice::ReadOnly | QIODevice::Text));
        CommonTools tools;
        tools.ParseSysFile(&buffer);
        QCOMPARE(tools.definitions.size(), 2);
        QCOMPARE(tools.definitions.at(0).description, description + "\nend");
        QCOMPARE(tools.definitions.at(1).name, QString("Next"));
    }

    // A mesh file's own rows are never read past field 2: sizes there are
    // no reason to drop them. Outside a mesh file the page builds its table
    // from field 6 of such a section, so the size check holds there.
    void meshRowsKeepUnreadSizes()
    {
        TempWorkDir dir;
        QVERIFY(QDir().mkpath("cmdEvtList"));
        const QByteArray mesh = "MESH_CMD Name,x,;\nmesh_big,mesh big,\"<b>sends</b>\",,,,\"D#300B\",\"R#300B\",;\n";
        QVERIFY(WriteSysFixture(dir.file("cmdEvtList/BLE_MESH.csv"), mesh));
        QVERIFY(WriteSysFixture(dir.file("cmdEvtList/plain.csv"), mesh));
        TelvaroKit window;
        ChooseSysFile(window, "BLE_MESH.csv");
        QCOMPARE(TreeOutline(window.ui.treeWidget), QStringList{"[MESH_CMD]: mesh_big"});
        // Mesh rows have no kind, and their second field becomes the code: mesh big, which a click
        // turns into CLI, mesh big.
        QCOMPARE(RecordOutline(window.tools.definitions), QStringList{"|mesh_big||mesh big|||"});
        QVERIFY(LogLinesIn(window, ErrorColor).isEmpty());
        window.GetSelectedData(SysTreeItem(window, "[MESH_CMD]", "mesh_big"), 0);
        QCOMPARE(window.ui.cmdLineEdit->currentText(), QString("CLI, mesh big"));

        window.ui.logger->clear();
        ChooseSysFile(window, "plain.csv");
        QCOMPARE(TreeOutline(window.ui.treeWidget), QStringList{"[MESH_CMD]: "});
        // This record is the one from BLE_MESH.csv, still loaded; plain.csv added none.
        QCOMPARE(RecordOutline(window.tools.definitions), QStringList{"|mesh_big||mesh big|||"});
        QCOMPARE(LogLinesIn(window, ErrorColor),
                 QStringList({"[MESH_CMD] mesh_big refused: parameter D#300B is above 255 bytes!",
                              "The file plain.csv holds no definitions!"}));
    }

    // A definition file above the bound is refused with one red line before
    // it is read, whichever way it is chosen; one at the bound loads.
    void oversizedFileIsRefusedUnread_data()
    {
        QTest::addColumn<bool>("fromMenu");
        QTest::addColumn<qint64>("size");
        QTest::newRow("box, at the bound") << false << MaxSysFileBytes;
        QTest::newRow("box, one byte over") << false << MaxSysFileBytes + 1;
        QTest::newRow("menu, one byte over") << true << MaxSysFileBytes + 1;
        QTest::newRow("menu, 50 MB") << true << qint64(50) * 1000 * 1000;
    }

    void oversizedFileIsRefusedUnread()
    {
        QFETCH(bool, fromMenu);
        QFETCH(qint64, size);
        TempWorkDir dir;
        QVERIFY(QDir().mkpath("cmdEvtList"));
        const QString path = dir.file("cmdEvtList/big.csv");
        // The fixture, then one long comment row up to the size.
        QByteArray content = SysFixture + "\n";
        // The slashes, semicolon and line end take 4 bytes, so size - content.size() - 4 fillers
        // bring the content to exactly size. The row adds no record. For the 50 MB case the
        // padding is skipped and resize stretches the file instead.
        if (size <= MaxSysFileBytes + 1)
            content += "//" + QByteArray(int(size - content.size() - 4), 'x') + ";\n";
        QVERIFY(WriteSysFixture(path, content));
        QFile file(path);
        QVERIFY(file.resize(size)); // the 50 MB one mostly a hole
        TelvaroKit window;

        if (fromMenu) {
            static QString answer;
            answer = path;
            CommonTools::openFilesAnswer = [](QFileDialog::AcceptMode, const QString &) { return answer; };
            window.OpenSysFile();
            CommonTools::openFilesAnswer = nullptr;
        } else {
            ChooseSysFile(window, "big.csv");
        }
        if (size <= MaxSysFileBytes) {
            QVERIFY(LogLinesIn(window, ErrorColor).isEmpty());
            QCOMPARE(window.tools.definitions.size(), 13);
            QCOMPARE(window.ui.treeWidget->topLevelItemCount(), 6);
            return;
        }
        // The bound is spelled out in the text, so a new MaxSysFileBytes needs a new number here.
        // One byte over is reported as 1048577 bytes.
        QCOMPARE(LogLinesIn(window, ErrorColor),
                 QStringList{QString("The definition file is too large (%1 bytes, at most 1048576): %2").arg(size).arg(path)});
        QCOMPARE(window.ui.treeWidget->topLevelItemCount(), 0);
        QVERIFY(window.tools.definitions.isEmpty());
        QVERIFY(!LogText(window).contains("Load system files successfully!"));
    }

    void meshFilesHideTheTable()
    {
        TempWorkDir dir;
        QVERIFY(QDir().mkpath("cmdEvtList"));
        const QByteArray mesh = "MESH_CMD Name,x,;\nmesh_reset,mesh reset,\"<b>resets</b>\",,;\n";
        QVERIFY(WriteSysFixture(dir.file("cmdEvtList/BLE_MESH.csv"), mesh));
        // The two names differ only in case, so this needs a file system that tells them apart;
        // otherwise the second write would land in the first file.
        QVERIFY(WriteSysFixture(dir.file("cmdEvtList/ble_mesh.csv"), mesh));
        TelvaroKit window;
        ChooseSysFile(window, "BLE_MESH.csv");
        QVERIFY(MeshModeFlag);
        // isHidden tells whether the widget itself was hidden. isVisible would not do, as the test
        // never shows the window and a child of an unshown window is not visible either way.
        QVERIFY(window.ui.rfCmdTable->isHidden());
        QCOMPARE(RecordOutline(window.tools.definitions).first(), QString("|mesh_reset||mesh reset|||"));
        ChooseSysFile(window, "ble_mesh.csv");
        QVERIFY(!MeshModeFlag);
        QVERIFY(!window.ui.rfCmdTable->isHidden());
    }

    void unreadableFileIsReported()
    {
        TempWorkDir dir;
        TelvaroKit window;
        // With guiMode off the message goes to stdout, so this and the capture both have to be in
        // place before the entry is chosen.
        window.tools.guiMode = false;
        StdoutCapture out;
        window.ui.cfgFileComboBox->addItem("gone.csv", dir.file("cmdEvtList/gone.csv"));
        // Changing the current entry is what starts the load.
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
        // The second parse finds rows only because the first left the buffer at position 0, and 13
        // + 13 records make the 26 below.
        tools.ParseSysFile(&buffer);
        QCOMPARE(buffer.pos(), qint64(0));
        // Not a file: nothing to replace, the records add up.
        QCOMPARE(tools.definitions.size(), 26);
    }
};

QTEST_MAIN(TestSysFile)
#include "test_sysfile.moc"
