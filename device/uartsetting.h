// Line settings of one port of the Multi_FW port table.
#pragma once

#include "serialports.h"
#include "ui_uartsetting.h"

#include <QDialog>
#include <QList>
#include <QSerialPortInfo>

class QSerialPort;

class UartSetting : public QDialog
{
    Q_OBJECT

public:
    explicit UartSetting(QWidget *parent = nullptr);

    Ui::UartSettingDialog ui;

    // The ports offered in the port box, each with its description as item data.
    void SetPorts(const QList<PortDescription> &ports);
    // The port the settings were applied to; none until a port was accepted.
    QSerialPort *GetSerialPort() const { return serialPort; }

public slots:
    void accept() override;

private:
    QSerialPort *serialPort = nullptr; // the dialog's own, made for the chosen port
    QList<QSerialPortInfo> portInfos;   // kept empty
};

// "Port: ..." line of a port's settings in the port table.
QString PortSettingText(const QSerialPort &port);
