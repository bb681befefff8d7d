// The main window: owns the form, the main serial port and the service object,
// and is the home of the slots of every subsystem.
#pragma once

#include "commontools.h"
#include "devicetypes.h"
#include "hexpack.h"
#include "rxringbuffer.h"
#include "serialports.h"
#include "ui_mainwindow.h"

#include <QDateTime>
#include <QFileInfoList>
#include <QMainWindow>
#include <QMap>
#include <QSerialPort>
#include <QStringList>

#include <functional>

class QClipboard;
class QFile;
class QTimer;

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
    QString ShowHexSummary(const QString &path);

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
    void SendAsciiCommand(const QString &line, bool log);
    void SendUartHex(const QString &line);
    void SendHexFrame(const QString &line);
    void SendChainedCommands(const QString &line);
    void SendAndShowReply(const QString &text);

    // Bootloader replies and the operation dispatcher.
    int WaitForPattern(qint64 polls, const QRegularExpression &pattern, const QString &timeoutText);
    int CheckOkReply();
    int CheckImageRequest();
    int CheckPrompt();
    int SendCommandAndWait(const QByteArray &command, const QString &name);
    bool CheckPortAndTimeout();
    bool OperationBusy(const QString &name);
    void RegisterOperation(const QString &name, std::function<void()> run, bool keepsWaitFlag = false);
    void CopyTimeoutField();
    void RegisterDeviceOperations();
    void ReportEraseReply();

signals:
    void startFlashErase(QString);
    void startFlashWrite();
    void startFlashConnect();

public slots:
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

private slots:
    void PortErrorOccurred(QSerialPort::SerialPortError error);

private:
    struct DeviceOperation
    {
        QString name;
        std::function<void()> run;
        bool keepsWaitFlag;
    };

    QByteArray DrainBurst();
    void SetPortControlsConnected(bool connected);
    void InitMainWindowUi();
    void InitMainWindowState();
    void MakeConnections();
    void CreateDefaultConfig();

    QList<DeviceOperation> operations; // run by AOP_Control, first match by name
    bool operationRunning = false;
};
