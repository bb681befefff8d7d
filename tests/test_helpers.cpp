/*
 * Checks the shared helpers: conversions between hex text and bytes, lookups in parameter lists,
 * line search, delays, debug output and table cells. Slots ending in _data fill a table of cases,
 * and Qt Test runs the slot of the same base name once per row, where QFETCH reads the columns by
 * name. Column names and types must therefore agree between the two. The debug output slots put
 * the generated form on a bare QMainWindow, which gives them the real widgets without the
 * application window class.
 */
#include <QtTest>

#include <QBuffer>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>

#include "cellwidgets.h"
#include "helpers.h"
#include "ui_mainwindow.h"

// Lets a SysDefinition travel through QVariant, which addColumn and QFETCH need. It has to stand
// at global scope, before the first use as a column type.
Q_DECLARE_METATYPE(SysDefinition)

namespace {

// Builds a definition from name and number pairs. The other members keep their defaults, as the
// helpers tested with it are judged by the parameter list.
SysDefinition Definition(const QList<QPair<QString, int>> &params)
{
    SysDefinition d;
    for (const auto &p : params)
        d.params.append(SysParam{p.first, p.second});
    return d;
}

// Reduces parameters to their names, so lists can be compared and printed as plain strings.
QStringList Names(const QList<SysParam> &params)
{
    QStringList names;
    for (const SysParam &p : params)
        names << p.name;
    return names;
}

} // namespace

// Has no fields: the slots create what they need, so one can be run alone.
class TestHelpers : public QObject
{
    Q_OBJECT

private slots:
    // One table for the pure text helpers: function name, inputs, expected result.
    void textHelpers_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");

        // Arguments travel as strings so that helpers with different signatures fit one table;
        // textHelpers converts them back.
        auto row = [](const char *name, const char *fn, QStringList args, const QString &expected) {
            QTest::newRow(name) << QString::fromLatin1(fn) << args << expected;
        };
        // The second argument counts bytes, two digits each: 10 is A and is padded to four digits
        // for two bytes. The width is a minimum, so 74565 (0x12345) keeps its five digits.
        row("HexText pads", "HexText", {"10", "2"}, "000A");
        row("HexText upper", "HexText", {"255", "1"}, "FF");
        row("HexText longer not cut", "HexText", {"74565", "2"}, "12345");
        // Negative numbers appear as a sign and a magnitude, not as two's complement.
        row("HexText negative", "HexText", {"-1", "1"}, "-1");
        row("HexText negative upper", "HexText", {"-255", "1"}, "-FF");
        row("HexText zero bytes", "HexText", {"0", "0"}, "0");
        row("UpperHexText", "UpperHexText", {"ab", "2"}, "00AB");
        row("PadHex longer unchanged", "PadHex", {"ABC", "1"}, "ABC");
        row("PadHex pads", "PadHex", {"A", "2"}, "000A");
        row("PadHex keeps case", "PadHex", {"a", "1"}, "0a");
        // The arguments are OCF, then OGF, both hex text, and the result is OGF << 10 | OCF: 8 <<
        // 10 is 0x2000, plus 3 gives 2003. Text that is no number counts as 0, and an OCF above
        // 0x3FF is not cut but reaches into the OGF bits.
        row("OpcodeText", "OpcodeText", {"3", "8"}, "2003");
        row("OpcodeText not a number", "OpcodeText", {"zz", "1"}, "0400");
        row("OpcodeText ocf spills", "OpcodeText", {"401", "0"}, "0401");
        row("OpcodeText lower input", "OpcodeText", {"0x1e", "3f"}, "FC1E");
        // Parts are split at commas, freed of quotes and outer spaces, and upper-cased. The prefix
        // is removed only when written with a small x, so 0X2 stays as it is.
        row("ParseHexList example", "ParseHexList", {"0x1a, \"b\", 0X2"}, "1A|b|0X2");
        row("ParseHexList empty", "ParseHexList", {""}, "");
        row("ParseHexList keeps empty parts", "ParseHexList", {"a,,b,"}, "a||b|");
        row("ParseHexList every 0x", "ParseHexList", {" \"0x01 0x0a\" "}, "01 0A");
        // Bytes are taken in pairs from the left: 0a and 1B are swapped, the single 2 left over is
        // dropped, and the result is in upper case.
        row("ReverseHexBytes odd", "ReverseHexBytes", {"0a1B2"}, "1B0A");
        row("ReverseHexBytes empty", "ReverseHexBytes", {""}, "");
        row("ReverseHexBytes words", "ReverseHexBytes", {"12345678"}, "78563412");
        // The arguments are pattern, text and group number. Group 0 is the whole match, a failed
        // match gives an empty string, and letter case counts.
        row("RegExpCapture trims", "RegExpCapture", {"(\\w+)( \\bName\\b)", "  Command Name,x", "1"}, "Command");
        row("RegExpCapture group 0", "RegExpCapture", {"a(b+)", "xabbby", "0"}, "abbb");
        row("RegExpCapture no match", "RegExpCapture", {"q(\\d)", "abc", "1"}, "");
        row("RegExpCapture case", "RegExpCapture", {"(name)", "Name", "1"}, "");
    }

    void textHelpers()
    {
        QFETCH(QString, function);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);

        QString actual;
        // Picks the helper by the name in the row. The last branch fails the test, so a mistyped
        // function name cannot pass unnoticed.
        if (function == "HexText")
            actual = HexText(args[0].toLongLong(), args[1].toInt());
        else if (function == "UpperHexText")
            actual = UpperHexText(args[0], args[1].toInt());
        else if (function == "PadHex")
            actual = PadHex(args[0], args[1].toInt());
        else if (function == "OpcodeText")
            actual = OpcodeText(args[0], args[1]);
        else if (function == "ParseHexList")
            actual = ParseHexList(args[0]).join(QLatin1Char('|'));
        else if (function == "ReverseHexBytes")
            actual = ReverseHexBytes(args[0]);
        else if (function == "RegExpCapture")
            actual = RegExpCapture(args[0], args[1], args[2].toInt());
        else
            QFAIL("unknown function");
        QCOMPARE(actual, expected);
    }

    void byteHelpers()
    {
        // The second argument is the number of digits to read. An odd count gives a null array.
        const QByteArray odd = HexTextToBytes("1a2", 3);
        QVERIFY(odd.isNull());
        QCOMPARE(HexTextToBytes("1a2B", 4), QByteArray("\x1a\x2b", 2));
        // Four of the five digits are read, so the trailing 9 is ignored. The expected array needs
        // its explicit length because it starts with a zero byte.
        QCOMPARE(HexTextToBytes("00fF9", 4), QByteArray("\x00\xff", 2));
        QVERIFY(HexTextToBytes("", 0).isEmpty());
        // Non-hex characters are not rejected: 'G' reads as 0x10, '/' as 0xF.
        QCOMPARE(HexTextToBytes("G/", 2), QByteArray("\x0f", 1));

        QCOMPARE(ReverseBytes(QByteArray("\x01\x02\x03", 3)), QByteArray("\x03\x02\x01", 3));
        QCOMPARE(ReverseBytes(QByteArray()), QByteArray());

        // The top bit of the first byte is masked off: 0x81 becomes 0x01, giving 0x01FF. Bytes
        // after the second are ignored.
        QCOMPARE(Be15(QByteArray("\x81\xff", 2)), 0x01FF);
        QCOMPARE(Be15(QByteArray("\x7f\x80\x00", 3)), 0x7F80);

        QVERIFY(TestBit(0x80, 7));
        QVERIFY(!TestBit(0x80, 6));
        QVERIFY(TestBit(0x01, 0));
    }

    void definitionParamHelpers_data()
    {
        QTest::addColumn<SysDefinition>("definition");
        QTest::addColumn<int>("countIndex");
        QTest::addColumn<QStringList>("arrayNames");
        QTest::addColumn<int>("lastBeforeEmpty");

        // Num_Reports at index 1 comes just before the first name ending in [i], so it is the
        // count parameter. Data at index 4 has the number 0, so the last index before it is 3.
        QTest::newRow("array after count")
            << Definition({{"Status", 1}, {"Num_Reports", 1}, {"Event_Type[i]", 1}, {"Address[i]", 6}, {"Data", 0}})
            << 1 << QStringList({"Event_Type[i]", "Address[i]"}) << 3;
        QTest::newRow("no array, no empty")
            << Definition({{"Status", 1}, {"Handle", 2}}) << -1 << QStringList() << -1;
        // With the array and the zero entry both at index 0, nothing comes before them, and both
        // lookups give -1 just as if nothing had been found.
        QTest::newRow("array first, empty first")
            << Definition({{"Data[i]", 0}, {"Len", 1}}) << -1 << QStringList({"Data[i]"}) << -1;
        QTest::newRow("empty list") << SysDefinition() << -1 << QStringList() << -1;
    }

    void definitionParamHelpers()
    {
        QFETCH(SysDefinition, definition);
        QFETCH(int, countIndex);
        QFETCH(QStringList, arrayNames);
        QFETCH(int, lastBeforeEmpty);
        QCOMPARE(ArrayCountParam(definition), countIndex);
        QCOMPARE(Names(ExpandArrayParam(definition)), arrayNames);
        QCOMPARE(LastBeforeEmpty(definition.params), lastBeforeEmpty);
    }

    void findLineInFile()
    {
        // The length is given because the text holds a NUL, at which a plain literal would end.
        QByteArray content("first line\nCommand Name,LE\r\nx\0hidden Event\nEvent Name,y\n", 56);
        QBuffer buffer(&content);
        // The line comes back with its line feed, but without the carriage return.
        QCOMPARE(FindLineInFile(&buffer, QStringLiteral("Name")), QStringLiteral("Command Name,LE\n"));
        // The helper opens and closes the device itself, which is why the same buffer can be
        // searched again below.
        QVERIFY(!buffer.isOpen());
        // Text after a NUL byte is not part of the line.
        QCOMPARE(FindLineInFile(&buffer, QStringLiteral("Event")), QStringLiteral("Event Name,y\n"));
        const QString none = FindLineInFile(&buffer, QStringLiteral("missing"));
        QVERIFY(none.isEmpty());
    }

    void zeroDelayReturnsAtOnce()
    {
        bool ran = false;
        // A queued call runs when events are processed. It must still be pending after Delay(0),
        // and the explicit processEvents afterwards shows that it really was waiting.
        QMetaObject::invokeMethod(this, [&ran] { ran = true; }, Qt::QueuedConnection);
        QElapsedTimer timer;
        timer.start();
        Delay(0);
        QVERIFY(timer.elapsed() < 5);
        QVERIFY(!ran);
        QCoreApplication::processEvents();
        QVERIFY(ran);
    }

    void delayRunsEventsAndWaits()
    {
        // Both the queued call and the 10 ms timer need an event loop, so a count of 2 shows that
        // Delay serves events while it waits. The lower time bound catches an early return, the
        // upper one a hang.
        int ran = 0;
        QMetaObject::invokeMethod(this, [&ran] { ++ran; }, Qt::QueuedConnection);
        QTimer::singleShot(10, this, [&ran] { ++ran; });
        QElapsedTimer timer;
        timer.start();
        Delay(150); // long beside the timer, so a loaded machine still runs it in time
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(ran, 2);
        QVERIFY2(elapsed >= 150, qPrintable(QString::number(elapsed)));
        QVERIFY2(elapsed < 2000, qPrintable(QString::number(elapsed)));
    }

    void delayInAWorkerThreadServesThatThread()
    {
        QThread thread;
        QObject receiver;
        receiver.moveToThread(&thread);
        bool ranOnWorker = false;
        bool workerDone = false;
        // Connected without a context object, the lambda runs in the thread that emits started,
        // which is the worker.
        QObject::connect(&thread, &QThread::started, [&] {
            // The receiver lives on the worker, so this call can be delivered only by events
            // processed there, inside the Delay that follows.
            QMetaObject::invokeMethod(&receiver, [&] { ranOnWorker = QThread::currentThread() == &thread; },
                                      Qt::QueuedConnection);
            Delay(20);
            workerDone = true;
            thread.quit();
        });
        // The started handler runs Delay on the worker before its own event loop.
        thread.start();
        // The plain bool flags are read once wait has returned, when the worker no longer writes
        // to them.
        QVERIFY(thread.wait(2000));
        QVERIFY(workerDone);
        QVERIFY(ranOnWorker);
    }

    void debugPrint_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("filter");
        QTest::addColumn<QStringList>("lines"); // "S" + rest = stamped line

        // An empty line between line feeds is printed with a stamp of its own unless the filter is
        // on, while runs containing carriage returns collapse either way. A line break at the end
        // adds no line.
        QTest::newRow("blank line kept") << "a\n\nb\n" << false << QStringList({"Sa", "S", "Sb"});
        QTest::newRow("blank line filtered") << "a\n\nb\n" << true << QStringList({"Sa", "Sb"});
        QTest::newRow("crlf runs collapse") << "a\r\n\r\nb\r\n" << false << QStringList({"Sa", "Sb"});
        QTest::newRow("crlf runs collapse filtered") << "a\r\n\r\nb" << true << QStringList({"Sa", "Sb"});
        QTest::newRow("cr runs") << "a\r\rb\r" << false << QStringList({"Sa", "Sb"});
        QTest::newRow("single line") << "plain" << false << QStringList({"Splain"});
    }

    void debugPrint()
    {
        QFETCH(QString, text);
        QFETCH(bool, filter);
        QFETCH(QStringList, lines);

        QMainWindow window;
        Ui::MainWindow form;
        form.setupUi(&window);
        form.filterLineBox->setChecked(filter);
        // Text already present shows that the print starts on a new line and leaves the old
        // content alone.
        form.debugger->setPlainText(QStringLiteral("before"));

        DebugPrint(form, text, QStringLiteral("[Rx]"), true);

        const QStringList shown = form.debugger->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(shown.first(), QStringLiteral("before"));
        QCOMPARE(shown.size(), lines.size() + 1);
        // The time differs from run to run, so the stamp is matched as a pattern and cut off by
        // its matched length. What remains is compared without the "S" marker.
        const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[Rx\\] - "));
        for (int i = 0; i < lines.size(); ++i) {
            QString line = shown.at(i + 1);
            const QRegularExpressionMatch m = stamp.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            QCOMPARE(line.mid(m.capturedLength()), lines.at(i).mid(1));
        }
    }

    // With the start flag off, "cd" joins the open line to make "abcd", while "ef" follows a line
    // break and gets a stamp of its own. The first line is not checked, because a print with the
    // flag starts a new line even in an empty view.
    void debugPrintContinuesLineWithoutStartFlag()
    {
        QMainWindow window;
        Ui::MainWindow form;
        form.setupUi(&window);
        DebugPrint(form, QStringLiteral("ab"), QStringLiteral("[Rx]"), true);
        DebugPrint(form, QStringLiteral("cd\r\nef\n"), QStringLiteral("[Rx]"), false);
        const QStringList shown = form.debugger->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(shown.size(), 3);
        QVERIFY(shown.at(1).endsWith(QStringLiteral("[Rx] - abcd")));
        QVERIFY(shown.at(2).endsWith(QStringLiteral("[Rx] - ef")));
    }

    void tableCells()
    {
        QTableWidget table(4, 3);
        MakeTableItem(&table, 0, 1, QStringLiteral("4000"), Qt::AlignCenter);
        QCOMPARE(table.item(0, 1)->text(), QStringLiteral("4000"));
        QCOMPARE(table.item(0, 1)->textAlignment(), int(Qt::AlignCenter));

        // Locking a cell clears its text and turns it grey. Unlocking, tested below, turns it
        // white and keeps the text it finds.
        SetCellEditable(&table, 0, 1, false);
        QCOMPARE(table.item(0, 1)->text(), QString());
        QVERIFY(!(table.item(0, 1)->flags() & Qt::ItemIsEditable));
        QCOMPARE(table.item(0, 1)->background().color(), QColor(QStringLiteral("#F0F0F0")));

        table.item(0, 1)->setText(QStringLiteral("kept"));
        SetCellEditable(&table, 0, 1, true);
        QCOMPARE(table.item(0, 1)->text(), QStringLiteral("kept"));
        QVERIFY(table.item(0, 1)->flags() & Qt::ItemIsEditable);
        QCOMPARE(table.item(0, 1)->background().color(), QColor(Qt::white));

        // Where the cell has no item yet, one is created, so the flags have something to be set
        // on.
        SetCellEditable(&table, 2, 2, false); // no item yet
        QVERIFY(table.item(2, 2));
        QVERIFY(!(table.item(2, 2)->flags() & Qt::ItemIsEditable));

        auto *edit = new MyLineEdit(1, 2, 6, false);
        // The table takes ownership of the widget, so the edit is not deleted here.
        table.setCellWidget(1, 2, edit);
        edit->setMaskedText(QStringLiteral("a1b2c3d4e5f6"));
        // For a cell holding an edit, CellText gives the digits in upper case, and an empty string
        // once the edit is cleared.
        QCOMPARE(CellText(&table, 1, 2), QStringLiteral("A1B2C3D4E5F6"));
        edit->setMaskedText(QString());
        QCOMPARE(CellText(&table, 1, 2), QString());

        QVERIFY(ItemIsEmpty(nullptr));
        QVERIFY(ItemIsEmpty(table.item(2, 2)));
        QVERIFY(!ItemIsEmpty(table.item(0, 1)));
        QCOMPARE(ItemText(nullptr), QString());
        QCOMPARE(ItemText(table.item(0, 1)), QStringLiteral("kept"));

        QTemporaryDir dir;
        // An INI file in a temporary folder keeps the test away from the user's own settings.
        QSettings settings(dir.filePath(QStringLiteral("t.ini")), QSettings::IniFormat);
        SaveItemText(settings, QStringLiteral("full"), table.item(0, 1));
        // A null item still writes its key, with an empty value.
        SaveItemText(settings, QStringLiteral("none"), nullptr);
        QCOMPARE(settings.value(QStringLiteral("full")).toString(), QStringLiteral("kept"));
        QVERIFY(settings.contains(QStringLiteral("none")));
        QCOMPARE(settings.value(QStringLiteral("none")).toString(), QString());
    }

    void removeRowsAbove()
    {
        QTableWidget table(5, 1);
        for (int r = 0; r < 5; ++r)
            MakeTableItem(&table, r, 0, QString::number(r), Qt::AlignLeft);
        // Equal bounds remove nothing. Bounds 1 and 4 take out the three rows after index 1, so
        // two rows remain and row 1 still holds its own text.
        RemoveRowsAbove(&table, 3, 3);
        QCOMPARE(table.rowCount(), 5);
        RemoveRowsAbove(&table, 1, 4);
        QCOMPARE(table.rowCount(), 2);
        QCOMPARE(table.item(1, 0)->text(), QStringLiteral("1"));
    }
};


QTEST_MAIN(TestHelpers)
#include "test_helpers.moc"
