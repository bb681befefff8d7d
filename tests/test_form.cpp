// Checks the main-window form as setupUi leaves it: names, item lists, starting
// indexes and values, locked fields, button sheets, log palette and menus.
#include <QtTest>
#include <QtWidgets>

#include "ui_mainwindow.h"

// QtTest runs the private slots in declaration order on this one object, and they share the single
// window that initTestCase builds. A slot ending in _data supplies the rows for the slot of the
// same name without that ending, which then runs once per row. The slots only read the form,
// except readAddressShowsARange, which shows the window and hides it again. A new slot that
// changes a widget would alter what the later ones see.
class TestForm : public QObject
{
    Q_OBJECT

private:
    // Owns the widgets: setupUi makes them children of this window, so they are deleted along with
    // it.
    QMainWindow w;
    // Holds plain pointers into w, which have no usable value until initTestCase has run.
    Ui::MainWindow ui;

    // Looks a widget up by object name at any depth below the window. T narrows the match:
    // find<QWidget> accepts any widget, while find<QComboBox> returns null for a line edit of the
    // same name. Callers must check the result with QVERIFY before using it.
    template <typename T>
    T *find(const QString &name)
    {
        T *obj = w.findChild<T *>(name);
        // A failed QVERIFY(widget) prints just the expression, so the warning adds which name and
        // type were looked for.
        if (!obj)
            qWarning("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
        return obj;
    }

    // Lists the tab labels in index order, so one comparison covers their number, wording and
    // order.
    static QStringList tabTexts(const QTabWidget *tabs)
    {
        QStringList texts;
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
        return texts;
    }

    // Works for the menu bar as well as for menus, since both keep their entries as QWidget
    // actions. A separator becomes "|", which keeps its position visible in the list: the Help
    // menu gives "About us", "|".
    static QStringList actionTexts(const QWidget *menu)
    {
        QStringList texts;
        for (QAction *a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
        return texts;
    }

private slots:
    // QtTest calls this once before the other slots. Without it the pointers in ui would be unset
    // and w would have no children to find.
    void initTestCase()
    {
        ui.setupUi(&w);
    }

    void window()
    {
        QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(w.windowTitle(), QStringLiteral("MV40XX Programmer"));
        // Has to be checked before readAddressShowsARange shows the window, because a window
        // manager may give a shown window another size.
        QCOMPARE(w.size(), QSize(1561, 965));
        QCOMPARE(w.font().family(), QStringLiteral("Verdana"));
        QCOMPARE(w.centralWidget(), ui.centralwidget);
        // statusBar() and menuBar() create an empty bar when the window has none, so a null check
        // would prove nothing. Comparing with the pointers in ui shows that the form's own bars
        // are installed.
        QCOMPARE(w.statusBar(), ui.statusbar);
        QCOMPARE(w.menuBar(), static_cast<QWidget *>(ui.menuBar));
        // Widgets other code reaches by name.
        for (const char *name : {"logger", "debugger", "timeTickCheckBox", "filterLineBox"})
            QVERIFY2(w.findChild<QWidget *>(name), name);
        QVERIFY(!ui.timeTickCheckBox->isChecked());
        QVERIFY(!ui.filterLineBox->isChecked());
    }

    // Checks page labels and counts, and which page each stack opens on. The stacks have no
    // labels, so their current page is compared by pointer.
    void tabs()
    {
        QCOMPARE(tabTexts(ui.tabWidget),
                 QStringList({"Flash_Writer", "RF_CMD", "RF_QuickSet", "Multi_FW"}));
        QCOMPARE(tabTexts(ui.flashTabWidget), QStringList({"IMG", "HEX"}));
        QCOMPARE(tabTexts(ui.flashCfgTab), QStringList({"Single", "Batch"}));
        QCOMPARE(ui.stackedWidget->count(), 2);
        QCOMPARE(ui.stackedDebugger->count(), 2);
        QCOMPARE(ui.toolBox->count(), 1);
        QCOMPARE(ui.toolBox->itemText(0), QStringLiteral("Uart Debug"));
        QCOMPARE(ui.stackedWidget->currentWidget(), ui.page);
        QCOMPARE(ui.stackedDebugger->currentWidget(), ui.page_log);
    }

    // Rows mix tab widgets, stacks, a tool box and combo boxes, because startIndex reads them all
    // through the same property.
    void startIndex_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("shown");  // current tab or item text, if it has one
        QTest::newRow("tabWidget") << "tabWidget" << 0 << "Flash_Writer";
        QTest::newRow("stackedWidget") << "stackedWidget" << 0 << "";
        // Both flash tab widgets start on their second page, so index 1 is expected along with
        // that page's label.
        QTest::newRow("flashTabWidget") << "flashTabWidget" << 1 << "HEX";
        QTest::newRow("flashCfgTab") << "flashCfgTab" << 1 << "Batch";
        QTest::newRow("rfModeComboBox") << "rfModeComboBox" << 0 << "TX_BURST_TEST";
        // The two baud rate boxes show the same rate at different indexes. Here the list runs
        // 1000000, 500000, 250000, 115200, which puts 115200 at 3; baudRateComboBox has 1500000 in
        // front of these, which moves it to 4.
        QTest::newRow("multiBaudRateBox") << "multiBaudRateBox" << 3 << "115200";
        QTest::newRow("baudRateComboBox") << "baudRateComboBox" << 4 << "115200";
        QTest::newRow("stackedDebugger") << "stackedDebugger" << 0 << "";
        QTest::newRow("toolBox") << "toolBox" << 0 << "";
        QTest::newRow("eraTypeComboBox") << "eraTypeComboBox" << 0 << "512k";
    }

    void startIndex()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        QFETCH(QString, shown);
        QWidget *widget = find<QWidget>(name);
        QVERIFY(widget);
        // Reading the index as a property avoids a branch per widget class. A new row must name a
        // widget that has currentIndex, since a missing property yields an invalid QVariant and
        // toInt turns that into 0.
        QCOMPARE(widget->property("currentIndex").toInt(), index);
        // For stacks and the tool box both casts give null, so the shown column of those rows is
        // not compared.
        if (auto tabs = qobject_cast<QTabWidget *>(widget))
            QCOMPARE(tabs->tabText(tabs->currentIndex()), shown);
        if (auto combo = qobject_cast<QComboBox *>(widget))
            QCOMPARE(combo->currentText(), shown);
    }

    // Items are listed in the order the box must show them, because indexes used elsewhere, such
    // as those in startIndex_data, depend on it.
    void comboItems_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<bool>("editable");
        // Shared by both baud rate rows; the baudRateComboBox row puts one more rate in front.
        const QStringList bauds{"1000000", "500000", "250000", "115200", "76800", "38400", "9600", "other"};
        QTest::newRow("eraTypeComboBox") << "eraTypeComboBox"
            << QStringList{"512k", "HEXF", "Preserve", "256k", "4k", "32k", "64k"} << true;
        QTest::newRow("multiEraTypeBox") << "multiEraTypeBox"
            << QStringList{"512k", "256k", "4k", "32k", "64k"} << true;
        // One item is expected here, unlike the rows with QStringList{}, which require a box with
        // no items at all.
        QTest::newRow("uartPortComboBox") << "uartPortComboBox" << QStringList{""} << false;
        QTest::newRow("baudRateComboBox") << "baudRateComboBox" << (QStringList{"1500000"} + bauds) << true;
        QTest::newRow("multiBaudRateBox") << "multiBaudRateBox" << bauds << true;
        QTest::newRow("stopBitsComboBox") << "stopBitsComboBox" << QStringList{"1", "2"} << false;
        QTest::newRow("multiStopBitsBox") << "multiStopBitsBox" << QStringList{"1", "2"} << true;
        QTest::newRow("parityComboBox") << "parityComboBox" << QStringList{"No", "Even", "Odd"} << false;
        QTest::newRow("multiParityBox") << "multiParityBox" << QStringList{"No", "Even", "Odd"} << true;
        QTest::newRow("hexTypeBox") << "hexTypeBox" << QStringList{"M0", "M4"} << false;
        QTest::newRow("multiHexTypeBox") << "multiHexTypeBox" << QStringList{"M0", "M4"} << false;
        QTest::newRow("phyComboBox") << "phyComboBox"
            << QStringList{"BLE 1M", "BLE 2M", "BLE 500K", "BLE 125K", "ZigBee"} << false;
        QTest::newRow("rfModeComboBox") << "rfModeComboBox"
            << QStringList{"TX_BURST_TEST", "TX_Single Tone", "TX_Modulation", "RX_BURST_TEST", "RX_AUTO"}
            << false;
        QTest::newRow("rfFreqOffBox") << "rfFreqOffBox"
            << QStringList{"(xdBm)", "EXTRA", "MAX", "MIN", "5dBm", "0dBm", "-5dBm", "-10dBm", "-15dBm",
                           "-20dBm"}
            << false;
        QTest::newRow("dbgFilterComboBox") << "dbgFilterComboBox" << QStringList{"ASCII", "HEX"} << false;
        QTest::newRow("dbgFilterComboBox_debug") << "dbgFilterComboBox_debug" << QStringList{"ASCII", "HEX"}
                                                 << false;
        QTest::newRow("uartTxBox") << "uartTxBox"
            << QStringList{"ASCII", "HEX", "FILE(ASCII)", "FILE(HEX)", "FILE(CMD)"} << false;
        QTest::newRow("configComboBox") << "configComboBox" << QStringList{} << true;
        QTest::newRow("multiFwCfgBox") << "multiFwCfgBox" << QStringList{} << true;
        QTest::newRow("cmdComboBox") << "cmdComboBox" << QStringList{} << true;
        // Despite its name this must be a combo box: comboItems looks it up with find<QComboBox>,
        // which would return null for a QLineEdit.
        QTest::newRow("cmdLineEdit") << "cmdLineEdit" << QStringList{} << true;
        QTest::newRow("cfgFileComboBox") << "cfgFileComboBox" << QStringList{} << false;
    }

    // Reads the items back by index and compares the whole list, so a missing, extra, duplicate or
    // reordered item fails the row.
    void comboItems()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, items);
        QFETCH(bool, editable);
        QComboBox *combo = find<QComboBox>(name);
        QVERIFY(combo);
        QStringList actual;
        for (int i = 0; i < combo->count(); ++i)
            actual << combo->itemText(i);
        QCOMPARE(actual, items);
        QCOMPARE(combo->isEditable(), editable);
    }

    // Enabled and read-only are separate states. The two address fields need both, so enabling one
    // of them at run time still does not let anybody type into it.
    void lockedFields()
    {
        QVERIFY(!ui.startAddrLineEdit->isEnabled());
        QVERIFY(ui.startAddrLineEdit->isReadOnly());
        QVERIFY(!ui.multiFwAddrLine->isEnabled());
        QVERIFY(ui.multiFwAddrLine->isReadOnly());
        // The slider and its field start disabled while the check box below starts unchecked; the
        // three are checked together so that the starting state stays consistent.
        QVERIFY(!ui.rfTpCalSlider->isEnabled());
        QVERIFY(!ui.rfTpCalLineEdit->isEnabled());
        QVERIFY(!ui.tpcalManuCheckBox->isChecked());
        // The operator types into these.
        QVERIFY(ui.baseAddrLineEdit->isEnabled() && !ui.baseAddrLineEdit->isReadOnly());
        // isEnabled is also false when a parent widget is disabled, so these checks cover the
        // surrounding group boxes too.
        QVERIFY(ui.rfPowerSlider->isEnabled() && ui.rfPowerLineEdit->isEnabled());
    }

    // Pairs each slider with the line edit that shows its value. The text is not always the plain
    // decimal number, so value and text are separate columns.
    void sliders_data()
    {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("freq") << "rfFreqSlider" << 0 << 39 << 12 << "rfFreqLineEdit" << "12";
        // The field shows hexadecimal: 37 is 2 * 16 + 5, hence "25". The power row does the same
        // with 10, shown as "A", whereas the freq row shows 12 in decimal.
        QTest::newRow("len") << "rfLenSlider" << 0 << 63 << 37 << "rfLenLineEdit" << "25";
        QTest::newRow("pkt") << "rfPktSlider" << 0 << 3 << 0 << "rfPktLineEdit" << "0";
        // The slider starts at 10, the middle of 0 to 20, and the field shows that position as 0.
        QTest::newRow("freqOff") << "rfFreqOffSlider" << 0 << 20 << 10 << "rfFreqOffLineEdit" << "0";
        QTest::newRow("power") << "rfPowerSlider" << 0 << 31 << 10 << "rfPowerLineEdit" << "A";
        QTest::newRow("tpcal") << "rfTpCalSlider" << 0 << 63 << 0 << "rfTpCalLineEdit" << "0";
    }

    // Compares the designed start state of both widgets. No slider is moved here, so nothing is
    // said about how they follow each other.
    void sliders()
    {
        QFETCH(QString, slider);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QSlider *s = find<QSlider>(slider);
        QLineEdit *edit = find<QLineEdit>(field);
        QVERIFY(s && edit);
        QCOMPARE(s->orientation(), Qt::Horizontal);
        QCOMPARE(s->minimum(), minimum);
        QCOMPARE(s->maximum(), maximum);
        QCOMPARE(s->value(), value);
        // Qt's default page step is 10. With 1, a click beside the handle or a Page key moves the
        // value by a single unit.
        QCOMPARE(s->pageStep(), 1);
        QCOMPARE(edit->text(), text);
    }

    // Each row names one button for a combination of padding and background colour. The remaining
    // text of the sheet is the same for all rows and is put together in buttonSheets.
    void buttonSheets_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("padding");
        QTest::addColumn<QString>("background");
        QTest::addColumn<bool>("trailingLf");
        const QString p5 = "padding:5px;", p10 = "padding:10px 5px;";
        const QString green = "background:rgb(170, 255, 127);", orange = "background:rgb(255, 190, 143);";
        const QString pink = "background:rgb(255, 170, 255);", cyan = "background:rgb(170, 255, 255);";
        QTest::newRow("green-5") << "writeImgBtn" << p5 << green << false;
        QTest::newRow("orange-5") << "eraseAllBtn" << p5 << orange << false;
        QTest::newRow("pink-5") << "logClearButton" << p5 << pink << false;
        QTest::newRow("cyan-5") << "saveConfigBtn" << p5 << cyan << false;
        // This sheet ends with a line feed and the others do not. The comparison is exact, so the
        // difference needs a column of its own.
        QTest::newRow("green-10") << "autoChkButton" << p10 << green << true;
        QTest::newRow("orange-10") << "txEndBtn" << p10 << orange << false;
        QTest::newRow("cyan-10") << "multiConBtn" << p10 << cyan << false;
        // Buttons without a sheet of their own, like readFlashButton, take the window's.
        QTest::newRow("window") << "MainWindow" << p5 << green << false;
    }

    void buttonSheets()
    {
        QFETCH(QString, button);
        QFETCH(QString, padding);
        QFETCH(QString, background);
        QFETCH(bool, trailingLf);
        // The text must match character for character, including the tab after the padding, the
        // blank after "hover{" and the border line without a semicolon. Tidying the whitespace on
        // one side only makes every row fail.
        QString expected = "QPushButton{\n\tborder-radius:8px;\n\t" + padding + "\t\n\t" + background +
                           "\n\tfont: 75 8pt \"Verdana\";\n}\nQPushButton:hover{ \n\tborder: 1px solid rgb(0, 85, 255)\n}";
        if (trailingLf)
            expected += '\n';
        // findChild searches below the window and never returns the window itself, so the
        // MainWindow row needs this branch.
        QWidget *widget = button == w.objectName() ? &w : find<QWidget>(button);
        QVERIFY(widget);
        QCOMPARE(widget->styleSheet(), expected);
    }

    // styleSheet() returns just the text set on that widget, not what it inherits. An empty result
    // for readFlashButton therefore means that the window's sheet decides its look.
    void ownSheets()
    {
        QVERIFY(ui.readFlashButton->styleSheet().isEmpty());
        QCOMPARE(ui.timeTickCheckBox->styleSheet(), QStringLiteral("margin-left:0;"));
        QCOMPARE(ui.tpcalManuCheckBox->styleSheet(), QStringLiteral("padding-left:-1px;"));
        QCOMPARE(ui.splitter->styleSheet(),
                 QStringLiteral("QSplitter::handle{\n\tborder:1px dashed grey;\n\tmargin: 0 6px 0 6px;\n}"));
    }

    void logViews()
    {
        // Spelling out the base class lets one loop take views of different classes; the scroll
        // bar policy comes from this base.
        for (QAbstractScrollArea *view : std::initializer_list<QAbstractScrollArea *>{ui.logger, ui.debugger}) {
            const QPalette pal = view->palette();
            QCOMPARE(pal.color(QPalette::Active, QPalette::Text), QColor(3, 35, 154));
            // Qt switches to the Inactive colours when the window loses focus, so both groups are
            // checked to keep the log text the same colour in the background.
            QCOMPARE(pal.color(QPalette::Inactive, QPalette::Text), QColor(3, 35, 154));
            QCOMPARE(pal.color(QPalette::Active, QPalette::Base), QColor(240, 240, 240));
            QCOMPARE(view->font().family(), QStringLiteral("Consolas"));
            // With NoFocus neither clicking nor tabbing moves the keyboard focus into a log view.
            QCOMPARE(view->focusPolicy(), Qt::NoFocus);
            QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        }
        for (QTextBrowser *view : {ui.hexParser, ui.csvParser, ui.multiHexParser})
            QCOMPARE(view->font().family(), QStringLiteral("Consolas"));
    }

    // The container is the direct parent. For a widget on a tab that is the page, such as tab_2,
    // and not the tab widget around it.
    void placement_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("container");
        QTest::newRow("imgWriteTable") << "imgWriteTable" << "tab";
        QTest::newRow("hexParser") << "hexParser" << "tab_2";
        QTest::newRow("regWriteTable") << "regWriteTable" << "config_reg";
        QTest::newRow("csvParser") << "csvParser" << "csv_reg";
        QTest::newRow("seqSetTable") << "seqSetTable" << "groupBox_12";
        // A widget added to a splitter becomes the splitter's child, so this row requires the tree
        // to be a pane itself and not to sit inside another container.
        QTest::newRow("treeWidget") << "treeWidget" << "splitter_2";
        QTest::newRow("rfTpCalSlider") << "rfTpCalSlider" << "groupBox_14";
        QTest::newRow("countLineEdit") << "countLineEdit" << "groupBox_17";
        QTest::newRow("multiRegTable") << "multiRegTable" << "groupBox_18";
        QTest::newRow("connectButton") << "connectButton" << "layoutWidget";
        QTest::newRow("logger") << "logger" << "page_log";
        QTest::newRow("debugger") << "debugger" << "page_1";
        QTest::newRow("filterLineBox") << "filterLineBox" << "groupBox_10";
        QTest::newRow("uartTxLineEdit") << "uartTxLineEdit" << "groupBox_11";
        QTest::newRow("uartInfoTitle") << "uartInfoTitle" << "centralwidget";
    }

    // Checks that a range such as "9000-1FFFF" fits into the read address field without scrolling.
    void readAddressShowsARange()
    {
        // The layouts give widgets their final sizes when the window is shown, so the width means
        // nothing before this point.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QLineEdit *edit = ui.readAddrLineEdit;
        // Measured with the field's own font, so the required width follows a font change in the
        // form.
        const int text = edit->fontMetrics().horizontalAdvance("9000-1FFFF");
        // The frame and the text margins take a few pixels on each side.
        QVERIFY2(edit->width() >= text + 16, qPrintable(QString("%1 < %2").arg(edit->width()).arg(text + 16)));
        // Hides the shared window again for the slots that follow.
        w.hide();
    }

    // Both lookups use QWidget, so a row may name widgets of any class. Moving a widget into an
    // extra frame fails its row even when it still appears inside the same box, because
    // parentWidget is one level up.
    void placement()
    {
        QFETCH(QString, widget);
        QFETCH(QString, container);
        QWidget *child = find<QWidget>(widget);
        QWidget *parent = find<QWidget>(container);
        QVERIFY(child && parent);
        QCOMPARE(child->parentWidget(), parent);
    }

    // The form leaves the tables without rows and columns, so code that fills one has to set the
    // column count before it places items.
    void tables()
    {
        for (QTableWidget *t : {ui.imgWriteTable, ui.regWriteTable, ui.seqSetTable, ui.rfCmdTable,
                                ui.multiRegTable}) {
            QCOMPARE(t->rowCount(), 0);
            QCOMPARE(t->columnCount(), 0);
        }
        QCOMPARE(ui.treeWidget->columnCount(), 1);
        QCOMPARE(ui.treeWidget->headerItem()->text(0), QStringLiteral("1"));
        QCOMPARE(ui.treeWidget->header()->defaultSectionSize(), 40);
    }

    // Compares action pointers as well as texts, since several entries look alike: the Edit menu
    // holds a submenu that is also titled "Edit".
    void menus()
    {
        QCOMPARE(actionTexts(ui.menuBar), QStringList({"File", "Edit", "Settings", "Help"}));
        // The list comparison above leaves the slot on failure, so at(0) to at(3) are within range
        // here. The same holds for the Help menu further down.
        QCOMPARE(ui.menuBar->actions().at(0)->menu(), ui.menuFile);
        QCOMPARE(ui.menuBar->actions().at(1)->menu(), ui.menuEdit);
        QCOMPARE(ui.menuBar->actions().at(2)->menu(), ui.menu_Setting);
        QCOMPARE(ui.menuBar->actions().at(3)->menu(), ui.menuHelp);

        // A submenu appears in its parent's action list as its menuAction(), which is why the
        // menus themselves are not listed.
        QCOMPARE(ui.menuFile->actions(),
                 QList<QAction *>({ui.menuOpen->menuAction(), ui.menuNew->menuAction()}));
        QCOMPARE(ui.menuOpen->title(), QStringLiteral("Open"));
        QCOMPARE(ui.menuNew->title(), QStringLiteral("New"));
        QCOMPARE(ui.menuOpen->actions(), QList<QAction *>({ui.actionOpenSysFile}));
        QCOMPARE(ui.menuNew->actions(), QList<QAction *>({ui.actionNewSysFile}));

        QCOMPARE(ui.menuEdit->actions(),
                 QList<QAction *>({ui.menu_Edit->menuAction(), ui.action_Copy, ui.action_Paste}));
        QCOMPARE(ui.menu_Edit->title(), QStringLiteral("Edit"));
        QCOMPARE(ui.menu_Edit->actions(), QList<QAction *>({ui.actionEditSysFile}));
        // These are action_Copy and action_Paste. The form also has actionCopy and actionPaste,
        // which are different objects that the menus checked here do not contain.
        QCOMPARE(ui.action_Copy->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
        QCOMPARE(ui.action_Paste->shortcut(), QKeySequence(QStringLiteral("Ctrl+V")));

        QCOMPARE(ui.menu_Setting->actions(), QList<QAction *>({ui.actionConfig}));
        QCOMPARE(actionTexts(ui.menuHelp), QStringList({"About us", "|"}));
        QCOMPARE(ui.menuHelp->actions().at(0), ui.actionOpenHelp);

        QCOMPARE(actionTexts(ui.menuOpen), QStringList({"Program File"}));
        QCOMPARE(actionTexts(ui.menuNew), QStringList({"File"}));
        QCOMPARE(actionTexts(ui.menu_Edit), QStringList({"Program File"}));
        QCOMPARE(ui.actionConfig->text(), QStringLiteral("Configuration"));
    }

    void actions()
    {
        // All 29 actions belong to the window, placed in a menu or not.
        const QStringList names{
            "actionOpenProject", "actionOpenScript", "actionOpenCmdList", "actionNewScript",
            "actionNewCmdList", "actionNewProject", "actionCopy", "actionPaste", "action_Device_Setting",
            "actionTest", "actionConnect_Device", "actionAddScripts", "actionAddCmdList",
            "actionOpen_Project", "actionConfiguration", "actionEdit_Project_File", "actionAddFiles",
            "actionHelp", "actionMemory_Watch", "actionRegister_Search", "action_Copy", "action_Paste",
            "actionOpenSysFile", "actionNewSysFile", "actionEditSysFile", "actionConfig",
            "actionOpenHelp", "actionAbout_us", "actionAbout"};
        QStringList actual;
        // Direct children only, because a menu owns its own menuAction and a deeper search would
        // add those. Children come back in creation order, so the order of names above matters.
        // Actions without a name are left out.
        for (QAction *a : w.findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly))
            if (!a->objectName().isEmpty())
                actual << a->objectName();
        QCOMPARE(actual, names);
        // text() keeps the ampersand that marks the shortcut letter, so it belongs to the expected
        // string.
        QCOMPARE(w.findChild<QAction *>("action_Device_Setting")->text(), QStringLiteral("&Device Setting"));
        QCOMPARE(w.findChild<QAction *>("actionAbout")->text(), QStringLiteral("About..."));
    }
};

// The generated main creates the QApplication before the test object. That order is needed because
// TestForm has a QMainWindow as a member, and no widget may exist without an application.
QTEST_MAIN(TestForm)
#include "test_form.moc"
