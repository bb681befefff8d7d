/*
 * Lists serial ports, opens and closes the one chosen in the window and reacts when the device is
 * lost. Descriptions travel as item data of the port box: RefreshPortList stores them and
 * OpenSerialPort reads the chosen one back. The connect button's text doubles as the connection
 * state that DeviceConnect acts on. An open or close must therefore be followed by
 * SetPortControlsConnected, or the next click would do the wrong thing.
 */
#include "serialports.h"

#include "globals.h"
#include "telvarokit.h"

#include <QSerialPort>
#include <QSerialPortInfo>

QList<PortDescription> AvailablePorts()
{
    QList<PortDescription> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ports.append({info.portName(), info.systemLocation()});
    const QString extra = qEnvironmentVariable("TELVAROKIT_PORTS");
    // Empty pieces are skipped, so an unset variable adds nothing and "/tmp/a::/tmp/b" adds two
    // paths.
    for (const QString &path : extra.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        PortDescription port{PortNameForPath(path), path};
        // Name and location must both match for a port to count as listed; a path the system
        // already reported, or one named twice, is offered once.
        if (!ports.contains(port))
            ports.append(port);
    }
    return ports;
}

QString PortNameForPath(const QString &path)
{
    // The probe is never opened. It only lets the library derive the name, on Linux for example
    // "ttyUSB0" from "/dev/ttyUSB0".
    QSerialPort probe;
    probe.setPortName(path);
    return probe.portName();
}

QString PortErrorName(int code)
{
    // The position is the value of QSerialPort::SerialPortError, so the order must follow that
    // enumeration: ResourceError is 9 and NotOpenError 13.
    static const char *const names[] = {
        "NoError", "DeviceNotFoundError", "PermissionError", "OpenError", "ParityError",
        "FramingError", "BreakConditionError", "WriteError", "ReadError", "ResourceError",
        "UnsupportedOperationError", "UnknownError", "TimeoutError", "NotOpenError"};
    // The limit comes from the table itself: with 14 names, -1 and 14 both give the empty text.
    if (code < 0 || code >= int(sizeof(names) / sizeof(names[0])))
        return QString();
    return QString::fromLatin1(names[code]);
}

void TelvaroKit::RefreshPortList()
{
    ui.uartPortComboBox->clear();
    for (const PortDescription &port : portInfoList)
        ui.uartPortComboBox->addItem(port.portName, QVariant::fromValue(port));
}

bool TelvaroKit::OpenSerialPort()
{
    // An empty box yields a default description with an empty location; the check of the current
    // index further down keeps that from being opened.
    const PortDescription port = ui.uartPortComboBox->currentData(Qt::UserRole).value<PortDescription>();
    serialPort.setPortName(port.systemLocation);
    const int rate = ui.baudRateComboBox->currentText().toInt();
    const int stop = ui.stopBitsComboBox->currentText().toInt();
    const QString parity = ui.parityComboBox->currentText();

    serialPort.setBaudRate(rate, QSerialPort::AllDirections);
    // A number other than 1 or 2 leaves the stop bits as they were, and an unknown parity text
    // does the same for the parity.
    if (stop == 1)
        serialPort.setStopBits(QSerialPort::OneStop);
    else if (stop == 2)
        serialPort.setStopBits(QSerialPort::TwoStop);
    if (parity.contains(QLatin1String("No")))
        serialPort.setParity(QSerialPort::NoParity);
    else if (parity.contains(QLatin1String("Even")))
        serialPort.setParity(QSerialPort::EvenParity);
    else if (parity.contains(QLatin1String("Odd")))
        serialPort.setParity(QSerialPort::OddParity);

    // With no port listed there is nothing to open: say that the device is missing.
    const bool listed = ui.uartPortComboBox->currentIndex() >= 0;
    // open is not tried when nothing is listed. error() would then say nothing about this attempt,
    // so DeviceNotFoundError is reported instead.
    if (!listed || !serialPort.open(QIODevice::ReadWrite)) {
        const int error = listed ? int(serialPort.error()) : int(QSerialPort::DeviceNotFoundError);
        tools.PrintLogDefault(ui, QStringLiteral("Serial open failed!! "));
        tools.PrintLogDefault(ui, QStringLiteral("Error Type: ") + PortErrorName(error));
        tools.PrintSeparator(ui);
        return false;
    }
    tools.PrintLogDefault(ui, QStringLiteral("Current port: ") + serialPort.portName());
    tools.PrintLogDefault(ui, QStringLiteral("Current baudrate: ") + QString::number(rate));
    tools.PrintLogDefault(ui, QStringLiteral("Current stopBits: ") + QString::number(stop));
    tools.PrintLogDefault(ui, QStringLiteral("Current parity: ") + parity);
    tools.PrintLog(ui, QStringLiteral("Serial opened!! "), SuccessColor);
    tools.PrintSeparator(ui);
    ui.uartInfoLabel->setText(QStringLiteral("Port: ") + serialPort.portName() + QStringLiteral(", Baudrate: ")
                              + QString::number(rate) + QStringLiteral(", StopBits: ") + QString::number(stop)
                              + QStringLiteral(", Parity: ") + parity);
    return true;
}

void TelvaroKit::ClosePort()
{
    // Closing a port that is not open does nothing, so the closing message is not printed a second
    // time.
    if (!serialPort.isOpen())
        return;
    serialPort.close();
    tools.PrintLogDefault(ui, QStringLiteral("Serial port ") + serialPort.portName() + QStringLiteral(" closed!!"));
    tools.PrintSeparator(ui);
    ui.uartInfoLabel->setText(QStringLiteral("Not Connected"));
}

void TelvaroKit::SetPortControlsConnected(bool connected)
{
    ui.connectButton->setText(connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    // The port, stop bits and parity boxes are locked while connected; the baud rate box is not
    // touched here.
    ui.uartPortComboBox->setEnabled(!connected);
    ui.stopBitsComboBox->setEnabled(!connected);
    ui.parityComboBox->setEnabled(!connected);
}

void TelvaroKit::DeviceConnect()
{
    const QString state = ui.connectButton->text();
    if (state == QLatin1String("Disconnect")) {
        ClosePort();
        SetPortControlsConnected(false);
    } else if (state == QLatin1String("Connect")) {
        ForgetLateAnswers(); // a new link owes no answers
        // After a failed open the button still reads "Connect", so the next click tries again.
        if (OpenSerialPort())
            SetPortControlsConnected(true);
        else
            tools.ShowMessage(QMessageBox::Critical, QStringLiteral("Serial open failed!"));
    }
}

void TelvaroKit::PortErrorOccurred(QSerialPort::SerialPortError error)
{
    // A vanished device (unplugged, or the other end closed) keeps reporting
    // errors until the port is closed: close it once and say so.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    // Errors that still arrive after the port was closed end here, which keeps the loss from being
    // logged again.
    if (!serialPort.isOpen())
        return;
    tools.PrintLog(ui, QStringLiteral("Device ") + serialPort.portName() + QStringLiteral(" lost: ")
                           + PortErrorName(error),
                   ErrorColor);
    // The controls are reset along with the port, so the button offers "Connect" again without a
    // click by the operator.
    ClosePort();
    SetPortControlsConnected(false);
}
