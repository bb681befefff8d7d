/*
 * Runs erases through the main window against a simulated chip whose flash is first filled with
 * zero bytes, so an erased area stands out as 0xFF. Most tests set the size box and the address
 * field and call AOP_WriteErase, which handles ReplyWaitFlag itself; those that call WriteErase or
 * WriteTotalErase directly raise and lower the flag around the call. Afterwards they compare the
 * commands the chip recorded, its flash and the log.
 */
#include "chipbench.h"
#include "devicetypes.h"
#include "eraseplan.h"
#include "globals.h"
#include "simchip.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QtTest>

namespace {


// Checks from up to but not including to, so 0x9000 to 0xA000 is exactly one sector. An empty
// range gives true, and to must not exceed the flash size.
bool AllBytes(const QByteArray &flash, int from, int to, char value)
{
    for (int i = from; i < to; ++i) {
        if (flash.at(i) != value)
            return false;
    }
    return true;
}

} // namespace

class TestErase : public QObject
{
    Q_OBJECT

    ChipBench *bench = nullptr;
    // Shortcuts into bench, which owns the objects; they are valid only between init() and
    // cleanup().
    TempWorkDir *dir = nullptr;
    SimChip *chip = nullptr;
    TelvaroKit *window = nullptr;

    // sizeIndex is the position in the size box: 0 is 512k, 1 HEXF, 2 Preserve, 3 256k, 4 4k, 5
    // 32k and 6 64k.
    void Erase(int sizeIndex, const QString &address)
    {
        window->ui.eraTypeComboBox->setCurrentIndex(sizeIndex);
        window->ui.eraAddrLineEdit->setText(address);
        window->AOP_WriteErase();
    }

private slots:
    void init()
    {
        bench = new ChipBench;
        QVERIFY(bench->Start());
        dir = &bench->dir;
        chip = &bench->chip;
        window = bench->window.get();
        // Erased flash reads 0xFF, so zeros are needed to tell erased bytes from untouched ones.
        chip->setFlash(0, QByteArray(SimChip::FlashSize, '\0'));
        // The HEXF erase waits with what the last operation left: not a
        // 20 ms Timeout of an earlier test, now that waits end by the clock.
        ReplyTimeout = DefaultReplyTimeout;
    }

    void cleanup()
    {
        delete bench;
    }

    void eraseBySize()
    {
        Erase(0, QString());
        QCOMPARE(chip->commands(), QList<QByteArray>({"er512 "}));
        QVERIFY(AllBytes(chip->flash(), 0, SimChip::FlashSize, char(0xFF)));
        QVERIFY(LogText(*window).endsWith("Send erase successfully!\nReceive #OK!\nErase successfully!"));
        // The flag must be down again, or the window would still count as waiting for a reply.
        QVERIFY(!ReplyWaitFlag);
    }

    void eraseOneSectorAtTheTypedAddress()
    {
        Erase(4, "9000");
        QCOMPARE(chip->commands(), QList<QByteArray>({"era4k9000 "}));
        const QByteArray flash = chip->flash();
        QVERIFY(AllBytes(flash, 0x9000, 0xA000, char(0xFF)));
        // The bytes on both sides of the sector are checked too, so an erase that reaches too far
        // fails here.
        QVERIFY(AllBytes(flash, 0, 0x9000, '\0'));
        QVERIFY(AllBytes(flash, 0xA000, SimChip::FlashSize, '\0'));
    }

    void eraseAllButAPreservedInterval()
    {
        Erase(2, "9000-1FFFF");
        // Seven 4k sectors from 0x2000 to 0x8000 and six 64k blocks from 0x20000 to 0x70000 make
        // 13 commands.
        QCOMPARE(chip->commands().size(), 13);
        const QByteArray flash = chip->flash();
        // The first 0x2000 bytes lie outside the interval to keep, but a preserve erase leaves
        // them alone as well.
        QVERIFY(AllBytes(flash, 0, 0x2000, '\0'));
        QVERIFY(AllBytes(flash, 0x2000, 0x9000, char(0xFF)));
        QVERIFY(AllBytes(flash, 0x9000, 0x20000, '\0'));
        QVERIFY(AllBytes(flash, 0x20000, SimChip::FlashSize, char(0xFF)));
    }

    void eraseARange()
    {
        // With "~" the range itself is erased, in whole sectors. 3800 is rounded down to 3000, and
        // the end counts as included, so the sector at 4000 goes too.
        Erase(2, "3800~4000");
        QCOMPARE(chip->commands(), QList<QByteArray>({"era4k3000 ", "era4k4000 "}));
        const QByteArray flash = chip->flash();
        QVERIFY(AllBytes(flash, 0x3000, 0x5000, char(0xFF)));
        QVERIFY(AllBytes(flash, 0x5000, SimChip::FlashSize, '\0'));
    }

    void unsafeIntervalIsRefusedBeforeSending()
    {
        // Must exist before the erase, because the refusal is looked for on standard output and
        // not in the window's log.
        StdoutCapture out;
        Erase(2, "30000-20000");
        QVERIFY(out.text().contains("Please write the address interval to preserve as start-end"));
        // Without this wait a command that was sent by mistake might not be recorded yet.
        Pump(20);
        QVERIFY(chip->commands().isEmpty());
        QVERIFY(AllBytes(chip->flash(), 0, SimChip::FlashSize, '\0'));
    }

    // The box is editable: the text it shows is the size, whatever item was
    // selected before; text that names no listed size sends nothing.
    void shownSizeIsErased_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QList<QByteArray>>("sent");
        const QList<QByteArray> none;
        QTest::newRow("128k over 512k") << 0 << "128k" << "" << none;
        // A text that merely begins with a listed size must not match it.
        QTest::newRow("4kb over 512k") << 0 << "4kb" << "9000" << none;
        QTest::newRow("empty") << 0 << "" << "" << none;
        QTest::newRow("4k typed over 512k") << 0 << "4k" << "9000" << QList<QByteArray>({"era4k9000 "});
        // Blanks around the text and upper case are ignored. The item selected before was 4k, so
        // sending er512 shows that the text decides.
        QTest::newRow("blanks and case") << 4 << " 512K " << "9000" << QList<QByteArray>({"er512 "});
        QTest::newRow("preserve typed over 4k") << 4 << "preserve" << "3000~3FFF" << QList<QByteArray>({"era4k3000 "});
    }

    void shownSizeIsErased()
    {
        QFETCH(int, selected);
        QFETCH(QString, shown);
        QFETCH(QString, address);
        QFETCH(QList<QByteArray>, sent);
        window->ui.eraTypeComboBox->setCurrentIndex(selected);
        // Changes the text but not the selected index, which the next line confirms. An erase that
        // went by the index would send the wrong size.
        window->ui.eraTypeComboBox->setEditText(shown);
        QCOMPARE(window->ui.eraTypeComboBox->currentIndex(), selected);
        window->ui.eraAddrLineEdit->setText(address);
        window->AOP_WriteErase();
        Pump(20);
        QCOMPARE(chip->commands(), sent);
        if (sent.isEmpty()) {
            // Exactly one error line is expected, and it quotes the text as typed, even when that
            // is empty.
            QCOMPARE(LogLinesIn(*window, ErrorColor),
                     QStringList({"The erase size \"" + shown
                                  + "\" is not one of 512k, HEXF, Preserve, 256k, 4k, 32k, 64k: nothing was sent!"}));
            QVERIFY(!LogText(*window).contains("successfully"));
            QVERIFY(AllBytes(chip->flash(), 0, SimChip::FlashSize, '\0'));
        } else {
            QVERIFY(LogText(*window).endsWith("Erase successfully!"));
        }
    }

    // Every listed size names itself, and Return adds no size to the list.
    void onlyListedSizes()
    {
        QComboBox *box = window->ui.eraTypeComboBox;
        QCOMPARE(box->count(), EraseSizeNames().size());
        // The number found for a name must equal its position in the box, since indexes are used
        // as size numbers.
        for (int i = 0; i < box->count(); ++i)
            QCOMPARE(EraseSizeNamed(box->itemText(i)), i);
        const int count = box->count();
        box->lineEdit()->clear();
        QTest::keyClicks(box->lineEdit(), "128k");
        // By default an editable QComboBox adds typed text as a new item on Return; the box must
        // not do that, though it keeps showing the text.
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        QCOMPARE(box->count(), count);
        QCOMPARE(box->currentText(), QString("128k"));
    }

    void refusedEraseIsReported()
    {
        // The chip answers this command with an error, and its flash must stay as it was.
        chip->setRefuse("er512", true);
        Erase(0, QString());
        QVERIFY(LogText(*window).endsWith("Receive #ER!\nErase failed!"));
        QVERIFY(AllBytes(chip->flash(), 0, SimChip::FlashSize, '\0'));
    }

    void silentChipTimesOut()
    {
        chip->setSilent("er256", true);
        // A short timeout in milliseconds keeps the test quick, as the chip will not answer.
        window->ui.timeoutLineEdit->setText("20");
        window->ui.eraTypeComboBox->setCurrentIndex(3);
        ReplyWaitFlag = true;
        QCOMPARE(window->WriteErase(), RW_FAILED);
        ReplyWaitFlag = false;
        // The chip records a command it does not answer once it has framed it.
        QTRY_COMPARE(chip->commands(), QList<QByteArray>({"er256"}));
        QVERIFY(LogText(*window).endsWith("Error timeout!"));
    }

    void hexfSectorsAreErasedAndEachReplyJudged()
    {
        const QString path = dir->file("image.hexf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One part of 0x1000 bytes at 0x9800: it touches the sectors 0x9000 and 0xA000.
        file.write(HexRecord(4, 0, QByteArray::fromHex("0000")));
        // Writes 256 records of 16 bytes. The extended address record before them sets the upper
        // half to zero, so the 16-bit offsets are the full addresses.
        for (int offset = 0x9800; offset < 0xA800; offset += 16)
            file.write(HexRecord(0, quint16(offset), QByteArray(16, 'x')));
        file.write(HexRecord(1, 0, {}));
        // Closing flushes the buffered records to disk before WriteTotalErase reads the file by
        // its path.
        file.close();

        ReplyWaitFlag = true;
        QCOMPARE(window->WriteTotalErase(path), RW_DONE);
        QCOMPARE(chip->commands(), QList<QByteArray>({"era4k9000 ", "era4ka000 "}));
        QVERIFY(AllBytes(chip->flash(), 0x9000, 0xB000, char(0xFF)));
        QVERIFY(AllBytes(chip->flash(), 0xB000, SimChip::FlashSize, '\0'));
        // The 256 adjoining records were joined into one part.
        QCOMPARE(window->hexPackList.size(), 1);

        // The first run's commands must go, or the list compared at the end would hold both runs.
        chip->clearCommands();
        chip->setRefuse("era4k9000", true);
        QCOMPARE(window->WriteTotalErase(path), RW_FAILED);
        ReplyWaitFlag = false;
        // A refused sector adds no success line, so the start message stays the last one in the
        // log.
        QVERIFY(LogText(*window).endsWith("Start Erase..."));
        QCOMPARE(chip->commands(), QList<QByteArray>({"era4k9000 "})); // nothing after the refused sector
    }
};

QTEST_MAIN(TestErase)
#include "test_erase.moc"
