/*
 * Checks the functions that turn a console line into bytes, and the command history kept in a
 * combo box. The main table first asks ConsolePathOf which path a line takes, then runs the
 * decoder belonging to that path and compares its bytes. Other tests cover the refusal message for
 * text outside Latin-1, the splitting of chained commands, and the order and size of the history.
 * No port is opened; the one widget is a bare QComboBox.
 */
#include "consoleline.h"

#include <QComboBox>
#include <QtTest>

// Qt's test table stores its cells as QVariant, so an enum of the program has to be declared
// before addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(ConsolePath)

class TestConsoleLine : public QObject
{
    Q_OBJECT

private slots:
    void lineToBytes_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<ConsolePath>("path");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("ascii") << "uarta, \"ver \"" << ConsolePath::AsciiText << QByteArray("ver ");
        // The path does not depend on the quotes; without an opening one there is simply no text
        // to send.
        QTest::newRow("ascii no quotes") << "UARTA, ver" << ConsolePath::AsciiText << QByteArray();
        QTest::newRow("ascii open quote") << "UARTA, \"rdrev " << ConsolePath::AsciiText << QByteArray("rdrev ");
        // A piece is a number cut to its low byte, so 100 (0x100) gives 00. The explicit length
        // keeps the zero byte, at which a plain literal would end.
        QTest::newRow("hex low byte") << "UARTH, 1 ff 100" << ConsolePath::UartHex << QByteArray("\x01\xff\x00", 3);
        // Two blanks enclose an empty piece, which counts as 00.
        QTest::newRow("hex double blank") << "UARTH, 01  02" << ConsolePath::UartHex << QByteArray("\x01\x00\x02", 3);
        QTest::newRow("hex empty body") << "UARTH," << ConsolePath::UartHex << QByteArray(1, '\0');
        QTest::newRow("hex bad piece") << "uarth, zz 7" << ConsolePath::UartHex << QByteArray("\x00\x07", 2);
        // The low byte of a piece wider than 32 or 64 bits; a long run in a bad piece stays bad.
        QTest::newRow("hex wide pieces") << "UARTH, 1FFFFFFFF 0x123456789A 1234567890abcdef0123" << ConsolePath::UartHex
                                         << QByteArray("\xff\x9a\x23", 3);
        // Bad pieces still take up a byte: three of them give three zero bytes.
        QTest::newRow("hex wide bad pieces") << "UARTH, 123456789Z -1FFFFFFFF 0x" << ConsolePath::UartHex
                                             << QByteArray(3, '\0');
        // A four-digit group goes out low byte first: 0C03 becomes 03 0C.
        QTest::newRow("frame opcode lsb first") << "uartf, 01 0C03 00" << ConsolePath::HexFrame
                                                 << QByteArray("\x01\x03\x0c\x00", 4);
        QTest::newRow("frame reversed group") << "UARTF, 01 030C 00" << ConsolePath::HexFrame
                                               << QByteArray("\x01\x0c\x03\x00", 4);
        QTest::newRow("frame odd digit dropped") << "UARTF, 123" << ConsolePath::HexFrame << QByteArray("\x12");
        QTest::newRow("frame empty") << "UARTF," << ConsolePath::HexFrame << QByteArray();
        QTest::newRow("frame third field ignored") << "UARTF, 01, 02" << ConsolePath::HexFrame << QByteArray("\x01");
        QTest::newRow("mixed case refused") << "Uarth, 01" << ConsolePath::None << QByteArray();
        QTest::newRow("unknown refused") << "foo" << ConsolePath::None << QByteArray();
    }

    void lineToBytes()
    {
        QFETCH(QString, line);
        QFETCH(ConsolePath, path);
        QFETCH(QByteArray, bytes);
        QCOMPARE(ConsolePathOf(line), path);
        switch (path) {
        case ConsolePath::AsciiText:
            QCOMPARE(QuotedText(line).toLatin1(), bytes);
            break;
        case ConsolePath::UartHex:
            QCOMPARE(UartHexBytes(ConsoleSecondField(line)), bytes);
            break;
        case ConsolePath::HexFrame:
            QCOMPARE(HexFrameBytes(ConsoleSecondField(line)), bytes);
            break;
        // ConsolePath::None has no decoder; such a row ends with the path check.
        default:
            break;
        }
    }

    void textWithoutLatin1Bytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("plain") << "ver " << QString();
        QTest::newRow("top of Latin-1") << QString::fromUtf8("caf\u00e9 \u00ff") << QString();
        QTest::newRow("euro") << QString::fromUtf8("5\u20ac") << QString::fromUtf8("UART TX ASCII refused: no Latin-1 byte for \"\u20ac\": nothing sent");
        // The second euro sign is not listed again. The emoji takes two UTF-16 units, which must
        // stay together to be readable in the message.
        QTest::newRow("each once, pairs whole") << QString::fromUtf8("\u20ac\u2192\u20ac\U0001F600")
                                                << QString::fromUtf8("UART TX ASCII refused: no Latin-1 byte for \"\u20ac\u2192\U0001F600\": nothing sent");
    }

    void textWithoutLatin1Bytes()
    {
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        QCOMPARE(Latin1Refusal("UART TX ASCII", text), refusal);
    }

    void chainKeepsEmptyAndUntrimmedParts()
    {
        QCOMPARE(ChainParts(ConsoleSecondField("CLI, a->->b")), QStringList({"a", "", "b"}));
        QCOMPARE(ChainParts(ConsoleSecondField("cli, reset -> version")), QStringList({"reset ", " version"}));
        // An empty field still makes one part, an empty one, not an empty list.
        QCOMPARE(ChainParts(ConsoleSecondField("CLI,")), QStringList({""}));
        QCOMPARE(SpacedHex(QByteArray("\x01\x0c", 2)), QString("01 0C "));
    }

    void historyKeepsLatestOnTop()
    {
        QComboBox box;
        box.setEditable(true);
        for (int i = 0; i < 11; ++i) {
            box.setCurrentText(QString("line%1").arg(i));
            PushCommandHistory(&box);
        }
        QCOMPARE(box.count(), 11);
        QCOMPARE(box.itemText(0), QString("line10"));
        QCOMPARE(box.itemText(10), QString("line0"));

        box.setCurrentText("line11");
        PushCommandHistory(&box);
        QCOMPARE(box.count(), 11);
        QCOMPARE(box.itemText(0), QString("line11"));
        QCOMPARE(box.itemText(10), QString("line1")); // the oldest dropped out

        // line5 is already in the full list. It moves to the top, and the count falls from 11 to
        // 10, so one more entry than its old copy is gone.
        box.setCurrentText("line5");
        PushCommandHistory(&box);
        QCOMPARE(box.count(), 10);
        QCOMPARE(box.itemText(0), QString("line5"));
        QCOMPARE(box.findText("line5"), 0);

        box.setCurrentText("line5");
        PushCommandHistory(&box);
        QCOMPARE(box.itemText(0), QString("line5"));
        QCOMPARE(box.itemText(1), QString("line11"));
    }
};

QTEST_MAIN(TestConsoleLine)
#include "test_consoleline.moc"
