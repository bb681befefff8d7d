// The main window: owns the form, the main serial port and the service object,
// and is the home of the slots of every subsystem.
#pragma once

#include "bootprotocol.h"
#include "commontools.h"
#include "devicetypes.h"
#include "fwworkers.h"
#include "hexpack.h"
#include "rxringbuffer.h"
#include "secretmask.h"
#include "serialports.h"
#include "ui_mainwindow.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfoList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QSerialPort>
#include <QStringList>

#include <functional>
#include <memory>
#include <type_traits>

class Configuration;
class QClipboard;
class QCloseEvent;
class QFile;
class QSettings;
class QTimer;
struct RegisterWord;

class TelvaroKit : public QMainWindow
{
    Q_OBJECT

public:
    explicit TelvaroKit(QWidget *parent = nullptr);
    ~TelvaroKit() override;

    QClipboard *clipboard = nullptr;
    QSerialPort serialPort;
    QList<PortDescription> portInfoList;
    QFileInfoList sysFileInfos;
    QStringList eventSectionNames;
    Ui::MainWindow ui;
    CommonTools tools;
    QFile *sysFile = nullptr;
    QString workDir;
    QString cmdEvtListDir;
    QString sysFileName;
    bool cmdTableReady = false;
    int arrayCountRow = -1;
    QString cmdPacketType;
    RxRingBuffer hciRing;
    QDateTime logRxTime;
    QDateTime debugRxTime;
    QMap<QString, QString> testCommandCodes;
    bool rxAutoMode = false;
    int rfResponseCount = 0;
    int rdrevAccepted = 0;
    RxRingBuffer debugRing;
    QTimer *rxTimer = nullptr;
    HexPackList hexPackList; // parts of the image in use

    // Image summaries; the ".hex" summary also lays the parts out.
    QString ShowHexSummary(const QString &path);
    QString SummariseHexPackList(const QDateTime &modified); // of the parts in hexPackList, main program first
    // Why a ".hex" image gave no parts: no main program at the base address
    // (with the field that sets it, when given), else "not valid".
    void ReportInvalidHex(const QString &summary, const QString &baseField = QString());

    // Serial link.
    void RefreshPortList();
    bool OpenSerialPort();
    void ClosePort();

    // Receive path.
    void ShowBootRx(QByteArray bytes);
    void FormatHexDump(const QByteArray &bytes, const QString &tag, bool hexView);
    void CollectDebugRx();

    // Send paths.
    int PortWrite(const QByteArray &bytes, int expected, bool hexView);
    // False when the text was refused and nothing was sent.
    bool SendAsciiCommand(const QString &line, bool log);
    void SendUartHex(const QString &line);
    int SendHexFrame(const QString &line); // PortWrite's result
    bool SendChainedCommands(const QString &line);
    void SendAndShowReply(const QString &text);

    // Bootloader replies and the operation dispatcher.
    // Every wait on the chip: until done() holds or the milliseconds are
    // over; a closed port ends it at once with a line.
    // Repeated: more than one complete answer came (a red line says so; the
    // reply buffer is emptied).
    enum class ReplyWait { Found, TimedOut, Lost, Repeated };
    ReplyWait WaitOnPort(qint64 milliseconds, const std::function<bool()> &done);
    // Waits that timed out: the answers they missed may still come and would
    // be taken for a later command's.
    int unansweredWaits = 0;
    // Complete answers still owed by waits that timed out in this
    // operation: the next waits pass over that many before their own.
    int lateAnswersOwed = 0;
    PromptCounter replyPrompts; // of every byte put into the reply buffer
    void ForgetLateAnswers();
    // Every reply wait: until the pattern is in the reply text and the rest
    // of that reply has come (ReplyWhole), within the same milliseconds.
    // Found when the pattern came, also when the rest did not in time. Late
    // answers owed are passed over and cut from the reply buffer; a complete
    // answer is watched a little longer for a second one (Repeated).
    ReplyWait WaitForReply(qint64 milliseconds, const QRegularExpression &pattern);
    // WaitForReply with the timeout text as a line when it timed out.
    ReplyWait WaitForAnswer(qint64 milliseconds, const QRegularExpression &pattern, const QString &timeoutText);
    int WaitForPattern(qint64 milliseconds, const QRegularExpression &pattern, const QString &timeoutText);
    // Empties the reply buffer and drops the unrouted burst and what the port
    // holds: an earlier answer can then not be judged as the next command's.
    // The dropped bytes still show on the UART debug page as received.
    void DropPendingReplies();
    // More than one complete reply in the reply buffer: a red line, true.
    bool AnsweredMoreThanOnce();
    void ReportAnsweredTwice(); // the red line
    int CheckOkReply();
    int CheckImageRequest();
    int CheckPrompt();
    int SendCommandAndWait(const QByteArray &command, const QString &name);
    bool CheckPortAndTimeout();
    // A Timeout field's text as a poll count; refused with a message box otherwise.
    bool CheckTimeoutField(const QString &text, quint16 *polls);
    bool OperationBusy(const QString &name);
    // Console sends (console line, command box, debug page) are refused with
    // OperationBusy's line while an operation runs.
    bool ConsoleSendBusy();
    // A reply wait ends at once when the port is closed (the device was lost).
    bool WaitEndsForLostDevice();
    // Disables the controls that reload a job's inputs; returns those it disabled.
    QList<QWidget *> LockJobInputs();
    // An operation that returns a status leaves it in lastOperationResult.
    template <typename Run>
    void RegisterOperation(const QString &name, Run run, bool keepsWaitFlag = false)
    {
        if constexpr (std::is_void_v<std::invoke_result_t<Run>>)
            operations.append({name, [run] { run(); return OperationNoResult; }, keepsWaitFlag});
        else
            operations.append({name, [run] { return int(run()); }, keepsWaitFlag});
    }
    static constexpr int OperationNoResult = -1;
    int lastOperationResult = OperationNoResult; // of the last operation AOP_Control ran
    void CopyTimeoutField();
    void RegisterDeviceOperations();
    int ReportEraseReply(); // 1: refused
    int eraseRefusals = 0; // erase commands the bootloader refused, counted by ReportEraseReply

    // Command-line mode: what an operator would fill in and press.
    bool ConsoleSetPort(const QString &port); // false: the port is not listed, nothing opened
    int ConsoleRegisterCommand(const std::function<void()> &send, bool keyRead);
    int ConsoleReadRegister(const QString &offset);
    int ConsoleReadRegisters(const QStringList &offsets); // in order, none after a failed one
    int ConsoleWriteRegister(const QString &address, const QString &value);
    void SelectEraseMode1();
    int ConsoleErase();
    int ConsoleEraseRange(const QString &range);
    int ConsoleCheckOkReply();
    int ConsoleSetBaud(const QString &rate);
    int ConsoleLoadCsvRow(const QString &path, const QString &lines); // 1: the file did not load
    int ConsoleWriteImage(const QString &runAddress, const QString &path, const QString &mac, const QString &key);
    int ConsoleReadFlash(const QString &range);
    bool ConsoleSaveLog();
    bool SaveUpgradeLog(); // appends the log view to "zUpgrade.log"; false when that failed

    // Image download.
    int SendImageChecksum(const QByteArray &bytes);
    // One used row of the image table, checked and ready to send.
    struct TableImage
    {
        QString prefix;
        QString path;
        quint64 flash;
        quint64 size;
        quint64 run;
    };
    bool ImageTableReady(QList<TableImage> *ready = nullptr); // else one line says why
    int WriteImageTable();
    // The image of the HEX page as a job read it, once: what was checked is
    // what is erased and written, the file is not read again.
    struct HexPageImage
    {
        bool hexf = false;     // the parts go to the addresses the file gives
        HexPackList parts;     // ".hex": main program first, once checked
        QList<quint64> flash;  // ".hex": flash address of each part, once checked
        QDateTime modified;    // ".hex": of the file when it was read
    };
    // The one read of a ".hex": one that gives no parts replaces the summary
    // and is refused with a red line.
    bool ReadHexTabFile(const QString &path, HexPageImage *image);
    // Its summary, main program at the base address shown, and layout; else one line says why.
    bool HexTabImageReady(HexPageImage *image);
    int WriteHexTabImage(); // reads, checks and writes the file of the HEX page
    int WriteHexImage(const HexPageImage &image);
    bool HexfImageReady(const QString &path, HexPageImage *image); // else one line says why
    RW_STATUS WriteHexfImage(const HexPageImage &image);
    RW_STATUS EraseHexfSectors(const HexPackList &parts); // "era4k" for every sector the parts occupy
    bool StartAddressValid(const QString &startText); // start_flash_addr, checked with a red line naming it
    bool HexLayoutFits(quint64 start, const HexPackList &parts); // else a red line naming the part

    // Flash-writer tables.
    void ShowImageFileSize(int row);
    QList<int> FilledRows(QTableWidget *table); // used rows, ascending
    bool ValidateFlashTables();

    // Saved configurations and the sequence page.
    void RefreshConfigList();
    QComboBox *MakeSeqConfigComboBox(); // no parent until placed in a cell
    void ResetSeqTableCombos();
    bool LoadConfigIni(const QString &name); // one sequence step; false when it could not load it all
    // Answers the "WARNING!" question before a saved configuration is replaced;
    // unset: the modal box in the windowed mode, No in the command-line mode.
    std::function<bool()> confirmReplaceConfig;
    bool ConfirmReplaceConfig();
    bool SaveNameAccepted(const QString &name); // a refused name is reported
    bool FileSaved(const QString &path, const QString &failure); // a failed save is reported in red
    bool ConfigReadable(const QString &path); // a file that cannot be loaded is reported
    Configuration *MakeConfigurationDialog(); // the settings dialog, wired to the window
    void ReportConfigSaved(QComboBox *box, const QString &name, bool exists, bool keyLeftOut);

    // Register access and chip settings.
    void WriteRegisterCommand(const QString &address, const QString &value);
    void WriteRegister(const QString &address, const QString &value);
    void ReadRegisterCommand(const QString &offset);
    QString ReadRegister(const QString &offset);
    int WriteRegisterVerified(const QString &address, const QString &value, bool log);
    // 1 when "rdrev " went out and got no answer: that answer may still come,
    // so no command may follow; 2 when it was answered more than once. 0
    // otherwise (a closed port sends nothing).
    int ReadChipRevision();
    QString BaseRunAddress() const; // of a HEX image, after ReadChipRevision
    void ShowPortStatus(qint32 rate);
    void RestoreBaudRate(qint32 rate);
    ReplyWait AwaitOkOrError(); // "#OK" or "#ER" within DefaultReplyTimeout ms
    SecretReplyMask secretReplyMask; // hides key-register values from the views

    // MAC/register CSV files and provisioning.
    void CheckCsvLineNumber();
    void ShowCsvLine(QString &out, int pos);
    bool CsvSelectionInvalid() const;
    int RunRegisterPreamble();
    int WriteRegisterWords(const QList<RegisterWord> &words, bool log);
    int WriteRegisterConfig();
    int WriteRegisterTable();
    // The words of one used row of the register table; Stop ends the table,
    // Skip only the row. A refusal is reported.
    enum class RowWords { Ok, Stop, Skip };
    RowWords RegisterRowWords(int row, QList<RegisterWord> *words);
    bool CurrentCsvLine(int *index); // -1: no CSV line to write; false: refused, reported
    bool CsvLineReady();             // the next CSV line can be written whole; else one line says why
    bool RegisterConfigReady();      // the rows or CSV line of the page shown; else one line says why
    bool MacAndKeyReady();           // the typed MAC and key; else one line says why
    bool WordsReady(const QList<RegisterWord> &words); // every address and value can be sent
    int WriteCsvLine();
    // macWritten: the MAC words were written and confirmed.
    int WriteMacAndKey(bool *macWritten = nullptr);

    // Flash-write job: one job on the Flash_Writer page shown; 0 when every step passed.
    int RunFlashWriteJob();
    // What FlashJobReady checked, carried out as it stands by WriteFlashJob.
    struct CheckedFlashJob
    {
        QString tab;            // of flashTabWidget
        bool eraseHexf = false; // a HEXF image whose sectors are erased before the write
        HexPageImage image;     // tab "HEX"
    };
    // Everything the job on the page shown needs, checked before it erases or writes.
    bool FlashJobReady(CheckedFlashJob *job);
    int WriteFlashJob(const CheckedFlashJob &job); // the job's erases and writes
    bool SequenceStepReady(int row, const QString &name, CheckedFlashJob *job);

    // RF_CMD page: definition files, command tree, parameter table, packet decoding.
    QList<QStringList> cmdParamRows; // template rows of the "[i]" parameters
    QStringList cmdValuesNotSent;    // values the last line kept out, each told once
    static QTreeWidgetItem *AddSysTreeItems(QTreeWidget *tree, const QString &text, const QString &data);
    void FillCmdParamRow(QTableWidget *table, const QStringList &cells, const QString &comment, int row,
                         bool testMode, bool decorate);
    void FillSubeventParamRows(const QStringList &lines, const QStringList &fields, QString &line, int firstRow);
    void DispatchRxData();
    bool ParseRxPackets();
    // Multi_FW tab: the port table, one worker per board and their reports.
    QList<PortDescription> MultiPorts; // opened by the last connect test, in table order
    QList<int> MultiPortRows;          // the table row of each entry of MultiPorts
    QStringList ThreadReports;         // since the last erase or write was started
    int ThreadSuccessCount = 0;
    int ThreadFailCount = 0;
    QList<PortDescription> multiPortChoices; // offered in the table's port combos
    QList<QPointer<PortWorker>> multiWorkers; // of the last erase or write
    void ResetMultiPortTable();
    QString BuildEraseCommand(); // empty (after a message box) when none can be built
    std::unique_ptr<WriteJob> BuildPortWriteJobs();
    bool MultiWorkersRunning() const;
    bool RefuseWhileWorkersRun(const QString &action);
    void StartWorker(PortWorker *worker, const PortDescription &port, int waitCount);
    // Each worker ends at its next step, its report dropped; returns when all have.
    void StopMultiWorkers();
    void RefreshMultiConfigList();
    // Event filter, menus, small slots, the debug sender and the port dialog.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void SetReplyWaitMode();
    void SetAutoReceiveMode();
    void MakeMenuConnections();
    QWidget *CopySource() const; // text view that Ctrl+C copies from
    QDateTime (*statusClickClock)() = &QDateTime::currentDateTime; // the status-bar toggle's clock
    void DebugNote(const QString &text);
    bool DebugSendStopped(); // the loop box is unticked, the port or the window closed
    bool SendDebugSlices(const QByteArray &bytes, int sliceSize, int gapMs, bool hexView);
    bool debugSendRunning = false;
    bool windowClosing = false;
    // The window was closed: a running operation ends at its next step.
    bool OperationStopped() const { return windowClosing; }
    void PauseOperation(quint32 milliseconds); // a Delay that ends when the operation stops
    std::unique_ptr<QTableWidgetItem> lastPortItem; // made by AddNewComPort, placed in no table


signals:
    void startFlashErase(QString);
    void startFlashWrite();
    void startFlashConnect();

public slots:
    void receiveMessage(FW_REPORT report);
    void MultiFwConnect();
    void FwThreadErase();
    void FwThreadWrite();
    void SaveMultiConfig();
    void ReadMultiConfig();
    void DeviceConnect();
    void DeviceSend();
    void SaveLog();
    void SaveDebugLog();
    void ProgramConfiguration();
    void ReceiveMoniter();
    void AOP_Control(const QString &name);
    void AOP_WriteErase();
    RW_STATUS WriteErase();
    RW_STATUS WritePreErase();
    RW_STATUS WriteTotalErase(const QString &path);
    void PrintRxDebugInfo();
    void ResetConfig();
    QString GetHexFlashPack(const QString &path);
    RW_STATUS WriteHexFlash(const QString &path);
    void SelectImagePathAction(int row, int column);
    void UpperTableData(int row, int column);
    void RegTableEnable(const QString &text);
    void ClearRegTable();
    QComboBox *ResetTypeComboBox();
    void ReadConfig();
    void SaveConfig();
    void SwitchFlashWriteMode(const QString &text);
    int UpdateBaudRate();
    void CheckBaudRate();
    void ChangeFctMode();
    void AOP_UpdateBaudRate();
    void AOP_ChangeFctMode();
    void AOP_CheckBaudRate();
    void GetFlashCfgPack();
    void AOP_FlashWriteAction();
    int FlashWriteAction();
    void AOP_ReadFlash();
    int ReadFlash();

    // Quick RF panel, direct-test-mode events and test sequences.
    void PhyModeChanged(const QString &text);
    void SetTxFreqText(int v);
    void SetTxLenText(int v);
    void SetTxPktText(int v);
    void SetTxPowerText(int v);
    void SetTxTpCalText(int v);
    void SetFreqOffText(int v);
    void SetTxFreqValue(const QString &t);
    void SetTxLenValue(const QString &t);
    void SetTxPktValue(const QString &t);
    void SetTxPowerValue(const QString &t);
    void SetTxTpCalValue(const QString &t);
    void SetFreqOffValue(const QString &t);
    void FreqOffChanged(int index);
    void EnableSetTpcal(int state);
    void QuickRFStart();
    void QuickRFEnd();
    void AOP_QuickRFStart();
    void AOP_QuickRFEnd();

public:
    bool DecodeLeTestEvent();
    bool ParseRfTestResponse();
    // The frame's two-byte reply, or nothing; sent turns false when the frame
    // could not be written or the port closed during the wait.
    QByteArray SendAndWaitResponse(const QString &frame, bool *sent = nullptr);
    // One frame of a quick RF sequence and its reply; false, with a red line,
    // when it could not be sent: the sequence ends there.
    bool SendQuickRfFrame(const QString &frame, QByteArray *reply = nullptr);
    // A quick RF sequence needs the port: refuses with a red line when it is closed.
    bool QuickRfPortOpen();
    void ConnectQuickRfPanel();

public slots:
    // RF_CMD page.
    void LoadSysFile(int index);
    void OpenSysFile();
    QFileInfoList FindSysFile();
    void ShowSysFile();
    void GetSelectedData(QTreeWidgetItem *item, int column);
    void LoadCmdComment(QTableWidgetItem *item);
    void UpdateCmdLine(int row, int column, bool testMode);
    void UpdateCmdLine(int row, int column);
    void SetParsingConfig();
    void ChangeParsingSetting(bool leFeature, bool description);
    void receiveData(const QString &text);
    void EditCfgFile();
    void OpenHelp();
    void NewSysFile();
    void EditSysFile();
    void CopyAction();
    void PasteAction();
    void TestFunction(const QString &text);
    void ClearRxBuffer();
    void ClearTableAction();
    void WriteCmdAction();
    void ClearReceiveBuf();
    void TableMenuRequested(const QPoint &pos);
    void LogMenuRequested(const QPoint &pos);
    void ClearTableRow();
    void ClearFlashTable();
    void UartDebugSend();
    void AddNewComPort(int row, int column);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void PortErrorOccurred(QSerialPort::SerialPortError error);

private:
    struct DeviceOperation
    {
        QString name;
        std::function<int()> run;
        bool keepsWaitFlag;
    };

    // Burst gathering of the receive handler: bytes collect without blocking
    // until the line falls silent or a reply is complete, then go one way.
    QByteArray rxBurst;          // gathered, not yet routed
    QElapsedTimer rxBurstClock;  // since the burst's first byte
    QElapsedTimer rxByteClock;   // since its newest byte
    QTimer *burstTimer = nullptr;
    bool BurstComplete() const;
    bool BurstFull() const;
    void RouteFullBurst();
    void EndBurstOnSilence();
    void RouteBurst(const QByteArray &received);
    void ShowRxOnDebugPage(const QByteArray &burst, const QDateTime &now); // as "[Rx]"
    void SetPortControlsConnected(bool connected);
    void InitMainWindowUi();
    void MakePanesScroll();
    void InitMainWindowState();
    void MakeConnections();
    void CreateDefaultConfig(); // a failed write is reported

    QList<DeviceOperation> operations; // run by AOP_Control, first match by name
    bool operationRunning = false;
    bool panesFitted = false; // the first show has sized the window to its panes
};
