// The decoder against an independent dissector: tshark reads the same H4
// packets from a pcap made by text2pcap, and the header fields must agree.
#include "commontools.h"
#include "hcidecoder.h"
#include "helpers.h"
#include "rxringbuffer.h"
#include "testsupport.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Whole H4 packets as hex text, starting with the packet type byte: 01 command, 02 ACL data, 04
// event. The same text feeds text2pcap and our decoder. The position in the list matters, because
// row i of tshark's output is compared with entry i.
const QList<QByteArray> Corpus = {
    "01 03 0C 00",                                                    // HCI_Reset
    "01 06 20 0F 20 00 20 00 00 00 00 00 00 00 00 00 00 07 00",       // LE_Set_Advertising_Parameters
    "01 06 04 03 40 00 13",                                           // Disconnect
    "01 34 20 04 13 25 00 02",                                        // LE_Transmitter_Test v2
    "04 0E 04 01 03 0C 00",                                           // Command Complete: reset
    "04 0E 0A 01 09 10 00 11 22 33 44 55 66",                         // Command Complete: BD_ADDR
    "04 0E 06 01 1F 20 00 2A 00",                                     // Command Complete: test end
    "04 0E 04 01 0A 20 0C",                                           // Command Complete: disallowed
    "04 0F 04 0C 01 06 04",                                           // Command Status
    "04 05 04 00 40 00 13",                                           // Disconnection Complete
    "04 3E 13 01 00 41 00 00 00 11 22 33 44 55 66 28 00 00 00 C8 00 00", // LE Connection Complete
    "02 01 20 03 00 AA BB CC",                                        // ACL data
    "02 42 00 01 00 55",                                              // ACL data, another handle
};

// The order here is the order of tshark's output columns, and the names are the keys under which
// both sides store their values. A field added here also needs a line in OurFields, or packets
// carrying it fail.
const QStringList TsharkFields = {"bthci_cmd.opcode", "bthci_cmd.param_length", "bthci_evt.code",
                                  "bthci_evt.param_length", "bthci_evt.opcode", "bthci_evt.status",
                                  "bthci_evt.connection_handle", "bthci_acl.chandle", "bthci_acl.length"};

// Spaces between bytes are dropped before parsing, so "0C 03" in base 16 gives 0x0C03. Text that
// does not parse gives 0, without an error.
uint Number(const QString &text, int base)
{
    return text.trimmed().remove(' ').toUInt(nullptr, base);
}

// The same header fields as read from our own log text.
QMap<QString, uint> OurFields(const CommonTools &tools, const QByteArray &packet)
{
    // A fresh ring and decoder for one packet, so nothing left from an earlier packet can reach
    // this result.
    RxRingBuffer ring;
    ring.append(QByteArray::fromHex(packet));
    HciDecoder decoder(ring, tools);
    decoder.ParseRxPackets();
    QString text;
    for (const HciLogLine &line : decoder.lines)
        text += line.text;

    // The first line showing a name wins. A later parameter of the same name therefore cannot
    // replace a header field such as Data_Length.
    QMap<QString, QString> shown;
    static const QRegularExpression field(QStringLiteral("^ *(\\w+): (.*)$"), QRegularExpression::MultilineOption);
    for (auto it = field.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!shown.contains(m.captured(1)))
            shown.insert(m.captured(1), m.captured(2));
    }
    QMap<QString, uint> ours;
    // The packet type is looked up under two keys, Data_Type first. If neither is shown, type is
    // empty, no branch matches and the returned map is empty.
    const QString type = shown.value("Data_Type", shown.value("Date_Type"));
    if (type == "Command") {
        ours["bthci_cmd.opcode"] = Number(shown["Data_Code"], 16);
        ours["bthci_cmd.param_length"] = Number(shown.value("Data_Length", "0"), 16);
    } else if (type == "Event") {
        ours["bthci_evt.code"] = Number(shown["Data_Code"], 16);
        ours["bthci_evt.param_length"] = Number(shown["Data_Length"], 16);
        // The log shows the opcode in wire order, low byte first: "03 0C" becomes 030C, is
        // reversed to 0C03 and then read as 0x0C03, the form tshark prints.
        if (shown.contains("Command_Opcode"))
            ours["bthci_evt.opcode"] = Number(ReverseHexBytes(shown["Command_Opcode"].remove(' ')), 16);
        if (shown.contains("Status")) {
            // The log gives the status by name, so its code is looked up again among the ErrorCode
            // definitions. An unknown name leaves the field out, which the test reports as
            // missing.
            for (const SysDefinition &d : tools.definitions) {
                if (d.kind == "ErrorCode" && d.name == shown["Status"])
                    ours["bthci_evt.status"] = Number(d.code, 16);
            }
        }
        if (shown.contains("Connection_Handle"))
            ours["bthci_evt.connection_handle"] = Number(ReverseHexBytes(shown["Connection_Handle"].remove(' ')), 16);
    } else if (type == "HCI ACL DATA PACKET") {
        // Handle and length are read as decimal here, unlike the hex fields above: handle 0x0042
        // has to be shown as 66.
        ours["bthci_acl.chandle"] = Number(shown["Handel"], 10);
        ours["bthci_acl.length"] = Number(shown["Data_Length"], 10);
    }
    return ours;
}

// Standard output of the program; false when it failed.
bool Run(const QString &program, const QStringList &args, QString *out = nullptr)
{
    QProcess process;
    process.start(program, args);
    // The exit status is tested before the exit code, since the code means nothing after a crash.
    // A program that cannot start fails in waitForFinished.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (out)
        *out = QString::fromUtf8(process.readAllStandardOutput());
    return true;
}

} // namespace

class TestHciTshark : public QObject
{
    Q_OBJECT

private slots:
    void decoderAgreesWithTshark()
    {
        const QString tshark = QStandardPaths::findExecutable("tshark");
        const QString text2pcap = QStandardPaths::findExecutable("text2pcap");
        if (tshark.isEmpty() || text2pcap.isEmpty())
            QSKIP("tshark and text2pcap are not installed (Debian package tshark; scripts/test.sh installs it)");

        // The definitions are loaded once and passed to the decoder for the whole corpus; status
        // names are resolved through them.
        CommonTools tools;
        QFile definitions(QFINDTESTDATA("../cmdEvtList/BLE_HCI.csv"));
        QVERIFY(definitions.open(QIODevice::ReadOnly | QIODevice::Text));
        tools.ParseSysFile(&definitions);

        TempWorkDir dir;
        QFile input(dir.file("packets.txt"));
        QVERIFY(input.open(QIODevice::WriteOnly));
        // text2pcap starts a new packet whenever the offset goes back to zero, so the "0000"
        // prefix keeps the entries apart.
        for (const QByteArray &packet : Corpus)
            input.write("0000  " + packet + "\n\n");
        // Closed before text2pcap runs, so that buffered bytes have reached the disk.
        input.close();
        QVERIFY(Run(text2pcap, {"-q", "-l", "187", dir.file("packets.txt"), dir.file("packets.pcap")}));
        // "/t" is tshark's own notation for a tab, matching the split on '\t' below.
        QStringList args = {"-r", dir.file("packets.pcap"), "-T", "fields", "-E", "separator=/t"};
        for (const QString &f : TsharkFields)
            args << "-e" << f;
        QString output;
        QVERIFY(Run(tshark, args, &output));
        const QStringList rows = output.split('\n', Qt::SkipEmptyParts);
        // One row per packet is what makes comparing by index valid. A packet without known fields
        // still gives a row of tabs, so it is counted.
        QCOMPARE(rows.size(), Corpus.size());

        for (int i = 0; i < Corpus.size(); ++i) {
            const QStringList columns = rows.at(i).split('\t');
            const QMap<QString, uint> ours = OurFields(tools, Corpus.at(i));
            QMap<QString, uint> theirs;
            for (int c = 0; c < TsharkFields.size() && c < columns.size(); ++c) {
                // tshark joins repeated values of a field with commas; the first is taken.
                // "0x0c03" is then read as hex and a value without the prefix as decimal.
                const QString value = columns.at(c).section(',', 0, 0);
                if (!value.isEmpty())
                    theirs[TsharkFields.at(c)] = value.startsWith("0x") ? Number(value.mid(2), 16) : Number(value, 10);
            }
            // Without this check a row with no fields would pass, as the loop below would compare
            // nothing.
            QVERIFY2(!theirs.isEmpty(), Corpus.at(i).constData());
            // The comparison runs one way: what tshark shows must be shown by us, while extra
            // fields of ours are ignored. Presence is tested first because value() gives 0 for a
            // missing key, which would pass for a status of 0.
            for (auto it = theirs.cbegin(); it != theirs.cend(); ++it) {
                QVERIFY2(ours.contains(it.key()),
                         qPrintable(QString("%1: we show no %2").arg(QString(Corpus.at(i)), it.key())));
                QVERIFY2(ours.value(it.key()) == it.value(),
                         qPrintable(QString("%1: %2 is %3 here, %4 in tshark")
                                        .arg(QString(Corpus.at(i)), it.key())
                                        .arg(ours.value(it.key()))
                                        .arg(it.value())));
            }
        }
    }
};

QTEST_MAIN(TestHciTshark)
#include "test_hcitshark.moc"
