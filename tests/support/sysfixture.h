// A small command-definition file for the RF_CMD tests.
#pragma once

#include "cellwidgets.h"
#include "telvarokit.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtTest>

// Sections, head blocks in a description ("Device Name"), a comment row, a row
// before the first head, commands with and without return parameters, events
// with subevents, arrays and a length field, and two error codes.
inline const QByteArray SysFixture =
    "Orphan,M,\"before any head\",0x0009,0x03,,\"\",\"\",;\n"
    "Command Name,LE Feature,Description,OCF,OGF,Reserved,Parameters,Return Parameters,End;\n"
    "Reset,M,\"Resets it\",0x0003,0x03,,\"\",\"Status#1B\",;\n"
    "Set_Pair,C1,\"Two values\",0x0001,0x08,,\"Interval#2B\n"
    "Flags # 1 B\",\"\",;\n"
    "Read_List,M,\"Counted handles\",0x0002,0x08,,\"Num_Handles#1B\n"
    "Handle[i]#2B\",\"Status#1B\n"
    "Value#2B\",;\n"
    "// Hidden,M,\"left out\",0x0004,0x08,,\"\",\"\",;\n"
    "Set_Len,M,\"Variable data\",0x0007,0x08,,\"Data_Len#1B\n"
    "Data#xB\",\"\",;\n"
    "Event Name,LE Feature,Description,Event Code,Subevent Code,Reserved,Parameters,Return Parameters,End;\n"
    "Disconnect Done,M,\"Link ended\",0x05,,,\"Status#1B\n"
    "Connection_Handle#2B\n"
    "Reason#1B\",\"\",;\n"
    "Command Complete Event,M,\"Command done\",0x0E,,,\"Num_HCI_Command_Packets#1B\n"
    "Command_Opcode#2B\n"
    "Return_Parameter#xB\",\"\",;\n"
    "Command Status Event,M,\"Command taken\",0x0F,,,\"Status#1B\n"
    "Num_HCI_Command_Packets#1B\n"
    "Command_Opcode#2B\",\"\",;\n"
    "Ping,M,\"No fields\",0x20,,,\"\",\"\",;\n"
    "Adv Report,C2,\"Reports\",0x3E,0x02,,\"Subevent_Code#1B\n"
    "Num_Reports#1B\n"
    "Addr[i]#1B\n"
    "Len[i]#1B\n"
    "Data[i]#xB\n"
    "Rssi[i]#1B\",\"\",;\n"
    "Fixed Report,M,\"Sized elements\",0x3E,0x03,,\"Subevent_Code#1B\n"
    "Num#1B\n"
    "A[i]#1B\n"
    "B[i]#1B\",\"\",;\n"
    "Any Meta,M,\"Other subevents\",0x3E,,,\"Subevent_Code#1B\n"
    "Value#1B\",\"\",;\n"
    "ErrorCode Name,,,Error Code,,,,,End;\n"
    "Success,,,0x00,,,,,;\n"
    "Unknown HCI Command,,,0x01,,,,,;\n"
    "Set_Name,M,\"Sets the Device Name\",0x0005,0x08,,\"\",\"\",;\n"
    "After_Device,M,\"in the Device section\",0x0006,0x08,,\"\",\"\",;";

inline bool WriteSysFixture(const QString &path, const QByteArray &text = SysFixture)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// Lists cmdEvtList and chooses the file in the file box as an operator would.
inline void ChooseSysFile(TelvaroKit &window, const QString &name)
{
    window.sysFileInfos = window.FindSysFile();
    window.ShowSysFile();
    window.ui.cfgFileComboBox->setCurrentIndex(window.ui.cfgFileComboBox->findText(name));
}

// The child of the top-level item named section, or that item itself for an empty name.
inline QTreeWidgetItem *SysTreeItem(TelvaroKit &window, const QString &section, const QString &name)
{
    for (int i = 0; i < window.ui.treeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = window.ui.treeWidget->topLevelItem(i);
        if (top->text(0) != section)
            continue;
        if (name.isEmpty())
            return top;
        for (int c = 0; c < top->childCount(); ++c) {
            if (top->child(c)->text(0) == name)
                return top->child(c);
        }
    }
    return nullptr;
}

// Types into a value cell of the parameter table key by key, as the operator does.
inline void TypeIntoCell(TelvaroKit &window, int row, const QString &text)
{
    auto *edit = qobject_cast<MyLineEdit *>(window.ui.rfCmdTable->cellWidget(row, 2));
    QVERIFY2(edit, qPrintable(QString("no value cell in row %1").arg(row)));
    edit->setCursorPosition(0);
    QTest::keyClicks(edit, text);
}
