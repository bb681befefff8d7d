/*
 * Checks the console line that the window builds from a command description. A test puts CSV files
 * in a work directory, loads one with ChooseSysFile, selects an item of the command tree and types
 * into the parameter table; the line, the field names, the description and the red log lines are
 * then read back from the window. The selection has to come before the typing, since it fills the
 * table that is typed into. QtTest calls init and cleanup around each data row as well, so every
 * row starts with a new directory and a new window.
 */
#include "cellwidgets.h"
#include "cmdline.h"
#include "consoleline.h"
#include "globals.h"
#include "sysfixture.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QDir>
#include <QtTest>

namespace {

// Reads column 0 from top to bottom. A cell without an item becomes "-", so a missing name shows
// up as a difference in the comparison instead of a null pointer being used.
QStringList FieldColumn(TelvaroKit &window)
{
    QStringList names;
    for (int r = 0; r < window.ui.rfCmdTable->rowCount(); ++r) {
        QTableWidgetItem *item = window.ui.rfCmdTable->item(r, 0);
        names << (item ? item->text() : QString("-"));
    }
    return names;
}

QString Line(TelvaroKit &window)
{
    return window.ui.cmdLineEdit->currentText();
}

} // namespace

class TestCmdLine : public QObject
{
    Q_OBJECT

    TempWorkDir *dir = nullptr;
    // init makes both objects anew and cleanup frees them, so log lines and table edits of one
    // data row cannot reach the next.
    TelvaroKit *window = nullptr;

private slots:
    void init()
    {
        // This flag lives outside the window, so deleting the window in cleanup does not reset it.
        MeshModeFlag = false;
        dir = new TempWorkDir;
        // The path is relative to the current directory while the writes below go through
        // dir->file, so the two meet only when TempWorkDir has made its folder the current one. It
        // is therefore created first.
        QVERIFY(QDir().mkpath("cmdEvtList"));
        QVERIFY(WriteSysFixture(dir->file("cmdEvtList/fix.csv")));
        QVERIFY(QFile::copy(QFINDTESTDATA("../cmdEvtList/LE_TEST.csv"), dir->file("cmdEvtList/LE_TEST.csv")));
        window = new TelvaroKit;
        window->tools.guiMode = false;
    }

    void cleanup()
    {
        // The window goes while the directory it worked in still exists.
        delete window;
        delete dir;
    }

    void linesOfTheTree_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("typed"); // "row:keys"
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("fields");

        QTest::newRow("command without parameters")
            << "fix.csv" << "[Command]" << "Reset" << QStringList() << "uartf, 01 0C03 00 " << QStringList{"opCode"};
        // After the packet type 01 and the opcode 2001 comes the length byte: two bytes of
        // Interval and one of Flags make 03.
        QTest::newRow("2-byte and 1-byte parameters")
            << "fix.csv" << "[Command]" << "Set_Pair" << QStringList{"1:0040", "2:01"} << "uartf, 01 2001 03 0040 01 "
            << QStringList{"opCode", "Interval", "Flags"};
        // The count makes two rows of two bytes each, so the length is 1 + 2 x 2 = 5.
        QTest::newRow("array count 2")
            << "fix.csv" << "[Command]" << "Read_List" << QStringList{"1:02"} << "uartf, 01 2002 05 02 0000 0000 "
            << QStringList{"opCode", "Num_Handles", "Handle[0]", "Handle[1]"};
        QTest::newRow("array count 2 then 1")
            << "fix.csv" << "[Command]" << "Read_List" << QStringList{"1:02", "1:01"} << "uartf, 01 2002 03 01 0000 "
            << QStringList{"opCode", "Num_Handles", "Handle[0]"};
        // The digits 10 mean ten elements, not sixteen, yet the count byte itself goes out as
        // typed. The length is 1 + 10 x 2 = 21, which is 15 in hex.
        QTest::newRow("count read in decimal")
            << "fix.csv" << "[Command]" << "Read_List" << QStringList{"1:10"}
            << "uartf, 01 2002 15 10" + QString(" 0000").repeated(10) + " "
            << (QStringList{"opCode", "Num_Handles"} + QStringList({"Handle[0]", "Handle[1]", "Handle[2]", "Handle[3]",
                                                                     "Handle[4]", "Handle[5]", "Handle[6]", "Handle[7]",
                                                                     "Handle[8]", "Handle[9]"}));
        QTest::newRow("variable length follows its length field")
            << "fix.csv" << "[Command]" << "Set_Len" << QStringList{"1:03"} << "uartf, 01 2007 04 03 000000 "
            << QStringList{"opCode", "Data_Len", "Data"};
        QTest::newRow("event without parameters")
            << "fix.csv" << "[Event]" << "Ping" << QStringList() << "uartf, 04 20 00 " << QStringList{"Event_Code"};
        // Under an event group the command's opcode fills Command_Opcode, so the parameters are
        // 00, 0C03 and 00: four bytes.
        QTest::newRow("command under its complete event")
            << "fix.csv" << "[Command Complete Event]" << "Reset" << QStringList() << "uartf, 04 0E 04 00 0C03 00 "
            << QStringList{"Event_Code", "Num_HCI_Command_Packets", "Command_Opcode", "Status"};
        QTest::newRow("command under its status event")
            << "fix.csv" << "[Command Status Event]" << "Set_Pair" << QStringList() << "uartf, 04 0F 04 00 00 2001 "
            << QStringList{"Event_Code", "Status", "Num_HCI_Command_Packets", "Command_Opcode"};
        // Test lines carry two bytes with packed bit fields and no length byte. In 94, binary
        // 100101 00, the upper six bits are the Length 37 and the lower two the Packet_Type 0.
        QTest::newRow("transmitter test defaults")
            << "LE_TEST.csv" << "[Test_Transmitter_Command]" << "Test_Transmitter" << QStringList() << "uartf, 80 94 "
            << QStringList{"CMD", "Frequency", "Length", "Packet_Type"};
        QTest::newRow("transmitter test on channel 5")
            << "LE_TEST.csv" << "[Test_Transmitter_Command]" << "Test_Transmitter" << QStringList{"1:05"}
            << "uartf, 85 94 " << QStringList{"CMD", "Frequency", "Length", "Packet_Type"};
        QTest::newRow("test end")
            << "LE_TEST.csv" << "[Test_End_Command]" << "Test_End" << QStringList() << "uartf, C0 00 "
            << QStringList{"CMD", "Control", "Parameter", "DC"};
        // The channel is typed in hex, unlike an array count: 27 is 39. With 01 in the two CMD
        // bits the first byte is 40 + 27 = 67.
        QTest::newRow("receiver test on channel 39")
            << "LE_TEST.csv" << "[Test_Receiver_Command]" << "Test_Receiver" << QStringList{"1:27"} << "uartf, 67 00 "
            << QStringList{"CMD", "Frequency", "Length", "Packet_Type"};
    }

    void linesOfTheTree()
    {
        QFETCH(QString, file);
        QFETCH(QString, section);
        QFETCH(QString, name);
        QFETCH(QStringList, typed);
        QFETCH(QString, line);
        QFETCH(QStringList, fields);

        ChooseSysFile(*window, file);
        QTreeWidgetItem *item = SysTreeItem(*window, section, name);
        QVERIFY(item);
        // The signal is emitted rather than GetSelectedData called, so this test also covers the
        // connection from the tree to the window.
        emit window->ui.treeWidget->itemClicked(item, 0);
        // The steps are typed in the given order, because a count changes which rows exist for the
        // next step.
        for (const QString &keys : typed)
            TypeIntoCell(*window, keys.section(':', 0, 0).toInt(), keys.section(':', 1));
        QCOMPARE(Line(*window), line);
        QCOMPARE(FieldColumn(*window), fields);
    }

    void lengthFieldMarksItsParameter()
    {
        ChooseSysFile(*window, "fix.csv");
        window->GetSelectedData(SysTreeItem(*window, "[Command]", "Set_Len"), 0);
        TypeIntoCell(*window, 1, "02");
        // The same item is read again after the second edit, so a new length has to change this
        // row in place, not replace it.
        QTableWidgetItem *length = window->ui.rfCmdTable->item(2, 1);
        QCOMPARE(length->text(), QString("2B"));
        QCOMPARE(length->data(Qt::UserRole).toString(), QString("controlled by length_data"));
        TypeIntoCell(*window, 1, "05");
        QCOMPARE(length->text(), QString("5B"));
        QCOMPARE(Line(*window), QString("uartf, 01 2007 06 05 0000000000 "));
    }

    void countsAndLengthsStayWithinOneByte()
    {
        // Above 255 the count is capped, and text that is not a decimal number, such as "0A",
        // counts as 0.
        QCOMPARE(TypedByteCount("300"), 255);
        QCOMPARE(TypedByteCount("10"), 10);
        QCOMPARE(TypedByteCount("0A"), 0);
        // 200 + 56 = 256 bytes do not fit the length byte and give no line, while 200 + 55 = 255
        // still do. The first 17 characters reach just past that byte, FF.
        QVERIFY(HciCommandLine("01", "0C03", {{"", "200B"}, {"", "56B"}}).text.isEmpty());
        QCOMPARE(HciCommandLine("01", "0C03", {{"", "200B"}, {"0x1", "55B"}}).text.left(17), QString("uartf, 01 0C03 FF"));

        QVERIFY(WriteSysFixture(dir->file("cmdEvtList/big.csv"),
                                "Command Name,x,;\nBig,M,\"b\",0x0001,0x3F,,\"Count#2B\nItem[i]#2B\",\"\",;\n"));
        ChooseSysFile(*window, "big.csv");
        window->GetSelectedData(SysTreeItem(*window, "[Command]", "Big"), 0);
        auto *count = qobject_cast<MyLineEdit *>(window->ui.rfCmdTable->cellWidget(1, 2));
        count->setText("03:00"); // 300 elements asked for: 255 made
        // The text was set rather than typed, so the update for row 1, column 2 is asked for here.
        window->UpdateCmdLine(1, 2);
        QCOMPARE(window->ui.rfCmdTable->rowCount(), 2 + 255);
        QCOMPARE(Line(*window), QString()); // nothing left that Send could send
        // The count takes 2 bytes and the 255 elements 2 bytes each: 2 + 510 = 512.
        QVERIFY(LogText(*window).endsWith("Parameter length 512 is above 255: no command line built!"));
    }

    // Whatever is typed, and in whichever order, the length byte of the line
    // equals the parameter bytes after it as the sender puts them on the link.
    // A value in a field of length 0 stays out of the line with a red line.
    void lengthByteCountsWhatFollows_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("typed"); // "row:keys", or "row=text" for a length edited by hand
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("redLines");

        const auto notSent = [](const char *field, const char *value) {
            return QString("%1: its length is 0, the typed value \"%2\" is not sent").arg(field, value);
        };
        // The line is rebuilt after each key, so typing AB reports first A and then AB.
        const QStringList dataAB = {notSent("Data", "A"), notSent("Data", "AB")};
        // Data adds no bytes and leaves two spaces at the end. The length 01 covers Data_Len
        // alone.
        QTest::newRow("value under an empty length field")
            << "fix.csv" << "[Command]" << "Set_Len" << QStringList{"2:AB"} << "uartf, 01 2007 01 00  " << dataAB;
        QTest::newRow("length typed first")
            << "fix.csv" << "[Command]" << "Set_Len" << QStringList{"1:01", "2:AB"} << "uartf, 01 2007 02 01 AB "
            << QStringList();
        // The red lines date from the time when the length was still 0. Once it is 1, the value
        // kept in the cell is sent.
        QTest::newRow("length typed after the value")
            << "fix.csv" << "[Command]" << "Set_Len" << QStringList{"2:AB", "1:01"} << "uartf, 01 2007 02 01 AB "
            << dataAB;
        QTest::newRow("length set to 0 after the value")
            << "fix.csv" << "[Command]" << "Set_Len" << QStringList{"1:01", "2:AB", "1:00"} << "uartf, 01 2007 01 00  "
            << QStringList{notSent("Data", "AB")};
        // A short value is filled with zeros on the left up to its length, so AB in three bytes is
        // 0000AB.
        QTest::newRow("value narrower than its length")
            << "fix.csv" << "[Command]" << "Set_Len" << QStringList{"1:03", "2:AB"} << "uartf, 01 2007 04 03 0000AB "
            << QStringList();
        // Only the data is left out, and the field after it still goes out. The parameters are
        // four single bytes, a six-byte address, the data length and C5: 12 bytes, or 0C.
        QTest::newRow("advertising report, data without its length")
            << "BLE_HCI.csv" << "[Event]" << "LE Advertising Report Event" << QStringList{"2:01", "7:CD", "8:C5"}
            << "uartf, 04 3E 0C 02 01 00 00 000000000000 00  C5 "
            << QStringList{notSent("Data[0]", "C"), notSent("Data[0]", "CD")};
        QTest::newRow("advertising report, data with its length")
            << "BLE_HCI.csv" << "[Event]" << "LE Advertising Report Event" << QStringList{"2:01", "6:01", "7:CD"}
            << "uartf, 04 3E 0D 02 01 00 00 000000000000 01 CD 00 " << QStringList();
        QTest::newRow("array element of length 0")
            << "zero.csv" << "[Command]" << "Zero" << QStringList{"1:01", "2:EF", "3:01"} << "uartf, 01 FC02 02 01  01 "
            << QStringList{notSent("Item[0]", "E"), notSent("Item[0]", "EF")};
        // A new count builds the element rows again, so EF is gone and nothing more is reported
        // about it.
        QTest::newRow("count changed after a value: fresh elements")
            << "zero.csv" << "[Command]" << "Zero" << QStringList{"1:01", "2:EF", "1:02"}
            << "uartf, 01 FC02 03 02  00  00 " << QStringList{notSent("Item[0]", "E"), notSent("Item[0]", "EF")};
        const QString wider = "Interval: the value \"0040\" is wider than its length 1B: no command line built!";
        // A value too wide for its field is not cut to fit: no line is built at all.
        QTest::newRow("length edited by hand below its value")
            << "fix.csv" << "[Command]" << "Set_Pair" << QStringList{"1:0040", "1=1B", "2:01"} << QString()
            << QStringList{wider, wider};
    }

    void lengthByteCountsWhatFollows()
    {
        QFETCH(QString, file);
        QFETCH(QString, section);
        QFETCH(QString, name);
        QFETCH(QStringList, typed);
        QFETCH(QString, line);
        QFETCH(QStringList, redLines);
        QVERIFY(QFile::copy(QFINDTESTDATA("../cmdEvtList/BLE_HCI.csv"), dir->file("cmdEvtList/BLE_HCI.csv")));
        QVERIFY(WriteSysFixture(dir->file("cmdEvtList/zero.csv"),
                                "Command Name,x,;\nZero,M,\"z\",0x0002,0x3F,,\"Count#1B\nItem[i]#0B\nFlag[i]#1B\","
                                "\"\",;\n"));
        ChooseSysFile(*window, file);
        QTreeWidgetItem *item = SysTreeItem(*window, section, name);
        QVERIFY(item);
        emit window->ui.treeWidget->itemClicked(item, 0);
        for (const QString &step : typed) {
            // A step with "=" writes to column 1, where the length stands, while one with ":"
            // types into the value cell.
            if (step.contains('='))
                window->ui.rfCmdTable->item(step.section('=', 0, 0).toInt(), 1)->setText(step.section('=', 1));
            else
                TypeIntoCell(*window, step.section(':', 0, 0).toInt(), step.section(':', 1));
        }
        QCOMPARE(Line(*window), line);
        QCOMPARE(LogLinesIn(*window, ErrorColor), redLines);
        if (line.isEmpty())
            return;
        const QByteArray bytes = HexFrameBytes(ConsoleSecondField(line));
        // A command packet, type 01, has a two-byte opcode before its length byte; an event has a
        // one-byte code, so its length byte comes one place earlier.
        const int lengthAt = bytes.startsWith('\x01') ? 3 : 2;
        QVERIFY(bytes.size() > lengthAt);
        // For 01 2007 02 01 AB there are 6 bytes with the length at index 3: 6 - 3 - 1 = 2. The
        // cast to quint8 keeps lengths above 127 from turning negative where char is signed.
        QCOMPARE(int(quint8(bytes.at(lengthAt))), bytes.size() - lengthAt - 1);
    }

    // A count whose elements would need more rows than a packet can fill
    // builds none and leaves no line, whichever cell is edited next.
    void arrayRowsBounded()
    {
        QVERIFY(WriteSysFixture(dir->file("cmdEvtList/wide.csv"),
                                "Command Name,x,;\nWide,M,\"w\",0x0001,0x3F,,\"Count#2B\n"
                                "A[i]#xB\nB[i]#xB\nC[i]#xB\nD[i]#xB\nE[i]#xB\",\"\",;\n"));
        ChooseSysFile(*window, "wide.csv");
        window->GetSelectedData(SysTreeItem(*window, "[Command]", "Wide"), 0);
        // Two elements of each of the five arrays make ten rows, below opCode and Count.
        TypeIntoCell(*window, 1, "0002");
        QCOMPARE(window->ui.rfCmdTable->rowCount(), 2 + 10);
        QVERIFY(!Line(*window).isEmpty());

        TypeIntoCell(*window, 1, "0205"); // read in decimal: 205 x 5 rows
        QCOMPARE(FieldColumn(*window), (QStringList{"opCode", "Count"}));
        QCOMPARE(Line(*window), QString());
        // Keys typed on the way to 0205 may log lines of their own, so only the last one is
        // compared.
        QCOMPARE(LogLinesIn(*window, ErrorColor).last(),
                 QString("Count 205 would make 1025 rows, above 1020: no command line built!"));
        // An edit in another row must not bring a line back while the element rows are missing.
        TypeIntoCell(*window, 0, "FC01");
        QCOMPARE(Line(*window), QString());

        // A count within the limit brings the rows and the line back. The length is 2 for Count
        // and 1 for A[0]; B[0] to E[0] have no bytes and leave only their spaces.
        TypeIntoCell(*window, 1, "0001");
        QCOMPARE(FieldColumn(*window), (QStringList{"opCode", "Count", "A[0]", "B[0]", "C[0]", "D[0]", "E[0]"}));
        QCOMPARE(Line(*window), QString("uartf, 01 FC01 03 0001 00     ")); // A[0] sized by the count
    }

    void descriptionsAreText()
    {
        QVERIFY(WriteSysFixture(dir->file("cmdEvtList/marks.csv"),
                                "Command Name,x,;\nMarked,<b>bold</b>,\"see <a href='http:x'>here</a>\",0x0001,0x3F,,"
                                "\"Item#1B\",\"\",;\n"
                                "Test_Mark_Command Name,x,;\nMark,M,\"P#<i>v</i>#d&e\",,,,\"A#6bits#01\",,;\n"));
        ChooseSysFile(*window, "marks.csv");
        window->GetSelectedData(SysTreeItem(*window, "[Command]", "Marked"), 0);
        // toPlainText would lack the tags if they had been rendered as HTML, so finding them
        // proves that they were inserted as text.
        QCOMPARE(window->ui.commentTextBrowser->toPlainText(),
                 QString("LE Feature Requirements: <b>bold</b>\nDescription: see <a href='http:x'>here</a>"));
        QVERIFY(!window->ui.commentTextBrowser->openLinks());

        emit window->ui.rfCmdTable->itemClicked(window->ui.rfCmdTable->item(1, 0));
        QCOMPARE(window->ui.commentTextBrowser->toPlainText(), QString("Item#1B"));

        window->GetSelectedData(SysTreeItem(*window, "[Test_Mark_Command]", "Mark"), 0);
        const QString table = window->ui.commentTextBrowser->toPlainText();
        QVERIFY2(table.contains("<i>v</i>") && table.contains("d&e") && table.contains("Parameter"), qPrintable(table));
    }

    // A description of more lines than anyone reads is cut, with a line
    // counting what was left out.
    void longDescriptionsAreCut_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("lastShown");
        QTest::addColumn<int>("more");

        QByteArrayList lines;
        for (int i = 0; i < 1030; ++i)
            lines << "L" + QByteArray::number(i);
        // 1024 lines are shown. The feature line takes one of them here, so L0 to L1022 remain and
        // 1031 - 1024 = 7 are left out. The other two rows have no such line and end at L1023,
        // with 6 left out.
        QTest::newRow("command: plain text")
            << "long.csv" << "Command Name,x,;\nLong,M,\"" + lines.join('\n') + "\",0x0001,0x3F,,\"A#1B\",\"\",;\n"
            << "[Command]" << "Long" << "L1022" << 7; // after the feature line
        QTest::newRow("test mode: table")
            << "long.csv" << "Test_End_Command Name,x,;\nEnd,M,\"" + lines.join('\n') + "\",,,,\"Control#6bits#00\",,;\n"
            << "[Test_End_Command]" << "End" << "L1023" << 6;
        QTest::newRow("mesh: tags")
            << "LONG_MESH.csv" << "MESH_CMD Name,x,;\nTags,scan,\"<" + lines.join('<') + "\",,,,,,;\n"
            << "[MESH_CMD]" << "Tags" << "<L1023" << 6;
    }

    void longDescriptionsAreCut()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, name);
        QFETCH(QString, lastShown);
        QFETCH(int, more);
        QVERIFY(WriteSysFixture(dir->file("cmdEvtList/" + file), content));
        ChooseSysFile(*window, file);
        window->GetSelectedData(SysTreeItem(*window, section, name), 0);
        const QString text = window->ui.commentTextBrowser->toPlainText();
        const QString cut = QString("(%1 more lines not shown)").arg(more);
        QVERIFY2(text.contains(lastShown + "\n") && text.trimmed().endsWith(cut), qPrintable(text.right(80)));
        // The number after L is raised by one, so "<L1023" becomes a search for L1024, the first
        // line that must be missing.
        QVERIFY(!text.contains("L" + QString::number(lastShown.mid(lastShown.indexOf('L') + 1).toInt() + 1)));
    }

    void scriptAndMeshLines()
    {
        QVERIFY(WriteSysFixture(dir->file("cmdEvtList/script.csv"),
                                "QuickScript Name,x,;\nScan,CLI,scan on->scan off,,,,,,;\n"));
        QVERIFY(WriteSysFixture(dir->file("cmdEvtList/BLE_MESH.csv"),
                                "MESH_CMD Name,x,;\nmesh_reset,mesh reset,\"<b>resets</b>\",,,,,,;\n"));
        ChooseSysFile(*window, "script.csv");
        window->GetSelectedData(SysTreeItem(*window, "[QuickScript]", "Scan"), 0);
        QCOMPARE(Line(*window), QString("CLI, scan on->scan off "));
        QCOMPARE(window->ui.rfCmdTable->rowCount(), 1);

        ChooseSysFile(*window, "BLE_MESH.csv");
        window->GetSelectedData(SysTreeItem(*window, "[MESH_CMD]", "mesh_reset"), 0);
        QCOMPARE(Line(*window), QString("CLI, mesh reset"));
        // Each tag starts a line of its own, and its characters are shown as they are.
        QCOMPARE(window->ui.commentTextBrowser->toPlainText(), QString("<b>resets\n</b>\n"));
    }

    void sectionItemOnlyEmptiesTheTable()
    {
        ChooseSysFile(*window, "fix.csv");
        window->GetSelectedData(SysTreeItem(*window, "[Command]", "Set_Pair"), 0);
        const QString line = Line(*window);
        // A null name asks for the section item itself. Selecting it empties the table, while the
        // line built before stays.
        window->GetSelectedData(SysTreeItem(*window, "[Command]", QString()), 0);
        QCOMPARE(window->ui.rfCmdTable->rowCount(), 0);
        QCOMPARE(Line(*window), line);
        QVERIFY(!window->cmdTableReady);
    }

    void groupWithoutOpcodeAndShortTestTable()
    {
        QVERIFY(WriteSysFixture(dir->file("cmdEvtList/odd.csv"),
                                "Command Name,x,;\nC,M,\"c\",0x0001,0x03,,\"\",\"Status#1B\",;\n"
                                "Event Name,x,;\nCommand Complete Event,M,\"e\",0x0E,,,\"Only#1B\",\"\",;\n"
                                "Test_Short_Command Name,x,;\nShort,M,\"s\",,,,\"F#6bits#05\",,;\n"));
        ChooseSysFile(*window, "odd.csv");
        window->GetSelectedData(SysTreeItem(*window, "[Command Complete Event]", "C"), 0);
        // This event describes no opcode field, so C's opcode has no place and only the one-byte
        // field is sent.
        QCOMPARE(Line(*window), QString("uartf, 04 0E 01 00 "));
        window->GetSelectedData(SysTreeItem(*window, "[Test_Short_Command]", "Short"), 0);
        // The table describes just one six-bit field. Its value 05 takes the low bits of the first
        // byte and the bits without a field stay 0.
        QCOMPARE(Line(*window), QString("uartf, 05 00 "));
    }
};

QTEST_MAIN(TestCmdLine)
#include "test_cmdline.moc"
