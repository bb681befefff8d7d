/*
 * Connects the main window's buttons, menu actions and context menus to their handlers, and opens
 * the editor and the help page named in the settings file. A context-menu action carries the view
 * it belongs to in its data, and the slot gets it back through sender() and ActionTarget; the
 * table row travels separately in MenuRow. Slots that clear the job tables or send a command ask
 * OperationBusy first and stop when it returns true. Handlers that read sender() have to be run by
 * a signal, not called directly.
 */
#include "commontools.h"
#include "consoleline.h"
#include "constants.h"
#include "eventfilter.h"
#include "globals.h"
#include "savedfiles.h"
#include "telvarokit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSettings>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QUrl>

#include "ui_mainwindow.h"

namespace {

// Null when the sender is no QAction or its data holds no widget, so callers must test the result.
QWidget *ActionTarget(QObject *sender)
{
    auto *action = qobject_cast<QAction *>(sender);
    return action ? qobject_cast<QWidget *>(action->data().value<QObject *>()) : nullptr;
}

// QTextBrowser is a QTextEdit, so the second cast covers it. Going through the selection fragment
// gives ordinary line feeds, where the cursor's selectedText() would give Unicode paragraph
// separators.
QString SelectedText(QWidget *view)
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(view))
        return plain->textCursor().selection().toPlainText();
    if (auto *rich = qobject_cast<QTextEdit *>(view))
        return rich->textCursor().selection().toPlainText();
    return QString();
}

} // namespace

void CommonTools::OpenInEditor(Ui::MainWindow &form, const QString &directory, const QString &file)
{
    const QString path = directory + QStringLiteral("/") + ConfigFileName;
    if (!QFile::exists(path)) {
        ShowMessage(QMessageBox::Critical, QStringLiteral("no available editor found"));
        return;
    }
    // Checked before QSettings parses the file, so that an unreadable file is reported as such and
    // not as a missing editor_path.
    const QString problem = SettingsFileProblemLine(path);
    if (!problem.isEmpty()) {
        PrintLog(form, problem, ErrorColor);
        return;
    }
    const QSettings config(path, QSettings::IniFormat);
    const QString editor = config.value(QStringLiteral("editor_path")).toString();
    // Program and file go as separate arguments: no quote or blank in a path
    // can change what is started.
    const QStringList arguments = file.isEmpty() ? QStringList() : QStringList{file};
    if (editor.isEmpty()) {
        PrintLog(form, QStringLiteral("No editor set: choose one in the settings (editor_path)"), QColor(255, 0, 0));
        return;
    }
    // The editor runs on its own and outlives this program; the result only tells whether it could
    // be started.
    if (!QProcess::startDetached(editor, arguments))
        PrintLog(form, QStringLiteral("Can not start the editor: ") + editor, QColor(255, 0, 0));
}

// Must run once per window: a second call would connect each pair again, and one click would then
// act twice. The SIGNAL and SLOT texts are matched at run time, so a renamed slot still compiles
// and shows up only as a warning when this runs.
void TelvaroKit::MakeMenuConnections()
{
    ui.dbgMonitorCheckBox->setAttribute(Qt::WA_Hover, true);
    connect(ui.cfgEditButton, SIGNAL(clicked()), this, SLOT(EditCfgFile()));
    connect(ui.bufClearButton, SIGNAL(clicked()), this, SLOT(ClearRxBuffer()));
    connect(ui.logClearButton, SIGNAL(clicked()), this, SLOT(ClearRxBuffer()));
    connect(ui.actionNewSysFile, SIGNAL(triggered()), this, SLOT(NewSysFile()));
    connect(ui.actionEditSysFile, SIGNAL(triggered()), this, SLOT(EditSysFile()));
    connect(ui.action_Copy, SIGNAL(triggered()), this, SLOT(CopyAction()));
    connect(ui.action_Paste, SIGNAL(triggered()), this, SLOT(PasteAction()));
    connect(ui.actionOpenHelp, SIGNAL(triggered()), this, SLOT(OpenHelp()));
    connect(ui.clearImgTable, SIGNAL(clicked()), this, SLOT(ClearTableAction()));
    connect(ui.sendCmdBtn, SIGNAL(clicked()), this, SLOT(WriteCmdAction()));
    connect(ui.clearBufBtn, SIGNAL(clicked()), this, SLOT(ClearReceiveBuf()));
    // A change of tab empties hciRing as well, just like the two clear buttons.
    connect(ui.tabWidget, SIGNAL(currentChanged(int)), this, SLOT(ClearRxBuffer()));
    // The table sends this signal only while its context menu policy is Qt::CustomContextMenu.
    connect(ui.imgWriteTable, SIGNAL(customContextMenuRequested(QPoint)), SLOT(TableMenuRequested(QPoint)));
    connect(ui.regWriteTable, SIGNAL(customContextMenuRequested(QPoint)), SLOT(TableMenuRequested(QPoint)));
    connect(ui.seqSetTable, SIGNAL(customContextMenuRequested(QPoint)), SLOT(TableMenuRequested(QPoint)));
    connect(ui.logger, SIGNAL(customContextMenuRequested(QPoint)), SLOT(LogMenuRequested(QPoint)));
    connect(ui.uartTxSendBtn, SIGNAL(clicked()), this, SLOT(UartDebugSend()));
    connect(ui.debugger, SIGNAL(customContextMenuRequested(QPoint)), SLOT(LogMenuRequested(QPoint)));
    connect(ui.multiFwClrBtn, SIGNAL(clicked()), this, SLOT(ClearTableAction()));
}

void TelvaroKit::TableMenuRequested(const QPoint &pos)
{
    auto *table = qobject_cast<QTableWidget *>(sender());
    if (!table)
        return;
    // popup() returns at once, so the row has to outlive this call for ClearTableRow. It is the
    // table's current row, -1 when there is none.
    MenuRow = table->currentRow();
    auto *menu = new QMenu(this);
    // The menu deletes itself when closed and takes its actions with it, as they are its children;
    // otherwise each right click would leave a menu behind until the window goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto *clearRow = new QAction(QStringLiteral("Clear Row"), menu);
    auto *clearAll = new QAction(QStringLiteral("Clear All"), menu);
    clearRow->setData(QVariant::fromValue<QObject *>(table));
    clearAll->setData(QVariant::fromValue<QObject *>(table));
    menu->addAction(clearRow);
    menu->addAction(clearAll);
    connect(clearRow, SIGNAL(triggered()), this, SLOT(ClearTableRow()));
    connect(clearAll, SIGNAL(triggered()), this, SLOT(ClearFlashTable()));
    // For a scroll area the position is relative to the viewport, not to the whole widget with its
    // headers.
    menu->popup(table->viewport()->mapToGlobal(pos));
}

void TelvaroKit::LogMenuRequested(const QPoint &pos)
{
    // The common base of both text view classes, so one slot serves the log and the debug view.
    auto *view = qobject_cast<QAbstractScrollArea *>(sender());
    if (!view)
        return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto *copy = new QAction(QStringLiteral("Copy"), menu);
    copy->setData(QVariant::fromValue<QObject *>(view));
    menu->addAction(copy);
    menu->addSeparator();
    QAction *clearAll = menu->addAction(QStringLiteral("Clear All"));
    connect(copy, SIGNAL(triggered()), this, SLOT(CopyAction()));
    // Goes straight to the view's own clear() slot, found by name because the base class has none.
    // OperationBusy is not asked here, so the views can be cleared during a job.
    connect(clearAll, SIGNAL(triggered()), view, SLOT(clear()));
    menu->popup(view->viewport()->mapToGlobal(pos));
}

void TelvaroKit::ClearTableRow()
{
    // The running job reads these tables.
    if (OperationBusy(QStringLiteral("Clear")))
        return;
    auto *table = qobject_cast<QTableWidget *>(ActionTarget(sender()));
    // The table may have lost rows while the menu was open, so the stored row is checked again.
    if (!table || MenuRow < 0 || MenuRow >= table->rowCount())
        return;
    if (table == ui.imgWriteTable) {
        table->removeCellWidget(MenuRow, 0);
        // takeItem() hands the item over to the caller, which has to delete it; deleting the null
        // of an empty cell does nothing.
        for (int column = 1; column < table->columnCount(); ++column)
            delete table->takeItem(MenuRow, column);
        return;
    }
    // The other tables keep their boxes and items: the box goes back to its first entry and the
    // texts are blanked, so cell flags and backgrounds stay as they were.
    if (auto *type = qobject_cast<QComboBox *>(table->cellWidget(MenuRow, 0)))
        type->setCurrentIndex(0);
    for (int column = 1; column < table->columnCount(); ++column) {
        if (QTableWidgetItem *item = table->item(MenuRow, column))
            item->setText(QString());
    }
}

void TelvaroKit::ClearFlashTable()
{
    // The running job reads these tables.
    if (OperationBusy(QStringLiteral("Clear")))
        return;
    QWidget *table = ActionTarget(sender());
    if (table == ui.imgWriteTable) {
        // Empties the cells but keeps the rows and headers.
        ui.imgWriteTable->clearContents();
    } else if (table == ui.regWriteTable) {
        ClearRegTable();
    } else if (table == ui.seqSetTable) {
        // Fresh FILE boxes; LOOP and DELAY keep their values.
        for (int row = 0; row < ui.seqSetTable->rowCount(); ++row)
            ui.seqSetTable->setCellWidget(row, 0, MakeSeqConfigComboBox());
    }
}

QWidget *TelvaroKit::CopySource() const
{
    QWidget *focus = QApplication::focusWidget();
    if (focus == ui.logger || focus == ui.debugger)
        return focus;
    // Page 1 of the stack counts as the debug view, any other page as the log.
    return ui.stackedDebugger->currentIndex() == 1 ? static_cast<QWidget *>(ui.debugger)
                                                   : static_cast<QWidget *>(ui.logger);
}

void TelvaroKit::CopyAction()
{
    QWidget *view = ActionTarget(sender());
    // Ctrl+C carries no view: the one with the focus, else the one shown.
    if (!view && sender() == ui.action_Copy)
        view = CopySource();
    if (!view)
        return;
    clipboard->setText(SelectedText(view), QClipboard::Clipboard);
}

void TelvaroKit::PasteAction()
{
    auto *box = qobject_cast<QComboBox *>(QApplication::focusWidget());
    if (!box)
        return;
    // Appends to the end of the box's text, whatever the cursor position or selection. Without a
    // focused combo box nothing is pasted.
    box->setCurrentText(box->currentText() + clipboard->text());
}

void TelvaroKit::ClearRxBuffer()
{
    // This is hciRing, not RxBuffer; the latter is emptied by ClearReceiveBuf.
    hciRing.clear();
}

void TelvaroKit::ClearReceiveBuf()
{
    RxBuffer.clear();
}

void TelvaroKit::WriteCmdAction()
{
    const QString text = ui.cmdComboBox->currentText();
    if (text.isEmpty()) {
        tools.ShowMessage(QMessageBox::Critical, QStringLiteral("Please input the data"));
        return;
    }
    if (OperationBusy(QStringLiteral("WriteCmdAction")))
        return;
    // The box holds only the data; the prefix selects hex or ASCII. A failed ASCII command returns
    // before it reaches the history, while the hex branch gives no result to test and is always
    // stored.
    if (ui.hexSendCheckBox->isChecked())
        SendUartHex(QStringLiteral("UARTH, ") + text);
    else if (!SendAsciiCommand(QStringLiteral("UARTA, \"") + text, true))
        return;
    PushCommandHistory(ui.cmdComboBox);
}

void TelvaroKit::ClearTableAction()
{
    // The running job reads these tables.
    if (OperationBusy(QStringLiteral("Clear")))
        return;
    // One slot serves two buttons, and the sender decides which file line, parser view and tables
    // are reset.
    if (sender() == ui.clearImgTable) {
        ui.hexFileLineEdit->clear();
        ui.hexParser->clear();
        ui.imgWriteTable->clearContents();
        ClearRegTable();
    } else if (sender() == ui.multiFwClrBtn) {
        ui.multiHexFileLine->clear();
        ui.multiHexParser->clear();
        ResetMultiPortTable();
    }
}

void TelvaroKit::EditCfgFile()
{
    // Opens the same file as EditSysFile, the one named by sysFileName, not the settings file.
    tools.OpenInEditor(ui, workDir, cmdEvtListDir + QStringLiteral("/") + sysFileName);
}

void TelvaroKit::EditSysFile()
{
    tools.OpenInEditor(ui, workDir, cmdEvtListDir + QStringLiteral("/") + sysFileName);
}

void TelvaroKit::NewSysFile()
{
    // With an empty file name the editor is started without arguments.
    tools.OpenInEditor(ui, workDir, QString());
}

void TelvaroKit::OpenHelp()
{
    const QString path = workDir + QStringLiteral("/") + ConfigFileName;
    // A missing settings file passes this check. help_url then reads as empty, which makes an
    // invalid address, so the user gets the message below on what to set.
    const QString problem = SettingsFileProblemLine(path);
    if (!problem.isEmpty()) {
        tools.PrintLog(ui, problem, ErrorColor);
        return;
    }
    const QSettings config(path, QSettings::IniFormat);
    // QUrl keeps the scheme in lower case, so an address typed with HTTPS passes the comparison
    // too.
    const QUrl url(config.value(QStringLiteral("help_url")).toString().trimmed());
    // Only a web page: the address comes from a file anyone may edit.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        tools.PrintLog(ui, QStringLiteral("No help page set: put its web address (http or https) as help_url in config.ini"),
                       ErrorColor);
        return;
    }
    if (!QDesktopServices::openUrl(url))
        tools.PrintLog(ui, QStringLiteral("Can not open the help page: ") + url.toString(), ErrorColor);
}

void TelvaroKit::receiveData(const QString &text)
{
    tools.PrintLogDefault(ui, QStringLiteral("===") + text + QStringLiteral("==="));
}

void TelvaroKit::TestFunction(const QString &text)
{
    qDebug() << "Test Function" << text;
}
