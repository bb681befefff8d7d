// Addresses and values that reach the chip: refused before anything is sent
// when they are not what they must be.
#include "chipbench.h"
#include "devicetypes.h"
#include "eraseplan.h"
#include "globals.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QComboBox>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The Intel HEX end record, needed after the HexPart pieces because they bring none. Its checksum
// FF completes the record type 01 to a byte sum of 00.
const QByteArray End = ":00000001FF\n";

} // namespace

// The tests call single write steps of the window and compare the return value, the last log line
// and the chip's record of commands. Each test has a bench of its own, so no flash content or
// table row carries over to the next.
class TestFlashAddresses : public QObject
{
    Q_OBJECT

    ChipBench *bench = nullptr;
    // Chip and window belong to the bench: these pointers are stale once cleanup has deleted it,
    // until init sets them again.
    SimChip *chip = nullptr;
    TelvaroKit *window = nullptr;

    QString File(const QString &name) { return bench->dir.file(name); }

    // Fills row 0 with a file of the given size. The table takes ownership of the items and the
    // box. The box offers just M0 and M4, and as it is not editable, any other type would leave M0
    // selected.
    void SetImageRow(const QString &flash, const QString &run, int size, const QString &type = "M0")
    {
        WriteFile(File("image.bin"), QByteArray(size, '\x5A'));
        QTableWidget *table = window->ui.imgWriteTable;
        table->setItem(0, 1, new QTableWidgetItem(File("image.bin")));
        table->setItem(0, 3, new QTableWidgetItem(flash));
        table->setItem(0, 4, new QTableWidgetItem(run));
        auto *box = new QComboBox;
        box->addItems({"M0", "M4"});
        box->setCurrentText(type);
        table->setCellWidget(0, 0, box);
    }

    // Holds ReplyWaitFlag up for the length of one step, since these tests call the steps
    // themselves instead of starting a job. The cast to int lets results of an enum type, such as
    // RW_DONE, be compared like plain numbers.
    template <typename Job> int Run(Job job)
    {
        ReplyWaitFlag = true;
        const int result = int(job());
        ReplyWaitFlag = false;
        return result;
    }

private slots:
    void init()
    {
        bench = new ChipBench;
        QVERIFY(bench->Start("500"));
        chip = &bench->chip;
        window = bench->window.get();
        // Both addresses start out valid, so a case that spoils one of them is refused for that
        // one.
        window->ui.startAddrLineEdit->setText("9000");
        window->ui.baseAddrLineEdit->setText("1FFF4000");
    }

    // Runs after a failed test too, so neither the bench nor the global flag leaks into the next
    // one.
    void cleanup()
    {
        delete bench;
        ReplyWaitFlag = false;
    }

    // The job name selects the branch of the test. The run address is used by the image jobs
    // alone, and size is the length of the image or of the first HEX part. The last column is the
    // exact final log line.
    void refusedBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("run");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("line");

        QTest::newRow("image FLA_ADDR with a letter O")
            << "img" << "90O0" << "1FFF4000" << 0x100 << "Image row 1: FLA_ADDR \"90O0\" is not 1 to 8 hexadecimal digits!";
        // Nine digits starting with 1 need 33 bits, one more than an address has.
        QTest::newRow("image RUN_ADDR of nine digits")
            << "img" << "9000" << "1FFF40000" << 0x100
            << "Image row 1: RUN_ADDR \"1FFF40000\" is not 1 to 8 hexadecimal digits!";
        // Blanks separate the fields of a cpbin command, so a blank inside an address would shift
        // those behind it.
        QTest::newRow("image with a blank in FLA_ADDR")
            << "img" << "9000 " << "1FFF4000" << 0x100 << "Image row 1: FLA_ADDR \"9000 \" is not 1 to 8 hexadecimal digits!";
        // 7F000 + 1001 = 80001, one byte too far; imageAtTheVeryEndOfTheFlashIsWritten covers the
        // same start with 1000 bytes, which fits.
        QTest::newRow("image ending past the flash")
            << "img" << "7F000" << "1FFF4000" << 0x1001
            << "Image row 1: 1001 bytes from 7F000 do not fit in the flash (0 to 80000)!";
        // The end of the range is exclusive: the last byte of the flash is 7FFFF, so even a single
        // byte at 80000 is outside.
        QTest::newRow("image starting past the flash")
            << "img" << "80000" << "1FFF4000" << 1 << "Image row 1: 1 bytes from 80000 do not fit in the flash (0 to 80000)!";
        QTest::newRow("image row M4 without the AP mode")
            << "img-m4" << "9000" << "1FFF4000" << 0x100 << "Image row 1: type M4 needs the AP mode!";
        QTest::newRow("HEX start address with a letter O")
            << "hex" << "90O0" << "" << 0x100
            << "The start flash address (start_flash_addr) \"90O0\" is not 1 to 8 hexadecimal digits!";
        // Goes through the whole job instead of the write step alone, where the revision query
        // would otherwise be the first command.
        QTest::newRow("HEX page job with a bad start address: not even the revision read")
            << "hex-job" << "90O0" << "" << 0x100
            << "The start flash address (start_flash_addr) \"90O0\" is not 1 to 8 hexadecimal digits!";
        // Part 1 fills 7F000 to 7FFFF and still fits. Part 2 is expected at 81000, not at 80000,
        // so it is the layout of the later part that must be checked.
        QTest::newRow("HEX layout past the flash")
            << "hex" << "7F000" << "" << 0x1000
            << "The HEX image does not fit in the flash (0 to 80000): part 2 would be written at 81000!";
        QTest::newRow("HEX without a main program")
            << "hex-nomain" << "9000" << "" << 0x100 << "There is no main program. Base Address is 1FFF4000";
        // The address field of a HEXF command has six digits, as in "cpbin c0 012000". Cut to that
        // width, 01009000 would become 009000, a valid place, and the wrong sector would be
        // overwritten.
        QTest::newRow("HEXF part outside the flash, not cut to its last digits")
            << "hexf" << "01009000" << "" << 0x100
            << "HEXF part 1 (100 bytes at 01009000) lies outside the flash (0 to 80000)!";
        // 7FFF8 + 10 = 80008, so the start is inside and only the end is not.
        QTest::newRow("HEXF part ending past the flash")
            << "hexf" << "0007FFF8" << "" << 0x10
            << "HEXF part 1 (10 bytes at 0007FFF8) lies outside the flash (0 to 80000)!";
        QTest::newRow("HEXF erase of a part outside the flash")
            << "hexf-erase" << "01009000" << "" << 0x100
            << "HEXF part 1 (100 bytes at 01009000) lies outside the flash (0 to 80000)!";
        // The blank would end the address and let the rest reach the chip as a command of its own.
        QTest::newRow("erase address carrying a second command")
            << "erase" << "9000 er512" << "" << 0 << "The erase address \"9000 er512\" is not 1 to 8 hexadecimal digits!";
        QTest::newRow("erase address with a letter O")
            << "erase" << "90O0" << "" << 0 << "The erase address \"90O0\" is not 1 to 8 hexadecimal digits!";
    }

    // Note that "hexf" also starts with "hex": the second branch has to exclude it, or HEXF jobs
    // would run as HEX jobs.
    void refusedBeforeAnythingIsSent()
    {
        QFETCH(QString, job);
        QFETCH(QString, address);
        QFETCH(QString, run);
        QFETCH(int, size);
        QFETCH(QString, line);

        int result = 0;
        if (job.startsWith("img")) {
            SetImageRow(address, run, size, job == "img-m4" ? "M4" : "M0");
            result = Run([&] { return window->WriteImageTable(); });
        } else if (job.startsWith("hex") && !job.startsWith("hexf")) {
            // The main program is the part at the base address, 1FFF4000 from init. With
            // hex-nomain the part lies 1000 higher, so no part qualifies.
            const quint32 base = job == "hex-nomain" ? 0x1FFF5000 : 0x1FFF4000;
            // The 16 bytes at 20000000 give the image a second part, the one that the layout case
            // pushes past the flash.
            WriteFile(File("app.hex"), HexPart(base, QByteArray(size, 1)) + HexPart(0x20000000, QByteArray(16, 2)) + End);
            window->ui.hexFileLineEdit->setText(File("app.hex"));
            window->ui.startAddrLineEdit->setText(address);
            if (job == "hex-job") {
                // Looks the page up by its title, so the order of the tabs does not matter here.
                for (int tab = 0; tab < window->ui.flashTabWidget->count(); ++tab) {
                    if (window->ui.flashTabWidget->tabText(tab) == "HEX")
                        window->ui.flashTabWidget->setCurrentIndex(tab);
                }
                result = Run([&] { return window->RunFlashWriteJob(); });
            } else {
                result = Run([&] { return window->WriteHexTabImage(); });
            }
        } else if (job.startsWith("hexf")) {
            WriteFile(File("app.hexf"), HexPart(address.toUInt(nullptr, 16), QByteArray(size, 3)) + End);
            if (job == "hexf-erase")
                result = Run([&] { return window->WriteTotalErase(File("app.hexf")); });
            else
                result = Run([&] { return window->WriteHexFlash(File("app.hexf")); });
        } else {
            // The 4k size is one that takes an address, so the text in the address field is looked
            // at.
            window->ui.eraTypeComboBox->setCurrentIndex(Erase4k);
            window->ui.eraAddrLineEdit->setText(address);
            result = Run([&] { return window->WriteErase(); });
        }

        QCOMPARE(result, 1);
        QCOMPARE(LogText(*window).section('\n', -1), line);
        // Gives a command that was sent after all time to reach the chip; without it the empty
        // list would prove little.
        Pump(20);
        QCOMPARE(chip->commands(), QList<QByteArray>());
    }

    // Erases and writes the same file in two steps, then checks that only the sectors holding its
    // data were touched.
    void hexfSectorsWithoutDataAreLeftAlone()
    {
        // Data at 12000 and 1C000: the sectors between hold nothing of the file.
        // A gap smaller than a sector stays one part, padded with FF.
        const QByteArray a(0x10, 'a');
        const QByteArray b(0x10, 'b');
        const QByteArray c(0x10, 'c');
        // The upper address 0001 set by the first part still holds for the two records after it,
        // so their offsets C000 and C800 mean 1C000 and 1C800.
        QByteArray file = HexPart(0x12000, a) + HexRecord(0, 0xC000, b) + HexRecord(0, 0xC800, c);
        // Two extended address records in a row: no part of zero length.
        file += HexPart(0x30000, {}) + End;
        WriteFile(File("app.hexf"), file);
        // Marks a sector between the two parts; it must still read 77 after the erase and the
        // write.
        chip->setFlash(0x13000, QByteArray(0x1000, '\x77'));

        QCOMPARE(Run([&] { return window->WriteTotalErase(File("app.hexf")); }), int(RW_DONE));
        QCOMPARE(Run([&] { return window->WriteHexFlash(File("app.hexf")); }), int(RW_DONE));
        const QList<QByteArray> commands = chip->commands();
        // One erase for each of the two sectors, then the announcement of two parts: the empty
        // part at 30000 adds neither.
        QCOMPARE(commands.mid(0, 4), QList<QByteArray>({"era4k12000 ", "era4k1c000 ", "cpnum 2 ", "cpbin c0 012000 10 00012000"}));
        // The second part runs from 1C000 to 1C80F: 10 bytes, a gap of 7F0 and 10 bytes more make
        // 810.
        QCOMPARE(commands.at(6), QByteArray("cpbin c1 01C000 810 0001C000"));
        QCOMPARE(commands.size(), 9);
        const QByteArray flash = chip->flash();
        QCOMPARE(flash.mid(0x12000, 0x10), a);
        QCOMPARE(flash.mid(0x13000, 0x1000), QByteArray(0x1000, '\x77'));
        QCOMPARE(flash.mid(0x1C000, 0x810), b + QByteArray(0x7F0, '\xFF') + c);
    }

    void inputsThatAreNoRegularFileAreRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<QString>("line");
        // What the chip may have received by the time of the refusal.
        QTest::addColumn<QList<QByteArray>>("sent");
        QTest::newRow("image row") << "img" << "Can not open image file: not a regular file!" << QList<QByteArray>();
        QTest::newRow("HEX page") << "hex" << "The HEX file is not valid." << QList<QByteArray>();
        QTest::newRow("HEXF erase") << "hexf" << "The HEXF file is not valid." << QList<QByteArray>();
        // The register preamble goes first; the file's words are never sent.
        QTest::newRow("register words") << "at" << "Cannot open files" << QList<QByteArray>({"ufifo3 "});
    }

    void inputsThatAreNoRegularFileAreRefusedAtOnce()
    {
        QFETCH(QString, job);
        QFETCH(QString, line);
        QFETCH(QList<QByteArray>, sent);
        // Opening a FIFO without a writer would block for ever.
        const QString fifo = File("input");
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // The reason appears either in the window's log or on standard output, so both are
        // captured and searched together.
        StdoutCapture out;
        int result = 0;
        if (job == "img") {
            QTableWidget *table = window->ui.imgWriteTable;
            table->setItem(0, 1, new QTableWidgetItem(fifo));
            table->setItem(0, 3, new QTableWidgetItem("9000"));
            table->setItem(0, 4, new QTableWidgetItem("1FFF4000"));
            result = Run([&] { return window->WriteImageTable(); });
        } else if (job == "hex") {
            window->ui.hexFileLineEdit->setText(fifo);
            result = Run([&] { return window->WriteHexTabImage(); });
        } else if (job == "hexf") {
            result = Run([&] { return window->WriteTotalErase(fifo); });
        } else {
            window->ui.flashCfgTab->setCurrentIndex(0);
            // An AT row takes its words from the file named in column 1 and writes them from the
            // address in column 3.
            QTableWidget *table = window->ui.regWriteTable;
            qobject_cast<QComboBox *>(table->cellWidget(1, 0))->setCurrentText("AT");
            table->item(1, 1)->setText(fifo);
            table->item(1, 3)->setText("8000");
            result = Run([&] { return window->WriteRegisterConfig(); });
        }
        QCOMPARE(result, 1);
        QVERIFY((LogText(*window) + '\n' + out.text()).contains(line));
        Pump(20);
        QCOMPARE(chip->commands(), sent);
    }

    void imageAtTheVeryEndOfTheFlashIsWritten()
    {
        SetImageRow("7F000", "1FFF4000", 0x1000);
        QCOMPARE(Run([&] { return window->WriteImageTable(); }), 0);
        // The second command describes the image, with the addresses in lower case. value yields
        // an empty array if there are fewer commands, so the comparison fails cleanly.
        QCOMPARE(chip->commands().value(1), QByteArray("cpbin 0 7f000 1000 1fff4000"));
        QCOMPARE(chip->flash().mid(0x7F000), QByteArray(0x1000, '\x5A'));
    }
};

QTEST_MAIN(TestFlashAddresses)
#include "test_flashaddresses.moc"
