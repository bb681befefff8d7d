/*
 * Checks three steps of CSV handling: reading a file into rows, turning a typed line selection
 * into indexes, and printing a row as text. The first line of a file names the columns, the second
 * gives their addresses with a format letter, and the data lines after them become rows. A CsvLoad
 * carries the rows, the messages and a completeness flag together, so a load that stops early
 * still hands over the rows before the stop. The table compares rows as one string made by
 * Describe.
 */
#include "csvfile.h"

#include <QBuffer>
#include <QtTest>

namespace {

// "name:addr:end:val" per column, columns joined by "|", lines by "/".
QString Describe(const QList<CsvLine> &rows)
{
    QStringList lines;
    for (const CsvLine &line : rows) {
        QStringList columns;
        for (const CsvColumn &c : line)
            columns << c.name + ':' + c.addr + ':' + c.end + ':' + c.val;
        lines << columns.join('|');
    }
    return lines.join('/');
}

} // namespace

class TestCsvFile : public QObject
{
    Q_OBJECT

private slots:
    void load_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("complete");

        // Short values are filled with zeros to 8 digits, on the right for M and on the left for
        // L: 12345 becomes 12345000 or 00012345. S text is not filled. Dashes are dropped, as is
        // the # before the first name.
        QTest::newRow("padding by code")
            << QByteArray("#mac,sn,id,name\n4000-M,8000-M,8010-L,8020-S\n00-11-22-33-44-55,12345,12345,ab-c\n")
            << "mac:4000:M:001122334455|sn:8000:M:12345000|id:8010:L:00012345|name:8020:S:abc" << QStringList() << true;
        // A mac is filled to 12 digits, not 8, and here on the left because its letter is L.
        QTest::newRow("short mac padded, sixteen digits kept")
            << QByteArray("mac,num\n4000-L,8000-L\n1122,0011223344556677\n")
            << "mac:4000:L:000000001122|num:8000:L:0011223344556677" << QStringList() << true;
        QTest::newRow("bom, skipped lines, final line feed")
            << QByteArray("\xEF\xBB\xBFmac\n4000-M\n\n// comment\n  // indented\n001122334455\n")
            << "mac:4000:M:001122334455" << QStringList() << true;
        // The zero byte is added on its own because a literal would end there; the line after it
        // makes no row.
        QTest::newRow("cut at a zero byte")
            << QByteArray("mac\n4000-M\n001122334455\n") + QByteArray(1, '\0') + QByteArray("AABBCCDDEEFF\n")
            << "mac:4000:M:001122334455" << QStringList() << true;
        QTest::newRow("fewer fields than columns")
            << QByteArray("a,b\n8000-M,8004-M\n11\n") << "a:8000:M:11000000" << QStringList() << true;
        QTest::newRow("one line") << QByteArray("mac") << "" << QStringList{"csv file line number must larger than 2! "}
                                  << false;
        QTest::newRow("more specs than names")
            << QByteArray("a\n8000-M,8004-M\n1\n") << "" << QStringList{"csv file missing column at line 2"} << false;
        QTest::newRow("too many fields stops, earlier lines kept")
            << QByteArray("a\n8000-M\n11\n22,33\n44\n") << "a:8000:M:11000000"
            << QStringList{"csv file missing column at line 4"} << false;
        QTest::newRow("address without format letter")
            << QByteArray("a,b\n8000-M,8004\n1,2\n") << "" << QStringList{"csv file error Address format at col 2"}
            << false;
        QTest::newRow("column without address")
            << QByteArray("a,b\n8000-M\n1,2\n") << "" << QStringList{"csv file error Address format at col 2"} << false;
        // Filling applies to cells with digits; an empty one is not turned into twelve zeros.
        QTest::newRow("empty mac cell stays empty")
            << QByteArray("mac,sn\n4000-M,8000-L\n,1\n") << "mac:4000:M:|sn:8000:L:00000001" << QStringList() << true;
        QTest::newRow("text that is not Latin-1 names the cell")
            << QByteArray("id,name\n8000-L,8020-S\n1,caf\xC3\xA9\n2,\xE2\x82\xAC\n") << "id:8000:L:00000001|name:8020:S:caf\u00e9"
            << QStringList{"csv file text cannot be sent as Latin-1 at line 4 col 2 (name)"} << false;
        QTest::newRow("first line too long")
            << QByteArray(MaxCsvLineBytes + 1, 'a') + "\n4000-M\n001122334455\n" << ""
            << QStringList{"csv file line 1 is too long!"} << false;
        QTest::newRow("longest line taken")
            << QByteArray("a\n8000-L\n") + QByteArray(MaxCsvLineBytes, '1') + "\n" << "a:8000:L:" + QString(MaxCsvLineBytes, '1')
            << QStringList() << true;
        // This message is a warning: the row stays and the load counts as complete.
        QTest::newRow("unaligned address kept")
            << QByteArray("a\n8002-M\n11\n") << "a:8002:M:11000000"
            << QStringList{"Input flash address is not valid, line number is 3 col is 1"} << true;
    }

    void load()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, rows);
        QFETCH(QStringList, messages);
        QFETCH(bool, complete);
        const CsvLoad load = ParseCsvFile(content);
        QCOMPARE(Describe(load.rows), rows);
        QCOMPARE(load.messages, messages);
        QCOMPARE(load.complete, complete);
    }

    void badStartOfAHugeFileReadsNoFurther()
    {
        QBuffer huge;
        huge.setData(QByteArray(4 * MaxCsvLineBytes, '\x80'));
        QVERIFY(huge.open(QIODevice::ReadOnly));
        const CsvLoad load = ReadCsvFile(huge);
        QCOMPARE(load.messages, QStringList{"csv file line 1 is too long!"});
        // One byte beyond the limit is enough to know that the line is too long.
        QVERIFY(huge.pos() <= MaxCsvLineBytes + 1);
    }

    void selection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lineCount");
        QTest::addColumn<QList<int>>("indexes");
        QTest::addColumn<bool>("outOfIndex");
        QTest::newRow("none") << "" << 10 << QList<int>() << false;
        // Typed line numbers start at 1 and indexes at 0, in the order typed: 3-5, 1 gives 2, 3,
        // 4, 0.
        QTest::newRow("range then single") << "3-5, 1" << 10 << QList<int>({2, 3, 4, 0}) << false;
        QTest::newRow("blanks around") << " 2 - 3 ,4" << 10 << QList<int>({1, 2, 3}) << false;
        QTest::newRow("zero") << "0" << 10 << QList<int>() << true;
        QTest::newRow("letters") << "abc" << 10 << QList<int>() << true;
        QTest::newRow("reversed range") << "2-1" << 10 << QList<int>() << false;
        QTest::newRow("past the end") << "8-12" << 10 << QList<int>({7, 8, 9}) << true;
        QTest::newRow("stops at the bad part") << "1,11,2" << 10 << QList<int>({0}) << true;
        // The upper end is the largest 32-bit int, so expanding the range before checking it
        // against lineCount would build about two thousand million entries.
        QTest::newRow("huge range") << "9-2147483647" << 10 << QList<int>({8, 9}) << true;
    }

    void selection()
    {
        QFETCH(QString, text);
        QFETCH(int, lineCount);
        QFETCH(QList<int>, indexes);
        QFETCH(bool, outOfIndex);
        const CsvSelection selection = ParseLineSelection(text, lineCount);
        QCOMPARE(selection.indexes, indexes);
        QCOMPARE(selection.outOfIndex, outOfIndex);
    }

    void lineText()
    {
        const CsvLine line = {{"mac", "4000", "M", "001122334455"}, {"name", "8020", "S", "ab"},
                              {"key", "4010", "M", "a1b2c3d4"}};
        // The third flag hides the key: a star for each of its 8 digits. The S column also shows
        // its bytes in hex, ab as 6162.
        QCOMPARE(CsvLineText(line, 3, {false, false, true}),
                 QString("Current line number: 3 \n\n"
                         "NO. 1  Name:        mac,  Addr: 04000,  End: M,  Val: 001122334455 \n"
                         "NO. 2  Name:       name,  Addr: 08020,  End: S,  Val: ab,  Hex: 6162\n"
                         "NO. 3  Name:        key,  Addr: 04010,  End: M,  Val: ******** \n"));
    }
};

QTEST_GUILESS_MAIN(TestCsvFile)
#include "test_csvfile.moc"
