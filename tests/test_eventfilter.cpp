/*
 * Feeds hand-built Qt events to the window's event filter and checks two things: whether the
 * filter consumed the event, and what it changed in the window or sent to the simulated chip.
 * Deliver calls eventFilter directly, so a case needs neither focus nor a visible widget; one test
 * types through QTest to show that real key events arrive there too. File dialogs are answered by
 * a hook that shares its path and filter with the cases through two file-level strings, and the
 * status bar's clock is replaced by a time the test moves itself. The cases of the table run in
 * order on one window and one chip, so state left by one is there for the next.
 */
#include "chipbench.h"
#include "eventfilter.h"
#include "globals.h"
#include "parsingsetting.h"

#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Moved forward only by the test, so the intervals between clicks are exact and nobody has to wait
// for them.
QDateTime FakeNow;
QDateTime FakeClock() { return FakeNow; }

// The file dialogs answer with this path and note the filter they were given.
QString DialogPath;
QString DialogFilter;
QString AnswerDialog(QFileDialog::AcceptMode, const QString &filter)
{
    DialogFilter = filter;
    return DialogPath;
}

// Clears the recorded filter, so a later match of DialogFilter shows that a dialog was asked for
// after this call. The hook is global and stays installed until it is set to null.
void AnswerFileDialog(const QString &path)
{
    CommonTools::openFilesAnswer = &AnswerDialog;
    DialogPath = path;
    DialogFilter.clear();
}

// Return, Up, Down and KeyA are key presses that share the default branch of Deliver; KeyA is the
// key the filter is expected to let through.
enum Kind { Press, DoubleClick, Return, Up, Down, HoverEnter, HoverLeave, KeyA };

// Returns the filter's own answer: true means that the event is consumed and would not go on to
// the widget. As Qt's delivery is bypassed, an event that is let through does nothing to the
// widget here. Events live on the stack, which is enough because the call is direct and not
// queued.
bool Deliver(TelvaroKit &window, QObject *widget, Kind kind)
{
    const QPointF at(2, 2);
    switch (kind) {
    case Press: {
        QMouseEvent e(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        return window.eventFilter(widget, &e);
    }
    case DoubleClick: {
        QMouseEvent e(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        return window.eventFilter(widget, &e);
    }
    case HoverEnter:
    case HoverLeave: {
        QHoverEvent e(kind == HoverEnter ? QEvent::HoverEnter : QEvent::HoverLeave, at, at);
        return window.eventFilter(widget, &e);
    }
    default: {
        // The choice ends in Key_A, so a new Kind without a case of its own would silently be sent
        // as the letter A.
        const int key = kind == Return ? Qt::Key_Return : kind == Up ? Qt::Key_Up : kind == Down ? Qt::Key_Down : Qt::Key_A;
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        return window.eventFilter(widget, &e);
    }
    }
}

// An address record for the upper half 0000, four data bytes at offset 0 and the end record: one
// part of four bytes, which is why the HEX case expects a list of exactly one.
QByteArray SmallHex()
{
    return HexRecord(4, 0, QByteArray::fromHex("0000")) + HexRecord(0, 0, "ABCD") + HexRecord(1, 0, {});
}

} // namespace

class TestEventFilter : public QObject
{
    Q_OBJECT

private slots:
    // Calls StatusToggleStep with the same last and count from step to step, so each row depends
    // on those before it. On the log page the count climbs 1, 2 and the third quick click turns it
    // into -3; from there it climbs to 0, which leads back to the log page.
    void statusToggleSequence()
    {
        // (seconds after the first click, page shown before, expected count, page to show)
        struct Step
        {
            double at;
            int page;
            int count;
            // -1 stands for no change of page.
            int show;
        };
        // Lateness is measured from the previous click, not from the first: the click at 3.8 s is
        // quick because it follows the one at 1.9 s by 1.9 s.
        const QList<Step> steps = {
            {0.0, 0, 1, -1},   // the very first click is not late
            {1.9, 0, 2, -1},
            {3.8, 0, -3, 1},   // third quick click: debug page
            {4.0, 1, -2, -1},
            {5.5, 1, -1, -1},
            {7.5, 1, -2, -1},  // exactly 2 s: late, counts afresh from the debug page
            {8.0, 1, -1, -1},
            {8.5, 1, 0, 0},    // back to the log page
            {20.0, 0, 1, -1},  // late on the log page
        };
        QDateTime last;
        int count = 0;
        const QDateTime start = QDateTime::currentDateTime();
        for (const Step &step : steps) {
            const int show = StatusToggleStep(last, count, start.addMSecs(qint64(step.at * 1000)), step.page);
            QVERIFY2(count == step.count && show == step.show,
                     qPrintable(QString("at %1 s: count %2, show %3").arg(step.at).arg(count).arg(show)));
        }
    }

    // The same counting through the real window: six double clicks 500 ms apart must show the
    // debug page from the third to the fifth and the log page again at the sixth.
    void statusBarDoubleClicksSwitchPages()
    {
        TempWorkDir dir;
        TelvaroKit window;
        window.statusClickClock = &FakeClock;
        // The click time and count are globals that outlive a window, so both are reset or earlier
        // clicks would shift the sequence.
        LastStatusClick = QDateTime();
        StatusClickCount = 0;
        FakeNow = QDateTime::currentDateTime();
        QStackedWidget *pages = window.ui.stackedDebugger;
        QList<int> shown;
        for (int i = 0; i < 6; ++i) {
            FakeNow = FakeNow.addMSecs(500);
            QVERIFY(Deliver(window, window.ui.statusbar, DoubleClick));
            shown << pages->currentIndex();
        }
        QCOMPARE(shown, QList<int>({0, 0, 1, 1, 1, 0}));
        // A late click starts afresh: three more are needed.
        FakeNow = FakeNow.addSecs(5);
        QVERIFY(Deliver(window, window.ui.statusbar, DoubleClick));
        // Late once more, so the count is 1 again and not 2, and the page stays.
        FakeNow = FakeNow.addSecs(3);
        QVERIFY(Deliver(window, window.ui.statusbar, DoubleClick));
        QCOMPARE(pages->currentIndex(), 0);
        QVERIFY(!Deliver(window, window.ui.statusbar, Press));
    }

    // For each case: clear the chip's record, run before, deliver the event, compare the return
    // value, then run effect. The order of the rows matters: hover leave proves something only
    // because the hover enter row has just shown the pop-up.
    void filterTable()
    {
        ChipBench bench;
        QVERIFY(bench.Start());
        TelvaroKit &w = *bench.window;
        Ui::MainWindow &ui = w.ui;
        SimChip &chip = bench.chip;
        const QString hexPath = bench.dir.file("a.hex");
        {
            // The inner block closes the file, so its content is on disk before a case reads it by
            // path.
            QFile file(hexPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(SmallHex());
        }
        const QString csvPath = bench.dir.file("rows.csv");
        {
            QFile file(csvPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("MAC,4000\n");
        }
        // The pop-up is a global pointer that the hover cases dereference, so one must exist; an
        // existing one is kept.
        if (!ParsingPopup)
            ParsingPopup = new ParsingSetting(&w);
        ui.uartTxLoopLine->setText("0");
        // Joins what the chip received since the last clear, so bytes that arrive in several
        // pieces still compare equal, and waits because they travel through a port.
        auto chipGot = [&chip](const QByteArray &bytes) {
            return WaitUntil([&] { return chip.commands().join() == bytes; }, 2000);
        };

        struct Case
        {
            const char *name;
            QObject *widget;
            Kind kind;
            bool consumed;
            std::function<void()> before;
            std::function<bool()> effect;
        };
        // In the command boxes index 0 is the newest entry: Up from 0 selects 1, while Up at the
        // oldest or Down at the newest ends at -1, no entry. The lambdas capture by reference, so
        // the bench, the paths and the window must outlive this list.
        const QList<Case> cases = {
            {"port box, ports unchanged", ui.uartPortComboBox, Press, false, [] {}, [] { return true; }},
            {"cmd line Return sends the line", ui.cmdLineEdit, Return, true,
             [&] { ui.cmdLineEdit->setCurrentText("UARTA, \"hi\""); }, [&] { return chipGot("hi"); }},
            {"cmd box Return writes the command", ui.cmdComboBox, Return, true,
             [&] { ui.hexSendCheckBox->setChecked(true); ui.cmdComboBox->setCurrentText("0A 0B"); },
             [&] { return chipGot(QByteArray::fromHex("0A0B")); }},
            {"cmd box Up: next older entry", ui.cmdComboBox, Up, true, [&] { ui.cmdComboBox->setCurrentIndex(0); },
             [&] { return ui.cmdComboBox->currentIndex() == 1; }},
            {"cmd box Up at the oldest: none", ui.cmdComboBox, Up, true,
             [&] { ui.cmdComboBox->setCurrentIndex(ui.cmdComboBox->count() - 1); },
             [&] { return ui.cmdComboBox->currentIndex() == -1; }},
            {"cmd line Down at the newest: none", ui.cmdLineEdit, Down, true, [&] { ui.cmdLineEdit->setCurrentIndex(0); },
             [&] { return ui.cmdLineEdit->currentIndex() == -1; }},
            {"cmd box other key", ui.cmdComboBox, KeyA, false, [] {}, [] { return true; }},
            {"auto parsing hover shows the pop-up", ui.dbgMonitorCheckBox, HoverEnter, true, [] {},
             [] { return ParsingPopup->isVisible(); }},
            {"auto parsing hover leave hides it", ui.dbgMonitorCheckBox, HoverLeave, true,
             [] { QCursor::setPos(ParsingPopup->geometry().bottomRight() + QPoint(50, 50)); },
             [] { return !ParsingPopup->isVisible(); }},
            {"debug field double click in ASCII mode", ui.uartTxLineEdit, DoubleClick, true,
             [&] { ui.uartTxBox->setCurrentText("ASCII"); ui.uartTxLineEdit->setText("keep"); },
             [&] { return ui.uartTxLineEdit->text() == "keep"; }},
            {"debug field double click in a FILE mode", ui.uartTxLineEdit, DoubleClick, true,
             [&] { ui.uartTxBox->setCurrentText("FILE(CMD)"); AnswerFileDialog(hexPath); },
             [&] { return ui.uartTxLineEdit->text() == hexPath && DialogFilter == "*.*"; }},
            {"debug field Return sends", ui.uartTxLineEdit, Return, true,
             [&] { ui.uartTxBox->setCurrentText("ASCII"); ui.uartTxLineEdit->setText("zz"); },
             [&] { return chipGot("zz"); }},
            {"HEX file double click reads the file", ui.hexFileLineEdit, DoubleClick, true,
             [&] { w.hexPackList.clear(); AnswerFileDialog(hexPath); },
             [&] {
                 // Checks the parsed list as well as the path, since the double click must read
                 // the file and not just name it.
                 return ui.hexFileLineEdit->text() == hexPath && w.hexPackList.size() == 1
                     && DialogFilter == "*.hex*;;*.hex;;*.hexf";
             }},
            {"HEX file press", ui.hexFileLineEdit, Press, false, [] {}, [] { return true; }},
            {"CSV double click picks a file afresh", ui.batchCfgLine, DoubleClick, true,
             [&] { ui.batchCfgLine->setText("old.csv"); AnswerFileDialog(csvPath); },
             [&] { return ui.batchCfgLine->text() == csvPath && DialogFilter == "*.csv"; }},
            {"multi HEX double click shows the summary", ui.multiHexFileLine, DoubleClick, true,
             [&] { AnswerFileDialog(hexPath); },
             [&] {
                 return ui.multiHexFileLine->text() == hexPath && DialogFilter == "*.hex"
                     && !ui.multiHexParser->toPlainText().isEmpty()
                     && !ui.multiHexParser->toPlainText().contains("empty");
             }},
            {"power slider press resets the offset box", ui.rfPowerSlider, Press, false,
             [&] { ui.rfFreqOffBox->setCurrentIndex(1); }, [&] { return ui.rfFreqOffBox->currentIndex() == 0; }},
            {"status bar key", ui.statusbar, KeyA, false, [] {}, [] { return true; }},
            {"another widget", ui.logger, DoubleClick, false, [] {}, [] { return true; }},
        };
        // Installs the hook before the first case, so a double click that asks for a file is
        // answered at once and no real dialog holds up the run.
        AnswerFileDialog(QString());
        for (const Case &c : cases) {
            // Cleared before the setup, so chipGot compares this case's bytes and no earlier ones.
            chip.clearCommands();
            c.before();
            const bool consumed = Deliver(w, c.widget, c.kind);
            QVERIFY2(consumed == c.consumed, c.name);
            QVERIFY2(c.effect(), c.name);
        }
        CommonTools::openFilesAnswer = nullptr;
    }

    // Types into the line edit inside the editable box, which is where keyboard input goes, and so
    // covers the route that Deliver bypasses.
    void keysTypedIntoTheCommandBoxReachTheFilter()
    {
        ChipBench bench;
        QVERIFY(bench.Start());
        Ui::MainWindow &ui = bench.window->ui;
        QLineEdit *edit = ui.cmdComboBox->lineEdit();
        QVERIFY(edit);
        ui.cmdComboBox->setCurrentIndex(0);
        QTest::keyClick(edit, Qt::Key_Up);
        QCOMPARE(ui.cmdComboBox->currentIndex(), 1);
        // With hexadecimal sending off the text goes out as typed; "ping" must arrive as those
        // four letters.
        ui.hexSendCheckBox->setChecked(false);
        ui.cmdComboBox->setEditText("ping");
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(WaitUntil([&] { return bench.chip.commands() == QList<QByteArray>({"ping"}); }, 2000));
        // The line just sent becomes the newest entry, index 0.
        QCOMPARE(ui.cmdComboBox->itemText(0), QString("ping"));
    }

    // A press is consumed when the list of ports has changed and let through when it has not; both
    // are tried on the same box.
    void portBoxShowsANewPortAtOnce()
    {
        ChipBench bench;
        QVERIFY(bench.Start());
        TelvaroKit &w = *bench.window;
        SimChip second;
        QVERIFY(second.start(bench.dir.file("ttySIM1")));
        // Set after the bench has started, so the window learns of the second port only through
        // the press. Paths are separated by a colon.
        qputenv("TELVAROKIT_PORTS", (bench.chip.portPath() + ":" + second.portPath()).toLocal8Bit());
        QVERIFY(Deliver(w, w.ui.uartPortComboBox, Press));
        QVERIFY(w.ui.uartPortComboBox->findText(PortNameForPath(second.portPath())) >= 0);
        // Closes the list if the first press opened it, so the second press, with the ports
        // unchanged, starts from a closed box.
        w.ui.uartPortComboBox->hidePopup();
        QVERIFY(!Deliver(w, w.ui.uartPortComboBox, Press));
    }
};

QTEST_MAIN(TestEventFilter)
#include "test_eventfilter.moc"
