/*
 * Exercises the log view, console output, message boxes and file helpers of CommonTools against a
 * real Ui::MainWindow form. A printed line is counted at once but may wait before it enters the
 * view, so the tests read the view through Shown or ShownLastLine, which flush first, or let the
 * event loop run. Standard output is caught by swapping its descriptor, and modal boxes are
 * answered by a timer, as they would otherwise block the run. The window, the form and the tools
 * are rebuilt before each test, so counts and modes set in one do not reach the next.
 */
#include <QtTest>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>
#ifdef Q_OS_WIN
#include <io.h>
// The C runtime on Windows has these calls under underscore names. The macros follow the Qt
// headers because close is also a member name there and would be rewritten. For the same reason a
// call such as f.close() further down would turn into f._close() on Windows.
#define dup _dup
#define dup2 _dup2
#define close _close
#else
#include <unistd.h>
#endif

#include "commontools.h"
#include "constants.h"
#include "globals.h"
#include "ui_mainwindow.h"

namespace {

// Redirects file descriptor 1 into a temporary file for its lifetime.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        file.open();
        // Text already buffered belongs to the real output; without this flush it would land in
        // the capture file.
        std::fflush(stdout);
        // The duplicate keeps the real output open while descriptor 1 points at the file, and is
        // what restore() puts back.
        saved = dup(1);
        dup2(file.handle(), 1);
    }
    ~StdoutCapture() { restore(); }
    // Ends the capture and returns what was written. The file is read through a second QFile
    // because the temporary file's own handle shares its offset with the redirected descriptor and
    // so stands at the end of the text.
    QByteArray take()
    {
        restore();
        QFile in(file.fileName());
        in.open(QIODevice::ReadOnly);
        return in.readAll();
    }

private:
    void restore()
    {
        // A negative value means the output is already back, so the destructor does nothing after
        // take().
        if (saved < 0)
            return;
        // Must come before the switch back, or text still in the stdio buffer would go to the real
        // output and be absent from the capture.
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        saved = -1;
    }
    // Destroyed only after the destructor body has run restore(), so descriptor 1 no longer points
    // at the file when it is removed.
    QTemporaryFile file;
    int saved = -1;
};

// Closes any modal box that appears; counts them and keeps the last one's texts.
class BoxCloser : public QObject
{
public:
    // A modal box runs its own event loop inside the call that opened it, and this timer fires in
    // that loop every 10 ms. Create the object before the call that may open a box; afterwards is
    // too late, as that call does not return until the box closes.
    BoxCloser()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                ++closed;
                title = box->windowTitle();
                text = box->text();
                buttons = box->buttons().size();
                box->accept();
            }
        });
        timer.start(10);
    }
    QTimer timer;
    int closed = 0;
    int buttons = 0;
    QString title;
    QString text;
};

// The view keeps blanks as no-break spaces and a block's text() returns them raw, so they are
// turned back here; toPlainText() does that by itself. Nothing is flushed, which lets a test check
// that lines arrive unaided.
QString LastLine(const QTextBrowser *view)
{
    return view->document()->lastBlock().text().replace(QChar::Nbsp, QLatin1Char(' '));
}

// The view as a reader sees it: the lines still waiting go in first.
QString Shown(Ui::MainWindow &form)
{
    CommonTools::FlushLog(form);
    return form.logger->toPlainText();
}

QString ShownLastLine(Ui::MainWindow &form)
{
    CommonTools::FlushLog(form);
    return LastLine(form.logger);
}

// Same blocks and runs of text, with the same formats.
bool SameDocument(const QTextDocument *a, const QTextDocument *b)
{
    QTextBlock x = a->begin();
    QTextBlock y = b->begin();
    for (; x.isValid() && y.isValid(); x = x.next(), y = y.next()) {
        if (x.text() != y.text() || x.blockFormat() != y.blockFormat() || x.charFormat() != y.charFormat())
            return false;
        // Walks both blocks run by run, so a colour change at a different character is a
        // difference even when the text agrees.
        QTextBlock::iterator i = x.begin();
        QTextBlock::iterator j = y.begin();
        for (; !i.atEnd() && !j.atEnd(); ++i, ++j) {
            if (i.fragment().text() != j.fragment().text()
                || i.fragment().charFormat() != j.fragment().charFormat())
                return false;
        }
        // One block has runs left over, so the two differ although the shared ones matched.
        if (!i.atEnd() || !j.atEnd())
            return false;
    }
    // Both walks must end together; a document with extra blocks at its end still has a valid one
    // here.
    return !x.isValid() && !y.isValid();
}

} // namespace

// QtTest calls the private slots in turn. A slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row, with init() before each run.
class TestCommonTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A zone 5:45 ahead of UTC with no daylight saving, without the zone files.
        qputenv("TZ", "XYZ-05:45");
        // Makes the C runtime reread TZ. POSIX offsets count westwards, so the minus sign puts the
        // zone ahead: 00:00 UTC is 05:45 local. stampsShowLocalTime relies on this offset.
        tzset();
    }

    void init()
    {
        // Deletes the previous window with its widgets, so the pointers in form are stale until
        // setupUi fills them again.
        window.reset(new QMainWindow);
        form.setupUi(window.data());
        // Brings back the default mode and a zero line count, which some tests change directly.
        tools = CommonTools();
    }

    void logShowsTextLiterally_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("lines");
        QTest::newRow("markup") << "<b>bold</b> <span style=\"color:red\">x</span>"
                                << "<b>bold</b> <span style=\"color:red\">x</span>" << 1;
        QTest::newRow("entities") << "a &amp; b &lt; 'q' \"d\"" << "a &amp; b &lt; 'q' \"d\"" << 1;
        QTest::newRow("blank runs") << "  a    b   " << "  a    b   " << 1;
        // The carriage return and the line feed each break the line: two breaks make three lines,
        // the middle one empty.
        QTest::newRow("crlf gives empty line") << "one\r\ntwo" << "one\n\ntwo" << 3;
        QTest::newRow("lf") << "one\ntwo" << "one\ntwo" << 2;
    }

    void logShowsTextLiterally()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(int, lines);
        tools.PrintLog(form, text, RxTextColor);
        // The view's first line stays empty; each log line starts a new paragraph.
        QCOMPARE(Shown(form), QStringLiteral("\n") + shown);
        // The count is of the lines the view shows.
        QCOMPARE(tools.logLineCount, quint64(lines));
    }

    void escapeHtmlReplacesInOrder()
    {
        // The ampersand has to be replaced first. Done later, the "&lt;" made from "<" would
        // itself become "&amp;lt;".
        QCOMPARE(CommonTools::EscapeHtml(QStringLiteral("&<>\"' \n\r")),
                 QStringLiteral("&amp;&lt;&gt;&quot;&#39;&nbsp;<br><br>"));
        // Text that already looks escaped is escaped again, so the view shows the very characters
        // that came in.
        QCOMPARE(CommonTools::EscapeHtml(QStringLiteral("&lt;")), QStringLiteral("&amp;lt;"));
    }

    void lineTakesItsColour()
    {
        QCOMPARE(CommonTools::ColourSpan(QStringLiteral("x"), RxTextColor),
                 QStringLiteral("<span style=\" color:#126c08;\">x</span>"));
        // Each channel takes two lower-case hex digits, zero-padded: 255, 0, 10 gives ff, 00, 0a.
        QCOMPARE(CommonTools::ColourSpan(QStringLiteral("y"), QColor(255, 0, 10)),
                 QStringLiteral("<span style=\" color:#ff000a;\">y</span>"));

        tools.PrintLog(form, QStringLiteral("failed"), ErrorColor);
        // Printed straight after a coloured line to show that the default colour is the palette's
        // and does not carry over from the line before.
        tools.PrintLogDefault(form, QStringLiteral("note"));
        CommonTools::FlushLog(form);
        const QTextBlock note = form.logger->document()->lastBlock();
        const QTextBlock failed = note.previous();
        QCOMPARE(failed.text(), QStringLiteral("failed"));
        QCOMPARE(failed.begin().fragment().charFormat().foreground().color(), ErrorColor);
        QCOMPARE(note.begin().fragment().charFormat().foreground().color(),
                 form.logger->palette().color(QPalette::Text));
    }

    // The shown view keeps its newest line in sight, whatever the operator had
    // selected; lines reach it by themselves, without a reader.
    void viewFollowsTheNewestLine()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.data()));
        tools.PrintLog(form, QStringLiteral("first"), SendColor);
        // Runs the event loop until the text matches or the time is up. LastLine does not flush,
        // so the line must have come in on its own.
        QTRY_COMPARE(LastLine(form.logger), QStringLiteral("first"));
        QTextCursor selection(form.logger->document());
        // Selects the whole document. Lines inserted through the view's own cursor would replace
        // that selection, which the check on the first lines below would reveal.
        selection.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        form.logger->setTextCursor(selection);

        // Enough lines to overflow the viewport, so that the scroll bar has somewhere to go.
        for (int i = 0; i < 200; ++i)
            tools.PrintLog(form, QStringLiteral("line %1").arg(i), SendColor);
        tools.AppendLogLine(form, QStringLiteral(" tail"), RxTextColor);

        QTRY_COMPARE(LastLine(form.logger), QStringLiteral("line 199 tail"));
        QVERIFY(form.logger->toPlainText().startsWith(QStringLiteral("\nfirst\nline 0\n")));
        const QTextCursor cursor = form.logger->textCursor();
        QVERIFY(!cursor.hasSelection());
        QVERIFY(cursor.atEnd());
        // Scrolled down, and the newest line in the viewport.
        QVERIFY(form.logger->verticalScrollBar()->value() > 0);
        QVERIFY(form.logger->viewport()->rect().contains(form.logger->cursorRect()));
    }

    // Lines that went into the view together leave it as if each had gone in alone.
    void linesTogetherLeaveTheViewAsLinesAlone()
    {
        // Runs the same prints on a given form, flushing after each one or only at the end. The
        // fourth print replaces the view, so the batch also covers a reset that arrives while
        // earlier lines are still waiting.
        const auto printAll = [](CommonTools &tools, Ui::MainWindow &form, bool eachAlone) {
            const QList<std::function<void()>> prints = {
                [&] { tools.PrintLog(form, QStringLiteral("send <cmd> & 'x'"), SendColor); },
                [&] { tools.PrintLogNoEndl(form, QStringLiteral("UART RX : "), RxTextColor); },
                [&] { tools.AppendLogLine(form, QStringLiteral("#OK\r\n>>:"), RxTextColor); },
                [&] { tools.PrintLogDefault(form, QStringLiteral("replaced"), true); },
                [&] { tools.PrintLog(form, QStringLiteral("failed"), ErrorColor); },
                [&] { tools.PrintSeparator(form); },
                [&] { tools.AppendLogLine(form, QStringLiteral(" tail"), RxTextColor); },
            };
            for (const auto &print : prints) {
                print();
                if (eachAlone)
                    CommonTools::FlushLog(form);
            }
            CommonTools::FlushLog(form);
        };
        QMainWindow aloneWindow;
        Ui::MainWindow alone;
        alone.setupUi(&aloneWindow);
        CommonTools aloneTools;
        printAll(aloneTools, alone, true);
        printAll(tools, form, false);
        QCOMPARE(form.logger->toHtml(), alone.logger->toHtml());
        QCOMPARE(tools.logLineCount, aloneTools.logLineCount);
        // There is no leading line break: a replaced view starts with the text itself, not with
        // the empty first line of a new view.
        QVERIFY(Shown(form).startsWith(QStringLiteral("replaced\nfailed\n")));
    }

    // A line goes into the view exactly as its escaped, coloured markup would.
    void lineGoesInAsItsMarkupWould_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("plain") << "Send image successful!" << SendColor;
        QTest::newRow("blank runs") << "  a    b   " << RxTextColor;
        QTest::newRow("markup and entities") << "<b>x</b> &amp; 'q' \"d\" &#39;" << RxTextColor;
        // Covers a pair, a lone carriage return and a break at the very end, which leaves an empty
        // last line.
        QTest::newRow("line ends") << "one\r\ntwo\rthree\n" << RxTextColor;
        QTest::newRow("tab, vertical tab, form feed") << "a\tb\t\tc\vd\fe" << RxTextColor;
        QTest::newRow("other blanks") << QString::fromUtf8("a\u2028b\u3000c\u0085d\u2009e\u2029f") << RxTextColor;
        QTest::newRow("no-break space") << QString::fromUtf8("a\u00a0 b") << RxTextColor;
        QTest::newRow("non-Latin") << QString::fromUtf8("\u00e9\u4e2d\U0001F600\u200b") << RxTextColor;
        QTest::newRow("control bytes") << QString::fromLatin1("a\x01\x1b[0m\x7f") << RxTextColor;
        QTest::newRow("empty") << QString() << RxTextColor;
        // Has the red, green and blue of RxTextColor plus an alpha of 100. The printed line must
        // end up with the same colour as the ColourSpan markup gives.
        QTest::newRow("colour with alpha") << "faded" << QColor(0x12, 0x6c, 0x08, 100);
    }

    void lineGoesInAsItsMarkupWould()
    {
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        tools.PrintLog(form, text, colour);
        tools.AppendLogLine(form, text, colour);
        // In the view this starts a new paragraph just as PrintLog does; the two differ on
        // standard output, where no line end follows this one.
        tools.PrintLogNoEndl(form, text, colour);
        CommonTools::FlushLog(form);

        QMainWindow markupWindow;
        Ui::MainWindow markup;
        markup.setupUi(&markupWindow);
        const QString html = CommonTools::ColourSpan(CommonTools::EscapeHtml(text), colour);
        // Builds the expected document by hand: break and text for PrintLog, text alone for
        // AppendLogLine, break and text for PrintLogNoEndl. The cursor goes back to the end before
        // each further insertion.
        QTextCursor end(markup.logger->document());
        end.movePosition(QTextCursor::End);
        end.insertText(QStringLiteral("\n"));
        end.insertHtml(html);
        end.movePosition(QTextCursor::End);
        end.insertHtml(html);
        end.movePosition(QTextCursor::End);
        end.insertText(QStringLiteral("\n"));
        end.insertHtml(html);

        QCOMPARE(form.logger->toHtml(), markup.logger->toHtml());
        // Compares blocks and formats directly as well, so that equality does not rest on the
        // exported HTML alone.
        QVERIFY(SameDocument(form.logger->document(), markup.logger->document()));
    }

    void separatorIsThirtyOneAsterisks()
    {
        tools.PrintSeparator(form);
        QCOMPARE(ShownLastLine(form), QString(31, QLatin1Char('*')));
    }

    void timePrefixOnlyWhileTimeTicIsChecked()
    {
        tools.PrintLog(form, QStringLiteral("plain"), SendColor);
        QCOMPARE(ShownLastLine(form), QStringLiteral("plain"));

        // The box is read at each print, so ticking it affects later lines and leaves those
        // already in the view alone.
        form.timeTickCheckBox->setChecked(true);
        tools.PrintLog(form, QStringLiteral("stamped"), SendColor);
        const QRegularExpression stamped(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} - stamped$"));
        QVERIFY2(stamped.match(ShownLastLine(form)).hasMatch(), qPrintable(ShownLastLine(form)));

        form.timeTickCheckBox->setChecked(false);
        tools.PrintLog(form, QStringLiteral("plain again"), SendColor);
        QCOMPARE(ShownLastLine(form), QStringLiteral("plain again"));
    }

    // Log and debug-page stamps read the local clock.
    void stampsShowLocalTime()
    {
        form.timeTickCheckBox->setChecked(true);
        tools.PrintLog(form, QStringLiteral("stamped"), SendColor);
        const QStringList stamps = {ShownLastLine(form), CommonTools::FormatTimestamp(QStringLiteral("[Tx]"))};
        // Worked out from UTC plus 20700 seconds, so the expected time does not depend on the
        // local-time conversion under test.
        const QTime local = QDateTime::currentDateTimeUtc().addSecs(5 * 3600 + 45 * 60).time();
        for (const QString &stamp : stamps) {
            // The first 12 characters are the clock time; the tag and the dash follow it.
            const QTime shown = QTime::fromString(stamp.left(12), QStringLiteral("hh:mm:ss.zzz"));
            QVERIFY2(shown.isValid(), qPrintable(stamp));
            const int apart = qAbs(shown.msecsTo(local));
            // Allows for midnight between the stamp and the check. With 23:59:59.900 against
            // 00:00:00.100, apart is 86399800 ms, and taking it from a full day leaves 200 ms.
            QVERIFY2(qMin(apart, 24 * 3600 * 1000 - apart) < 60 * 1000, qPrintable(stamp));
        }
        QVERIFY(stamps.last().endsWith(QStringLiteral(" [Tx] - ")));
    }

    void viewIsReplacedAfterTheLineLimit()
    {
        tools.PrintLog(form, QStringLiteral("old"), SendColor);

        // At the limit the line is still appended.
        tools.logLineCount = CommonTools::MaxLogLines;
        tools.PrintLog(form, QStringLiteral("kept"), SendColor);
        // The limit is tested before the new line is counted, so the count can pass MaxLogLines
        // and only the print after that replaces the view.
        QCOMPARE(tools.logLineCount, CommonTools::MaxLogLines + 1);
        QVERIFY(Shown(form).contains(QStringLiteral("old")));

        // Above it the next line is the whole view, uncoloured and still literal.
        const QString chipText = QStringLiteral("<b>#OK</b>  &amp; <img src=x>");
        tools.PrintLog(form, chipText, SendColor);
        QCOMPARE(Shown(form), chipText);
        // The line that replaces the view is not counted itself, so the next one brings the count
        // to 1.
        QCOMPARE(tools.logLineCount, quint64(0));
        CommonTools::FlushLog(form);
        const QTextCharFormat format = form.logger->document()->firstBlock().begin().fragment().charFormat();
        // An unset weight may read as 0, so both 0 and Normal pass as not bold.
        QVERIFY(!format.fontWeight() || format.fontWeight() == QFont::Normal);
        QVERIFY(!format.isImageFormat());
        QVERIFY(format.foreground().color() != SendColor);

        tools.PrintLog(form, QStringLiteral("next"), SendColor);
        QCOMPARE(tools.logLineCount, quint64(1));
        QCOMPARE(Shown(form), chipText + QStringLiteral("\nnext"));
    }

    // One call that brings many lines (a received burst) counts every one of them.
    void boundCountsTheLinesOfEachText()
    {
        tools.PrintLog(form, QStringLiteral("old"), SendColor);
        tools.logLineCount = CommonTools::MaxLogLines - 3;
        // Three breaks make four lines, although the text continues an existing one: MaxLogLines -
        // 3 + 4 is MaxLogLines + 1, just over the limit, so the next print replaces the view.
        tools.AppendLogLine(form, QStringLiteral("1\r\n2\n3"), RxTextColor);
        QCOMPARE(tools.logLineCount, CommonTools::MaxLogLines + 1);
        tools.PrintLog(form, QStringLiteral("fresh"), SendColor);
        QCOMPARE(Shown(form), QStringLiteral("fresh"));
        QCOMPARE(tools.logLineCount, quint64(0));
    }

    // "Clear" empties the view: the lines printed after it are not wiped early.
    void clearingTheViewStartsTheCountAfresh()
    {
        tools.PrintLog(form, QStringLiteral("old"), SendColor);
        tools.logLineCount = CommonTools::MaxLogLines + 1;
        // The line "old" is still waiting at this point, so the clear has to drop it as well as
        // the view's content. If the count were kept, "a" would replace the view, leaving no empty
        // first line and a final count of 1 instead of 2.
        form.logger->clear();
        tools.PrintLog(form, QStringLiteral("a"), SendColor);
        tools.PrintLog(form, QStringLiteral("b"), SendColor);
        // A line printed before the view was emptied stays out of it.
        QCOMPARE(Shown(form), QStringLiteral("\na\nb"));
        QCOMPARE(tools.logLineCount, quint64(2));
    }

    void resetFlagReplacesTheView()
    {
        tools.PrintLog(form, QStringLiteral("a"), SendColor);
        tools.PrintLog(form, QStringLiteral("b"), SendColor);
        tools.PrintLogDefault(form, QStringLiteral("only"), true);
        QCOMPARE(Shown(form), QStringLiteral("only"));
        QCOMPARE(tools.logLineCount, quint64(0));
    }

    void commandLineModeWritesBareTextToStdout()
    {
        tools.guiMode = false;
        // Ticked to show that the time prefix goes to the view only; the captured text below has
        // none.
        form.timeTickCheckBox->setChecked(true);
        StdoutCapture capture;
        tools.PrintLog(form, QStringLiteral("Receive #OK!"), SuccessColor);
        tools.PrintLogNoEndl(form, QStringLiteral("raw "), RxTextColor);
        tools.PrintLogDefault(form, QStringLiteral("\u00b5s <x>"));
        // Taken before the first comparison, because QtTest may write its own messages to standard
        // output. The micro sign must come out as its two UTF-8 bytes, c2 b5.
        const QByteArray out = capture.take();
        QCOMPARE(out, QByteArray("Receive #OK!\nraw \xc2\xb5s <x>\n"));
        // The hidden view gets the lines too, for the log file written at the end.
        QVERIFY(Shown(form).contains(QStringLiteral(" - Receive #OK!")));
    }

    void windowedModeWritesNothingToStdout()
    {
        StdoutCapture capture;
        tools.PrintLog(form, QStringLiteral("only in the view"), SuccessColor);
        QCOMPARE(capture.take(), QByteArray());
    }

    void showMessageInCommandLineModeOnlyPrints()
    {
        tools.guiMode = false;
        // No box is expected here; the closer keeps the test from hanging if one does open, and
        // its count then fails the check.
        BoxCloser closer;
        StdoutCapture capture;
        tools.ShowMessage(QMessageBox::Critical, QStringLiteral("Device not connected"));
        QCOMPARE(capture.take(), QByteArray("Device not connected\n"));
        QCOMPARE(closer.closed, 0);
        // The message goes to standard output alone and leaves no line in the view.
        QCOMPARE(Shown(form), QString());
    }

    void showMessageInWindowedModeShowsABox()
    {
        BoxCloser closer;
        // Returns only once the closer has accepted the box, so its texts can be checked right
        // after.
        tools.ShowMessage(QMessageBox::Critical, QStringLiteral("Please fill out the timeout value"));
        QCOMPARE(closer.closed, 1);
        QCOMPARE(closer.title, WindowTitle);
        QCOMPARE(closer.text, QStringLiteral("Please fill out the timeout value"));
        QCOMPARE(closer.buttons, 1);
    }

    void cancelledFileDialogGivesNullText()
    {
        QTimer timer;
        // The dialog blocks like a message box, so a timer firing in its event loop has to cancel
        // it.
        connect(&timer, &QTimer::timeout, [] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        timer.start(10);
        // A null string, not merely an empty one, is how the caller learns that the dialog was
        // cancelled.
        QVERIFY(CommonTools::OpenFilesDialog(QFileDialog::AcceptOpen, QStringLiteral("*.csv")).isNull());
    }

    void listFilesTakesPlainFilesByName()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char *name : {"b.csv", "A.csv", ".hidden.csv", "c.txt"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // A directory and a link whose names match the pattern; neither may appear in the result.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub.csv")));
        QFile::link(dir.filePath(QStringLiteral("b.csv")), dir.filePath(QStringLiteral("link.csv")));

        QStringList names;
        for (const QFileInfo &info : CommonTools::ListFiles(dir.path(), {QStringLiteral("*.csv")}))
            names << info.fileName();
        // Hidden files are included, and the order is by name rather than by creation, since b.csv
        // was made first.
        QCOMPARE(names, QStringList({".hidden.csv", "A.csv", "b.csv"}));
    }

    void appendToFileAppendsAndReportsFailure()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zUpgrade.log"));
        QString error;
        QVERIFY(CommonTools::AppendToFile(path, "first\n", &error));
        QVERIFY(CommonTools::AppendToFile(path, "second\n", &error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("first\nsecond\n"));

        // Emptied before each failing call, so that a message found afterwards comes from that
        // call.
        error.clear();
        // The parent directory does not exist and is not created for the caller; the call fails
        // instead.
        QVERIFY(!CommonTools::AppendToFile(dir.filePath(QStringLiteral("missing/zUpgrade.log")), "x", &error));
        QVERIFY(!error.isEmpty());
        error.clear();
        // An existing directory cannot be opened for writing, which gives a second kind of
        // failure.
        QVERIFY(!CommonTools::AppendToFile(dir.path(), "x", &error));
        QVERIFY(!error.isEmpty());
    }

    void isNullOrEmpty()
    {
        QVERIFY(CommonTools::IsNullOrEmpty(QString()));
        QVERIFY(CommonTools::IsNullOrEmpty(QStringLiteral("")));
        // The text is not trimmed first, so a single blank counts as content.
        QVERIFY(!CommonTools::IsNullOrEmpty(QStringLiteral(" ")));
    }

private:
    // Owns the widgets that form merely points to.
    QScopedPointer<QMainWindow> window;
    Ui::MainWindow form;
    CommonTools tools;
};

// Supplies a main() with the QApplication that the widgets need. The moc output is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestCommonTools)
#include "test_commontools.moc"
