/*
 * Runs the window's MAC, key, register-table and CSV writing against a simulated chip, then
 * compares chip registers, sent commands, log text and return codes with expected values. The
 * conversion tests call the word-building functions directly and need no chip traffic. The others
 * fill in widgets, call the window's methods and read the result back from the chip. CSV position
 * and receive state live in globals that outlast a window, so they are reset before each test. Tab
 * index 0 of flashCfgTab makes WriteRegisterConfig use the table, index 1 the loaded CSV lines.
 */
#include "csvrows.h"
#include "chipbench.h"
#include "globals.h"
#include "provisioning.h"
#include "simchip.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QComboBox>
#include <QFile>
#include <QtTest>

namespace {

// Flattens a word list to text such as "4000=55443322;4004=00001100", so one string comparison
// covers addresses, values, their order and their number.
QString Words(const RegisterWords &words)
{
    QStringList parts;
    for (const RegisterWord &w : words)
        parts << w.address + '=' + w.value;
    return parts.join(';');
}

// Turns the three outcomes of CsvColumnWords into one string, so that good and refused cells fit
// the same data table. The column name is fixed to "col", which is why the expected error texts
// mention it.
QString CsvWords(const QString &addr, const QString &end, const QString &val)
{
    RegisterWords words;
    QString error;
    switch (CsvColumnWords({"col", addr, end, val}, &words, &error)) {
    case CsvWordsResult::BadMac:
        return "bad mac";
    case CsvWordsResult::BadCell:
        return error;
    case CsvWordsResult::Ok:
        break;
    }
    return Words(words);
}

// Every two digits form a byte, and each group of four bytes is stored reversed: A1B2C3D4 becomes
// 0xD4C3B2A1 in the first key register.
const QString Key = "A1B2C3D4E5F60718293A4B5C6D7E8F90";
// The key's words as the chip stores them, and as the chip prints them.
const QList<quint32> KeyWordValues = {0xD4C3B2A1, 0x1807F6E5, 0x5C4B3A29, 0x908F7E6D};

// A file that cannot be opened reads as an empty string, so a caller searching for unwanted text
// must also check that the result is not empty.
QString ReadFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(file.readAll());
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies the rows for the test
// of the same name, and init() and cleanup() surround every row, so each row gets a new bench and
// window.
class TestProvisioning : public QObject
{
    Q_OBJECT

    ChipBench *bench = nullptr;
    // These three pointers are borrowed from bench and become invalid when cleanup() deletes it.
    TempWorkDir *dir = nullptr;
    SimChip *chip = nullptr;
    TelvaroKit *window = nullptr;

    // Gives the text after the last line feed, so it would be empty if the log ended with one.
    QString LastLine() { return LogText(*window).section('\n', -1); }

    // An empty argument leaves its cell as it was. The path, address and value cells must already
    // have items. A MAC row takes its value from a line edit placed in column 4, so tests fill
    // that one through cellWidget after the type has been set.
    void SetRow(int row, const QString &type, const QString &path, const QString &address, const QString &value)
    {
        QTableWidget *table = window->ui.regWriteTable;
        qobject_cast<QComboBox *>(table->cellWidget(row, 0))->setCurrentText(type);
        if (!path.isEmpty())
            table->item(row, 1)->setText(path);
        if (!address.isEmpty())
            table->item(row, 3)->setText(address);
        if (!value.isEmpty())
            table->item(row, 4)->setText(value);
    }

    // The path, line selection and repeat box are set before GetFlashCfgPack, which loads the file
    // and applies them. An empty selection means all data lines. Nothing is written to the chip
    // until WriteRegisterConfig is called.
    void LoadCsv(const QByteArray &content, const QString &lines, bool repeat = false)
    {
        WriteFile(dir->file("rows.csv"), content);
        window->ui.flashCfgTab->setCurrentIndex(1);
        window->ui.batchCfgLine->setText(dir->file("rows.csv"));
        window->ui.cfgNumLine->setText(lines);
        window->ui.flaReChkBox->setChecked(repeat);
        window->GetFlashCfgPack();
    }

    // The MAC words written by the chip at 4000 and 4004, as one text.
    QString MacRegs() { return QString::number(chip->reg(0x4000), 16) + ',' + QString::number(chip->reg(0x4004), 16); }

private slots:
    void words_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("expected");
        // With true, the bytes of the whole MAC are reversed to 554433221100, the first eight
        // digits go to 4000 and the remaining 1100 is padded with zeros on the left. With false,
        // the digits keep their order and are only split.
        QTest::newRow("mac field") << Words(MacWords("001122334455", true)) << "4000=55443322;4004=00001100";
        QTest::newRow("mac, other order") << Words(MacWords("001122334455", false)) << "4000=00112233;4004=00004455";
        QTest::newRow("key") << Words(KeyWords(Key)) << "4010=D4C3B2A1;4014=1807F6E5;4018=5C4B3A29;401c=908F7E6D";
        QTest::newRow("csv mac, M") << CsvWords("4000", "M", "001122334455") << "4000=55443322;4004=00001100";
        QTest::newRow("csv mac, S") << CsvWords("4000", "S", "001122334455") << "4000=00112233;4004=00004455";
        // The length rule for a MAC comes from address 4000: an M column at 8000 accepts sixteen
        // digits further down.
        QTest::newRow("csv mac too long") << CsvWords("4000", "M", "00112233445566") << "bad mac";
        QTest::newRow("csv mac not hex") << CsvWords("4000", "M", "00112233445G") << "bad mac";
        // Characters fill a word from its lowest byte: a, b, c, d are 61 to 64 and give 64636261.
        // Text ends with a zero byte, so four characters need a second word, while five leave room
        // for the zero in the word that holds 65.
        QTest::newRow("S, 4 characters") << CsvWords("8000", "S", "abcd") << "8000=64636261;8004=00000000";
        QTest::newRow("S, 5 characters") << CsvWords("8000", "S", "abcde") << "8000=64636261;8004=00000065";
        QTest::newRow("S, empty") << CsvWords("8000", "S", "") << "8000=00000000";
        // The byte must be widened without its sign; otherwise E9 would come out as FFFFFFE9.
        QTest::newRow("S, byte above 7F") << CsvWords("8000", "S", QString(QChar(0xE9))) << "8000=000000E9";
        QTest::newRow("M, 16 digits") << CsvWords("8000", "M", "1122334455667788") << "8000=44332211;8004=88776655";
        // L treats the cell as one number and puts its low half first: 44556677 at 8000, then
        // 00112233 at 8004. M instead reverses the bytes within each group of eight digits.
        QTest::newRow("number, 16 digits") << CsvWords("8000", "L", "0011223344556677")
                                           << "8000=44556677;8004=00112233";
        // The next address is fffc plus 4, which is 10000 in hexadecimal.
        QTest::newRow("number, address grows in hex") << CsvWords("fffc", "L", "1111111122222222")
                                                      << "fffc=22222222;10000=11111111";
        QTest::newRow("command in a cell") << CsvWords("8000", "L", "1 er512 ")
                                           << "Value of column col is not hexadecimal: 1 er512 ";
        // A faulty cell aimed at a key register may still hold most of a key, so the error shows
        // one asterisk for each of its eight characters.
        QTest::newRow("key cell not quoted") << CsvWords("4010", "M", "1234567G") << "Value of column col is not hexadecimal: ********";
        QTest::newRow("address not hex") << CsvWords("80 0", "S", "ab") << "Address of column col is not valid: 80 0";
    }

    void words()
    {
        QFETCH(QString, words);
        QFETCH(QString, expected);
        QCOMPARE(words, expected);
    }

    void columnsHoldingTheKey()
    {
        // What counts is every address the value reaches, not only where the column starts.
        // Sixteen digits from 400c fill 400c and 4010, the first key register, while the same
        // digits from 4008 end at 400c.
        QVERIFY(CsvColumnHoldsKey({"k", "4010", "M", Key}));
        QVERIFY(CsvColumnHoldsKey({"k", "400c", "L", "1111111122222222"}));
        QVERIFY(CsvColumnHoldsKey({"k", "400c", "S", "abcdefgh"}));
        QVERIFY(!CsvColumnHoldsKey({"k", "4008", "L", "1111111122222222"}));
        QVERIFY(!CsvColumnHoldsKey({"k", "4000", "M", "001122334455"}));
    }

    void init()
    {
        bench = new ChipBench;
        QVERIFY(bench->Start("200"));
        dir = &bench->dir;
        chip = &bench->chip;
        window = bench->window.get();
        // These globals keep their values when a window is deleted, so rows or a line position
        // from the previous test would otherwise carry over.
        CsvRows.clear();
        CsvLineNumbers.clear();
        CsvLinePos = 0;
        CsvLinesExhausted = false;
        RxBuffer.clear();
        ReplyWaitFlag = true;
    }

    void cleanup()
    {
        ReplyWaitFlag = false;
        delete bench;
    }

    void macAndKey()
    {
        window->ui.macLineEdit->setText("001122334455");
        window->ui.KeyLineEdit->setText(Key);
        bool macWritten = false;
        QCOMPARE(window->WriteMacAndKey(&macWritten), 0);
        QVERIFY(macWritten);
        // The preamble command has to reach the chip ahead of the register writes.
        QCOMPARE(chip->commands().first(), QByteArray("ufifo3 "));
        QCOMPARE(MacRegs(), QString("55443322,1100"));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(chip->reg(0x4010 + 4 * i), KeyWordValues.at(i));
    }

    // The MAC and the key are judged separately: a fault in one gives result 1 but does not keep
    // the other from being written.
    void macAndKeyFailures_data()
    {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("macWritten");
        QTest::addColumn<bool>("keyWritten");
        QTest::addColumn<QString>("lines");
        QTest::newRow("mac too short") << "00112233445" << Key << 1 << false << true << "MAC Address is not valid!";
        QTest::newRow("mac not hex") << "0011223344GG" << Key << 1 << false << true << "MAC Address is not valid!";
        // An empty field asks for nothing.
        QTest::newRow("only the key") << "" << Key << 0 << false << true << "";
        QTest::newRow("only the mac") << "001122334455" << "" << 0 << true << false << "";
        QTest::newRow("key of 31 digits") << "001122334455" << Key.left(31) << 1 << true << false
                                          << "Secret key is not valid!";
        QTest::newRow("key of 33 digits") << "001122334455" << Key + "0" << 1 << true << false
                                          << "Secret key is not valid!";
        QTest::newRow("key not hex") << "001122334455" << Key.left(31) + "X" << 1 << true << false
                                     << "Secret key is not valid!";
    }

    void macAndKeyFailures()
    {
        QFETCH(QString, mac);
        QFETCH(QString, key);
        QFETCH(int, result);
        QFETCH(bool, macWritten);
        QFETCH(bool, keyWritten);
        QFETCH(QString, lines);
        window->ui.macLineEdit->setText(mac);
        window->ui.KeyLineEdit->setText(key);
        // Starts with the opposite of the expected value, so the check fails if WriteMacAndKey
        // leaves the flag untouched.
        bool written = !macWritten;
        QCOMPARE(window->WriteMacAndKey(&written), result);
        QCOMPARE(written, macWritten);
        QVERIFY(LogText(*window).contains(lines));
        // Every text contains the empty string, so the check above proves nothing for rows that
        // expect no message.
        if (lines.isEmpty())
            QVERIFY(!LogText(*window).contains("not valid!"));
        // Checks whether the register was written at all, since a value of zero could not be told
        // from an untouched register.
        QCOMPARE(chip->regs().contains(0x4000), macWritten);
        QCOMPARE(chip->regs().contains(0x4010), keyWritten);
    }

    // With both fields empty WriteMacAndKey returns 1, although a single empty field is accepted.
    // An empty table and an unloaded CSV both count as success with 0.
    void nothingToWriteSendsNothing()
    {
        bool written = true;
        QCOMPARE(window->WriteMacAndKey(&written), 1);
        QVERIFY(!written);
        window->ui.flashCfgTab->setCurrentIndex(0);
        QCOMPARE(window->WriteRegisterConfig(), 0);
        window->ui.flashCfgTab->setCurrentIndex(1);
        QCOMPARE(window->WriteRegisterConfig(), 0);
        // Runs the event loop briefly, so that a command sent late would still be noticed.
        Pump(20);
        QVERIFY(chip->commands().isEmpty());
    }

    void registerTable()
    {
        // Each line of the file is one word, with blanks trimmed and the comment line skipped
        // without using up an address: 11, 22 and ab land at 8000, 8004 and 8008.
        WriteFile(dir->file("words.txt"), "11\n 22 \n# comment\nab\n");
        window->ui.flashCfgTab->setCurrentIndex(0);
        SetRow(0, "MAC", "", "", "");
        qobject_cast<QLineEdit *>(window->ui.regWriteTable->cellWidget(0, 4))->setText("00:11:22:33:44:55");
        // Row 1 is left unfilled on purpose: it must be passed over without an error and without
        // ending the table.
        SetRow(2, "AT", dir->file("words.txt"), "8000", "");
        SetRow(3, "MT", "", "9000", "abcd");
        QCOMPARE(window->WriteRegisterConfig(), 0);

        QCOMPARE(MacRegs(), QString("55443322,1100"));
        const QMap<quint32, quint32> regs = chip->regs();
        QCOMPARE(regs.value(0x8000), 0x11u);
        QCOMPARE(regs.value(0x8004), 0x22u);
        QCOMPARE(regs.value(0x8008), 0xABu);
        // The final line feed writes no zero word of its own.
        QVERIFY(!regs.contains(0x800C));
        QCOMPARE(regs.value(0x9000), 0xABCDu);
        QVERIFY(LogText(*window).contains("write address: 0x4000, value: 0x55443322\n"
                                          "write address: 0x4004, value: 0x00001100\n"
                                          "write address: 0x8000, value: 0x00000011"));
    }

    void registerTableRefusals_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("line");
        QTest::newRow("command in a value") << "MT" << "9000" << "1 ER512 " << "Register value is not valid at 0x9000: 1 ER512 ";
        QTest::newRow("empty value") << "MT" << "9000" << "" << "Register value is not valid at 0x9000: ";
        QTest::newRow("address with a blank") << "MT" << "90 00" << "1" << "Register address is not valid: 90 00";
        QTest::newRow("file at a bad address") << "AT" << "ER512" << "" << "Register address is not valid: ER512";
    }

    void registerTableRefusals()
    {
        QFETCH(QString, type);
        QFETCH(QString, address);
        QFETCH(QString, value);
        QFETCH(QString, line);
        WriteFile(dir->file("words.txt"), "11\n");
        window->ui.flashCfgTab->setCurrentIndex(0);
        SetRow(1, type, type == "AT" ? dir->file("words.txt") : QString(), address, value);
        // A good row after the refused one shows that the table goes on, even though the overall
        // result is 1.
        SetRow(2, "MT", "", "9004", "5");
        QCOMPARE(window->WriteRegisterConfig(), 1);
        QVERIFY(LogText(*window).contains(line));
        // Only the preamble and the good row reach the chip.
        QCOMPARE(chip->regs().keys(), QList<quint32>({0x9004}));
        for (const QByteArray &command : chip->commands())
            QVERIFY2(!command.toLower().contains("er512"), command.constData());
    }

    // Unlike a bad address or value, a bad MAC ends the table at once, so the valid row after it
    // is not written either.
    void macRowNotValidStopsTheTable()
    {
        window->ui.flashCfgTab->setCurrentIndex(0);
        SetRow(0, "MAC", "", "", "");
        qobject_cast<QLineEdit *>(window->ui.regWriteTable->cellWidget(0, 4))->setText("00:11:22");
        SetRow(1, "MT", "", "9000", "1");
        QCOMPARE(window->WriteRegisterConfig(), 1);
        QCOMPARE(LastLine(), QString("MAC Address is not valid!"));
        QVERIFY(chip->regs().isEmpty());
    }

    void csvLoadProblemsAreReported()
    {
        {
            StdoutCapture out;
            window->ui.batchCfgLine->setText(dir->file("missing.csv"));
            window->GetFlashCfgPack();
            QVERIFY(out.text().contains("Cannot open csv file!"));
        }
        LoadCsv("a\n8002-M\n11\n22,33\n", "");
        QVERIFY(LogText(*window).endsWith("Input flash address is not valid, line number is 3 col is 1\n"
                                          "csv file missing column at line 4"));
        QVERIFY(window->ui.csvParser->toPlainText().isEmpty());
        QCOMPARE(CsvRows.size(), 1);
    }

    void csvLinesAreWrittenInSelectionOrder()
    {
        // The selection "3,1" is followed as typed, not sorted. Each successful write moves on to
        // the next selected line and shows it in csvParser.
        LoadCsv("mac,name\n4000-M,8000-S\n001122334401,one\n001122334402,two\n001122334403,three\n", "3,1");
        QVERIFY(window->ui.csvParser->toPlainText().startsWith("The CSV file has 3 lines. Last modified: "));
        QVERIFY(window->ui.csvParser->toPlainText().contains("Current line number: 3"));

        QCOMPARE(window->WriteRegisterConfig(), 0);
        // MacRegs drops leading zeros: the MAC ending in 03 gives 0x03443322, printed as 3443322.
        QCOMPARE(MacRegs(), QString("3443322,1100"));
        QCOMPARE(chip->reg(0x8000), 0x65726874u); // "thre"
        QVERIFY(window->ui.csvParser->toPlainText().startsWith("Current line number: 1"));

        // Writing the last selected line still succeeds; only the call after it returns 1.
        QCOMPARE(window->WriteRegisterConfig(), 0);
        QCOMPARE(MacRegs(), QString("1443322,1100"));
        QCOMPARE(window->ui.csvParser->toPlainText(), QString("At the end of the line number list!"));

        // The list is used up: the next device must not get a MAC silently skipped.
        chip->clearCommands();
        QCOMPARE(window->WriteRegisterConfig(), 1);
        QCOMPARE(LastLine(), CsvListExhausted);
        Pump(20);
        QVERIFY(chip->commands().isEmpty());
    }

    void csvRepeatWrapsAround()
    {
        // With repeat on, the position returns to the first line after the second one, so the
        // third write brings back the MAC ending in 01.
        LoadCsv("mac\n4000-M\n001122334401\n001122334402\n", "", true);
        QCOMPARE(window->WriteRegisterConfig(), 0);
        QCOMPARE(MacRegs(), QString("1443322,1100"));
        QCOMPARE(window->WriteRegisterConfig(), 0);
        QCOMPARE(MacRegs(), QString("2443322,1100"));
        QVERIFY(window->ui.csvParser->toPlainText().startsWith("Current line number: 1"));
        QCOMPARE(window->WriteRegisterConfig(), 0);
        QCOMPARE(MacRegs(), QString("1443322,1100"));
    }

    // Lines are counted from 1, and a range must run upwards. A selection that yields no line is
    // an error, and must not fall back to all lines as an empty selection does.
    void csvSelectionWithoutLinesWritesNothing_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::newRow("zero") << "0";
        QTest::newRow("letters") << "abc";
        QTest::newRow("reversed range") << "2-1";
    }

    void csvSelectionWithoutLinesWritesNothing()
    {
        QFETCH(QString, lines);
        LoadCsv("mac\n4000-M\n001122334401\n001122334402\n", lines);
        QVERIFY(window->ui.csvParser->toPlainText().endsWith(CsvNoValidLine));
        QCOMPARE(window->WriteRegisterConfig(), 1);
        QCOMPARE(LastLine(), CsvNoValidLine);
        Pump(20);
        QVERIFY(chip->commands().isEmpty());
    }

    void csvBadCells()
    {
        LoadCsv("mac,num,id\n4000-M,8000-L,8004-L\n0011223344556,1 er512 ,5\n001122334401,1,2\n", "");
        // A MAC of 13 digits stops the line and keeps it current.
        QCOMPARE(window->WriteRegisterConfig(), 1);
        QCOMPARE(LastLine(), QString("MAC Address is not valid!"));
        QCOMPARE(CsvLinePos, 0);
        QVERIFY(chip->regs().isEmpty());

        // A cell that is not hexadecimal is reported and never reaches the chip.
        CsvRows[0][0].val = "001122334400";
        QCOMPARE(window->WriteRegisterConfig(), 1);
        QVERIFY(LogText(*window).contains("Value of column num is not hexadecimal: 1 er512 "));
        // The column after the bad cell is still written, and the position moves on to 1 although
        // the call returns 1. A bad MAC, in contrast, writes nothing and stays on its line.
        QCOMPARE(chip->reg(0x8004), 5u);
        QVERIFY(!chip->regs().contains(0x8000));
        for (const QByteArray &command : chip->commands())
            QVERIFY2(!command.contains("er512"), command.constData());
        QCOMPARE(CsvLinePos, 1);
    }

    void keyIsMaskedInEveryOutput_data()
    {
        QTest::addColumn<QString>("feed");
        QTest::newRow("bursts shown at once") << "0";
        QTest::newRow("bursts gathered before shown") << "50";
    }

    // Sends the key by each route in turn, then searches every place where text is shown or saved.
    // All routes write the same key values, so the registers can be compared once at the end to
    // show that masking changed only the output, not the data sent.
    void keyIsMaskedInEveryOutput()
    {
        QFETCH(QString, feed);
        window->ui.uartRxFeedLine->setText(feed);
        window->ui.uartRxTimeout->setText("0");
        // Capturing starts before the first write so that console output from every route is
        // included.
        StdoutCapture out;

        // The key field, a register-table row and a CSV column all write key registers.
        window->ui.KeyLineEdit->setText(Key);
        QCOMPARE(window->WriteMacAndKey(), 0);
        window->ui.flashCfgTab->setCurrentIndex(0);
        SetRow(1, "MT", "", "4018", "5C4B3A29");
        QCOMPARE(window->WriteRegisterConfig(), 0);
        LoadCsv("key\n4010-M\n" + Key.toLatin1() + "\n", "");
        QVERIFY(window->ui.csvParser->toPlainText().contains("Val: " + QString(32, '*')));
        QCOMPARE(window->WriteRegisterConfig(), 0);
        // The operator's console line and a read of the key.
        window->ui.cmdLineEdit->setCurrentText("UARTA, \"write4014 1807F6E5 \"");
        // Emptied first, so that the "#OK>>:" awaited below can only come from this command.
        RxBuffer.clear();
        window->DeviceSend();
        QVERIFY(WaitUntil([&] { return chip->commands().last().startsWith("write4014"); }, 2000));
        // Its reply may come late on a busy machine: it must not meet the read below.
        QVERIFY(WaitUntil([&] { return RxBuffer.contains("#OK>>:"); }, 2000));
        // The caller gets the real value, in the digit order of the key: the chip's 908F7E6D comes
        // back as 6d7e8f90. Masking applies to what is displayed.
        QCOMPARE(window->ReadRegister("401c"), QString("6d7e8f90"));
        // Gives gathered output time to reach the widgets before their text is collected.
        Pump(50);

        for (int i = 0; i < 4; ++i)
            QCOMPARE(chip->reg(0x4010 + 4 * i), KeyWordValues.at(i));
        window->SaveLog();
        window->SaveDebugLog();
        const QString debug = window->ui.debugger->toPlainText();
        QVERIFY(debug.contains("wrrsd4010 ******** ") || debug.contains("write4010 ******** "));
        if (feed == "0")
            QVERIFY(debug.contains("=0x********#OK"));
        QVERIFY(LogText(*window).contains("write address: 0x4018, value: 0x********"));
        QVERIFY(LogText(*window).contains("UART TX ASCII: write4014 ******** "));

        const QStringList outputs = {LogText(*window), debug, out.text(), window->ui.csvParser->toPlainText(),
                                     ReadFile(dir->file("zUpgrade.log")), ReadFile(dir->file("zTelvaroKit.debuglog"))};
        // A log file that was not saved would read as empty and pass the searches below without
        // proving anything.
        QVERIFY(!outputs.at(4).isEmpty());
        QVERIFY(!outputs.at(5).isEmpty());
        for (const QString &text : outputs) {
            QVERIFY(!text.contains(Key, Qt::CaseInsensitive));
            for (quint32 word : KeyWordValues) {
                // Each word is searched for on its own as eight padded digits, because a single
                // register write or reply reveals a quarter of the key. Case is ignored, since
                // commands carry capitals and replies may not.
                QVERIFY2(!text.contains(QString("%1").arg(word, 8, 16, QChar('0')), Qt::CaseInsensitive),
                         qPrintable(text));
            }
        }
    }
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestProvisioning)
#include "test_provisioning.moc"
