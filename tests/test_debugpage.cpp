/*
 * Checks the debug page: how a hex dump is split into lines, how much text the page keeps, and
 * what becomes of text written while the page is hidden. FormatHexDump and DebugPrint write to the
 * page directly, or hold the text back while a shown window has stackedDebugger on index 0;
 * switching to index 1 brings it out. Saving the log includes the held text. The window is
 * declared after the TempWorkDir in each test, so it is destroyed first, while that folder object
 * still exists.
 */
#include "helpers.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QtTest>

class TestDebugPage : public QObject
{
    Q_OBJECT

private slots:
    void longDumpIsLaidOutInPieces()
    {
        TempWorkDir dir;
        TelvaroKit window;
        QByteArray bytes;
        for (int i = 0; i < 130; ++i)
            bytes.append(char(i));
        window.FormatHexDump(bytes, "[Tx]", true);
        // An entry starts with a line break, so the piece before the first one is dropped.
        const QStringList lines = window.ui.debugger->toPlainText().split('\n').mid(1);
        // 64 bytes fit on a line: 130 are split into 64, 64 and 2.
        QCOMPARE(lines.size(), 3);
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[Tx\\] - \\(size130\\) 0001 0203 ").match(lines.at(0)).hasMatch());
        // Three blanks belong to the head, then one stands before each of the 32 two-byte groups.
        QCOMPARE(lines.at(0).count(' '), 3 + 32);
        QVERIFY(lines.at(1).startsWith(" 4041 4243"));
        QCOMPARE(lines.at(1).count(' '), 32);
        QCOMPARE(lines.at(2), QString(" 8081"));
    }

    // Upper-case digits of high bytes, and a last lone byte on a line of its own.
    void dumpDigitsAndLastSingleByte()
    {
        TempWorkDir dir;
        TelvaroKit window;
        QByteArray bytes;
        QString firstLine = "(size65)";
        for (int i = 0; i < 65; ++i) {
            bytes.append(char(0x80 + i));
            // Bytes 0 to 63 make 32 pairs for the first line; byte 64, which is C0, is left for
            // the second.
            if (i < 64 && i % 2 == 0)
                firstLine += QString(" %1%2").arg(0x80 + i, 2, 16).arg(0x81 + i, 2, 16).toUpper();
        }
        window.FormatHexDump(bytes, "[Rx]", true);
        const QStringList lines = window.ui.debugger->toPlainText().split('\n').mid(1);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).endsWith(" [Rx] - " + firstLine));
        QCOMPARE(lines.at(1), QString(" C0"));
    }

    void pageKeepsItsNewestLines()
    {
        TempWorkDir dir;
        TelvaroKit window;
        const QByteArray part(0x10000, '\x5A'); // 1024 lines a dump
        for (int i = 0; i < 30; ++i)
            window.FormatHexDump(part, "[Tx]", true);
        DebugPrint(window.ui, "last", "[IN]", true);
        QTextDocument *document = window.ui.debugger->document();
        // 30 dumps of 1024 lines are 30720, above the upper bound, so old lines must have gone;
        // the lower bound catches trimming that takes too much.
        QVERIFY(document->blockCount() <= 25000);
        QVERIFY(document->blockCount() >= 20000);
        QVERIFY(document->lastBlock().text().endsWith("[IN] - last"));
    }

    // A hidden page keeps the newest text only, cut at a line break; dumps come
    // out whole and in order when it is shown.
    void hiddenPageKeepsItsNewestWholeLines()
    {
        TempWorkDir dir;
        TelvaroKit window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.ui.stackedDebugger->setCurrentIndex(0);
        // 24 dumps of about 200000 characters each: far beyond what a hidden page keeps.
        constexpr int Dumps = 24;
        for (int k = 0; k < Dumps; ++k) {
            // Each dump has its own fill byte, 0x10 to 0x27, so the kept text shows which dumps
            // survived and in what order.
            window.FormatHexDump(QByteArray(0x10000, char(0x10 + k)), "[Tx]", true);
            // Eleven dumps follow this line, enough to push it out of the kept text.
            if (k == Dumps / 2)
                DebugPrint(window.ui, "middle", "[IN]", true);
        }
        DebugPrint(window.ui, "last", "[IN]", true);
        window.ui.stackedDebugger->setCurrentIndex(1);

        const QString text = window.ui.debugger->toPlainText();
        QVERIFY(text.size() < 2 * 1024 * 1024);
        QVERIFY(text.size() > 1024 * 1024 / 2);
        QVERIFY(text.endsWith("[IN] - last"));
        QVERIFY(!text.contains("middle"));
        QVERIFY(text.startsWith('\n')); // cut at a line break
        // Every line is whole: a stamped head, 32 groups of the dump's byte, or the last line.
        const QStringList lines = text.split('\n').mid(1);
        // -1 until the first line is read: the text may begin inside a dump, so any fill is
        // accepted there.
        int lastFill = -1;
        for (int i = 0; i < lines.size() - 1; ++i) {
            const QString &line = lines.at(i);
            const bool head = line.contains(" [Tx] - (size65536) ");
            const QStringList groups = line.mid(head ? line.indexOf(") ") + 1 : 0).split(' ', Qt::SkipEmptyParts);
            QCOMPARE(groups.size(), 32);
            const int fill = groups.first().left(2).toInt(nullptr, 16);
            // A group is the fill byte twice, 1A1A for 0x1A.
            QCOMPARE(groups.count(QString("%1%1").arg(fill, 2, 16, QLatin1Char('0')).toUpper()), 32);
            // Dumps in the order they were made, the last ones all there.
            QVERIFY(fill == lastFill || (fill == lastFill + 1 && head) || lastFill < 0);
            lastFill = fill;
        }
        QCOMPARE(lastFill, 0x10 + Dumps - 1);
    }

    void hiddenPageCatchesUpWhenShownAndSaved()
    {
        TempWorkDir dir;
        TelvaroKit window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.ui.stackedDebugger->setCurrentIndex(0);
        DebugPrint(window.ui, "held", "[IN]", true);
        window.SaveDebugLog();
        QFile saved(dir.file("zTelvaroKit.debuglog"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().contains("[IN] - held"));

        DebugPrint(window.ui, "later", "[IN]", true);
        // Saving did not switch the page to direct writing: new text is held again.
        QVERIFY(!window.ui.debugger->toPlainText().contains("later"));
        window.ui.stackedDebugger->setCurrentIndex(1);
        QVERIFY(window.ui.debugger->toPlainText().endsWith("[IN] - later"));
        // Shown: straight onto the page.
        DebugPrint(window.ui, "now", "[IN]", true);
        QVERIFY(window.ui.debugger->toPlainText().endsWith("[IN] - now"));
    }
};

QTEST_MAIN(TestDebugPage)
#include "test_debugpage.moc"
