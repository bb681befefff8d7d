/*
 * Handles mouse, key and hover events of the main window's watched widgets before the widgets see
 * them. eventFilter finds the widget by pointer and returns true to consume the event or false to
 * let the widget handle it as usual. Port and file lists are refreshed on a press, and double
 * clicks open file dialogs or count towards switching the debugger page. The click time and count
 * are globals, so they last between calls.
 */
#include "eventfilter.h"

#include "globals.h"
#include "helpers.h"
#include "parsingsetting.h"
#include "telvarokit.h"

#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QPointer>

QDateTime LastStatusClick;
int StatusClickCount = 0;
int MenuRow = -1;

// Returns the page to show, or -1 for no change; page is expected to be 0 or 1. Three clicks, each
// less than two seconds after the one before, switch the page. From page 0 the count runs 1, 2, 3,
// gives 1 and is set to -3; the next three run -2, -1, 0 and give 0. A late click starts a new
// run: 1 on page 0, or 1 - 3 = -2 on page 1, so three clicks are needed either way.
int StatusToggleStep(QDateTime &last, int &count, const QDateTime &now, int page)
{
    const bool late = !last.isNull() && now >= last.addSecs(2);
    count = late ? 1 - 3 * page : count + 1;
    last = now;
    if (count == 0)
        return 0;
    if (count == 3) {
        count = -3;
        return 1;
    }
    return -1;
}

void StepCommandHistory(QComboBox *box, int step)
{
    // A step past either end selects nothing (index -1), from where Up goes to index 0.
    box->setCurrentIndex(box->currentIndex() + step);
}

bool TelvaroKit::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress;
    const bool doubleClick = type == QEvent::MouseButtonDblClick;
    // 0 matches none of the keys tested below, so other events fall through those tests.
    const int key = type == QEvent::KeyPress ? static_cast<QKeyEvent *>(event)->key() : 0;

    if (watched == ui.uartPortComboBox) {
        if (!press)
            return false;
        const QList<PortDescription> ports = AvailablePorts();
        // With the same ports the box handles the press and opens itself. After a change the list
        // is refilled first, the popup is opened here and the press is consumed.
        if (ports == portInfoList)
            return false;
        portInfoList = ports;
        RefreshPortList();
        ui.uartPortComboBox->showPopup();
        return true;
    }
    if (watched == ui.cfgFileComboBox) {
        if (!press)
            return false;
        const QFileInfoList files = FindSysFile();
        if (files == sysFileInfos)
            return false;
        sysFileInfos = files;
        ShowSysFile();
        ui.cfgFileComboBox->showPopup();
        return true;
    }
    if (watched == ui.cmdLineEdit || watched == ui.cmdComboBox) {
        auto *box = static_cast<QComboBox *>(watched);
        // Key_Return is the main Enter key; the keypad's is Key_Enter and passes through to the
        // box.
        if (key == Qt::Key_Return) {
            if (box == ui.cmdLineEdit)
                DeviceSend();
            else
                WriteCmdAction();
            return true;
        }
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            StepCommandHistory(box, key == Qt::Key_Up ? 1 : -1);
            return true;
        }
        return false;
    }
    if (watched == ui.dbgMonitorCheckBox) {
        if (type == QEvent::HoverEnter) {
            if (ParsingPopup) {
                ParsingPopup->move(ui.dbgMonitorCheckBox->mapToGlobal(QPoint(-12, -60)));
                ParsingPopup->show();
            }
            return true;
        }
        if (type == QEvent::HoverLeave) {
            const QPointer<TelvaroKit> self(this);
            // The wait gives the cursor time to move onto the popup, which then stays open. The
            // window or the popup may be gone afterwards, so both are checked again.
            Delay(50);
            if (self && ParsingPopup && !ParsingPopup->geometry().contains(QCursor::pos()))
                ParsingPopup->hide();
            return true;
        }
        return false;
    }
    if (watched == ui.uartTxLineEdit) {
        if (doubleClick) {
            if (ui.uartTxBox->currentText().startsWith(QLatin1String("FILE")))
                ui.uartTxLineEdit->setText(CommonTools::OpenFilesDialog(QFileDialog::AcceptOpen, QStringLiteral("*.*")));
            return true;
        }
        if (key == Qt::Key_Return) {
            UartDebugSend();
            return true;
        }
        return false;
    }
    if (watched == ui.hexFileLineEdit) {
        if (!doubleClick)
            return false;
        const QString path = CommonTools::OpenFilesDialog(QFileDialog::AcceptOpen, QStringLiteral("*.hex*;;*.hex;;*.hexf"));
        ui.hexFileLineEdit->setText(path);
        hexPackList = tools.ReadHexFile(path);
        // No summary of an earlier file stays on view under a path that gave nothing.
        if (hexPackList.isEmpty())
            ui.hexParser->clear();
        return true;
    }
    if (watched == ui.batchCfgLine) {
        if (!doubleClick)
            return false;
        ui.batchCfgLine->clear();
        GetFlashCfgPack();
        return true;
    }
    if (watched == ui.multiHexFileLine) {
        if (!doubleClick)
            return false;
        const QString path = CommonTools::OpenFilesDialog(QFileDialog::AcceptOpen, QStringLiteral("*.hex"));
        ui.multiHexFileLine->setText(path);
        ui.multiHexParser->setText(ShowHexSummary(path));
        return true;
    }
    if (watched == ui.statusbar) {
        if (!doubleClick)
            return false;
        const int page = StatusToggleStep(LastStatusClick, StatusClickCount, statusClickClock(),
                                          ui.stackedDebugger->currentIndex());
        // Page 0 is a valid answer, so the test is for -1 and not for zero.
        if (page >= 0)
            ui.stackedDebugger->setCurrentIndex(page);
        return true;
    }
    if (watched == ui.rfPowerSlider) {
        if (press)
            ui.rfFreqOffBox->setCurrentIndex(0);
        // The press is passed on so that the slider still moves.
        return false;
    }
    return false;
}

void TelvaroKit::SetReplyWaitMode()
{
    // The two flags are set as opposites here and in SetAutoReceiveMode; change them together.
    ReplyWaitFlag = true;
    rxAutoMode = false;
}

void TelvaroKit::SetAutoReceiveMode()
{
    ReplyWaitFlag = false;
    rxAutoMode = true;
}
