#include "flashjob.h"

#include "baudrates.h"
#include "csvrows.h"
#include "eraseplan.h"
#include "globals.h"
#include "helpers.h"
#include "telvarokit.h"
#include "tablecolumns.h"

#include <QComboBox>
#include <QFileInfo>

namespace {
const QString ImagesWritten = QStringLiteral("Write images successfully!");
const QString ImagesFailed = QStringLiteral("Write images failed!");
constexpr int SequencePage = 1;
} // namespace

int SequenceCellNumber(const QString &text, int least)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok && value >= least ? value : -1;
}

bool IsHexfPath(const QString &path)
{
    return QFileInfo(path).suffix() == QLatin1String("hexf");
}

QString MacWrittenText(const QString &mac)
{
    return QStringLiteral("Write MAC:0x%1 successfully!").arg(mac.rightJustified(8, QLatin1Char('0')));
}

void TelvaroKit::AOP_FlashWriteAction()
{
    if (OperationBusy(QStringLiteral("FlashWriteAction")) || !CheckPortAndTimeout())
        return;
    AOP_Control(QStringLiteral("FlashWriteAction"));
}

namespace {

// "a", "a and b", "a, b and c".
QString ListedNames(const QStringList &names)
{
    if (names.size() < 2)
        return names.join(QString());
    return QStringList(names.mid(0, names.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ")
        + names.last();
}

QString MacKeyWrittenText(bool mac, bool key)
{
    QStringList names;
    if (mac)
        names << QStringLiteral("mac");
    if (key)
        names << QStringLiteral("key");
    return QStringLiteral("Write ") + ListedNames(names) + QStringLiteral(" successfully!");
}

QString ImagePageLeavesOut(const QStringList &names)
{
    const bool plural = names.size() > 1 || names.first().endsWith(QLatin1Char('s'));
    return QStringLiteral("The IMG page writes images only: the ") + ListedNames(names)
        + (plural ? QStringLiteral(" are not written (they go") : QStringLiteral(" is not written (it goes"))
        + QStringLiteral(" with the HEX and HEXF pages).");
}

QString SequenceEraseRefusal(int row, const QString &name, const QString &size)
{
    return QStringLiteral("Sequence refused: step %1 (%2) would erase with the size \"%3\", which a sequence "
                          "cannot use; nothing was sent!")
        .arg(row + 1)
        .arg(name, size);
}

constexpr int LeastLoop = 1;
constexpr int LeastDelay = 0;

QString SequenceCellRefusal(const QString &column, int least, int row, const QString &name, const QString &text)
{
    const QString shown = text.isEmpty() ? QStringLiteral("empty") : QLatin1Char('"') + text + QLatin1Char('"');
    return QStringLiteral("Sequence refused: the %1 of step %2 (%3) is %4, not a whole number of at least %5; "
                          "nothing was sent!")
        .arg(column, QString::number(row + 1), name, shown, QString::number(least));
}

} // namespace

int TelvaroKit::FlashWriteAction()
{
    if (ui.stackedWidget->currentIndex() != SequencePage)
        return RunFlashWriteJob();

    QTableWidget *table = ui.seqSetTable;
    // A row whose FILE names a configuration is a step, as it stands; the row
    // count is read again after every row. A cell never typed into reads as empty.
    const auto stepAt = [table](int row, QString *name, QString *loopText, QString *delayText) {
        const auto *file = qobject_cast<QComboBox *>(table->cellWidget(row, FileColumn));
        if (!file || file->currentText().isEmpty())
            return false;
        *name = file->currentText();
        *loopText = ItemText(table->item(row, LoopColumn));
        *delayText = ItemText(table->item(row, DelayColumn));
        return true;
    };

    // Every step runs at least once and pauses a whole number of milliseconds,
    // none when DELAY(ms) is empty: a cell that says otherwise stops the
    // sequence before anything is sent.
    for (int row = 0; row < table->rowCount(); ++row) {
        QString name;
        QString loop;
        QString delay;
        if (!stepAt(row, &name, &loop, &delay))
            continue;
        QString refusal;
        if (SequenceCellNumber(loop, LeastLoop) < 0)
            refusal = SequenceCellRefusal(QStringLiteral("LOOP"), LeastLoop, row, name, loop);
        else if (!delay.isEmpty() && SequenceCellNumber(delay, LeastDelay) < 0)
            refusal = SequenceCellRefusal(QStringLiteral("DELAY(ms)"), LeastDelay, row, name, delay);
        if (!refusal.isEmpty()) {
            tools.PrintLog(ui, refusal, ErrorColor);
            return 1;
        }
    }

    // A size that names none is never erased with; "HEXF" and "Preserve"
    // send no erase command of their own.
    const QString shown = ui.eraTypeComboBox->currentText();
    const int size = EraseSizeNamed(shown);
    if (size < 0 || size == EraseHexf || size == ErasePreserve) {
        for (int row = 0; row < table->rowCount(); ++row) {
            QString name;
            QString loop;
            QString delay;
            if (stepAt(row, &name, &loop, &delay)) {
                tools.PrintLog(ui, size < 0 ? UnknownEraseSizeText(shown) : SequenceEraseRefusal(row, name, shown),
                               ErrorColor);
                return 1;
            }
        }
        return 0;
    }

    int failed = 0;
    for (int row = 0; row < table->rowCount(); ++row) {
        QString name;
        QString loop;
        QString delay;
        if (!stepAt(row, &name, &loop, &delay))
            continue;
        // Both checked above; an empty DELAY(ms) is no pause.
        const int loops = SequenceCellNumber(loop, LeastLoop);
        const int delayMs = qMax(0, SequenceCellNumber(delay, LeastDelay));
        for (int i = 0; i < loops; ++i) {
            CheckedFlashJob job;
            if (OperationStopped() || !SequenceStepReady(row, name, &job))
                return 1;
            if (WriteErase() == RW_FAILED)
                return 1;
            const int unanswered = unansweredWaits;
            failed |= WriteFlashJob(job);
            // A late answer would be taken for the next step's erase.
            if (unansweredWaits != unanswered) {
                tools.PrintLog(ui,
                               QStringLiteral("Sequence stopped after step %1 (%2): the chip left a command "
                                              "unanswered!")
                                   .arg(row + 1)
                                   .arg(name),
                               ErrorColor);
                return 1;
            }
            PauseOperation(quint32(delayMs));
        }
    }
    return failed;
}

bool TelvaroKit::SequenceStepReady(int row, const QString &name, CheckedFlashJob *job)
{
    // A step whose configuration is incomplete would write the wrong image.
    if (!LoadConfigIni(name)) {
        tools.PrintLog(ui, QStringLiteral("Sequence stopped: ") + name + QStringLiteral(" could not be loaded!"),
                       ErrorColor);
        return false;
    }
    // The reason has its own line.
    quint16 polls = 0;
    if (!CheckTimeoutField(ui.timeoutLineEdit->text(), &polls) || !FlashJobReady(job)) {
        tools.PrintLog(ui, QStringLiteral("Sequence stopped at step %1 (%2): nothing was erased!").arg(row + 1).arg(name),
                       ErrorColor);
        return false;
    }
    return true;
}

int TelvaroKit::RunFlashWriteJob()
{
    CheckedFlashJob job;
    if (!FlashJobReady(&job))
        return 1;
    return WriteFlashJob(job);
}

bool TelvaroKit::FlashJobReady(CheckedFlashJob *job)
{
    *job = CheckedFlashJob();
    if (!serialPort.isOpen()) {
        tools.PrintLogDefault(ui, QStringLiteral("Device not connect!"));
        return false;
    }
    const QString tab = ui.flashTabWidget->tabText(ui.flashTabWidget->currentIndex());
    job->tab = tab;

    if (tab == QLatin1String("IMG")) {
        if (!ValidateFlashTables() || !ImageTableReady())
            return false;
        // Nothing but the images is written from this page.
        QStringList unwritten;
        if (ui.flashCfgTab->currentIndex() == 0 && !FilledRows(ui.regWriteTable).isEmpty())
            unwritten << QStringLiteral("register rows");
        if (ui.flashCfgTab->currentIndex() == 1 && !CsvRows.isEmpty())
            unwritten << QStringLiteral("CSV line");
        if (!ui.macLineEdit->text().isEmpty())
            unwritten << QStringLiteral("MAC");
        if (!ui.KeyLineEdit->text().isEmpty())
            unwritten << QStringLiteral("key");
        if (!unwritten.isEmpty())
            tools.PrintLogDefault(ui, ImagePageLeavesOut(unwritten));
        return true;
    }
    if (tab != QLatin1String("HEX"))
        return true;

    // What needs no answer from the chip is checked before anything is sent.
    // The file is read here, once: the job erases and writes what was checked.
    const QString path = ui.hexFileLineEdit->text();
    if (IsHexfPath(path)) {
        // Only the size "HEXF" erases the image's sectors before the write.
        const QString shown = ui.eraTypeComboBox->currentText();
        const int size = EraseSizeNamed(shown);
        if (size < 0) {
            tools.PrintLog(ui, UnknownEraseSizeText(shown), ErrorColor);
            return false;
        }
        job->eraseHexf = size == EraseHexf;
        if (!HexfImageReady(path, &job->image))
            return false;
    } else if (!StartAddressValid(ui.startAddrLineEdit->text()) || !ReadHexTabFile(path, &job->image)) {
        return false;
    }
    if (!RegisterConfigReady() || !MacAndKeyReady())
        return false;
    // The main program of a ".hex" file must sit at the base address the chip's revision gives.
    // Without the chip's answer the base address is not known, and a late
    // answer would be taken for the first command's.
    const int revision = ReadChipRevision();
    if (revision != 0) {
        tools.PrintLog(ui, RevisionFailedText(QStringLiteral("nothing is erased or written"), revision == 2),
                       ErrorColor);
        return false;
    }
    ui.baseAddrLineEdit->setText(BaseRunAddress());
    return job->image.hexf || HexTabImageReady(&job->image);
}

int TelvaroKit::WriteFlashJob(const CheckedFlashJob &job)
{
    if (!serialPort.isOpen()) {
        tools.PrintLogDefault(ui, QStringLiteral("Device not connect!"));
        return 1;
    }
    const QString &tab = job.tab;

    if (tab == QLatin1String("IMG")) {
        const int written = WriteImageTable();
        if (written == 0)
            tools.PrintLog(ui, ImagesWritten, SuccessColor);
        else
            tools.PrintLog(ui, ImagesFailed, ErrorColor);
        RxBuffer.clear();
        return written == 0 ? 0 : 1;
    }
    if (tab != QLatin1String("HEX"))
        return 0;

    int written = 1;
    if (job.image.hexf) {
        if (job.eraseHexf) {
            if (EraseHexfSectors(job.image.parts) != RW_DONE) {
                tools.PrintLog(ui, QStringLiteral("Erase failed!"), ErrorColor);
                return 1;
            }
            tools.PrintLog(ui, QStringLiteral("Erase successfully!"), SuccessColor);
        }
        written = WriteHexfImage(job.image);
    } else {
        written = WriteHexImage(job.image);
    }
    if (written != 0) {
        tools.PrintLog(ui, ImagesFailed, ErrorColor);
        RxBuffer.clear();
        return 1;
    }
    tools.PrintLog(ui, ImagesWritten, SuccessColor);

    int failed = 0;
    if (WriteRegisterConfig() == 0) {
        tools.PrintLog(ui, QStringLiteral("Write registers successfully!"), SuccessColor);
    } else {
        tools.PrintLog(ui, QStringLiteral("Write registers failed!"), ErrorColor);
        failed = 1;
    }
    RxBuffer.clear();

    const QString mac = ui.macLineEdit->text();
    if (!mac.isEmpty() || !ui.KeyLineEdit->text().isEmpty()) {
        bool macWritten = false;
        if (WriteMacAndKey(&macWritten) == 0) {
            // Only what reached the chip is named.
            if (macWritten)
                tools.PrintLog(ui, MacWrittenText(mac), SendColor);
            tools.PrintLog(ui, MacKeyWrittenText(macWritten, !ui.KeyLineEdit->text().isEmpty()), SuccessColor);
        } else {
            tools.PrintLog(ui, QStringLiteral("Write mac and key failed!"), ErrorColor);
            failed = 1;
        }
        RxBuffer.clear();
    }
    RxBuffer.clear();
    return failed;
}
