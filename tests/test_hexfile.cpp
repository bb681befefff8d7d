/*
 * Follows Intel HEX data from raw text to parts, flash layout and the summaries shown in the
 * window. Small builders compose the input record by record, Describe turns the resulting parts
 * back into text, and tables of well-formed and damaged files are checked against exact parts or
 * exact messages. Other slots cover files that cannot be read, images too large for the flash, and
 * the refusal to send such an image to the bench chip. One temporary folder and one window are
 * made in initTestCase and shared until cleanupTestCase.
 */
#include "chipbench.h"
#include "globals.h"
#include "hexfile.h"
#include "hexlayout.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// While it lives, the effective user is one without rights on others' files
// when the tests run as root, who may read any file.
class Unprivileged
{
public:
    // Short-circuiting matters: seteuid is called only for root, and dropped is true only if the
    // change worked.
    Unprivileged()
        : dropped(::geteuid() == 0 && ::seteuid(65534) == 0)
    {
    }
    // Takes root's effective id back. This is possible because seteuid, called as root, changes
    // the effective id alone and leaves the real one.
    ~Unprivileged()
    {
        if (dropped)
            (void)::seteuid(0);
    }
    // False only when running as root and the change failed. A check for a refused file would then
    // prove nothing.
    bool ok() const { return dropped || ::geteuid() != 0; }

private:
    const bool dropped;
};

// Sets the upper 16 bits of the addresses that follow: "1FFF" with offset 0x4000 gives 0x1FFF4000.
QByteArray Linear(const char *upper) { return HexRecord(4, 0, QByteArray::fromHex(upper)); }
// Sets a segment base, which counts in units of 16 bytes: "1000" stands for 0x10000, so offset
// 0x0010 lands at 0x10010.
QByteArray Segment(const char *value) { return HexRecord(2, 0, QByteArray::fromHex(value)); }
QByteArray Data(quint16 offset, const char *hex) { return HexRecord(0, offset, QByteArray::fromHex(hex)); }
const QByteArray End = ":00000001FF\n";
const QByteArray StartAddress = HexRecord(5, 0, QByteArray::fromHex("1FFF4001"));

// A part of `size` bytes counting up from 0, as 16-byte records from `offset`.
QByteArray Block(const char *upper, quint16 offset, int size)
{
    // Starts with an address record of its own, which makes the block a separate part. The byte
    // values wrap after 255, and the last record is shorter when size is no multiple of 16.
    QByteArray text = Linear(upper);
    for (int done = 0; done < size; done += 16) {
        QByteArray chunk;
        for (int i = done; i < qMin(size, done + 16); ++i)
            chunk.append(char(i));
        text += HexRecord(0, quint16(offset + done), chunk);
    }
    return text;
}

// "address length data" of each part.
QStringList Describe(const HexPackList &parts)
{
    // The length is the part's own text, in hex: 1001 means 4097 bytes.
    QStringList out;
    for (const HexPack &part : parts)
        out << part.address() + ' ' + part.length() + ' ' + part.data();
    return out;
}

// Gives the file a fixed modification time, so summaries quoting it can be compared word for word.
// A failed check returns from this helper, not from the slot that called it.
void WriteDatedFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // Opened again after closing, so the time is set once the content has been written; a later
    // write would replace it.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)), QFileDevice::FileModificationTime));
}

// count parts of one byte each, every part in a 64 KB range of its own.
QByteArray TinyParts(int count, bool spanning)
{
    // A part takes two lines of text, or three when spanning. The line numbers in the expected
    // errors rest on this.
    QByteArray text;
    for (int k = 0; k < count; ++k) {
        const quint16 upper = quint16(0x1000 + k);
        text += HexRecord(4, 0, QByteArray(1, char(upper >> 8)) + char(upper & 0xFF)) + HexRecord(0, 0, "\x01");
        // A byte at either end: the part is padded to 64 KB.
        if (spanning)
            text += HexRecord(0, 0xFFFF, "\x02");
    }
    return text;
}

} // namespace

class TestHexFile : public QObject
{
    Q_OBJECT

    TempWorkDir *dir = nullptr;
    // Its part list and address fields keep their values from slot to slot, so a slot relying on
    // them sets them first.
    TelvaroKit *window = nullptr;

private slots:
    void initTestCase()
    {
        dir = new TempWorkDir;
        window = new TelvaroKit;
        // With guiMode off, refusals are printed to standard output, where StdoutCapture can read
        // them.
        window->tools.guiMode = false;
    }

    void cleanupTestCase()
    {
        delete window;
        delete dir;
    }

    void splitsRecordsByPosition()
    {
        // Cuts at fixed places: one character skipped unseen, then two for the count, four for the
        // address, two for the type, and as much data as the count says. A count of 02 takes 1122
        // and leaves 3344. Short input gives short or empty fields, and an unreadable count gives
        // no data.
        QCOMPARE(SplitHexRecord(":0240000011223344"), QStringList({"02", "4000", "00", "1122"}));
        QCOMPARE(SplitHexRecord(":02400"), QStringList({"02", "400", "", ""}));
        QCOMPARE(SplitHexRecord("xZZ4000001122"), QStringList({"ZZ", "4000", "00", ""}));
    }

    void readsWellFormedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("parts");

        // The records at 0x4000 and 0x4002 touch, so they join into one part of five bytes. The
        // start address record adds nothing.
        const QByteArray main = Linear("1FFF") + Data(0x4000, "0102") + Data(0x4002, "A0B0C0") + StartAddress + End;
        const QStringList mainPart = {"1FFF4000 5 0102A0B0C0"};
        QTest::newRow("linear") << main << mainPart;
        // A part's address keeps the letter case of the file, while its data is put into upper
        // case.
        QTest::newRow("lower case kept in the address")
            << main.toLower() << QStringList({"1fff4000 5 0102A0B0C0"});
        QTest::newRow("no final line break") << main.chopped(1) << mainPart;
        // The text ":04000005" opens the start address record, so a blank line and a line of
        // spaces are put in just before it.
        QTest::newRow("CRLF and blank lines")
            << QByteArray(main).replace("\n", "\r\n").replace(":04000005", "\r\n  \n:04000005") << mainPart;
        QTest::newRow("after the end record") << main + Linear("0001") + Data(0, "EE") << mainPart;
        QTest::newRow("NUL after the end record") << main + QByteArray("\0garbage", 8) << mainPart;
        QTest::newRow("two parts")
            << Linear("0000") + Data(0x9000, "11") + Linear("1FFF") + Data(0x4000, "22") + End
            << QStringList({"00009000 1 11", "1FFF4000 1 22"});
        // An address record with no data behind it makes no part, whether it comes first or last.
        QTest::newRow("empty part dropped")
            << Linear("0001") + Linear("1FFF") + Data(0x4000, "22") + Linear("0002") + End
            << QStringList({"1FFF4000 1 22"});
        // The part starts at its lowest address, 0x3FFE, and not at the first record read. Offsets
        // 0x4002 and 0x4003 were not written and are filled with FF.
        QTest::newRow("records out of order")
            << Linear("1FFF") + Data(0x4000, "0102") + Data(0x3FFE, "0304") + Data(0x4004, "05") + End
            << QStringList({"1FFF3FFE 7 03040102FFFF05"});
        QTest::newRow("start address record before the data")
            << Linear("1FFF") + StartAddress + Data(0x4000, "01") + End << QStringList({"1FFF4000 1 01"});
        QTest::newRow("segment") << Segment("1000") + Data(0x0010, "33") + End << QStringList({"00010010 1 33"});
        // Until an address record appears, the upper half of the address is zero.
        QTest::newRow("data before any extended address")
            << Data(0x9000, "44") + Linear("1FFF") + Data(0x4000, "55") + End
            << QStringList({"00009000 1 44", "1FFF4000 1 55"});
        QTest::newRow("gap padded with FF")
            << Linear("1FFF") + Data(0x4000, "0102") + Data(0x4005, "03") + End
            << QStringList({"1FFF4000 6 0102FFFFFF03"});
        // The record at 0x4002 fills the hole exactly and touches data on both sides, which must
        // not count as an overlap. The last record then extends the part at its end.
        QTest::newRow("a record closing a gap, then one after it")
            << Linear("1FFF") + Data(0x4004, "05") + Data(0x4000, "0102") + Data(0x4002, "0304") + Data(0x4005, "06")
                   + End
            << QStringList({"1FFF4000 6 010203040506"});
        // No data is not an error so long as the end record is there; a file without records is
        // refused below.
        QTest::newRow("only an end record") << End << QStringList();
    }

    void readsWellFormedFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, parts);
        const HexReadResult result = ReadHexText(content);
        QCOMPARE(result.error, QString());
        QCOMPARE(Describe(result.parts), parts);
    }

    void refusesDamagedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");

        const QByteArray head = Linear("1FFF") + Data(0x4000, "0102"); // lines 1 and 2
        const auto at3 = [](const char *reason) {
            return QStringLiteral("Invalid HEX file, line 3: ") + reason;
        };
        QTest::newRow("no colon") << head + "0140000203B8\n" + End << at3("the record does not start with ':'");
        QTest::newRow("not hex") << head + ":0140000G03B8\n" + End << at3("'G' is not a hexadecimal digit");
        QTest::newRow("too short") << head + ":01400000\n" + End << at3("the record is too short");
        QTest::newRow("count too big") << head + ":0240000003B8\n" + End
                                       << at3("the byte count 02 does not match the record length");
        QTest::newRow("count too small") << head + ":0040000003B8\n" + End
                                         << at3("the byte count 00 does not match the record length");
        QTest::newRow("checksum") << head + ":01400200AAAA\n" + End << at3("wrong checksum");
        QTest::newRow("unknown type") << head + HexRecord(6, 0, "") + End << at3("unknown record type 06");
        QTest::newRow("short extended address") << head + HexRecord(4, 0, "\x01") + End
                                                << at3("an extended address record must hold two bytes");
        QTest::newRow("overlap") << head + Data(0x4001, "03") + End
                                 << at3("the data record overlaps data already read");
        QTest::newRow("record running into data read earlier")
            << Linear("1FFF") + Data(0x4004, "05") + Data(0x4000, "0102") + Data(0x4002, "030405") + End
            << QString("Invalid HEX file, line 4: the data record overlaps data already read");
        QTest::newRow("no end record") << head + Data(0x4002, "03")
                                       << at3("the file ends here without an end-of-file record");
        QTest::newRow("NUL before the end") << head + Data(0x4002, "03") + QByteArray(1, '\0') + End
                                            << at3("the file ends here without an end-of-file record");
        QTest::newRow("empty file") << QByteArray("\n\n") << QString("Invalid HEX file: the file holds no records");
        QTest::newRow("extended address repeating a range")
            << head + Linear("1FFF") + Data(0x4001, "03") + End
            << QString("Invalid HEX file, line 4: the data record overlaps data already read");
        // A repeated address record opens a new part even for the same range. Joining 0x8000 to
        // 0xA000 would put padding over 0x9000, which belongs to the first part.
        QTest::newRow("padding over another part's data")
            << Linear("0000") + Data(0x9000, "11") + Linear("0000") + Data(0x8000, "22") + Data(0xA000, "33") + End
            << QString("Invalid HEX file, line 5: the gap filled with FF up to here would cover data of another part");
        // The reverse order: the first part already covers 0x8000 to 0xA000 with its padding, so
        // new data at 0x9000 is refused even though the file gave no byte there.
        QTest::newRow("data inside an earlier part's padding")
            << Linear("0000") + Data(0x8000, "11") + Data(0xA000, "22") + Linear("0000") + Data(0x9000, "33") + End
            << QString("Invalid HEX file, line 5: the data record lies inside an earlier part, whose gaps are filled "
                       "with FF");
        // Past the first closed part but inside the last one's padding.
        QTest::newRow("data inside the later of two earlier parts")
            << Linear("0000") + Data(0x1000, "11") + Linear("0000") + Data(0x8000, "22") + Data(0xA000, "33")
                   + Linear("0000") + Data(0x9000, "44") + End
            << QString("Invalid HEX file, line 7: the data record lies inside an earlier part, whose gaps are filled "
                       "with FF");
        // Segment offsets wrap at 64 KB, so the second byte goes to 0x10000, where AA already
        // stands.
        QTest::newRow("segment data wrapping onto its own start")
            << Segment("1000") + Data(0x0000, "AA") + Data(0xFFFF, "0102") + End
            << QString("Invalid HEX file, line 3: the data record overlaps data already read");
        // The second byte would need address 0x100000000, which does not fit in 32 bits.
        QTest::newRow("past 4 GB") << Linear("FFFF") + Data(0xFFFF, "0102") + End
                                   << QString("Invalid HEX file, line 2: the data record runs past the 32-bit address range");
    }

    void refusesDamagedFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        const HexReadResult result = ReadHexText(content);
        QCOMPARE(result.error, error);
        // A refused file yields no parts, not even those complete before the bad line.
        QVERIFY(result.parts.isEmpty());
    }

    // Digits are read several at a time: every digit, in either case, at
    // every place of records of every length that matters, and any other
    // byte at any place refuses the record, named.
    void readsEveryDigitInEveryPlace()
    {
        const QByteArray head = Linear("1FFF");
        // Short and odd lengths exercise the ends of a read that takes several digits at a time;
        // 255 is the most a count byte can state.
        for (int size : {1, 2, 3, 4, 5, 7, 8, 16, 31, 255}) {
            for (const char fill : {'\0', '\xFF'}) {
                QByteArray data(size, fill);
                // The zero fill only marks the varied pattern. As 37 is odd, i * 37 + 11 does not
                // repeat a byte value within 256 steps. The other fill stays FF throughout.
                if (fill == '\0') {
                    for (int i = 0; i < size; ++i)
                        data[i] = char(i * 37 + 11);
                }
                QByteArray record = HexRecord(0, 0x4000, data);
                // Lower-cases one character in three, starting at the count, so both cases mix
                // within the header, the data and the checksum.
                for (int i = 1; i < record.size(); i += 3)
                    record[i] = char(std::tolower(record[i]));
                const HexReadResult result = ReadHexText(head + record + End);
                QVERIFY2(result.ok(), qPrintable(record + result.error));
                QCOMPARE(result.parts.size(), 1);
                QCOMPARE(result.parts.first().bytes(), data);
            }
        }

        // Trimmed so that the positions after the colon are all digits; a damaged line break would
        // be a different error.
        const QByteArray record = HexRecord(0, 0x4000, QByteArray::fromHex("0102030405060708")).trimmed();
        // Characters just outside the digit and letter ranges, and digits with one bit changed,
        // such as 0x10 for '0' (0x30) or 0xC1 for 'A' (0x41). A decoder that masks bits carelessly
        // would accept these.
        for (const char bad : {'G', 'g', '@', '`', '/', ':', 'h', '\x10', '\x19', '\x7F', '\x80', '\xB0', '\xC1', '\xE6', '\xFF'}) {
            for (int at = 1; at < record.size(); ++at) {
                QByteArray damaged = record;
                damaged[at] = bad;
                const HexReadResult result = ReadHexText(head + damaged + '\n' + End);
                // The same message is expected at each position, so digits must be checked before
                // the count, the type and the checksum are judged.
                QCOMPARE(result.error, QStringLiteral("Invalid HEX file, line 2: '%1' is not a hexadecimal digit")
                                           .arg(QChar(QLatin1Char(bad))));
            }
        }
    }

    void hexfLayoutSplitsAtEmptySectors_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("a whole sector between")
            << Linear("0001") + Data(0x2000, "01") + Data(0xC000, "02") + End
            << QStringList({"00012000 1 01", "0001C000 1 02"});
        // The bytes lie in neighbouring sectors of 0x1000 bytes, so no sector between them is
        // free. They stay one part, with 0xFFF bytes of padding and 0x1001 bytes in total.
        QTest::newRow("less than a whole sector between")
            << Linear("0001") + Data(0x2FFF, "01") + Data(0x3FFF, "02") + End
            << QStringList({"00012FFF 1001 01" + QString(2 * 0xFFF, 'F') + "02"});
        // One address further, the sector from 0x3000 to 0x3FFF is wholly empty, and the data is
        // split instead of padded.
        QTest::newRow("exactly one free sector")
            << Linear("0001") + Data(0x2FFF, "01") + Data(0x4000, "02") + End
            << QStringList({"00012FFF 1 01", "00014000 1 02"});
        // 01 and 02 fill the last two bytes of the segment; 03 and 04 wrap to 0x10000 and 0x10001,
        // where 05 continues. The parts come out in address order.
        QTest::newRow("segment data wrapping within its segment")
            << Segment("1000") + Data(0xFFFE, "01020304") + Data(0x0002, "05") + End
            << QStringList({"00010000 3 030405", "0001FFFE 2 0102"});
    }

    void hexfLayoutSplitsAtEmptySectors()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, parts);
        const HexReadResult result = ReadHexText(content, HexLayout::Hexf);
        QCOMPARE(result.error, QString());
        QCOMPARE(Describe(result.parts), parts);
    }

    void badFirstLineIsRefusedWithoutReadingOn()
    {
        // An endless source: the reader must stop on its own, having read little.
        class Endless : public QIODevice
        {
        public:
            QByteArray pattern;
            qint64 served = 0;
            // A sequential device has no size to ask for, so the reader cannot refuse it by length
            // beforehand.
            bool isSequential() const override { return true; }
            qint64 readData(char *data, qint64 size) override
            {
                // The pattern continues across calls through served, so the text is the same
                // whatever block size the reader asks for.
                for (qint64 i = 0; i < size; ++i)
                    data[i] = pattern.at(int((served + i) % pattern.size()));
                served += size;
                return size;
            }
            qint64 writeData(const char *, qint64) override { return -1; }
        };
        // The first source fails at its first complete line. The second has no line break at all,
        // so a limit on the line length has to stop it.
        const struct {
            QByteArray pattern;
            QString error;
        } cases[] = {
            {":01400000FF00\n", "Invalid HEX file, line 1: wrong checksum"},
            {"xxxxxxxxxxxxxxxx", "Invalid HEX file, line 1: the line is too long"},
        };
        for (const auto &c : cases) {
            Endless source;
            source.pattern = c.pattern;
            QVERIFY(source.open(QIODevice::ReadOnly));
            QCOMPARE(ReadHexDevice(source).error, c.error);
            // Leaves room for buffered reading, up to 4 MB, while still proving that the reader
            // stopped by itself.
            QVERIFY(source.served <= 4 << 20);
        }
    }

    void inputsThatAreNoRegularFileAreRefusedAtOnce()
    {
        CommonTools tools;
        tools.guiMode = false;
        const QString fifo = dir->file("fifo.hex");
        // Opening a FIFO for reading normally waits for a writer, and none comes here. The file
        // type has to be checked before a blocking open, or the test would hang.
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(QDir(dir->path()).mkdir("folder.hex"));
        StdoutCapture out;
        QVERIFY(tools.ReadHexFile(fifo).isEmpty());
        QVERIFY(tools.ReadHexFile(dir->file("folder.hex")).isEmpty());
        QVERIFY(tools.ReadHexFile("/dev/zero").isEmpty());
        QCOMPARE(out.text(), "Cannot open HEX file \"" + fifo + "\": not a regular file\nCannot open HEX file \""
                                 + dir->file("folder.hex")
                                 + "\": not a regular file\nCannot open HEX file \"/dev/zero\": not a regular file\n");
    }

    // Laid out from flash address 0 in the best order, 129 one-byte parts
    // could still fit; 130 cannot, and nothing after them is read.
    void imagesPastTheFlashAreRefusedWhileReading()
    {
        QCOMPARE(ReadHexText(TinyParts(129, false) + End).parts.size(), 129);
        const HexReadResult past = ReadHexText(TinyParts(130, false) + Linear("2000") + ":01400000FF00\n" + End);
        QCOMPARE(past.error, QString("Invalid HEX file, line 261: the parts up to here, laid out in flash, pass its "
                                     "end (80000)"));
        QVERIFY(past.parts.isEmpty());
        // HEXF parts go where the file says: no layout to bound.
        QCOMPARE(ReadHexText(TinyParts(130, false) + End, HexLayout::Hexf).parts.size(), 130);
        // Parts padded to 64 KB each: the eighth is too many.
        QCOMPARE(ReadHexText(TinyParts(16000, true) + End).error,
                 QString("Invalid HEX file, line 25: the parts up to here, laid out in flash, pass its end (80000)"));
    }

    void oversizedImageIsRefusedBeforeAnythingIsSent()
    {
        ChipBench bench;
        QVERIFY(bench.Start());
        TelvaroKit &page = *bench.window;
        WriteFile(bench.dir.file("big.hex"), TinyParts(16000, true) + End);
        page.ui.hexFileLineEdit->setText(bench.dir.file("big.hex"));
        int result = 0;
        QString shown;
        {
            // The capture ends with this block, before the checks, so their own messages are not
            // swallowed.
            StdoutCapture out;
            ReplyWaitFlag = true;
            result = page.WriteHexTabImage();
            // Cleared before the checks, because a failing one returns at once and would leave the
            // global flag set for later slots.
            ReplyWaitFlag = false;
            shown = out.text();
        }
        QCOMPARE(result, 1);
        QCOMPARE(shown, QString("Invalid HEX file, line 25: the parts up to here, laid out in flash, pass its end "
                                "(80000)\nThe HEX file is not valid.\n"));
        // Gives a command queued by mistake time to reach the chip before the list is found empty.
        Pump(20);
        QCOMPARE(bench.chip.commands(), QList<QByteArray>());
    }

    void readHexFileReportsWhatItRefuses()
    {
        CommonTools tools;
        tools.guiMode = false;
        const QString good = dir->file("good.hex");
        const QString bad = dir->file("bad.hex");
        const QString locked = dir->file("locked.hex");
        WriteDatedFile(good, Linear("1FFF") + Data(0x4000, "01") + End);
        WriteDatedFile(bad, Linear("1FFF") + ":01400000FF00\n" + End);
        WriteDatedFile(locked, Linear("1FFF") + Data(0x4000, "01") + End);
        // The folder may be searched, the file not read.
        QVERIFY(QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       | QFile::ExeGroup | QFile::ExeOther));
        // With no permission bits, even the owner gets EACCES; root does not, hence the
        // Unprivileged guard around that read.
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));

        StdoutCapture out;
        QCOMPARE(Describe(tools.ReadHexFile(good)), QStringList({"1FFF4000 1 01"}));
        QVERIFY(tools.ReadHexFile(dir->file("missing.hex")).isEmpty());
        {
            // The block limits the lowered rights to this one read.
            Unprivileged user;
            QVERIFY(user.ok());
            QVERIFY(tools.ReadHexFile(locked).isEmpty());
        }
        QVERIFY(tools.ReadHexFile(bad).isEmpty());
        // The system's own wording is taken from strerror, so the comparison does not depend on
        // the platform's text.
        QCOMPARE(out.text(), "Cannot open HEX file \"" + dir->file("missing.hex") + "\": " + std::strerror(ENOENT)
                                 + "\nCannot open HEX file \"" + locked + "\": " + std::strerror(EACCES)
                                 + "\nInvalid HEX file, line 2: wrong checksum\n");
    }

    void layoutAdvancesByWholeSectorsPlusOne()
    {
        HexPackList parts;
        for (const char *length : {"1000", "1800", "0", "fff", "1"}) {
            HexPack part;
            part.setLength(length);
            parts << part;
        }
        // The step is (length / 0x1000 + 1) sectors: 0x1000 and 0x1800 both move on by 0x2000,
        // while 0 and 0xfff move on by 0x1000. A part of exactly one sector therefore uses two,
        // and an empty part still uses one.
        QCOMPARE(FlashLayout(0x9000, parts), QList<quint64>({0x9000, 0xB000, 0xD000, 0xE000, 0xF000}));
        // No wrap at 32 bits.
        QCOMPARE(FlashLayout(0xFFFFF000u, parts.mid(0, 2)), QList<quint64>({0xFFFFF000u, 0x100001000ull}));
        QCOMPARE(HexTextValue("nothex"), quint64(0));
    }

    void hexSummaryPutsTheMainProgramFirst()
    {
        const QString path = dir->file("image.hex");
        // A part of 0x1a2c bytes, the main program of exactly 0x1000 bytes, then
        // a third part.
        WriteDatedFile(path, (Block("0001", 0xabcd, 0x1a2c) + Block("1fff", 0x4000, 0x1000)).toLower()
                            + Block("1FFF", 0x6000, 0x10) + End);
        // Both fields are hex text. The first is where the layout begins in flash, and the second
        // picks the main program by its run address.
        window->ui.startAddrLineEdit->setText("9000");
        window->ui.baseAddrLineEdit->setText("1FFF4000");

        // The main program is second in the file but is laid out first, at 9000. Its 0x1000 bytes
        // take two sectors, so the next part starts at B000, and 0x1A2C bytes move the third to
        // D000.
        QCOMPARE(window->ShowHexSummary(path),
                 QString("The HEX file has 3 parts. Last modified: 2021-03-04 05:06:07\n\n"
                         "NO.1   Size: 01000, Flash Address: 9000, Run Address: 1FFF4000 \n"
                         "NO.2   Size: 01A2C, Flash Address: B000, Run Address: 0001ABCD \n"
                         "NO.3   Size: 00010, Flash Address: D000, Run Address: 1FFF6000 \n"));
        QCOMPARE(window->hexPackList.size(), 3);
        // The stored list is in the new order too and keeps the file's lower-case addresses,
        // although the summary shows them in upper case.
        QCOMPARE(window->hexPackList.at(0).address(), QString("1fff4000"));
        QCOMPARE(window->hexPackList.at(1).address(), QString("0001abcd"));

        // The base address is compared as typed: lower case finds nothing.
        window->ui.baseAddrLineEdit->setText("1fff4000");
        const QString none = "The HEX file has 3 parts. Last modified: 2021-03-04 05:06:07\n\n"
                             "There is no main program. Base Address is 1fff4000";
        QCOMPARE(window->ShowHexSummary(path), none);
        QCOMPARE(window->ui.hexParser->toPlainText(), none);
        // Without a main program the list is emptied, so parts from the earlier successful call do
        // not linger.
        QVERIFY(window->hexPackList.isEmpty());
    }

    void summariesOfMissingFiles()
    {
        // One placeholder part shows the difference: an empty path returns early and leaves the
        // list as it was, while a file that cannot be read empties it.
        window->hexPackList = {HexPack()};
        QCOMPARE(window->ShowHexSummary(QString()), QString("filePath is empty"));
        QCOMPARE(window->GetHexFlashPack(QString()), QString("filePath is empty"));
        QCOMPARE(window->hexPackList.size(), 1);

        StdoutCapture out;
        QCOMPARE(window->ShowHexSummary(dir->file("missing.hex")), QString("hexPackList is empty"));
        QVERIFY(window->hexPackList.isEmpty());
        window->hexPackList = {HexPack()};
        QCOMPARE(window->GetHexFlashPack(dir->file("missing.hexf")), QString("hexPackList is empty"));
        QVERIFY(window->hexPackList.isEmpty());
        const QString missing = QStringLiteral("\": ") + std::strerror(ENOENT) + "\n";
        QCOMPARE(out.text(), "Cannot open HEX file \"" + dir->file("missing.hex") + missing + "Cannot open HEX file \""
                                 + dir->file("missing.hexf") + missing);
    }

    void hexfSummaryListsSixteenPartsInFileOrder()
    {
        const QString path = dir->file("image.hexf");
        QByteArray content;
        // Parts are written from the highest address down, so file order differs from address
        // order. The first is shortened to 0xA2C bytes because 0x1A2C bytes from 0xF000 would run
        // past the 64 KB range.
        for (int k = 15; k >= 0; --k)
            content += Block("0000", quint16(k * 0x1000), k == 15 ? 0x1a2c - 0x1000 : 16);
        WriteDatedFile(path, content + End);

        const QStringList lines = window->GetHexFlashPack(path).split('\n');
        // The title, a blank line, sixteen parts, and the empty string after the last line break.
        QCOMPARE(lines.size(), 2 + 16 + 1);
        QCOMPARE(lines.at(0), QString("The HEX Flash file has 16 parts. Last modified: 2021-03-04 05:06:07"));
        QCOMPARE(lines.at(2), QString("NO.1   Flash_Addr: 0x0000F000, Size: 00A2C "));
        // Parts are numbered in hex: the tenth is NO.a and the sixteenth NO.10. Counting down from
        // 0xF000, the tenth part lies at 0x6000.
        QCOMPARE(lines.at(11), QString("NO.a   Flash_Addr: 0x00006000, Size: 00010 "));
        QCOMPARE(lines.at(17), QString("NO.10   Flash_Addr: 0x00000000, Size: 00010 "));
        QCOMPARE(window->hexPackList.first().address(), QString("0000F000"));
    }
};

QTEST_MAIN(TestHexFile)
#include "test_hexfile.moc"
