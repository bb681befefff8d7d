/*
 * Drives the programmer's main window through its widgets and methods and checks what comes out:
 * config defaults, layout at several screen sizes, a close in mid-operation, a write fed from a
 * CSV line, and saved logs. A test either builds a TempWorkDir and then a window, or starts a
 * ChipBench and uses the window it holds. Results are read from the widgets, the log text, the
 * files left on disk and the commands, registers and flash the bench's chip reports. A slot ending
 * in _data supplies the rows that the slot of the same name picks up with QFETCH. Geometry is
 * measured only after the window is shown and its events have run, since layouts settle then.
 */
#include "chipbench.h"
#include "constants.h"
#include "globals.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstring>

namespace {

// Needs a header item in each column, because horizontalHeaderItem gives null for a column that
// has none.
QStringList HeaderLabels(QTableWidget *table)
{
    QStringList labels;
    for (int c = 0; c < table->columnCount(); ++c)
        labels << table->horizontalHeaderItem(c)->text();
    return labels;
}

// Pairs of visible widgets laid out in the pane that cover each other (a
// widget and what it contains do not count).
QStringList OverlappingWidgets(QWidget *pane)
{
    QList<QWidget *> widgets;
    // The search goes through all depths, so nested layouts are found here on their own and the
    // loop below need not descend into them.
    QList<QLayout *> layouts = pane->findChildren<QLayout *>();
    for (QLayout *layout : layouts) {
        for (int i = 0; i < layout->count(); ++i) {
            QWidget *w = layout->itemAt(i)->widget();
            // An item's widget is null for spacers and nested layouts. Hidden widgets are passed
            // over, so pages that are not current go untested until the caller switches to them.
            if (w && w->isVisible() && !w->size().isEmpty())
                widgets << w;
        }
    }
    QStringList overlaps;
    for (int i = 0; i < widgets.size(); ++i) {
        // Starting at i + 1 tests each pair once and keeps a widget from being compared with
        // itself.
        for (int j = i + 1; j < widgets.size(); ++j) {
            QWidget *a = widgets.at(i);
            QWidget *b = widgets.at(j);
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            // The two widgets may have different parents, so both are mapped to the pane before
            // they are compared. Rectangles that merely touch do not intersect: 10 pixels from x =
            // 0 cover 0 to 9, and a neighbour may start at 10.
            const QRect ra(a->mapTo(pane, QPoint(0, 0)), a->size());
            const QRect rb(b->mapTo(pane, QPoint(0, 0)), b->size());
            if (ra.intersects(rb))
                overlaps << a->objectName() + " / " + b->objectName();
        }
    }
    return overlaps;
}

// The part of the widget on view, in window coordinates: every widget it sits
// in (a scroll area's viewport among them) cuts it.
QRect VisibleRect(QWidget *widget)
{
    QWidget *window = widget->window();
    QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
    // The walk ends after the window itself, which has no parent. A widget 100 pixels wide at x =
    // 950 inside a 1000 pixel wide viewport at x = 0 comes out 50 wide; one scrolled right out
    // comes out empty. Siblings lying on top are not taken into account.
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget())
        shown &= QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    return shown;
}

// A file that cannot be opened reads as an empty array, so comparing the result with empty content
// does not tell a missing file from an empty one.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// An image-table row on the IMG page.
void SetImageRow(TelvaroKit &window, const QString &path, const QString &flash)
{
    // Fills row 0 only and leaves the size column, 2, alone. The table takes ownership of the
    // combo box and the items, and replaces what an earlier call put there. Addresses are hex text
    // without a prefix.
    QTableWidget *table = window.ui.imgWriteTable;
    table->setCellWidget(0, 0, window.ResetTypeComboBox());
    table->setItem(0, 1, new QTableWidgetItem(path));
    table->setItem(0, 3, new QTableWidgetItem(flash));
    table->setItem(0, 4, new QTableWidgetItem("1FFF4000"));
    window.ui.flashTabWidget->setCurrentIndex(0);
}

int DataBlocks(const QList<QByteArray> &commands)
{
    int blocks = 0;
    // The bool adds 1 or 0. The space in the prefix keeps out commands that merely begin with the
    // same letters.
    for (const QByteArray &command : commands)
        blocks += command.startsWith("<data ");
    return blocks;
}

} // namespace

enum class RunningOperation { ImageWrite, ReadBack, Sequence };
// The macro must stand outside any namespace and after the complete type. Without it the enum
// could not travel as a test data column through addColumn and QFETCH.
Q_DECLARE_METATYPE(RunningOperation)

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void createsMissingConfigWithItsDefaults()
    {
        // Declared before the window, so that it exists when the constructor looks for the config
        // file and outlives the window.
        TempWorkDir dir;
        TelvaroKit window;
        QSettings config(dir.file(ConfigFileName), QSettings::IniFormat);
        // Keys of the General section carry no group prefix. They are sorted so that the
        // comparison does not depend on the order in which QSettings lists them.
        QStringList keys = config.allKeys();
        keys.sort();
        QCOMPARE(keys, QStringList({"ap_state", "base_run_addr", "boot_loader", "fct_mode", "start_flash_addr"}));
        QCOMPARE(config.value("start_flash_addr").toString(), QString("9000"));
        QCOMPARE(config.value("base_run_addr").toString(), QString("1FFF4000"));
        QCOMPARE(config.value("ap_state").toString(), QString("0"));
        QCOMPARE(config.value("boot_loader").toString(), QString("0"));
        QCOMPARE(config.value("fct_mode").toString(), QString("0"));
    }

    void leavesExistingConfigUntouched()
    {
        TempWorkDir dir;
        // One value differs from the default, one key is not among the defaults, and the other
        // default keys are absent. Filling in, resetting or reformatting would thus change the
        // bytes.
        const QByteArray content("[General]\nstart_flash_addr=A000\neditor_path=/usr/bin/true\n");
        {
            // The inner scope closes the file, and so flushes it, before the window is built.
            QFile file(dir.file(ConfigFileName));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        { TelvaroKit window; }
        // The window is already destroyed, so a write on the way out would show up as well as one
        // at start.
        QCOMPARE(ReadFile(dir.file(ConfigFileName)), content);
    }

    void initialWindowState()
    {
        TempWorkDir dir;
        TelvaroKit window;
        Ui::MainWindow &ui = window.ui;

        QCOMPARE(window.windowTitle(), QString("MV40XX Programmer"));
        QStringList tabs;
        for (int i = 0; i < ui.tabWidget->count(); ++i)
            tabs << ui.tabWidget->tabText(i);
        QCOMPARE(tabs, QStringList({"Flash_Writer", "RF_CMD", "RF_QuickSet", "Multi_FW"}));

        QCOMPARE(HeaderLabels(ui.imgWriteTable),
                 QStringList({"TYPE", "PATH", "  SIZE  ", " FLA_ADDR ", " RUN_ADDR "}));
        // The padding is part of the label and the comparison is exact, so a change in the number
        // of spaces fails here.
        QCOMPARE(HeaderLabels(ui.regWriteTable).at(4),
                 QString(14, ' ') + "VALUE" + QString(14, ' '));
        QCOMPARE(HeaderLabels(ui.seqSetTable), QStringList({"FILE", "  LOOP  ", "  DELAY(ms)  "}));
        QCOMPARE(HeaderLabels(ui.rfCmdTable), QStringList({"field", "length", "value"}));
        QCOMPARE(HeaderLabels(ui.multiRegTable).at(0), QString("  PORT  "));
        QCOMPARE(ui.imgWriteTable->rowCount(), 16);
        QCOMPARE(ui.regWriteTable->rowCount(), 16);
        QCOMPARE(ui.seqSetTable->rowCount(), 16);
        QCOMPARE(ui.multiRegTable->rowCount(), 17);

        QCOMPARE(ui.timeoutLineEdit->text(), QString("4000"));
        QCOMPARE(ui.multiFwToutLine->text(), QString("4000"));
        QCOMPARE(ui.cfgFileComboBox->count(), 1);
        QCOMPARE(ui.cfgFileComboBox->itemText(0), QString(" "));
        QCOMPARE(ui.cmdComboBox->itemText(1), QString("quit"));
        QCOMPARE(ui.chnFreqLabel->text(), QString("(2426MHz)"));

        // Status bar: title and state on the left, version on the right.
        QCOMPARE(ui.uartInfoTitle->text(), QString("UART INFO:"));
        QCOMPARE(ui.uartInfoLabel->text(), QString("Not Connected"));
        QCOMPARE(ui.uartInfoLabel->parentWidget(), static_cast<QWidget *>(ui.statusbar));
        // The labels come in no promised order, so one match among them is enough.
        bool versionShown = false;
        for (QLabel *label : ui.statusbar->findChildren<QLabel *>())
            versionShown |= label->text() == VersionText;
        QVERIFY(versionShown);
    }

    void portGroupFoldsThePortWidgets()
    {
        TempWorkDir dir;
        TelvaroKit window;
        window.show();
        auto *group = window.findChild<QGroupBox *>("ExtendedGroupBox");
        QVERIFY(group);
        QCOMPARE(group->title(), QString("UART Setting"));
        QVERIFY(!group->isChecked());
        QCOMPARE(window.ui.verticalLayout_log->indexOf(group), 0);
        QVERIFY(!window.ui.connectButton->isVisible());
        QVERIFY(!window.ui.uartPortComboBox->isVisible());
        QTest::mouseClick(group, Qt::LeftButton, {}, QPoint(12, 8));
        // Emitting clicked runs what is connected to it but does not change the check state, which
        // is why the checks below look at the port widgets and not at the box.
        if (!group->isChecked()) // the check box sits where the style draws it
            group->clicked(true);
        QVERIFY(window.ui.connectButton->isVisible());
        QVERIFY(window.ui.parityComboBox->isVisible());
    }

    void fitsSmallScreensWithThePortGroupOpen_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<bool>("openedFirst"); // the group opened before the window takes the screen
        QTest::newRow("1366x768") << QSize(1366, 768) << false;
        QTest::newRow("1366x768, opened first") << QSize(1366, 768) << true;
        // At 150 % scaling the window has 1920 / 1.5 = 1280 by 1080 / 1.5 = 720 logical pixels.
        QTest::newRow("1920x1080 at 150 %") << QSize(1280, 720) << false;
        QTest::newRow("1920x1080 at 150 %, opened first") << QSize(1280, 720) << true;
    }

    void fitsSmallScreensWithThePortGroupOpen()
    {
        QFETCH(QSize, screen);
        QFETCH(bool, openedFirst);
        TempWorkDir dir;
        TelvaroKit window;
        window.show();
        auto *group = window.findChild<QGroupBox *>("ExtendedGroupBox");
        QVERIFY(group);
        const auto open = [&] {
            // setChecked emits toggled but not clicked, so clicked is emitted by hand to reach the
            // slots a user's click would reach.
            group->setChecked(true);
            emit group->clicked(true);
            QApplication::processEvents();
        };
        if (openedFirst)
            open();
        window.resize(screen);
        // The window system may apply the new size later, so the comparison is retried while
        // events run.
        QTRY_COMPARE(window.size(), screen);
        if (!openedFirst)
            open();

        // Takes the larger value in each direction: a hint of 900x700 and a set minimum of
        // 1000x600 give 1000x700. Were that larger than the screen, the window could not shrink to
        // fit.
        const QSize minimum = window.minimumSizeHint().expandedTo(window.minimumSize());
        QVERIFY2(minimum.width() <= screen.width() && minimum.height() <= screen.height(),
                 qPrintable(QString("minimum %1x%2").arg(minimum.width()).arg(minimum.height())));

        // The log view and its Save button are on view as the window opens,
        // without scrolling sideways.
        QCOMPARE(window.ui.stackedDebugger->currentIndex(), 0);
        // Up to a tenth of the log view may be cut off, so a view 400 pixels wide must show at
        // least 360. The Save button below must show whole.
        const int shownLog = VisibleRect(window.ui.logger).width();
        QVERIFY2(shownLog >= 0.9 * window.ui.logger->width(),
                 qPrintable(QString("%1 of %2 pixels").arg(shownLog).arg(window.ui.logger->width())));
        QCOMPARE(VisibleRect(window.ui.logSaveButton).size(), window.ui.logSaveButton->size());

        // Every page of both panes: nothing covers anything else; what does not
        // fit scrolls.
        QWidget *panes[] = {window.ui.tabWidget, window.ui.layoutWidget};
        // OverlappingWidgets sees visible widgets only, so each debug page is combined with each
        // tab in turn.
        for (int debugPage = 0; debugPage < window.ui.stackedDebugger->count(); ++debugPage) {
            window.ui.stackedDebugger->setCurrentIndex(debugPage);
            for (int tab = 0; tab < window.ui.tabWidget->count(); ++tab) {
                window.ui.tabWidget->setCurrentIndex(tab);
                // A page that has just become current gets its layout through events; measured
                // earlier, its widgets could still have their old positions.
                QApplication::processEvents();
                for (QWidget *pane : panes) {
                    const QStringList overlaps = OverlappingWidgets(pane);
                    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(", ")));
                }
            }
        }
        QVERIFY(window.ui.connectButton->isVisible());
    }

    void debugPageFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1366x768") << QSize(1366, 768);
        QTest::newRow("form size") << QSize(1561, 965);
    }

    // The debug page: every control on view without scrolling, each number
    // field wide enough for its value, and a click in a field moves nothing.
    void debugPageFits()
    {
        // The steps build on each other: size the window, switch to the debug page, let the layout
        // settle, and only then measure scroll ranges, captions, number fields and clicks.
        QFETCH(QSize, size);
        TempWorkDir dir;
        TelvaroKit window;
        Ui::MainWindow &ui = window.ui;
        window.show();
        window.resize(size);
        QTRY_COMPARE(window.size(), size);
        ui.stackedDebugger->setCurrentIndex(1);
        QApplication::processEvents();

        // Neither the pane nor the tool box's page can scroll.
        QList<QScrollArea *> areas = ui.toolBox->findChildren<QScrollArea *>();
        // This area lies outside the tool box and is added by name. If it is not found, the null
        // entry fails the check at the top of the loop.
        areas << window.findChild<QScrollArea *>("layoutWidgetScroll");
        for (QScrollArea *area : areas) {
            QVERIFY(area);
            // A scroll bar's maximum is the number of pixels the content exceeds the viewport, so
            // 0 means there is nothing to scroll.
            const int sideways = area->horizontalScrollBar()->maximum();
            QVERIFY2(sideways == 0, qPrintable(QString("%1 pixels sideways").arg(sideways)));
        }
        // value(0) gives null for an empty list where at(0) would assert. Vertical scrolling is
        // ruled out for this page alone.
        QScrollArea *page = ui.toolBox->findChildren<QScrollArea *>().value(0);
        QVERIFY(page);
        QCOMPARE(page->verticalScrollBar()->maximum(), 0);

        QStringList cut;
        QList<QWidget *> controls = ui.page_1->findChildren<QWidget *>();
        controls << ui.debugSaveButton << ui.debugClearButton;
        for (QWidget *w : controls) {
            // Passes over unnamed widgets, the text view's own inner parts such as its viewport,
            // and whatever is hidden within the page.
            if (w->objectName().isEmpty() || w->parentWidget() == ui.debugger || !w->isVisibleTo(ui.page_1))
                continue;
            if (VisibleRect(w).size() != w->size())
                cut << w->objectName();
            // Captions and items shown whole.
            const bool captioned = qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w)
                || qobject_cast<QComboBox *>(w);
            // For these types the size hint follows the caption or the items. A line edit's hint
            // does not depend on its text, so the number fields are measured separately below.
            if (captioned && w->width() < w->sizeHint().width())
                cut << QString("%1 (%2 of %3 pixels)").arg(w->objectName()).arg(w->width()).arg(w->sizeHint().width());
        }
        QVERIFY2(cut.isEmpty(), qPrintable("not wholly on view: " + cut.join(", ")));

        // Each number field shows its value and a five-digit number whole.
        QStringList narrow;
        for (QLineEdit *field : {ui.uartRxFeedLine, ui.uartRxTimeout, ui.uartTxBatchSize, ui.uartTxBatchGap,
                                 ui.uartTxLoopLine}) {
            // A line edit's own option setup is protected, so the option is rebuilt here. initFrom
            // does not set the frame's line width, and without it the contents rectangle would
            // come out too wide.
            QStyleOptionFrame option;
            option.initFrom(field);
            option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
            const QMargins margins = field->textMargins();
            // The line edit keeps 2 pixels on either side of its text.
            const int room = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field).width()
                - margins.left() - margins.right() - 4;
            // A contents rectangle of 60 pixels without text margins leaves 60 - 4 = 56 for the
            // text, so a value measuring 57 is reported.
            for (const QString &value : {field->text(), QString("99999")}) {
                if (field->fontMetrics().horizontalAdvance(value) > room)
                    narrow << field->objectName() + " (" + value + ")";
            }
        }
        QVERIFY2(narrow.isEmpty(), qPrintable("too narrow: " + narrow.join(", ")));

        // A click in a field, where the window shows it, gives it the focus
        // and leaves the page where it is.
        for (QLineEdit *field : {ui.uartTxLoopLine, ui.uartRxTimeout, ui.uartTxLineEdit}) {
            // If taking the focus made a scroll area move to the field, its position in the window
            // would differ from this one.
            const QPoint before = field->mapTo(&window, QPoint(0, 0));
            const QRect shown = VisibleRect(field);
            // The click goes to the native window, so Qt itself picks the widget under the point
            // and a covered field would not get the focus. The handle exists only once the window
            // has been shown. A field shown from x = 100 and 50 wide ends at 149 and is clicked at
            // 146.
            QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                              QPoint(shown.right() - 3, shown.center().y()));
            QApplication::processEvents();
            QVERIFY(field->hasFocus());
            QCOMPARE(field->mapTo(&window, QPoint(0, 0)), before);
        }
        // The clicks, one of them in the loop count field, must not have ticked the loop check
        // box.
        QVERIFY(!ui.uartTxLoopCkBox->isChecked());
    }

    void closingTheWindowStopsTheOperation_data()
    {
        QTest::addColumn<RunningOperation>("operation");
        QTest::newRow("image write") << RunningOperation::ImageWrite;
        QTest::newRow("read-back") << RunningOperation::ReadBack;
        QTest::newRow("sequence in its pause") << RunningOperation::Sequence;
    }

    // start() returns only when the operation has ended, so the window is closed from a timer that
    // fires in the events the operation processes. Each case supplies its own start() and an
    // underWay() that tells when it is far enough along to be interrupted.
    void closingTheWindowStopsTheOperation()
    {
        QFETCH(RunningOperation, operation);
        ChipBench bench;
        QVERIFY(bench.Start());
        TelvaroKit &window = *bench.window;
        window.show();

        // Seven 64 KB pieces, 16 K words to read, or a sequence whose pause
        // between its writes would last ten minutes.
        std::function<bool()> underWay;
        std::function<void()> start;
        if (operation == RunningOperation::ImageWrite) {
            // 0x70000 is 7 times 0x10000, so a complete write takes seven data blocks. The check
            // for fewer than 7 at the end depends on this size.
            WriteFile(bench.dir.file("big.bin"), QByteArray(0x70000, '\x5A'));
            SetImageRow(window, bench.dir.file("big.bin"), "10000");
            underWay = [&] { return DataBlocks(bench.chip.commands()) >= 1; };
            start = [&] { window.AOP_FlashWriteAction(); };
        } else if (operation == RunningOperation::ReadBack) {
            // The range is hex: 0x12000 - 0x2000 = 0x10000 bytes, or 0x4000 words of four bytes.
            window.ui.readAddrLineEdit->setText("2000-12000");
            underWay = [&] { return bench.chip.commands().size() >= 5; };
            start = [&] { window.AOP_ReadFlash(); };
        } else {
            WriteFile(bench.dir.file("small.bin"), QByteArray(0x400, '\x5A'));
            SetImageRow(window, bench.dir.file("small.bin"), "9000");
            window.ui.configComboBox->setCurrentText("cfgA");
            // The sequence table refers to a configuration by name, so the image row has to be
            // saved as cfgA before the sequence can use it.
            window.SaveConfig();
            QVERIFY(QFile::exists("config/cfgA.ini"));
            // The sequence is started by the same AOP_FlashWriteAction as the image write; the
            // pages selected here make the difference.
            window.ui.stackedWidget->setCurrentIndex(1);
            window.ui.flashTabWidget->setCurrentIndex(0);
            auto *file = new QComboBox;
            file->addItems({"", "cfgA"});
            file->setCurrentText("cfgA");
            window.ui.seqSetTable->setCellWidget(0, 0, file);
            // Three rounds with 600000 ms between them: the pause after the first round is where
            // the window gets closed.
            window.ui.seqSetTable->setItem(0, 1, new QTableWidgetItem("3"));
            window.ui.seqSetTable->setItem(0, 2, new QTableWidgetItem("600000"));
            // The line appears when the first round's write is done, so the close falls into the
            // pause that follows.
            underWay = [&] { return LogText(window).contains("Write images successfully!"); };
            start = [&] { window.AOP_FlashWriteAction(); };
        }

        // Serves as the snapshot of commands at the moment of closing and as the flag that the
        // close has happened: once it is filled, the timer does nothing more.
        QList<QByteArray> atClose;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            if (atClose.isEmpty() && underWay()) {
                atClose = bench.chip.commands();
                window.close();
            }
        });
        watch.start(2);
        // Set beforehand so that the result checked below can only come from this operation.
        window.lastOperationResult = TelvaroKit::OperationNoResult;
        start();
        watch.stop();

        // Still empty if the operation ended before underWay() held, in which case nothing was
        // interrupted and the checks below would prove nothing.
        QVERIFY(!atClose.isEmpty());
        QCOMPARE(window.lastOperationResult, 1);
        QVERIFY(!window.serialPort.isOpen());
        QVERIFY(!window.isVisible());
        QVERIFY(LogText(window).contains("Window closed: the running operation stops and the port is closed!"));
        // The chip gets at most the command that was on its way when the port closed.
        Pump(100);
        const QList<QByteArray> received = bench.chip.commands();
        QVERIFY2(received.size() <= atClose.size() + 1, received.last().constData());
        if (operation == RunningOperation::ImageWrite) {
            QVERIFY(DataBlocks(received) < 7);
            QVERIFY(LogText(window).contains("Write images failed!"));
        } else if (operation == RunningOperation::ReadBack) {
            // A read cut short must not leave a partial file behind.
            QVERIFY(!QFile::exists(bench.dir.file("zReadFlash.bin")));
        } else {
            // count compares whole commands, so a single match means the second round never got as
            // far as its erase.
            QCOMPARE(received.count("er512 "), 1);
        }
    }

    void sampleCsvFileLoadsAndItsLineIsWritten()
    {
        ChipBench bench;
        QVERIFY(bench.Start());
        TelvaroKit &window = *bench.window;
        // QFINDTESTDATA gives an empty string when the sample is not found, and the check on the
        // line count then fails.
        window.ui.batchCfgLine->setText(QFINDTESTDATA("../samples/devices.csv"));
        window.GetFlashCfgPack();
        QVERIFY(window.ui.csvParser->toPlainText().startsWith("The CSV file has 3 lines."));
        // Log lines may still be waiting to enter the view; without the flush a red error line
        // could be missed by the next check.
        CommonTools::FlushLog(window.ui);
        QVERIFY(!window.ui.logger->toHtml().contains("#ff0000"));

        // These two tabs select the register write from the CSV line in place of the image table.
        window.ui.flashCfgTab->setCurrentIndex(1);
        window.ui.flashTabWidget->setCurrentIndex(1);
        window.ui.hexFileLineEdit->setText(QFINDTESTDATA("../samples/sample.hex"));
        window.lastOperationResult = TelvaroKit::OperationNoResult;
        window.AOP_FlashWriteAction();
        QCOMPARE(window.lastOperationResult, 0);
        QVERIFY(LogText(window).contains("Write registers successfully!"));
        // Line 1: serial 00000101 at 4020, MAC 11-22-33-44-55-01 in 4000 and
        // 4004, the name as text from 4030 on.
        const QMap<quint32, quint32> regs = bench.chip.regs();
        QCOMPARE(regs.value(0x4020), 0x101u);
        QCOMPARE(regs.value(0x4000), 0x11223344u);
        QCOMPARE(regs.value(0x4004), 0x5501u);
        // The length of 8 takes in the explicit zero after the seven letters, so the terminator in
        // flash is checked too.
        QCOMPARE(bench.chip.flash().mid(0x4030, 8), QByteArray("BOARD01\0", 8));
        // A successful write moves on to the next line, so the next device gets its own values.
        QVERIFY(window.ui.csvParser->toPlainText().startsWith("Current line number: 2"));
    }

    void savesBothLogsAppending()
    {
        TempWorkDir dir;
        TelvaroKit window;
        window.tools.PrintLogDefault(window.ui, "first line");
        window.ui.debugger->setPlainText("debug text");
        window.SaveLog();
        window.SaveLog();
        const QString log = QString::fromLocal8Bit(ReadFile(dir.file("zUpgrade.log")));
        QCOMPARE(log.count("first line"), 2);

        window.SaveDebugLog();
        window.SaveDebugLog();
        // Each save adds the whole view and a newline, so two saves of the same text give it
        // twice.
        QCOMPARE(QString::fromLocal8Bit(ReadFile(dir.file("zTelvaroKit.debuglog"))),
                 QString("debug text\ndebug text\n"));
        QCOMPARE(LogText(window).count("Save log file successfully!"), 2);
    }

    void failedSaveIsReported()
    {
        TempWorkDir dir;
        TelvaroKit window;
        // The folder does not exist, so neither log file can be created. workDir is changed after
        // construction, which leaves the window's own start undisturbed.
        window.workDir = dir.file("missing/folder");
        window.SaveDebugLog();
        window.SaveLog();
        const QString log = LogText(window);
        QVERIFY(!log.contains("Save log file successfully!"));
        QCOMPARE(log.count("Save log file failed"), 2);
        QVERIFY(window.ui.logger->toHtml().contains("#ff0000")); // LogText put every line in
    }

    // A FIFO under a log file's name is refused, never waited on: its read end
    // is held open, so a save that opens it anyway writes into it instead of
    // blocking the test.
    void logFilesThatAreFifosAreRefused()
    {
        TempWorkDir dir;
        FifoSink log(dir.file("zUpgrade.log"));
        FifoSink debugLog(dir.file("zTelvaroKit.debuglog"));
        QVERIFY(log.created() && debugLog.created());
        TelvaroKit window;
        window.tools.PrintLogDefault(window.ui, "first line");
        window.ui.debugger->setPlainText("debug text");
        window.SaveLog();
        window.SaveDebugLog();
        // The messages are expected in the order of the saves, the log first and the debug log
        // second.
        QCOMPARE(LogLinesIn(window, ErrorColor),
                 QStringList({"Save log file failed: " + window.workDir + "/zUpgrade.log (not a regular file)",
                              "Save log file failed: " + window.workDir + "/zTelvaroKit.debuglog (not a regular file)"}));
        QVERIFY(!LogText(window).contains("Save log file successfully!"));
        QCOMPARE(log.received(), QByteArray());
        QCOMPARE(debugLog.received(), QByteArray());
    }

    void fullDiskKeepsTheLogFile_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::addColumn<QByteArray>("old"); // empty: no file before
        QTest::addColumn<qint64>("room");    // bytes past the old content
        // The text to save is 22 bytes times 200, or 4400, so with a room of 1000 a part gets in
        // before the write fails, and with 0 nothing does.
        QTest::newRow("log, cut short") << false << QByteArray("old log\n") << qint64(1000);
        QTest::newRow("log, no room") << false << QByteArray("old log\n") << qint64(0);
        QTest::newRow("log, new file") << false << QByteArray() << qint64(1000);
        QTest::newRow("debug log, cut short") << true << QByteArray("old debug\n") << qint64(1000);
        QTest::newRow("debug log, new file") << true << QByteArray() << qint64(0);
    }

    // A save that does not fit leaves the file as it was and names the cause.
    void fullDiskKeepsTheLogFile()
    {
        QFETCH(bool, debug);
        QFETCH(QByteArray, old);
        QFETCH(qint64, room);
        TempWorkDir dir;
        TelvaroKit window;
        const QString name = debug ? QStringLiteral("zTelvaroKit.debuglog") : QStringLiteral("zUpgrade.log");
        if (!old.isEmpty())
            WriteFile(dir.file(name), old);
        // Within the file's write buffer: its flush puts a part in and then fails.
        const QString text = QString("0123456789 abcdefghij\n").repeated(200);
        if (debug)
            window.ui.debugger->setPlainText(text);
        else
            window.ui.logger->setPlainText(text);
        {
            // The limit applies to the whole file, so the old content counts: 8 bytes of old log
            // and a room of 1000 make 1008. The scope lifts it before the results are read and the
            // save is tried again.
            FileSizeLimit full(old.size() + room);
            debug ? window.SaveDebugLog() : window.SaveLog();
        }
        // With no file before, a failed save must not leave an empty or partial one.
        if (old.isEmpty())
            QVERIFY(!QFile::exists(dir.file(name)));
        else
            QCOMPARE(ReadFile(dir.file(name)), old);
        const QString cause = QString::fromLocal8Bit(std::strerror(EFBIG)); // what the limit gives in place of ENOSPC
        QCOMPARE(LogLinesIn(window, ErrorColor),
                 QStringList({"Save log file failed: " + window.workDir + "/" + name + " (" + cause + ")"}));
        QVERIFY(!LogText(window).contains("Save log file successfully!"));

        // With room again the save goes through.
        debug ? window.SaveDebugLog() : window.SaveLog();
        const QByteArray saved = ReadFile(dir.file(name));
        QVERIFY(saved.startsWith(old + "0123456789 abcdefghij\n"));
        QVERIFY(saved.endsWith("\n"));
        // The view is read directly and not through LogText, which puts waiting lines in and could
        // make it longer than what was saved.
        const QString view = debug ? window.ui.debugger->toPlainText() : window.ui.logger->toPlainText();
        QCOMPARE(saved.size() - old.size(), view.toLocal8Bit().size() + 1);
    }

    void logClearButtonEmptiesTheView()
    {
        TempWorkDir dir;
        TelvaroKit window;
        window.tools.PrintLogDefault(window.ui, "something");
        window.ui.logClearButton->click();
        // LogText brings in lines still waiting, so clearing has to drop those as well as the ones
        // on view.
        QVERIFY(LogText(window).isEmpty());
    }
};

// Supplies a main with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
