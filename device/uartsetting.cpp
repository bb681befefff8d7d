/*
 * Lets the operator choose a port and its line settings in a dialog and puts the result into a
 * table item. SetPorts fills the box, and accept applies the chosen settings to a QSerialPort that
 * the dialog creates on demand but does not open. AddNewComPort runs the dialog, fetches that port
 * and stores both its summary text and its pointer in the item.
 */
#include "uartsetting.h"

#include "telvarokit.h"

#include <QSerialPort>

UartSetting::UartSetting(QWidget *parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    // accept is virtual, so the OK button reaches the override below, which applies the settings
    // before the dialog closes.
    connect(ui.okPushButton, SIGNAL(clicked()), this, SLOT(accept()));
    connect(ui.cancelPushButton, SIGNAL(clicked()), this, SLOT(reject()));
}

void UartSetting::SetPorts(const QList<PortDescription> &ports)
{
    for (const PortDescription &port : ports)
        ui.uartPortComboBox->addItem(port.portName, QVariant::fromValue(port));
}

void UartSetting::accept()
{
    const QVariant data = ui.uartPortComboBox->currentData(Qt::UserRole);
    // No port chosen: nothing to apply the settings to.
    if (data.canConvert<PortDescription>()) {
        // The port is made at the first accept that has a selection and reused by later ones, so a
        // pointer handed out earlier stays valid.
        if (!serialPort)
            serialPort = new QSerialPort(this);
        const PortDescription port = data.value<PortDescription>();
        serialPort->setPortName(port.systemLocation);
        serialPort->setBaudRate(ui.baudRateComboBox->currentText().toInt(), QSerialPort::AllDirections);
        const int stopBits = ui.stopBitsComboBox->currentText().toInt();
        if (stopBits == 1)
            serialPort->setStopBits(QSerialPort::OneStop);
        else if (stopBits == 2)
            serialPort->setStopBits(QSerialPort::TwoStop);
        const QString parity = ui.parityComboBox->currentText();
        // As with the stop bits, a text that matches none of the three leaves the parity
        // unchanged.
        if (parity.contains(QLatin1String("No Parity")))
            serialPort->setParity(QSerialPort::NoParity);
        else if (parity.contains(QLatin1String("Even Parity")))
            serialPort->setParity(QSerialPort::EvenParity);
        else if (parity.contains(QLatin1String("Odd Parity")))
            serialPort->setParity(QSerialPort::OddParity);
    }
    QDialog::accept();
}

QString PortSettingText(const QSerialPort &port)
{
    QString parity;
    switch (port.parity()) {
    case QSerialPort::NoParity:
        parity = QStringLiteral("No Parity");
        break;
    case QSerialPort::EvenParity:
        parity = QStringLiteral("Even Parity");
        break;
    case QSerialPort::OddParity:
        parity = QStringLiteral("Odd Parity");
        break;
    // Mark and space parity have no text here and appear as blanks.
    default:
        break;
    }
    const QString field = QStringLiteral("%1: %2");
    // The second argument of arg is a minimum width filled with blanks on the left: a rate of 9600
    // in width 9 gets five of them. Longer texts are not cut.
    return QStringList{field.arg(QStringLiteral("Port"), 4).arg(port.portName(), 6),
                       field.arg(QStringLiteral("BaudRate"), 8).arg(port.baudRate(), 9),
                       field.arg(QStringLiteral("StopBits"), 8).arg(int(port.stopBits()), 2),
                       field.arg(QStringLiteral("Parity"), 7).arg(parity, 15)}
        .join(QStringLiteral(", "));
}

void TelvaroKit::AddNewComPort(int row, int column)
{
    Q_UNUSED(row)
    Q_UNUSED(column)
    // The dialog stays a child of the window, and so does its port.
    auto *dialog = new UartSetting(this);
    dialog->SetPorts(AvailablePorts());
    if (dialog->exec() != QDialog::Accepted)
        return;
    QSerialPort *port = dialog->GetSerialPort();
    // OK without a chosen port also counts as accepted but leaves no port, so no item is made.
    if (!port)
        return;
    auto *item = new QTableWidgetItem;
    item->setData(Qt::DisplayRole, PortSettingText(*port));
    // The item holds only the pointer, as a QObject, so a reader has to cast it back to
    // QSerialPort. The port itself belongs to the dialog.
    item->setData(Qt::UserRole, QVariant::fromValue<QObject *>(port));
    lastPortItem.reset(item);
}
