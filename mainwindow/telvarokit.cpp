/*
 * Builds the main window, joins its widgets to the slots, fits it to the screen when first shown
 * and winds down running work when it closes. The constructor shapes the form, sets the starting
 * state and only then makes the connections, so filling the widgets at startup does not set off
 * the slots connected here. Closing and pausing share the windowClosing flag: closeEvent sets it,
 * and PauseOperation reads it through OperationStopped to cut a pause short. The first show sizes
 * the window from the two panes that MakePanesScroll has put into scroll areas.
 */
#include "telvarokit.h"

#include "cellwidgets.h"
#include "constants.h"
#include "globals.h"
#include "helpers.h"
#include "parsingsetting.h"
#include "platform.h"
#include "quickrf.h"
#include "savedfiles.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

// The order matters: InitMainWindowState works on tables that InitMainWindowUi has given their
// rows, and MakeConnections needs the ParsingPopup and rxTimer objects that InitMainWindowState
// creates.
TelvaroKit::TelvaroKit(QWidget *parent)
    : QMainWindow(parent)
{
    // The port's error signal is connected as queued, so its argument is copied into an event and
    // its type must be known to the meta-object system.
    qRegisterMetaType<QSerialPort::SerialPortError>();
    // Registered under the exact name that string-based signatures such as
    // receiveMessage(FW_REPORT) use, because a queued delivery looks the type up by that name.
    qRegisterMetaType<RW_STATUS>("RW_STATUS");
    qRegisterMetaType<FW_REPORT>("FW_REPORT");
    RegisterDeviceOperations();
    InitMainWindowUi();
    InitMainWindowState();
    RaiseProcessPriority();
    MakeConnections();
}

// The body runs before any member is destroyed, so the workers end while the window they report to
// is still whole.
TelvaroKit::~TelvaroKit()
{
    // Never destroy a running worker thread.
    StopMultiWorkers();
}

void TelvaroKit::InitMainWindowUi()
{
    ui.setupUi(this);
    setWindowIcon(QIcon(QStringLiteral("velmora.ico")));
    setGeometry(0, 0, 1250, 650);
    // setGeometry places the area inside the window frame, while move places the frame itself.
    // Without this the title bar could lie above the top edge of the screen.
    move(0, 0);

    auto *versionLabel = new QLabel(VersionText, this);
    ui.statusbar->addPermanentWidget(versionLabel, 0);
    ui.uartInfoLabel->setText(QStringLiteral("Not Connected"));
    ui.statusbar->setContentsMargins(0, 0, 0, 0);
    ui.statusbar->addWidget(ui.uartInfoTitle, 0);
    ui.statusbar->addWidget(ui.uartInfoLabel, 0);

    portInfoList = AvailablePorts();
    RefreshPortList();

    ui.treeWidget->setHeaderHidden(true);
    ui.treeWidget->setAlternatingRowColors(true);

    ui.rfCmdTable->setColumnCount(3);
    ui.rfCmdTable->setAlternatingRowColors(true);
    ui.rfCmdTable->setHorizontalHeaderLabels({tr("field"), tr("length"), tr("value")});
    QHeaderView *rfHeader = ui.rfCmdTable->horizontalHeader();
    rfHeader->setStretchLastSection(true);
    rfHeader->setSectionResizeMode(0, QHeaderView::Stretch);
    rfHeader->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    rfHeader->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    QFont rfHeaderFont = rfHeader->font();
    rfHeaderFont.setWeight(75);
    rfHeader->setFont(rfHeaderFont);

    // The first entry of an empty box becomes the current one and raises currentIndexChanged.
    // LoadSysFile is not connected yet, so it does not run for this blank entry.
    ui.cfgFileComboBox->addItem(QStringLiteral(" "));
    ui.timeoutLineEdit->setText(QString::number(ReplyTimeout));
    ui.cmdComboBox->addItems({QString(), QStringLiteral("quit")});
    ui.stackedWidget->setContentsMargins(0, 5, 5, 0);
    // Return in the erase-size box adds no size: only the listed ones exist.
    ui.eraTypeComboBox->setInsertPolicy(QComboBox::NoInsert);

    // Gives a table one column per label. The stretch column takes the width left over and the
    // others fit their contents, header included, so the spaces inside a label set a minimum
    // width. The context menu policy turns a right click into a signal instead of a built-in menu.
    auto shapeTable = [](QTableWidget *table, int rows, const QStringList &labels, int stretchColumn) {
        table->setColumnCount(labels.size());
        table->setRowCount(rows);
        table->setHorizontalHeaderLabels(labels);
        for (int c = 0; c < labels.size(); ++c)
            table->horizontalHeader()->setSectionResizeMode(
                c, c == stretchColumn ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
        table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        table->setContextMenuPolicy(Qt::CustomContextMenu);
    };
    shapeTable(ui.imgWriteTable, 16,
               {QStringLiteral("TYPE"), QStringLiteral("PATH"), QStringLiteral("  SIZE  "),
                QStringLiteral(" FLA_ADDR "), QStringLiteral(" RUN_ADDR ")}, 1);
    // With 14 spaces on each side of the 5 letters the VALUE header is 33 characters long, which
    // keeps that column wide even while its cells are empty.
    const QString pad14(14, QLatin1Char(' '));
    shapeTable(ui.regWriteTable, 16,
               {QStringLiteral("TYPE"), QStringLiteral("PATH"), QStringLiteral("  SIZE  "),
                QStringLiteral("   ADDRESS   "), pad14 + QStringLiteral("VALUE") + pad14}, 1);
    ClearRegTable();
    shapeTable(ui.seqSetTable, 16,
               {QStringLiteral("FILE"), QStringLiteral("  LOOP  "), QStringLiteral("  DELAY(ms)  ")}, 0);

    // The slider has not moved yet, so the label is worked out once by hand from its starting
    // value.
    ui.chnFreqLabel->setText(ChannelFrequencyText(ui.phyComboBox->currentText(), ui.rfFreqSlider->value()));
    ui.multiFwToutLine->setText(QString::number(ReplyTimeout));

    // Shaped by hand because four of its columns share the spare width, while shapeTable stretches
    // only one.
    ui.multiRegTable->setColumnCount(5);
    ui.multiRegTable->setRowCount(17);
    ui.multiRegTable->setHorizontalHeaderLabels(
        {QStringLiteral("  PORT  "), QStringLiteral("  ADDRESS  "), QStringLiteral("     VALUE     "),
         QStringLiteral("  ADDRESS  "), QStringLiteral("     VALUE     ")});
    ui.multiRegTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    for (int c = 1; c < 5; ++c)
        ui.multiRegTable->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);
    ui.multiRegTable->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui.multiRegTable->setContextMenuPolicy(Qt::CustomContextMenu);
    ResetMultiPortTable();

    // The port settings fold away in their own group above the log view.
    auto *portGroup = new ExtendedGroupBox(QStringLiteral("UART Setting"), nullptr, false);
    QFont groupFont(QStringLiteral("Verdana"), 8);
    groupFont.setWeight(75);
    portGroup->setFont(groupFont);
    auto *groupLayout = new QVBoxLayout(portGroup);
    // Keeps the group from being squeezed below the minimum size its layout works out.
    groupLayout->setSizeConstraint(QLayout::SetMinimumSize);
    // Two settings a row: on one row the open group would be wider than the
    // log view's pane on a small screen.
    auto *settingsGrid = new QGridLayout;
    auto *buttonRow = new QHBoxLayout;
    const QList<QWidget *> settingWidgets = {ui.label_port, ui.uartPortComboBox, ui.label_baudrate,
                                             ui.baudRateComboBox, ui.label_stopbits, ui.stopBitsComboBox,
                                             ui.label_parity, ui.parityComboBox};
    const QList<QWidget *> buttonWidgets = {ui.connectButton, ui.autoChkButton, ui.udtBdButton};
    // Four widgets fill a row: index 5, the stop bits box, lands in row 1, column 1. Labels thus
    // fall in columns 0 and 2 and their fields in 1 and 3, the two that stretch. Adding or
    // reordering entries must keep these label and field pairs.
    for (int i = 0; i < settingWidgets.size(); ++i)
        settingsGrid->addWidget(settingWidgets.at(i), i / 4, i % 4);
    settingsGrid->setColumnStretch(1, 1);
    settingsGrid->setColumnStretch(3, 1);
    for (QWidget *w : buttonWidgets)
        buttonRow->addWidget(w, 0);
    // The two inner layouts have no parent widget until now. Adding them to the group's layout
    // moves their widgets out of the form and into portGroup.
    groupLayout->addLayout(settingsGrid);
    groupLayout->addLayout(buttonRow);
    for (QWidget *w : settingWidgets + buttonWidgets)
        portGroup->addWidget(w);
    // The group was made without a parent; this insertion gives it one, and with it an owner.
    ui.verticalLayout_log->insertWidget(0, portGroup);

    ui.logger->setContextMenuPolicy(Qt::CustomContextMenu);
    ui.debugger->setContextMenuPolicy(Qt::CustomContextMenu);
    ui.stackedDebugger->setContentsMargins(0, 5, 5, 0);
    MakePanesScroll();
}

void TelvaroKit::MakePanesScroll()
{
    // The form's fixed sizes need more than a small screen has: the two panes
    // of the splitter scroll instead of widening the window or overlapping.
    for (QWidget *pane : {static_cast<QWidget *>(ui.tabWidget), ui.layoutWidget}) {
        auto *area = new QScrollArea;
        area->setObjectName(pane->objectName() + QStringLiteral("Scroll"));
        area->setFrameShape(QFrame::NoFrame);
        // The pane grows with its area, and scroll bars appear only once the area is smaller than
        // the pane's minimum size.
        area->setWidgetResizable(true);
        area->setSizePolicy(pane->sizePolicy());
        // The index must be looked up while the pane is still in the splitter. replaceWidget then
        // hands the pane back without a parent, and setWidget below makes the area its owner.
        ui.splitter->replaceWidget(ui.splitter->indexOf(pane), area);
        area->setWidget(pane);
        area->show(); // the splitter gave it the hidden state of a pane not shown yet
    }
}

void TelvaroKit::InitMainWindowState()
{
    rfResponseCount = 0;
    rxAutoMode = false;
    cmdTableReady = false;
    clipboard = QApplication::clipboard();
    workDir = QDir::currentPath();
    ParsingPopup = new ParsingSetting(this);
    ParsingPopup->hide();
    rxTimer = new QTimer(this);
    // Built on the directory that was current at startup, so a later change of the current
    // directory does not move it.
    cmdEvtListDir = workDir + QStringLiteral("/") + QStringLiteral("cmdEvtList");
    eventSectionNames << QStringLiteral("Command Complete Event") << QStringLiteral("Command Status Event");
    // Two-bit command codes written as text. Setup and reset share "00", so the code alone does
    // not tell these two apart.
    testCommandCodes.insert(QStringLiteral("[Test_Setup_Command]"), QStringLiteral("00"));
    testCommandCodes.insert(QStringLiteral("[Test_Reset_Command]"), QStringLiteral("00"));
    testCommandCodes.insert(QStringLiteral("[Test_Receiver_Command]"), QStringLiteral("01"));
    testCommandCodes.insert(QStringLiteral("[Test_Transmitter_Command]"), QStringLiteral("10"));
    testCommandCodes.insert(QStringLiteral("[Test_End_Command]"), QStringLiteral("11"));
    rdrevAccepted = 0;
    // Definition texts are shown as text: links in the description never open.
    ui.commentTextBrowser->setOpenLinks(false);

    RefreshConfigList();
    RefreshMultiConfigList();
    // Each row needs a combo box of its own, since the table takes ownership of a widget placed in
    // a cell.
    for (int row = 0; row < ui.seqSetTable->rowCount(); ++row)
        ui.seqSetTable->setCellWidget(row, 0, MakeSeqConfigComboBox());

    // Comes before ResetConfig so that on a first start the settings file has already been
    // written, unless that write failed.
    CreateDefaultConfig();
    ResetConfig();

    // The list type is spelled out because the widgets are of different classes and need one
    // common pointer type. The filter goes in last, so eventFilter first sees these widgets'
    // events when the state above is set.
    for (QObject *watched : std::initializer_list<QObject *>{
             ui.uartPortComboBox, ui.cfgFileComboBox, ui.cmdLineEdit, ui.cmdComboBox, ui.dbgMonitorCheckBox,
             ui.uartTxLineEdit, ui.hexFileLineEdit, ui.batchCfgLine, ui.multiHexFileLine, ui.statusbar,
             ui.rfPowerSlider})
        watched->installEventFilter(this);
}

// Writes the defaults only when no settings file exists; an existing file is left untouched, even
// if it lacks some of these keys.
void TelvaroKit::CreateDefaultConfig()
{
    if (QFileInfo::exists(ConfigFileName))
        return;
    const QString failure = WriteSettingsFile(ConfigFileName, [](QSettings &config) {
        config.setValue(QStringLiteral("start_flash_addr"), DefaultStartFlashAddr);
        config.setValue(QStringLiteral("base_run_addr"), DefaultBaseRunAddr);
        config.setValue(QStringLiteral("ap_state"), DefaultApState);
        config.setValue(QStringLiteral("boot_loader"), DefaultBootLoader);
        config.setValue(QStringLiteral("fct_mode"), DefaultFctMode);
    });
    FileSaved(QFileInfo(ConfigFileName).absoluteFilePath(), failure);
}

// The SIGNAL and SLOT text is matched at run time: a misspelt or changed signature still compiles,
// and the connection then fails with no more than a warning. Renaming a slot means changing its
// text here too.
void TelvaroKit::MakeConnections()
{
    connect(ui.connectButton, SIGNAL(clicked()), this, SLOT(DeviceConnect()));
    connect(ui.autoChkButton, SIGNAL(clicked()), this, SLOT(AOP_CheckBaudRate()));
    connect(ui.udtBdButton, SIGNAL(clicked()), this, SLOT(AOP_UpdateBaudRate()));
    connect(ui.sendButton, SIGNAL(clicked()), this, SLOT(DeviceSend()));
    connect(ui.actionConfig, SIGNAL(triggered()), this, SLOT(ProgramConfiguration()));
    connect(ui.logSaveButton, SIGNAL(clicked()), this, SLOT(SaveLog()));
    connect(ui.logClearButton, SIGNAL(clicked()), ui.logger, SLOT(clear()));
    // The first click of a double click also raises itemClicked, so GetSelectedData has run for
    // the item before DeviceSend does.
    connect(ui.treeWidget, SIGNAL(itemDoubleClicked(QTreeWidgetItem*,int)), this, SLOT(DeviceSend()));
    connect(&serialPort, SIGNAL(readyRead()), this, SLOT(ReceiveMoniter()));
    connect(ui.imgWriteTable, SIGNAL(cellDoubleClicked(int, int)), this, SLOT(SelectImagePathAction(int, int)));
    // cellChanged also fires when code sets a cell, not just when the user types, so filling a
    // table calls UpperTableData as well.
    connect(ui.imgWriteTable, SIGNAL(cellChanged(int, int)), this, SLOT(UpperTableData(int, int)));
    connect(ui.regWriteTable, SIGNAL(cellDoubleClicked(int, int)), this, SLOT(SelectImagePathAction(int, int)));
    connect(ui.regWriteTable, SIGNAL(cellChanged(int, int)), this, SLOT(UpperTableData(int, int)));
    connect(ui.seqSetTable, SIGNAL(cellChanged(int, int)), this, SLOT(UpperTableData(int, int)));
    connect(ui.configComboBox, SIGNAL(currentIndexChanged(int)), this, SLOT(ReadConfig()));
    connect(ui.configComboBox, SIGNAL(editTextChanged(const QString)), this, SLOT(SwitchFlashWriteMode(const QString)));
    connect(ui.writeImgBtn, SIGNAL(clicked()), this, SLOT(AOP_FlashWriteAction()));
    connect(ui.readFlashButton, SIGNAL(clicked()), this, SLOT(AOP_ReadFlash()));
    connect(ui.fctChangeButton, SIGNAL(clicked()), this, SLOT(AOP_ChangeFctMode()));
    connect(ui.saveConfigBtn, SIGNAL(clicked()), this, SLOT(SaveConfig()));
    connect(ui.eraseAllBtn, SIGNAL(clicked()), this, SLOT(AOP_WriteErase()));
    connect(ui.debugSaveButton, SIGNAL(clicked()), this, SLOT(SaveDebugLog()));
    connect(ui.debugClearButton, SIGNAL(clicked()), ui.debugger, SLOT(clear()));
    connect(rxTimer, SIGNAL(timeout()), this, SLOT(PrintRxDebugInfo()));

    // RF_CMD page.
    connect(ui.treeWidget, SIGNAL(itemClicked(QTreeWidgetItem*,int)), this, SLOT(GetSelectedData(QTreeWidgetItem*,int)));
    connect(ui.rfCmdTable, SIGNAL(itemClicked(QTableWidgetItem*)), this, SLOT(LoadCmdComment(QTableWidgetItem*)));
    connect(ui.cfgFileComboBox, SIGNAL(currentIndexChanged(int)), this, SLOT(LoadSysFile(int)));
    connect(ui.actionOpenSysFile, SIGNAL(triggered()), this, SLOT(OpenSysFile()));
    connect(ParsingPopup, SIGNAL(elementChanged(bool, bool)), this, SLOT(ChangeParsingSetting(bool, bool)));
    connect(ui.flashCfgResetBtn, SIGNAL(clicked()), this, SLOT(GetFlashCfgPack()));
    // Queued, so the handler runs from the event loop after the port call that raised the error
    // has returned, and not in the middle of that call.
    connect(&serialPort, &QSerialPort::errorOccurred, this, &TelvaroKit::PortErrorOccurred, Qt::QueuedConnection);
    ConnectQuickRfPanel();

    // Multi_FW tab.
    connect(ui.multiEraseBtn, SIGNAL(clicked()), this, SLOT(FwThreadErase()));
    connect(ui.multiWriteBtn, SIGNAL(clicked()), this, SLOT(FwThreadWrite()));
    connect(ui.multiConBtn, SIGNAL(clicked()), this, SLOT(MultiFwConnect()));
    connect(ui.multiFwSaveBtn, SIGNAL(clicked()), this, SLOT(SaveMultiConfig()));
    connect(ui.multiRegTable, SIGNAL(cellChanged(int, int)), this, SLOT(UpperTableData(int, int)));
    // Connected after RefreshMultiConfigList has filled the box, so startup does not load a
    // configuration through this slot.
    connect(ui.multiFwCfgBox, SIGNAL(currentIndexChanged(int)), this, SLOT(ReadMultiConfig()));
    MakeMenuConnections();
}

void TelvaroKit::closeEvent(QCloseEvent *event)
{
    // A debug send in a pause sees this and ends, and so does an operation at
    // its next step. An operation runs below this event, inside one of its
    // waits: closing the port ends that wait at once, and the window goes (and
    // with it the process) once the operation has unwound.
    windowClosing = true;
    // The flag is already set here, so an operation whose wait ends through ClosePort finds the
    // stop at its next check. With no operation running, the port is not closed in this handler.
    if (operationRunning) {
        tools.PrintLog(ui, QStringLiteral("Window closed: the running operation stops and the port is closed!"),
                       ErrorColor);
        ClosePort();
        SetPortControlsConnected(false);
    }
    QMainWindow::closeEvent(event);
}

// Waits in slices of at most 50 ms and checks for a stop before each one: 120 ms becomes about 50,
// 50 and 20. A stop is therefore noticed about one slice late at worst, and zero milliseconds
// returns without waiting.
void TelvaroKit::PauseOperation(quint32 milliseconds)
{
    constexpr quint32 Slice = 50;
    QDeadlineTimer deadline(milliseconds);
    while (!OperationStopped() && !deadline.hasExpired())
        Delay(quint32(qMin<qint64>(deadline.remainingTime(), Slice)));
}

// Fits the window once only; later shows, such as after hiding, keep the size and split the user
// has chosen.
void TelvaroKit::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (panesFitted)
        return;
    panesFitted = true;
    // First shown: where the screen has room the window grows until neither
    // pane needs to scroll, and the split gives each pane its share of that.
    const QSize tabNeed = ui.tabWidget->minimumSizeHint();
    const QSize logNeed = ui.layoutWidget->minimumSizeHint();
    const QList<int> sizes = ui.splitter->sizes();
    // The panes lie side by side, so their widths add up while only the taller one counts for the
    // height. Needs of 700 and 600 against sizes of 620 and 600 give 80 more pixels of width. The
    // lower bound of 0 means spare room never shrinks the window.
    const QSize grow(qMax(0, tabNeed.width() + logNeed.width() - sizes.value(0) - sizes.value(1)),
                     qMax(0, qMax(tabNeed.height(), logNeed.height()) - ui.splitter->height()));
    // The sum need not match the splitter's width; the difference is shared out in proportion to
    // these values.
    ui.splitter->setSizes({tabNeed.width(), logNeed.width()});
    QSize wanted = size() + grow;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        wanted = wanted.boundedTo(screen->availableGeometry().size());
    // The screen limits growth but does not shrink the window. From 1250x650, a wanted 1330x690 on
    // 1280x720 of free screen gives 1280x690; on 1024x600 the size stays 1250x650.
    resize(size().expandedTo(wanted));
}
