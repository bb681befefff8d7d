/*
 * Checks the text functions behind register access and baud rate selection: building commands,
 * taking values out of replies, validating input and masking keys. They work on plain strings and
 * numbers, so no window, port or chip is needed. Most tests are pairs in which a _data function
 * fills a table and the function of the same name runs once per row. The reply mask is the
 * exception that keeps state, so its calls form a sequence whose order matters.
 */
#include "baudrates.h"
#include "registercommands.h"
#include "secretmask.h"

#include <QtTest>

class TestRegisterCommands : public QObject
{
    Q_OBJECT

private slots:
    // The functions under test run here, while the table is filled; commandTexts merely compares
    // the results. Writes keep the address and value as given, while reads turn a short offset
    // into a full lower-case address. The blank at the end belongs to each command.
    void commandTexts_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("expected");
        QTest::newRow("write") << WriteRegisterText(false, "4000", "0000ab12") << "write4000 0000ab12 ";
        QTest::newRow("wrrsd") << WriteRegisterText(true, "11002800", "0") << "wrrsd11002800 0 ";
        QTest::newRow("read offset") << ReadRegisterText("4004") << "rdreg11004004 ";
        QTest::newRow("read full address") << ReadRegisterText("11004004") << "rdreg11004004 ";
        QTest::newRow("read upper case") << ReadRegisterText("ABC0") << "rdreg1100abc0 ";
        // Text that is not hexadecimal counts as offset 0, so a command still results; refusing
        // such input is the job of RegisterWordError.
        QTest::newRow("read not a number") << ReadRegisterText("4g") << "rdreg11000000 ";
        QTest::newRow("console line") << AsciiCommandLine("ufifo3 ") << "UARTA, \"ufifo3 \"";
    }

    void commandTexts()
    {
        QFETCH(QString, command);
        QFETCH(QString, expected);
        QCOMPARE(command, expected);
    }

    // A value counts only if it is hexadecimal and closed by #OK. The memory order is the same
    // word with its bytes reversed, so 11 22 33 44 becomes 44 33 22 11.
    void replyValue_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("memoryOrder");
        QTest::newRow("usual reply") << "=0x11223344#OK>>:" << "11223344" << "44332211";
        // The leading #OK belongs to an earlier command and must not end the search for the value.
        QTest::newRow("after a late answer") << "#OK>>:=0x000000ab#OK>>:" << "000000ab" << "ab000000";
        QTest::newRow("answer without value") << "#OK>>:" << "" << "";
        QTest::newRow("empty value") << "=0x#OK>>:" << "" << "";
        QTest::newRow("not hexadecimal") << "=0x12 4#OK>>:" << "" << "";
        QTest::newRow("not finished") << "=0x1122" << "" << "";
        QTest::newRow("half word") << "=0xabcd#OK" << "abcd" << "cdab";
        // The value keeps all ten digits, but the memory order uses just the first eight.
        QTest::newRow("longer than a word") << "=0x1122334455#OK" << "1122334455" << "44332211";
    }

    void replyValue()
    {
        QFETCH(QString, reply);
        QFETCH(QString, value);
        QFETCH(QString, memoryOrder);
        QCOMPARE(RegisterReplyValue(reply), value);
        QCOMPARE(MemoryOrderWord(value), memoryOrder);
    }

    // An empty error means the pair is accepted. Values have one to eight hexadecimal digits.
    void registerWordChecks_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("word") << "4000" << "ab" << "";
        QTest::newRow("full word") << "11002800" << "FFFFFFFF" << "";
        // The blank would let the rest of the value reach the console as a further command.
        QTest::newRow("command in a value") << "4000" << "1 er512 " << "Register value is not valid at 0x4000: 1 er512 ";
        QTest::newRow("nine digits") << "4000" << "123456789" << "Register value is not valid at 0x4000: 123456789";
        QTest::newRow("empty value") << "4000" << "" << "Register value is not valid at 0x4000: ";
        QTest::newRow("blank in address") << "40 00" << "1" << "Register address is not valid: 40 00";
        // The address lies among the key registers, so the message shows one star per character,
        // the blank included, instead of the value.
        QTest::newRow("key value not quoted") << "4014" << "12 34" << "Register value is not valid at 0x4014: *****";
    }

    void registerWordChecks()
    {
        QFETCH(QString, address);
        QFETCH(QString, value);
        QFETCH(QString, error);
        QCOMPARE(RegisterWordError(address, value), error);
    }

    // The rows mark the edges of the key words: 0x4010 and 0x401c are masked, 0x4004 and 0x4020
    // are not, with or without the 1100 prefix. Stars match the digits in number. A key read
    // carries no secret itself and is shown unchanged, but it is flagged because its reply will
    // contain one.
    void keyRegisters_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("shown");
        QTest::addColumn<bool>("keyRead");
        QTest::newRow("key write") << QByteArray("write4010 a1b2c3d4 ") << QByteArray("write4010 ******** ") << false;
        QTest::newRow("key wrrsd") << QByteArray("wrrsd401c 1 ") << QByteArray("wrrsd401c * ") << false;
        QTest::newRow("full address") << QByteArray("write11004018 12345678 ") << QByteArray("write11004018 ******** ")
                                      << false;
        QTest::newRow("mac write") << QByteArray("write4004 00001100 ") << QByteArray("write4004 00001100 ") << false;
        QTest::newRow("after the key") << QByteArray("write4020 1 ") << QByteArray("write4020 1 ") << false;
        QTest::newRow("key read") << QByteArray("rdreg1100401c ") << QByteArray("rdreg1100401c ") << true;
        QTest::newRow("mac read") << QByteArray("rdreg11004004 ") << QByteArray("rdreg11004004 ") << false;
        QTest::newRow("other command") << QByteArray("er512 ") << QByteArray("er512 ") << false;
    }

    void keyRegisters()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, shown);
        QFETCH(bool, keyRead);
        QCOMPARE(MaskedCommand(command), shown);
        QCOMPARE(IsKeyRegisterRead(command), keyRead);
    }

    // A reply can arrive cut anywhere, so the mask has to remember its position between calls.
    // Here the 0x prefix is split after the 0, and the value d4c3b2a1 is split in half.
    void replyMaskAcrossBursts()
    {
        SecretReplyMask mask;
        mask.Expect(true);
        QCOMPARE(mask.Apply("=0"), QByteArray("=0"));
        QCOMPARE(mask.Apply("xd4c3"), QByteArray("x****"));
        // The # ends the value and with it the masking, so the second reply in the same piece
        // stays readable.
        QCOMPARE(mask.Apply("b2a1#OK>>:=0x12"), QByteArray("****#OK>>:=0x12"));
        // Once the value is over, later replies are shown as they are.
        QCOMPARE(mask.Apply("=0x12345678#OK>>:"), QByteArray("=0x12345678#OK>>:"));

        mask.Expect(true);
        // A later expectation replaces the earlier one, so nothing is masked.
        mask.Expect(false);
        QCOMPARE(mask.Apply("=0x12345678#OK>>:"), QByteArray("=0x12345678#OK>>:"));
    }

    void baudRates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("rate") << "115200" << true;
        QTest::newRow("blanks") << " 9600 " << true;
        QTest::newRow("other") << "other" << false;
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("negative") << "-9600" << false;
        QTest::newRow("empty") << "" << false;
    }

    void baudRates()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        // Just the verdict is compared; the parsed rate is not checked.
        qint32 rate = 0;
        QCOMPARE(ParseBaudRate(text, &rate), valid);
    }

    void probeOrder()
    {
        // Items 1500000 .. 9600, "other": from 115200 on, wrapping, never "other".
        QCOMPARE(BaudProbeOrder(9, 4), QList<int>({4, 5, 6, 7, 0, 1, 2, 3}));
        // Nine items leave eight rates, indexes 0 to 7. A start outside them wraps: 8, the "other"
        // item, begins at 0, and -1, no selection, begins at 7.
        QCOMPARE(BaudProbeOrder(9, 8), QList<int>({0, 1, 2, 3, 4, 5, 6, 7}));
        QCOMPARE(BaudProbeOrder(9, -1), QList<int>({7, 0, 1, 2, 3, 4, 5, 6}));
        // A single item is "other" alone, so there is no rate to try.
        QVERIFY(BaudProbeOrder(1, 0).isEmpty());
    }

    // The clock switch needs both a first argument of 1 and a high rate: 1000000 is enough, 500000
    // is not. The base address depends on the argument alone.
    void revisionSwitches()
    {
        QVERIFY(NeedsClock48(1, 1500000));
        QVERIFY(NeedsClock48(1, 1000000));
        QVERIFY(!NeedsClock48(1, 500000));
        QVERIFY(!NeedsClock48(0, 1000000));
        QCOMPARE(BaseRunAddressFor(1), QString("1FFF4800"));
        QCOMPARE(BaseRunAddressFor(0), QString("1FFF4000"));
    }
};

// Runs without a GUI application, since nothing here creates a window.
QTEST_GUILESS_MAIN(TestRegisterCommands)
#include "test_registercommands.moc"
