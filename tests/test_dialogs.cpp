/*
 * Operates the two dialogs and the main window's port-adding path through their real widgets, then
 * checks what comes out: texts, sizes, result codes, signals and the resulting QSerialPort. The
 * tests reach into the public ui member and click buttons directly, so a slot has finished by the
 * time click() returns. AddNewComPort is different: it does not return until its dialog is
 * answered, so a timer set beforehand plays the user.
 */
#include "checkversion.h"
#include "telvarokit.h"
#include "testsupport.h"
#include "uartsetting.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// Keeps display order, so one comparison checks the content, count and order of a box. A box with
// no entries gives an empty list, which differs from a list holding one empty text.
QStringList Items(QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void portSettingForm()
    {
        UartSetting dialog;
        QCOMPARE(dialog.windowTitle(), QString("Uart Setting"));
        QCOMPARE(dialog.size(), QSize(700, 328));
        QCOMPARE(dialog.ui.UART_SettingGroupBox->title(), QString("UART Setting"));
        const QList<QPair<QLabel *, QComboBox *>> rows = {{dialog.ui.label, dialog.ui.uartPortComboBox},
                                                           {dialog.ui.label_2, dialog.ui.baudRateComboBox},
                                                           {dialog.ui.label_3, dialog.ui.stopBitsComboBox},
                                                           {dialog.ui.label_4, dialog.ui.parityComboBox}};
        QStringList labels;
        for (const auto &row : rows) {
            labels << row.first->text();
            QCOMPARE(row.first->minimumWidth(), 120);
            QCOMPARE(row.second->minimumWidth(), 160);
        }
        QCOMPARE(labels, QStringList({"Port", "Baud Rate", "Stop Bits", "Parity"}));
        // Before SetPorts is called the box has one entry with empty text, not zero entries.
        QCOMPARE(Items(dialog.ui.uartPortComboBox), QStringList({""}));
        QCOMPARE(Items(dialog.ui.baudRateComboBox),
                 QStringList({"1500000", "1000000", "500000", "250000", "115200", "76800", "38400", "9600", "other"}));
        // Index 0 is 1500000, so that is the rate of a dialog the user does not touch.
        QCOMPARE(dialog.ui.baudRateComboBox->currentIndex(), 0);
        QCOMPARE(Items(dialog.ui.stopBitsComboBox), QStringList({"1", "2"}));
        QCOMPARE(Items(dialog.ui.parityComboBox), QStringList({"No Parity", "Even Parity", "Odd Parity"}));
        QCOMPARE(dialog.ui.okPushButton->text(), QString("OK"));
        QCOMPARE(dialog.ui.cancelPushButton->text(), QString("Cancel"));
    }

    void acceptAppliesTheSettingsToTheChosenPort()
    {
        UartSetting dialog;
        // The first text of each pair is the name that the box is searched for below and that
        // portName() returns; the second is the device path.
        dialog.SetPorts({{"ttyA", "/dev/ttyA"}, {"ttyB", "/dev/ttyB"}});
        dialog.ui.uartPortComboBox->setCurrentText("ttyB");
        dialog.ui.baudRateComboBox->setCurrentText("115200");
        dialog.ui.stopBitsComboBox->setCurrentText("2");
        dialog.ui.parityComboBox->setCurrentText("Even Parity");
        dialog.ui.okPushButton->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QSerialPort *port = dialog.GetSerialPort();
        QVERIFY(port);
        QCOMPARE(port->portName(), QString("ttyB"));
        QCOMPARE(port->baudRate(), 115200);
        QCOMPARE(port->stopBits(), QSerialPort::TwoStop);
        QCOMPARE(port->parity(), QSerialPort::EvenParity);
        // Values are right-aligned in fixed widths: 115200 follows four blanks to fill 10 places,
        // and "Even Parity" follows five to fill 16.
        QCOMPARE(PortSettingText(*port),
                 QString("Port:   ttyB, BaudRate:    115200, StopBits:  2,  Parity:     Even Parity"));
    }

    // OK with no port chosen still closes the dialog as accepted, so a caller must test
    // GetSerialPort() for null and not rely on the result code. Cancel gives null even when ports
    // were offered.
    void acceptWithoutAPortDoesNoHarm()
    {
        UartSetting dialog;
        dialog.ui.okPushButton->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.GetSerialPort());
        UartSetting cancelled;
        cancelled.SetPorts({{"ttyA", "/dev/ttyA"}});
        cancelled.ui.cancelPushButton->click();
        QCOMPARE(cancelled.result(), int(QDialog::Rejected));
        QVERIFY(!cancelled.GetSerialPort());
    }

    void addNewComPortMakesAnItem()
    {
        TempWorkDir dir;
        PtyPair pty;
        QVERIFY(pty.isOpen());
        // Lets the port box offer the pty's slave end, so the test needs no real serial hardware.
        // The variable stays set for the rest of the process.
        qputenv("TELVAROKIT_PORTS", pty.slavePath().toLocal8Bit());
        TelvaroKit window;
        // The first pass presses OK without choosing a port and must leave no item; the second
        // chooses the pty and must produce one.
        for (bool choosePort : {false, true}) {
            // Has to be scheduled before AddNewComPort, whose dialog runs the event loop that
            // fires it. Capturing by reference works because the timer runs while choosePort and
            // window are still alive.
            QTimer::singleShot(50, [&] {
                auto *dialog = window.findChild<UartSetting *>();
                QVERIFY(dialog && dialog->isVisible());
                if (choosePort)
                    dialog->ui.uartPortComboBox->setCurrentText(PortNameForPath(pty.slavePath()));
                dialog->ui.baudRateComboBox->setCurrentText("9600");
                dialog->ui.okPushButton->click();
            });
            window.AddNewComPort(3, 4);
            if (!choosePort) {
                QVERIFY(!window.lastPortItem);
                // The closed dialog is still a child of the window. Without this delete, findChild
                // could return it in the second pass in place of the new one.
                delete window.findChild<UartSetting *>();
            }
        }
        QVERIFY(window.lastPortItem);
        // tableWidget() is null as long as no table owns the item.
        QVERIFY(!window.lastPortItem->tableWidget());
        const QString text = window.lastPortItem->text();
        QVERIFY2(text.startsWith("Port: ") && text.contains("BaudRate:      9600, StopBits:  1,  Parity:       No Parity"),
                 qPrintable(text));
        // The port travels in the item as a plain QObject pointer; qobject_cast gives null if it
        // is of another type.
        auto *port = qobject_cast<QSerialPort *>(window.lastPortItem->data(Qt::UserRole).value<QObject *>());
        QVERIFY(port);
        QCOMPARE(port->baudRate(), 9600);
    }

    void chipVersionDialog()
    {
        CheckVersion dialog;
        QCOMPARE(dialog.windowTitle(), QString("CheckChipVersion"));
        QCOMPARE(dialog.size(), QSize(330, 90));
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        // Qt::Tool shares bits with other window types such as Qt::Dialog, so the type bits are
        // masked out and compared whole.
        QCOMPARE(dialog.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(dialog.styleSheet().startsWith("QDialog{\n\tborder:1px solid;"));
        QCOMPARE(dialog.ui.checkBox1->text(), QString("ZX3312"));
        QCOMPARE(dialog.ui.checkBox2->text(), QString("ZX3302"));
        QCOMPARE(dialog.ui.layoutWidget->geometry(), QRect(20, 10, 310, 50));

        // A spy records only what is emitted after it is made, so both come before the first
        // click.
        QSignalSpy sent(&dialog, SIGNAL(senddata(QString)));
        QSignalSpy closed(&dialog, SIGNAL(closeDialog(bool)));
        dialog.show();
        // One model at a time.
        dialog.ui.checkBox2->click();
        QVERIFY(!dialog.ui.checkBox1->isEnabled());
        // The second click unticks the box, which must release the other one.
        dialog.ui.checkBox2->click();
        QVERIFY(dialog.ui.checkBox1->isEnabled() && dialog.ui.checkBox2->isEnabled());
        dialog.ui.okButton->click();
        // OK with nothing ticked sends no model but still reports the close and hides the dialog.
        QCOMPARE(sent.count(), 0);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(closed.at(0).at(0).toBool(), true);
        QVERIFY(!dialog.isVisible());

        dialog.show();
        dialog.ui.checkBox1->click();
        QVERIFY(!dialog.ui.checkBox2->isEnabled());
        dialog.ui.okButton->click();
        // The spies keep counting across both showings. The first sent nothing, so entry 0 belongs
        // to this click.
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.at(0).at(0).toString(), QString("ZX3312"));
    }
};

// Widgets need an application object, which this macro creates. The moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
