/*
 * Erases or writes several boards at once, one worker thread per serial port. Connecting probes
 * the ports chosen in the table and records them in MultiPorts, with their table rows at the same
 * indexes in MultiPortRows. An erase or write checks its input first, then starts a worker for
 * each recorded port. Each report comes back to receiveMessage, which counts it against the number
 * of ports. Connecting, erasing and writing are refused while workers run, because they replace
 * the lists and counters a run depends on.
 */
#include "multiport.h"

#include "globals.h"
#include "helpers.h"
#include "hexlayout.h"
#include "imagepieces.h"
#include "eraseplan.h"
#include "registercommands.h"
#include "inputfile.h"
#include "telvarokit.h"

#include <QComboBox>
#include <QSerialPort>

QString RegisterPairRefusal(const RegisterPair &pair)
{
    if (pair.address.isEmpty() && pair.value.isEmpty())
        return QString();
    if (pair.value.isEmpty())
        return QStringLiteral("ADDRESS \"%1\" has no VALUE!").arg(pair.address);
    if (pair.address.isEmpty())
        return QStringLiteral("VALUE \"%1\" has no ADDRESS!").arg(pair.value);
    return RegisterWordError(pair.address, pair.value);
}

QList<QByteArray> PortRegisterCommands(const QList<RegisterPair> &shared, const QList<RegisterPair> &own)
{
    QList<QByteArray> commands;
    // A half-filled pair is dropped here without a word; FwThreadWrite has already refused such
    // pairs through RegisterPairRefusal.
    const auto add = [&](const RegisterPair &pair) {
        if (pair.address.isEmpty() || pair.value.isEmpty())
            return;
        commands.append((QStringLiteral("write") + pair.address + QLatin1Char(' ') + pair.value + QLatin1Char(' '))
                            .toLatin1());
    };
    // The longer list sets the count, so neither list loses its tail. Shared pairs S0, S1 and own
    // pairs O0, O1 come out as S0, O0, S1, O1, which puts a board's own value after the shared one
    // of the same column pair.
    for (int i = 0; i < qMax(shared.size(), own.size()); ++i) {
        if (i < shared.size())
            add(shared.at(i));
        if (i < own.size())
            add(own.at(i));
    }
    return commands;
}

WriteJob MakeWriteJob(const QString &prefix, quint64 flashStart, const HexPackList &parts)
{
    const QList<quint64> flash = FlashLayout(flashStart, parts);
    QList<ImageJob> images;
    for (int i = 0; i < parts.size(); ++i) {
        ImageJob image;
        image.binCmd = HexBinCommand(prefix, i, flash.at(i), parts.at(i));
        image.binImgCmd = parts.at(i).bytes();
        // The checksum is taken from the very bytes stored for the download, so the two cannot
        // differ.
        image.binChkCmd = ChecksumText(image.binImgCmd);
        images.append(image);
    }
    WriteJob job;
    job.setNumCmd(CountCommand(prefix, parts.size()));
    job.setImages(images);
    return job;
}

PortDescription PortByName(const QString &name, const QList<PortDescription> &offered)
{
    for (const PortDescription &port : offered) {
        if (port.portName == name)
            return port;
    }
    return {name, name};
}

namespace {

QList<RegisterPair> RowPairs(QTableWidget *table, int row)
{
    // Both pairs are returned even when their cells are blank, so index i means the same columns
    // in row 0 and in a port row.
    return {{ItemText(table->item(row, MultiAddress0Column)), ItemText(table->item(row, MultiValue0Column))},
            {ItemText(table->item(row, MultiAddress1Column)), ItemText(table->item(row, MultiValue1Column))}};
}

} // namespace

void TelvaroKit::ResetMultiPortTable()
{
    QTableWidget *table = ui.multiRegTable;
    table->clearContents();
    MakeTableItem(table, 0, MultiPortColumn, QStringLiteral("ALL"), Qt::AlignCenter);
    QStringList labels{QString()};
    // Row 0 holds the register pairs shared by all boards and has no port of its own, so numbering
    // and port boxes start at row 1.
    for (int row = 1; row < table->rowCount(); ++row)
        labels << QString::number(row);
    table->setVerticalHeaderLabels(labels);

    // The list is kept because the boxes hold just the port names; MultiFwConnect looks up the
    // system location in it later.
    multiPortChoices = AvailablePorts();
    for (int row = 1; row < table->rowCount(); ++row) {
        auto *box = new QComboBox;
        // The blank first entry is what a new box shows, and MultiFwConnect skips a row left on
        // it.
        box->addItem(QString());
        for (const PortDescription &port : qAsConst(multiPortChoices))
            box->addItem(port.portName);
        table->setCellWidget(row, MultiPortColumn, box);
    }
}

void TelvaroKit::MultiFwConnect()
{
    // The ports of a running erase or write stay with their workers.
    if (RefuseWhileWorkersRun(QStringLiteral("Connect")))
        return;
    tools.PrintLogDefault(ui, QStringLiteral("Send connect command!"));
    // The two lists are emptied and filled together, since FwThreadWrite uses one index for both
    // the port and its register row.
    MultiPorts.clear();
    MultiPortRows.clear();

    const int rate = ui.multiBaudRateBox->currentText().toInt();
    const int stop = ui.multiStopBitsBox->currentText().toInt();
    const QString parity = ui.multiParityBox->currentText();
    QStringList failed;
    const int rows = ui.multiRegTable->rowCount();
    for (int row = 1; row < rows; ++row) {
        auto *box = qobject_cast<QComboBox *>(ui.multiRegTable->cellWidget(row, MultiPortColumn));
        const QString name = box ? box->currentText() : QString();
        if (name.isEmpty())
            continue;
        const PortDescription description = PortByName(name, multiPortChoices);
        // Opening is a trial only: the port is closed again in the same turn, and what stays is
        // its description for the workers.
        QSerialPort port;
        port.setPortName(description.systemLocation);
        port.setBaudRate(rate, QSerialPort::AllDirections);
        if (stop == 1)
            port.setStopBits(QSerialPort::OneStop);
        else if (stop == 2)
            port.setStopBits(QSerialPort::TwoStop);
        if (parity.contains(QLatin1String("No")))
            port.setParity(QSerialPort::NoParity);
        else if (parity.contains(QLatin1String("Even")))
            port.setParity(QSerialPort::EvenParity);
        else if (parity.contains(QLatin1String("Odd")))
            port.setParity(QSerialPort::OddParity);
        if (!port.open(QIODevice::ReadWrite)) {
            failed << name;
            continue;
        }
        // The first trial has closed the port, so opening it a second time succeeds and only this
        // comparison of names finds the repeat. Two entries for one port would start two workers
        // on the same line.
        for (const PortDescription &kept : qAsConst(MultiPorts)) {
            if (kept.portName == name) {
                tools.PrintLog(ui, name + QStringLiteral(" open repeatedly!"), ErrorColor);
                port.close();
                return;
            }
        }
        MultiPorts.append(description);
        MultiPortRows.append(row);
        port.close();
    }
    if (failed.isEmpty()) {
        tools.PrintLog(ui, QStringLiteral("All serial ports work fine!"), SuccessColor);
        return;
    }
    for (const QString &name : qAsConst(failed))
        tools.PrintLog(ui, name + QStringLiteral(" open failed!"), ErrorColor);
}

bool TelvaroKit::MultiWorkersRunning() const
{
    for (const QPointer<PortWorker> &worker : multiWorkers) {
        // A worker deletes itself after it has finished, which turns its QPointer null, so a null
        // entry counts as not running.
        if (worker && worker->isRunning())
            return true;
    }
    return false;
}

void TelvaroKit::StopMultiWorkers()
{
    // All workers are asked to stop before the first wait, so they wind down side by side and the
    // wait lasts about as long as the slowest one, not the sum of all.
    for (const QPointer<PortWorker> &worker : qAsConst(multiWorkers)) {
        if (worker)
            worker->RequestStop();
    }
    // The workers never wait for this thread, so waiting here cannot lock up.
    for (const QPointer<PortWorker> &worker : qAsConst(multiWorkers)) {
        if (worker)
            worker->wait();
    }
}

bool TelvaroKit::RefuseWhileWorkersRun(const QString &action)
{
    if (!MultiWorkersRunning())
        return false;
    tools.PrintLog(ui, action + QStringLiteral(" refused: the boards of the last run are still working!"), ErrorColor);
    return true;
}

void TelvaroKit::StartWorker(PortWorker *worker, const PortDescription &port, int waitCount)
{
    worker->SetPortInfo(port);
    worker->SetWaitCount(waitCount);
    // The worker must come from new, as it is deleted once its thread has finished. The
    // connections are made before start, otherwise the report of a quick worker could be missed.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &PortWorker::message, this, &TelvaroKit::receiveMessage);
    multiWorkers.append(worker);
    worker->start(QThread::InheritPriority);
}

QString TelvaroKit::BuildEraseCommand()
{
    const QString size = ui.multiEraTypeBox->currentText();
    const QString address = ui.multiEraAddrLine->text();
    // Anything but hexadecimal digits would reach every chip as a command of its own.
    if (!address.isEmpty() && !IsAddressText(address)
        && (size == QLatin1String("4k") || size == QLatin1String("32k") || size == QLatin1String("64k"))) {
        tools.PrintLog(ui, QStringLiteral("The erase address \"%1\" is not 1 to 8 hexadecimal digits!").arg(address),
                       ErrorColor);
        return QString();
    }
    const QString command = EraseCommandText(size, address);
    if (!command.isEmpty())
        return command;
    // With malformed addresses already turned away, an empty command for one of these sizes is put
    // down to a missing address, and for other texts to the size itself.
    if (size == QLatin1String("4k") || size == QLatin1String("32k") || size == QLatin1String("64k"))
        tools.ShowMessage(QMessageBox::Critical, QStringLiteral("Please write the address to erase"));
    else
        tools.ShowMessage(QMessageBox::Critical, QStringLiteral("Unknown erase size: ") + size);
    return QString();
}

std::unique_ptr<WriteJob> TelvaroKit::BuildPortWriteJobs()
{
    // Without a path the summary keeps the previous parts: never write those.
    if (ui.multiHexFileLine->text().isEmpty())
        hexPackList.clear();
    const QString summary = ShowHexSummary(ui.multiHexFileLine->text());
    if (hexPackList.isEmpty()) {
        ReportInvalidHex(summary, QStringLiteral("RUN_ADDR on the HEX page of the Flash_Writer tab"));
        return nullptr;
    }
    const QString start = ui.multiFwAddrLine->text();
    // The order matters: the start text is checked before it is turned into a number for the
    // layout check. A null result tells the caller to start no board.
    if (!StartAddressValid(start) || !HexLayoutFits(HexTextValue(start), hexPackList))
        return nullptr;
    const QString prefix = CorePrefix(ui.multiHexTypeBox->currentText());
    return std::make_unique<WriteJob>(MakeWriteJob(prefix, HexTextValue(start), hexPackList));
}

void TelvaroKit::FwThreadErase()
{
    if (RefuseWhileWorkersRun(QStringLiteral("Erase")))
        return;
    quint16 polls = 0;
    if (!CheckTimeoutField(ui.multiFwToutLine->text(), &polls))
        return;
    // One command for the whole run; no eraser goes out without one.
    const QString command = BuildEraseCommand();
    if (command.isEmpty())
        return;
    // The old entries may be dropped only because no worker runs any more; MultiWorkersRunning and
    // StopMultiWorkers know workers through this list alone. The counters go back to 0 before the
    // first start, so each report belongs to this run.
    multiWorkers.clear();
    ThreadReports.clear();
    ThreadSuccessCount = 0;
    ThreadFailCount = 0;
    for (const PortDescription &port : qAsConst(MultiPorts)) {
        auto *eraser = new FlashEraser(this);
        eraser->SetEraseCommand(command);
        StartWorker(eraser, port, polls);
    }
    tools.PrintLogDefault(ui, QStringLiteral("start flash erase thread"));
}

void TelvaroKit::FwThreadWrite()
{
    if (RefuseWhileWorkersRun(QStringLiteral("Write")))
        return;
    quint16 polls = 0;
    if (!CheckTimeoutField(ui.multiFwToutLine->text(), &polls))
        return;
    multiWorkers.clear();
    ThreadReports.clear();
    ThreadSuccessCount = 0;
    ThreadFailCount = 0;
    const std::unique_ptr<WriteJob> job = BuildPortWriteJobs();
    if (!job)
        return;
    const QList<RegisterPair> shared = RowPairs(ui.multiRegTable, 0);
    // Every register word is checked before any board starts.
    QList<int> rows{0};
    rows += MultiPortRows;
    for (int row : qAsConst(rows)) {
        for (const RegisterPair &pair : RowPairs(ui.multiRegTable, row)) {
            const QString refused = RegisterPairRefusal(pair);
            if (!refused.isEmpty()) {
                // Row 0 is shown as "ALL", the port rows by their number.
                const QString shown = row == 0 ? QStringLiteral("ALL") : QString::number(row);
                tools.PrintLog(ui, QStringLiteral("Register row ") + shown + QStringLiteral(": ") + refused, ErrorColor);
                return;
            }
        }
    }
    const int count = MultiPorts.size();
    for (int i = 0; i < count; ++i) {
        // Each board gets its own copy of the job, so its register commands do not reach the next
        // board. The register cells are read now, while the ports are those of the last connect.
        WriteJob portJob = *job;
        portJob.setRegisterCommands(PortRegisterCommands(shared, RowPairs(ui.multiRegTable, MultiPortRows.at(i))));
        auto *writer = new FlashWriter(this);
        writer->SetWriteJob(portJob);
        StartWorker(writer, MultiPorts.at(i), polls);
    }
    tools.PrintLogDefault(ui, QStringLiteral("start flash write thread"));
}

void TelvaroKit::receiveMessage(FW_REPORT report)
{
    if (report.ok)
        ++ThreadSuccessCount;
    else
        ++ThreadFailCount;
    ThreadReports.append(report.text);
    const int total = MultiPorts.size();
    tools.PrintLogDefault(ui, QStringLiteral("Total/ Success/ Failed: %1/%2/%3")
                                  .arg(total)
                                  .arg(ThreadSuccessCount)
                                  .arg(ThreadFailCount));
    // The texts are held back until the last port has reported, and printed only if one failed.
    // With three ports reporting ok, failed, ok the counts go 1/0, 1/1, 2/1; then 2 + 1 equals 3
    // and all three texts appear.
    if (ThreadSuccessCount + ThreadFailCount == total && ThreadFailCount != 0) {
        for (const QString &text : qAsConst(ThreadReports))
            tools.PrintLogDefault(ui, text);
    }
}
