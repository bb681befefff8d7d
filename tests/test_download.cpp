/*
 * Writes image files through the main window to a simulated chip and compares both ends: the
 * commands the chip recorded, its flash afterwards and the window's log. A successful write sends
 * one cpnum with the number of pieces, then for each piece a cpbin command, the data and the
 * checksum digits. Each test starts on a new bench from init(), fills the image table or the HEX
 * page, or passes a path, and calls one write method. ReplyWaitFlag is a global shared with the
 * window's code, so it has to be lowered again between tests.
 */
#include "devicetypes.h"
#include "chipbench.h"
#include "globals.h"
#include "imagepieces.h"
#include "simchip.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QFile>
#include <QtTest>

namespace {

// The i >> 8 term makes neighbouring 256-byte blocks differ, because i * 7 alone repeats every 256
// bytes. With seed 1, byte 0 is 1 and byte 256 is 2, so a piece written at a shifted address is
// noticed. Different seeds keep two images apart.
QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + (i >> 8) + seed) & 0xFF);
    return bytes;
}

struct Part
{
    quint32 address;
    QByteArray bytes;
};

// An Intel HEX text with one extended linear address record per part.
QByteArray HexImage(const QList<Part> &parts)
{
    QByteArray text;
    for (const Part &part : parts) {
        text += HexPart(part.address, part.bytes);
    }
    // Record type 1 without data is the Intel HEX end-of-file record; it appears once, after the
    // last part.
    return text + HexRecord(1, 0, {});
}

// Uses ImageChecksum itself, so a match shows that the right bytes were summed, not that the sum
// is computed correctly.
QByteArray Digits(const QByteArray &bytes)
{
    return ChecksumDigits(ImageChecksum(bytes));
}

// The chip's record holds this text in place of a data block: 0x8000 bytes appear as "<data 32768
// bytes>".
QByteArray DataEntry(int size)
{
    return "<data " + QByteArray::number(size) + " bytes>";
}

} // namespace

class TestDownload : public QObject
{
    Q_OBJECT

    ChipBench *bench = nullptr;
    // This and the two pointers below point into bench. They dangle once cleanup() deletes it and
    // must not be deleted themselves.
    TempWorkDir *dir = nullptr;
    SimChip *chip = nullptr;
    TelvaroKit *window = nullptr;

    // Addresses are hexadecimal text without a prefix. Column 2 is left out because the write
    // fills in the image size there. The table takes ownership of the items and the cell widget.
    void SetImageRow(int row, const QString &path, const QString &flash, const QString &run)
    {
        QTableWidget *table = window->ui.imgWriteTable;
        table->setItem(row, 1, new QTableWidgetItem(path));
        table->setItem(row, 3, new QTableWidgetItem(flash));
        table->setItem(row, 4, new QTableWidgetItem(run));
        table->setCellWidget(row, 0, window->ResetTypeComboBox());
    }

    // Raises the flag around the window's method of the same name, which returns 0 on success and
    // 1 on failure.
    int WriteImageTable()
    {
        ReplyWaitFlag = true;
        const int result = window->WriteImageTable();
        ReplyWaitFlag = false;
        return result;
    }

private slots:
    void init()
    {
        bench = new ChipBench;
        // If this fails, Qt Test skips the test function, so the tests can use the pointers set
        // below without checking them.
        QVERIFY(bench->Start("500"));
        dir = &bench->dir;
        chip = &bench->chip;
        window = bench->window.get();
    }

    void cleanup()
    {
        delete bench;
        // A failed check returns from a test at once, perhaps with the flag still raised; lowering
        // it here protects the next test.
        ReplyWaitFlag = false;
    }

    void imageTableCutsPiecesAt64kBoundaries()
    {
        // Starting at 0x8000, the first piece can hold 0x8000 bytes before it meets 0x10000. The
        // remaining 0xD000 bytes form the second piece, and both carry the same run address.
        const QByteArray image = Pattern(0x15000, 1);
        WriteFile(dir->file("image.bin"), image);
        SetImageRow(0, dir->file("image.bin"), "8000", "1FFF4000");

        QCOMPARE(WriteImageTable(), 0);
        QCOMPARE(chip->commands(), QList<QByteArray>({"cpnum 2 ", "cpbin 0 8000 8000 1fff4000", DataEntry(0x8000),
                                                      Digits(image.left(0x8000)), "cpbin 1 10000 d000 1fff4000",
                                                      DataEntry(0xD000), Digits(image.mid(0x8000))}));
        QCOMPARE(chip->flash().mid(0x8000, image.size()), image);
        QCOMPARE(window->ui.imgWriteTable->item(0, 2)->text(), QString("15000"));
        QVERIFY(LogText(*window).endsWith("Receive #OK!"));
    }

    void slowLinePieceLandsWithTheDefaultTimeout()
    {
        // 64 KB at 38400 baud spend about 17 s on the wire, far beyond twice
        // the default Timeout: the checksum wait allows the wire time too.
        chip->setBaud(38400);
        chip->setPacing(true);
        // Both ends must run at the same rate. With 10 bits on the wire for each byte, 65536 * 10
        // / 38400 is about 17.07 s.
        QVERIFY(window->serialPort.setBaudRate(38400));
        window->ui.timeoutLineEdit->setText(QString::number(DefaultReplyTimeout));
        const QByteArray image = Pattern(0x10000, 9);
        WriteFile(dir->file("image.bin"), image);
        SetImageRow(0, dir->file("image.bin"), "10000", "1FFF4000");

        QCOMPARE(WriteImageTable(), 0);
        QCOMPARE(chip->flash().mid(0x10000, image.size()), image);
        QVERIFY(LogText(*window).endsWith("Receive #OK!"));
    }

    void unusableImageFilesAreRefused_data()
    {
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("line");
        QTest::newRow("missing") << false << "File does not exist!";
        QTest::newRow("zero bytes") << true << "Image file is empty!";
        // The test compares this tag by name to leave the table empty, so renaming it here alone
        // would change the case. The "missing" row does fill the table, with a path to a file that
        // was not created.
        QTest::newRow("no image at all") << false << "No image in the image table!";
    }

    void unusableImageFilesAreRefused()
    {
        QFETCH(bool, create);
        QFETCH(QString, line);
        if (create)
            WriteFile(dir->file("empty.bin"), QByteArray());
        if (QString(QTest::currentDataTag()) != "no image at all")
            SetImageRow(0, dir->file("empty.bin"), "10000", "1FFF4000");

        QCOMPARE(WriteImageTable(), 1);
        QVERIFY(LogText(*window).endsWith(line));
        // Gives a command still on its way time to reach the chip; otherwise the empty list could
        // be read too early.
        Pump(20);
        QVERIFY(chip->commands().isEmpty());
    }

    void wrongChecksumEchoFailsTheWrite()
    {
        chip->setWrongChecksum(true);
        const QByteArray image = Pattern(0x100, 2);
        WriteFile(dir->file("image.bin"), image);
        SetImageRow(0, dir->file("image.bin"), "9000", "1FFF4000");
        SetImageRow(1, dir->file("image.bin"), "A000", "1FFF4000");

        QCOMPARE(WriteImageTable(), 1);
        QVERIFY(LogText(*window).endsWith("Error failed!"));
        // The second row is never started.
        QCOMPARE(chip->commands().size(), 4);
    }

    // An error reply already waiting in RxBuffer must not be taken as the answer to the first
    // command. The part whose address equals the base address field counts as the main program.
    void hexPageIsJudgedOnItsOwnReplies()
    {
        // The main program is the second part of the file; it goes first, at the start address.
        const QByteArray other = Pattern(0x20, 3);
        const QByteArray main = Pattern(0x1000, 4);
        WriteFile(dir->file("app.hex"), HexImage({{0x20000000, other}, {0x1FFF4000, main}}));
        window->ui.hexFileLineEdit->setText(dir->file("app.hex"));
        window->ui.startAddrLineEdit->setText("9000");
        window->ui.baseAddrLineEdit->setText("1FFF4000");
        // What a chip that refused the revision command leaves behind.
        RxBuffer = "#ER>>:";

        ReplyWaitFlag = true;
        QCOMPARE(window->WriteHexTabImage(), 0);
        ReplyWaitFlag = false;
        // The main program fills 9000 to 9FFF, yet the second part is expected at b000, not
        // directly behind it at a000. Its run address is its own address in the file.
        QCOMPARE(chip->commands(), QList<QByteArray>({"cpnum 2 ", "cpbin 0 9000 1000 1FFF4000", DataEntry(0x1000),
                                                      Digits(main), "cpbin 1 b000 20 20000000", DataEntry(0x20),
                                                      Digits(other)}));
        const QByteArray flash = chip->flash();
        QCOMPARE(flash.mid(0x9000, main.size()), main);
        QCOMPARE(flash.mid(0xB000, other.size()), other);
        QVERIFY(window->ui.hexParser->toPlainText().contains("NO.2   Size: 00020, Flash Address: B000"));
    }

    // The summary leaves one parsed part in hexPackList. Clearing the file name afterwards must
    // stop the write, so the old list is not sent.
    void hexPageWithoutAFileSendsNothing()
    {
        WriteFile(dir->file("app.hex"), HexImage({{0x1FFF4000, Pattern(0x10, 5)}}));
        window->ShowHexSummary(dir->file("app.hex"));
        QCOMPARE(window->hexPackList.size(), 1);
        window->ui.hexFileLineEdit->clear();

        ReplyWaitFlag = true;
        QCOMPARE(window->WriteHexTabImage(), 1);
        ReplyWaitFlag = false;
        QVERIFY(LogText(*window).endsWith("The HEX file is not valid."));
        Pump(20);
        QVERIFY(chip->commands().isEmpty());
    }

    // Flash and run address are both the part's own address, padded to six and eight digits:
    // 0x1A000 is sent as 01A000 and 0001A000.
    void hexfPartsGoToTheirOwnAddresses()
    {
        const QList<Part> parts = {{0x00009000, Pattern(0x10, 6)}, {0x0001A000, Pattern(0x20, 7)},
                                   {0x00030000, Pattern(0x30, 8)}};
        WriteFile(dir->file("app.hexf"), HexImage(parts));
        RxBuffer = "#ER>>:";

        QCOMPARE(window->WriteHexFlash(dir->file("app.hexf")), RW_DONE);
        // The flag is still raised when the call returns, although this test did not raise it, so
        // the caller has to lower it.
        QVERIFY(ReplyWaitFlag);
        ReplyWaitFlag = false;
        QCOMPARE(chip->commands(),
                 QList<QByteArray>({"cpnum 3 ", "cpbin c0 009000 10 00009000", DataEntry(0x10), Digits(parts[0].bytes),
                                    "cpbin c1 01A000 20 0001A000", DataEntry(0x20), Digits(parts[1].bytes),
                                    "cpbin c2 030000 30 00030000", DataEntry(0x30), Digits(parts[2].bytes)}));
        const QByteArray flash = chip->flash();
        for (const Part &part : parts)
            QCOMPARE(flash.mid(int(part.address), part.bytes.size()), part.bytes);
        const QString log = LogText(*window);
        QVERIFY(log.contains(" ============Write hexf File [01/03]============"));
        QVERIFY(log.contains(" ============Write hexf File [03/03]============"));
    }
};

QTEST_MAIN(TestDownload)
#include "test_download.moc"
