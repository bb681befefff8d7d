/*
 * Runs the command-line upgrade tool against a simulated chip and judges each run by its exit
 * code, its printed text, its saved log and what the chip received. SimChip answers on a link
 * inside a temporary work directory; a test prepares the chip's registers, flash, refusals or
 * delays, writes the input files and then calls Start. Start returns when the run is over, so the
 * chip's commands, flash and registers can be read right after it. A new directory and chip are
 * made for each test and each data row.
 */
#include "simchip.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

namespace {

// Byte i is 13 x i + 5, cut to eight bits: 05, 12, 1F and so on in hex. As 13 is odd, 256 bytes in
// a row all differ, so moved or swapped data shows up, though a shift by exactly 256 would not.
QByteArray Image(int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char((i * 13 + 5) & 0xFF));
    return bytes;
}

// A ".hex" main program running at 1FFF4800, the base run address of a chip
// that accepts the revision command.
QByteArray HexFile(const QByteArray &image, const QByteArray &upper = QByteArray::fromHex("1FFF"),
                   quint16 offset = 0x4800)
{
    // Record type 4 gives the upper 16 address bits, type 0 holds data and type 1 ends the file.
    QByteArray text = HexRecord(4, 0, upper);
    // Each data record takes up to 16 bytes, and mid shortens the last one. The 16-bit address
    // starts again at 0 after FFFF, so an image has to end within the 64 KB block chosen by the
    // first record.
    for (int i = 0; i < image.size(); i += 16)
        text += HexRecord(0, quint16(offset + i), image.mid(i, 16));
    return text + HexRecord(1, 0, {});
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

    TempWorkDir *dir = nullptr;
    // The chip keeps what it received, so the checks can tell a command that was sent from one
    // that was only printed.
    SimChip *chip = nullptr;
    QString link;

    // The port is not added to the arguments here: a test passes -P itself and can therefore leave
    // it out or give a wrong name.
    ToolRun Start(const QStringList &arguments) { return RunUpgradeTool(dir->path(), link, arguments); }

    // A log that was not written reads as empty text, so a check for a line in it fails.
    QString SavedLog()
    {
        QFile file(dir->file("zUpgrade.log"));
        file.open(QIODevice::ReadOnly);
        return QString::fromLocal8Bit(file.readAll());
    }

private slots:
    void init()
    {
        dir = new TempWorkDir;
        chip = new SimChip;
        // The link lies inside the work directory, so the directory has to exist before the chip
        // starts.
        link = dir->file("ttySIM0");
        QVERIFY(chip->start(link));
    }

    void cleanup()
    {
        // The chip goes first, because its link lies in the directory deleted next.
        delete chip;
        delete dir;
    }

    void helpAndUnknownOptions()
    {
        const ToolRun help = Start({"--help"});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains("-P, --Port <COMID>"));
        QVERIFY(help.out.contains("Get the COM id of uart"));
        QVERIFY(help.out.contains("Displays this help."));
        // The short option must print exactly the same text as the long one.
        QCOMPARE(Start({"-h"}).out, help.out);
        const ToolRun unknown = Start({"--bogus", "1"});
        QCOMPARE(unknown.exitCode, 1);
        // Neither the help nor an unknown option may send anything to the chip.
        QVERIFY(chip->commands().isEmpty());
    }

    void connectErrors()
    {
        // Without -P, or with a name that is not listed, no port is opened at all.
        for (const QStringList &arguments : {QStringList{"-e", "0"}, QStringList{"-P", "ttyNOPE", "-e", "0"}}) {
            // The port is checked before the erase asked for by -e, so the run ends at the missing
            // port.
            const ToolRun run = Start(arguments);
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.out.contains(" is not in the port list, exiting the program"), qPrintable(run.out));
            QVERIFY(run.out.contains(" Press Enter to continue..."));
            QVERIFY(!run.out.contains("Serial opened!! "));
        }
        QVERIFY(chip->commands().isEmpty());
    }

    void registerReadsAndWrites()
    {
        chip->setReg(0x11100000, 0x12345678);
        ToolRun run = Start({"-P", link, "-s", "11100000", "-g", "4004", "-r", "2000-2004"});
        QCOMPARE(run.exitCode, 0);
        // One line per reply.
        QVERIFY2(run.out.contains("UART RX : =0x12345678#OK>>:\nUART RX : =0x"), qPrintable(run.out));
        // A full address is sent as given, while the short 4004 is completed to 11004004.
        QCOMPARE(chip->commands(), QList<QByteArray>({"rdreg11100000 ", "rdreg11004004 "})); // -r ignored

        run = Start({"-P", link, "-S", "11100008", "-G", "abcd"});
        QCOMPARE(run.exitCode, 0);
        // The value is read as hex without a prefix, so "abcd" is the number 0xABCD.
        QCOMPARE(chip->reg(0x11100008), quint32(0xabcd));
        QVERIFY(run.out.contains("UART RX : #OK>>:"));
        QVERIFY(SavedLog().contains("UART RX : #OK>>:"));

        // When the chip refuses the write, the run has to fail instead of passing over the
        // refusal.
        chip->setRefuse("write", true);
        run = Start({"-P", link, "-S", "11100008", "-G", "1"});
        QCOMPARE(run.exitCode, 1);
    }

    void refusedValues_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("-S without -G") << QStringList{"-S", "11100008"}
                                       << " Error: -S needs the value to write in -G, exiting the program";
        QTest::newRow("-g without -s") << QStringList{"-g", "4004"}
                                       << " Error: -g needs the first register to read in -s, exiting the program";
        // -S names a register to write, so it does not stand in for the first register to read
        // that -g needs.
        QTest::newRow("-g with -S") << QStringList{"-S", "4000", "-G", "1", "-g", "4004"}
                                    << " Error: -g needs the first register to read in -s, exiting the program";
        QTest::newRow("-G without -S") << QStringList{"-G", "1"}
                                       << " Error: -G needs the register to write in -S, exiting the program";
        QTest::newRow("-G with -s") << QStringList{"-s", "4000", "-G", "1"}
                                    << " Error: -G needs the register to write in -S, exiting the program";
        // Even a space after otherwise valid digits is refused: the value is not trimmed first.
        QTest::newRow("-s not hex") << QStringList{"-s", "4000 "} << " Error: The value of -s is not hexadecimal";
        // The third character is the letter O, not a zero.
        QTest::newRow("-g not hex") << QStringList{"-s", "4000", "-g", "40O0"}
                                    << " Error: The value of -g is not hexadecimal";
        QTest::newRow("-S not hex") << QStringList{"-S", "0x4000", "-G", "1"}
                                    << " Error: The value of -S is not hexadecimal";
        // Commands are text that ends in a space, so this value, put into a command unchecked,
        // would carry a second one, er512, to the chip.
        QTest::newRow("-G not hex") << QStringList{"-S", "4000", "-G", "1 er512"}
                                    << " Error: The value of -G is not hexadecimal";
        QTest::newRow("-e not hex") << QStringList{"-e", "zz"} << " Error: The erase mode of -e is not hexadecimal";
    }

    void refusedValues()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const ToolRun run = Start(QStringList{"-P", link} + arguments);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains(error), qPrintable(run.out));
        // The reason must be printed before the prompt, so that it can be read when the run waits
        // there.
        QVERIFY(run.out.indexOf(error) < run.out.indexOf(" Press Enter to continue..."));
        // Gives bytes that might still be on the link time to reach the chip, so that an empty
        // command list means nothing was sent.
        Pump(50);
        QVERIFY(chip->commands().isEmpty());
    }

    void lateReplyIsNeverTheNextReadsValue()
    {
        // Answered well past the read's Timeout (4000 ms here), after any
        // grace a wait could give it.
        chip->setReg(0x9000, 0xAAAA1111);
        chip->setReg(0x9004, 0xBBBB2222);
        // At 8300 ms the answer comes more than twice the timeout late. If 9004 were read after
        // the failure, AAAA1111 could arrive in its place, so the second read must not be sent.
        chip->setReplyDelay(8300);
        const ToolRun run = Start({"-P", link, "-s", "9000", "-g", "9004"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains("Receive #OK timeout\nThe read of 9000 failed: 9004 is not read!\n"),
                 qPrintable(run.out));
        QVERIFY(!run.out.contains("UART RX"));
        QCOMPARE(chip->commands(), QList<QByteArray>({"rdreg11009000 "}));
    }

    void failedStepEndsTheRun_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("refuse");
        QTest::addColumn<int>("replyDelay");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QList<QByteArray>>("commands");
        // A flash whose read-back failed is not erased.
        QTest::newRow("read flash, then erase")
            << QStringList{"-r", "2000-2002", "-e", "0"} << QByteArray() << 0
            << " Error: Read flash failed, exiting the program" << QList<QByteArray>();
        // The revision is read first and the rate is then refused. No command of the image may
        // follow, as the exact command list shows.
        QTest::newRow("baud rate, then image")
            << QStringList{"-u", "500000", "-w", "image.hex"} << QByteArray("uarts") << 0
            << " Error: Baud rate change failed, exiting the program"
            << QList<QByteArray>{"rdrev ", "uarts500000 "};
        // Answers come 6 s late, past the 4 s revision wait and within the
        // wait of a command sent after it.
        QTest::newRow("late revision answer, refused rate")
            << QStringList{"-u", "1000000"} << QByteArray("uarts") << 6000
            << " Error: Baud rate change failed, exiting the program" << QList<QByteArray>{"rdrev "};
        // The main program sits at the base address kept from before the
        // unanswered read, so only the job's own stop keeps it from the chip.
        QTest::newRow("late revision answer, image")
            << QStringList{"-w", "base4000.hex"} << QByteArray() << 6000
            << "The baud rate is not set back to 115200: the chip left a command unanswered!"
            << QList<QByteArray>{"rdrev "};
    }

    void failedStepEndsTheRun()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, refuse);
        QFETCH(int, replyDelay);
        QFETCH(QString, error);
        QFETCH(QList<QByteArray>, commands);
        // Both images are written for every row, so a row needs to name only the one it uses.
        WriteFile(dir->file("image.hex"), HexFile(Image(0x100)));
        WriteFile(dir->file("base4000.hex"), HexFile(Image(0x100), QByteArray::fromHex("1FFF"), 0x4000));
        if (!refuse.isEmpty())
            chip->setRefuse(refuse, true);
        chip->setReplyDelay(replyDelay);
        const ToolRun run = Start(QStringList{"-P", link} + arguments);
        QCOMPARE(run.exitCode, 1);
        // Ending with the error and the prompt shows that no later step printed anything. A plain
        // search would miss that.
        QVERIFY2(run.out.endsWith(error + "\n Press Enter to continue...\n"), qPrintable(run.out));
        QCOMPARE(chip->commands(), commands);
    }

    void answerTwiceNeverPassesForAnother_data()
    {
        QTest::addColumn<QByteArray>("doubled");
        QTest::addColumn<bool>("stale"); // the copy comes with the next command, else 12 ms after
        QTest::addColumn<QString>("line");
        // The old kind of chip refuses "rdrev ": a copy of the erase's "#OK"
        // taken for its answer would make it pass for the new kind.
        QTest::newRow("erase answered twice")
            << QByteArray("er512") << false << "The chip answered one command more than once: its reply is not used!";
        QTest::newRow("erase answered again with the revision read")
            << QByteArray("er512") << true
            << "The chip's answer to \"rdrev \" is not used: nothing is erased or written!";
        QTest::newRow("revision answered twice")
            << QByteArray("rdrev") << false
            << "The chip's answer to \"rdrev \" is not used: nothing is erased or written!";
    }

    void answerTwiceNeverPassesForAnother()
    {
        QFETCH(QByteArray, doubled);
        QFETCH(bool, stale);
        QFETCH(QString, line);
        WriteFile(dir->file("base4800.hex"), HexFile(Image(0x100), QByteArray::fromHex("1FFF"), 0x4800));
        // Such a chip runs its main program at another base than 1FFF4800. The image fits only if
        // a copied "#OK" makes the chip pass for the new kind, so a wrong guess would lead to a
        // write.
        chip->setRevision(SimChip::RevEr);
        // A stale copy arrives together with the answer to the next command; otherwise it follows
        // its own answer by 12 ms, which the tool may still notice before it sends more.
        if (stale)
            chip->setStaleRepeats(doubled);
        else
            chip->setDuplicateReplies(12, doubled);
        // An erase, an image and a MAC are all asked for, so there is work left that must not
        // happen once an answer is in doubt.
        const ToolRun run = Start({"-P", link, "-e", "0", "-w", "base4800.hex", "-m", "112233445566"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains(line), qPrintable(run.out));
        // The erase may have been sent before the doubt arose, so only the commands that come
        // after it are ruled out.
        for (const QByteArray &command : chip->commands())
            QVERIFY2(!command.startsWith("wrrsd") && !command.startsWith("apnum") && !command.startsWith("cpnum"),
                     command.constData());
    }

    void unusableSettingsFileIsPrinted_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::addColumn<QString>("reason");
        QTest::newRow("binary") << false << "is not a text file";
        QTest::newRow("FIFO") << true << "is not a regular file";
    }

    void unusableSettingsFileIsPrinted()
    {
        QFETCH(bool, fifo);
        QFETCH(QString, reason);
        // Stays null in the binary row, so the check for a reader at the end applies to the FIFO
        // alone.
        std::unique_ptr<FifoWatch> watch;
        if (fifo) {
            watch = std::make_unique<FifoWatch>(dir->file("config.ini"));
            QVERIFY(watch->created());
        } else {
            // The zero byte is added on its own because a QByteArray built from a literal stops at
            // the first one. It makes an otherwise valid settings file binary.
            WriteFile(dir->file("config.ini"), QByteArray("[General]\nstart_flash_addr=A000\n") + '\0');
        }
        const ToolRun run = Start({"-P", link, "-s", "4000"});
        // An unusable settings file does not fail the run: the defaults take its place and the
        // register is still read.
        QCOMPARE(run.exitCode, 0);
        const QString line =
            "Settings file " + dir->file("config.ini") + " " + reason + ": default settings are used\n";
        QVERIFY2(run.out.contains(" Begin parsing the input parameters......\n" + line), qPrintable(run.out));
        QVERIFY(SavedLog().contains(line));
        // The FIFO must be recognised by its type without being opened, since opening one to read
        // can block.
        if (watch)
            QVERIFY(!watch->readerSeen());
    }

    void failedLogSaveFails_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("folder") << false;
        QTest::newRow("FIFO") << true;
    }

    void failedLogSaveFails()
    {
        QFETCH(bool, fifo);
        const QString log = dir->file("zUpgrade.log");
        // Nothing reads the FIFO: a run that opens it blocks until it is
        // killed, and fails.
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
        else
            QVERIFY(QDir(dir->path()).mkdir("zUpgrade.log")); // a folder cannot be appended to
        // Reading the register works here, so the exit code 1 comes from the log that could not be
        // saved.
        const ToolRun run = Start({"-P", link, "-s", "4000"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains("Save log file failed: " + log + " (not a regular file)\n"), qPrintable(run.out));
        const int saveError = run.out.indexOf(" Error: Saving zUpgrade.log failed");
        // indexOf gives -1 for missing text, which would pass the order check below, so presence
        // is tested first.
        QVERIFY2(saveError >= 0, qPrintable(run.out));
        QVERIFY(saveError < run.out.indexOf(" Press Enter to continue..."));
    }

    void erases_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("refuse");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("firstErased");
        // The end is the first byte after the erased part: 3000 to 3FFF is stored as 0x3000 and
        // 0x4000, and equal values mean that nothing is erased.
        QTest::addColumn<int>("endErased");
        QTest::addColumn<bool>("erasedError");
        QTest::newRow("size 512k") << QStringList{"-e", "0"} << QByteArray() << 0 << 0 << 0x80000 << false;
        // This value is refused while the arguments are checked, so the run fails without the
        // message of a failed erase.
        QTest::newRow("not hex is refused") << QStringList{"-e", "zz"} << QByteArray() << 1 << 0 << 0 << false;
        QTest::newRow("refused") << QStringList{"-e", "0"} << QByteArray("er512") << 1 << 0 << 0 << true;
        // With "-" the range is kept, and the flash from 2000 up to 9000 is erased; what lies
        // below 2000 also stays. With "~", as in the next row, the range itself is erased, its
        // last byte included.
        QTest::newRow("preserve") << QStringList{"-e", "2", "-a", "9000-7FFFF"} << QByteArray() << 0 << 0x2000
                                  << 0x9000 << false;
        QTest::newRow("range") << QStringList{"-e", "2", "-a", "3000~3FFF"} << QByteArray() << 0 << 0x3000 << 0x4000
                               << false;
        QTest::newRow("preserve without -a") << QStringList{"-e", "2"} << QByteArray() << 1 << 0 << 0 << true;
        // On its own this mode sends no erase and the run succeeds. It is used with a .hexf image
        // in writeHexfImage.
        QTest::newRow("only selects HEXF") << QStringList{"-e", "1"} << QByteArray() << 0 << 0 << 0 << false;
    }

    void erases()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, refuse);
        QFETCH(int, exitCode);
        QFETCH(int, firstErased);
        QFETCH(int, endErased);
        QFETCH(bool, erasedError);
        // Erased flash reads FF, so it is filled with zeros first: each FF found afterwards comes
        // from the erase.
        chip->setFlash(0, QByteArray(SimChip::FlashSize, '\0'));
        if (!refuse.isEmpty())
            chip->setRefuse(refuse, true);
        const ToolRun run = Start(QStringList{"-P", link} + arguments);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(run.out.contains(" Error: Erase failed,exiting the program"), erasedError);
        const QByteArray flash = chip->flash();
        // The count covers the whole flash and the next check the expected part. Together they
        // show that the part is fully erased and not one byte outside it.
        QCOMPARE(flash.count(char(0xFF)), endErased - firstErased);
        if (endErased > firstErased)
            QCOMPARE(flash.mid(firstErased, endErased - firstErased), QByteArray(endErased - firstErased, char(0xFF)));
    }

    void readFlashBack_data()
    {
        QTest::addColumn<QString>("range");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("size");
        // The end address is not read: 2000 to 2008 is 8 bytes, two words of four. The next row
        // can therefore name 80000, one past the last flash byte.
        QTest::newRow("two words") << "2000-2008" << 0x2000 << 8;
        QTest::newRow("up to the flash's end") << "7FF00-80000" << 0x7FF00 << 0x100;
    }

    void readFlashBack()
    {
        QFETCH(QString, range);
        QFETCH(int, start);
        QFETCH(int, size);
        const QByteArray content = Image(size);
        chip->setFlash(start, content);
        const ToolRun run = Start({"-P", link, "-r", range});
        QCOMPARE(run.exitCode, 0);
        QFile file(dir->file("zReadFlash.bin"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }

    void readBackThroughALinkToADeviceFails()
    {
        // The "device" is a FIFO: nothing reads it, and it must stay a FIFO.
        const QString device = dir->file("device");
        const QString out = dir->file("zReadFlash.bin");
        QCOMPARE(::mkfifo(QFile::encodeName(device).constData(), 0600), 0);
        // The output name itself is a link, so the tool has to look at what the link leads to
        // before it writes.
        QVERIFY(QFile::link(device, out));
        chip->setFlash(0x9000, Image(0x10));
        const ToolRun run = Start({"-P", link, "-r", "9000-9010"});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains("[DATA File Generation] Failed: " + out + " (not a regular file) !!!\n"
                                  " Error: Read flash failed, exiting the program\n"),
                 qPrintable(run.out));
        QVERIFY(!run.out.contains("Success"));
        struct stat info;
        // The FIFO and the link to it must both survive: a tool that removed the name and made a
        // new file would fail here.
        QCOMPARE(::stat(QFile::encodeName(device).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
        QCOMPARE(QFileInfo(out).symLinkTarget(), device);
    }

    void repeatedRepliesNeverShiftTheReadBack_data()
    {
        QTest::addColumn<int>("gap");
        QTest::newRow("copy after 3 ms") << 3;
        QTest::newRow("copy after 7 ms") << 7;
        QTest::newRow("copy after 12 ms") << 12;
    }

    void repeatedRepliesNeverShiftTheReadBack()
    {
        // Each copy lands after its word was taken: the file holds the chip's
        // flash byte for byte, or the run fails and leaves no file.
        QFETCH(int, gap);
        QByteArray content(0x400, '\0');
        // The added i >> 4 keeps the pattern from repeating every 256 bytes: byte 0 is 00 and byte
        // 256 is 10 in hex. A read-back shifted by a word or by 256 bytes therefore differs.
        for (int i = 0; i < content.size(); ++i)
            content[i] = char(i * 29 + (i >> 4));
        chip->setFlash(0x9000, content);
        chip->setDuplicateReplies(gap);
        // The range holds 256 words, so one copy taken for the next answer would shift all the
        // words after it.
        const ToolRun run = Start({"-P", link, "-r", "9000-9400"});
        QFile file(dir->file("zReadFlash.bin"));
        // Both outcomes are accepted, because timing decides whether a copy is noticed. What may
        // not happen is a run that succeeds with wrong bytes.
        if (run.exitCode == 0) {
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), content);
        } else {
            QCOMPARE(run.exitCode, 1);
            QVERIFY(!file.exists());
            QVERIFY2(run.out.contains("The chip answered one command more than once: its reply is not used!"),
                     qPrintable(run.out));
        }
    }

    void writeTargets()
    {
        ToolRun run = Start({"-P", link, "-w", dir->file("missing.hex")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.contains(" Error: Write target file does not exist, exiting the program"));

        // The ending is compared with its case: ".HEX" is refused even though the content is
        // valid, while a config file named ".CSV" is accepted in csvLineAndBaudRate.
        WriteFile(dir->file("image.HEX"), HexFile(Image(64)));
        run = Start({"-P", link, "-w", dir->file("image.HEX")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.contains(" Error: Invalid write target file, exiting the program"));

        run = Start({"-P", link, "-f", dir->file("missing.csv")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.contains("Error: The Config file is not exist, exiting the program"));
        WriteFile(dir->file("rows.txt"), "x");
        run = Start({"-P", link, "-f", dir->file("rows.txt")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.contains("Error: Invalid Config file, exiting the program"));
        QVERIFY(chip->commands().isEmpty());
        // The log is added to from run to run, so the count covers all four runs; the two come
        // from the -w runs.
        QCOMPARE(SavedLog().count("Serial opened!! "), 2); // the two config-file errors save no log
    }

    void writeHexImageWithMacAndKey()
    {
        const QByteArray image = Image(0x1800);
        WriteFile(dir->file("image.hex"), HexFile(image));
        const ToolRun run = Start({"-P", link, "-w", dir->file("image.hex"), "-m", "112233445566", "-k",
                               "000102030405060708090a0b0c0d0e0f"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.contains(" Check complete, now start writing the image"));
        QVERIFY(run.out.contains("Write images successfully!"));
        // The records say 1FFF4800, which is where the program runs. In flash the image starts at
        // 9000.
        QCOMPARE(chip->flash().mid(0x9000, image.size()), image);
        // The last four MAC bytes, 33 44 55 66, go to 4000 with 33 in the lowest byte. The first
        // two, 11 22, go to 4004 in the same order and give 2211.
        QCOMPARE(chip->reg(0x4000), quint32(0x66554433));
        QCOMPARE(chip->reg(0x4004), quint32(0x2211));
        // The key must not be repeated on the screen or in the log; its last four bytes are what
        // is looked for.
        QVERIFY(!run.out.contains("0c0d0e0f"));
        QVERIFY(!SavedLog().contains("0c0d0e0f"));
    }

    void writeHexfImage()
    {
        const QByteArray image = Image(0x300);
        // In a .hexf file the record addresses are flash addresses, so the data lands at 2000 as
        // written, unlike the main program of a .hex file.
        WriteFile(dir->file("image.hexf"), HexFile(image, QByteArray::fromHex("0000"), 0x2000));
        const ToolRun run = Start({"-P", link, "-e", "1", "-w", dir->file("image.hexf")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(chip->flash().mid(0x2000, image.size()), image);
    }

    void csvLineAndBaudRate()
    {
        // The first two lines name the column and its target, 4000-M. Lines for -l are counted
        // after them, so -l 2 means the MAC ending in 02.
        WriteFile(dir->file("macs.CSV"), "mac\n4000-M\n001122334401\n001122334402\n");
        WriteFile(dir->file("image.hex"), HexFile(Image(0x100)));
        const ToolRun run = Start({"-P", link, "-u", "1000000", "-f", dir->file("macs.CSV"), "-l", "2", "-w",
                               dir->file("image.hex")});
        QCOMPARE(run.exitCode, 0);
        const QList<QByteArray> commands = chip->commands();
        // The command clock48 is expected for 1000000 baud; in the run at 500000 above, it is not
        // among the commands.
        QVERIFY(commands.contains("clock48 "));
        QVERIFY(commands.contains("uarts1000000 "));
        // The rate is set back when the work is done, and this last read, answered at 115200,
        // shows that both sides agree again.
        QCOMPARE(commands.last(), QByteArray("rdrev ")); // back at 115200, checked
        QCOMPARE(chip->baud(), 115200);
        QCOMPARE(chip->reg(0x4000), quint32(0x02443322)); // line 2 of the file
        QCOMPARE(chip->reg(0x4004), quint32(0x1100));
    }

    void hexWithoutMainProgramSaysSo()
    {
        // The chip accepts the revision command: the main program must run at 1FFF4800.
        WriteFile(dir->file("image.hex"), HexFile(Image(0x100), QByteArray::fromHex("1FFF"), 0x4000));
        const ToolRun run = Start({"-P", link, "-w", dir->file("image.hex")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.contains("There is no main program. Base Address is 1FFF4800\n"));
        QVERIFY(!run.out.contains("The HEX file is not valid."));
        // The base is compared before the write starts, so no write command may have gone out for
        // the wrong image.
        for (const QByteArray &command : chip->commands())
            QVERIFY(!command.startsWith("cpnum") && !command.startsWith("cpbin"));
    }

    void macAloneAndCsvFailures_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");
        QTest::newRow("-m alone") << QStringList{"-m", "112233445566"} << QByteArray() << 0
                                  << "Write mac successfully!";
    }

    void macAloneAndCsvFailures()
    {
        QFETCH(QStringList, extra);
        QFETCH(QByteArray, csv);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        const QByteArray image = Image(0x100);
        WriteFile(dir->file("image.hex"), HexFile(image));
        QStringList arguments{"-P", link};
        if (!csv.isEmpty()) {
            WriteFile(dir->file("rows.csv"), csv);
            arguments << "-f" << dir->file("rows.csv");
        }
        const ToolRun run = Start(arguments + extra + QStringList{"-w", dir->file("image.hex")});
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.out.contains(line), qPrintable(run.out));
        QCOMPARE(chip->flash().mid(0x9000, image.size()), image);
        // Register 4000 holds the start of the MAC, and it has to be written exactly when the MAC
        // came from -m without a CSV file.
        QCOMPARE(chip->regs().contains(0x4000), csv.isEmpty());
        QVERIFY(!chip->regs().contains(0x4010)); // no key asked for
    }

    void csvPathThatIsNotARegularFile()
    {
        const QString fifo = dir->file("rows.csv");
        // Nothing writes to this FIFO, so a tool that opened it to read would wait instead of
        // printing the reason. The ending .csv gets it past the check of the file name.
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const ToolRun run = Start({"-P", link, "-f", fifo});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.contains("The CSV file is not a regular file: " + fifo));
    }

    void failedImageWriteFails()
    {
        WriteFile(dir->file("image.hex"), HexFile(Image(0x100)));
        // The chip takes the data but reports a checksum that does not match, so success has to
        // depend on the comparison and not just on the data having been sent.
        chip->setWrongChecksum(true);
        const ToolRun run = Start({"-P", link, "-w", dir->file("image.hex")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.contains("Write images failed!"));
        QVERIFY(run.out.contains(" Press Enter to continue..."));
    }

    // The chosen CSV line is checked before anything is erased or written.
    void csvLineThatCannotBeUsedFailsTheRun_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("reason");
        // There is a single data line, so -l 5 points past the end of the list.
        const QByteArray oneLine = "mac\n4000-M\n001122334401\n";
        QTest::newRow("line out of index") << oneLine << QStringList{"-l", "5"} << "Input line number is out of index!";
        // With an erase asked for, the same wrong line number is reported in other words, and the
        // erase must not start either.
        QTest::newRow("line out of index, erase asked") << oneLine << QStringList{"-l", "5", "-e", "0"}
                                                        << "No valid line in the line number list!";
        // The row has two cells under a header of one column. The line number in the message
        // counts from the top of the file, header included.
        QTest::newRow("file that does not load") << QByteArray("mac\n4000-M\n1,2\n") << QStringList()
                                                 << "csv file missing column at line 3";
        // The second column holds a usable value, but the empty MAC cell rejects the whole line,
        // so 4100 is not written either.
        QTest::newRow("empty MAC cell") << QByteArray("mac,sn\n4000-M,4100-L\n,1\n") << QStringList()
                                        << "MAC Address is not valid!";
        QTest::newRow("no data line") << QByteArray("mac\n4000-M\n") << QStringList() << "";
    }

    void csvLineThatCannotBeUsedFailsTheRun()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QStringList, extra);
        QFETCH(QString, reason);
        WriteFile(dir->file("one.csv"), csv);
        WriteFile(dir->file("x.hex"), HexFile(Image(0x100)));
        const ToolRun run = Start(QStringList{"-P", link, "-f", dir->file("one.csv")} + extra
                              + QStringList{"-w", dir->file("x.hex")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains(reason), qPrintable(run.out));
        QVERIFY(run.out.contains(" Error: The chosen line of the Config file cannot be written, exiting the program"));
        QVERIFY(!run.out.contains("successfully"));
        QVERIFY(!run.out.contains(" Check complete, now start writing the image"));
        // Not even the revision is read: the line is checked before the first command goes to the
        // chip.
        QCOMPARE(chip->commands(), QList<QByteArray>());
        QVERIFY(SavedLog().contains(reason));
    }
};

QTEST_MAIN(TestCommandLine)
#include "test_commandline.moc"
