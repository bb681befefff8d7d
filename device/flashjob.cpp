#include "flashjob.h"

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

int SequenceCellCount(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok && value > 0 ? value : 0;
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

int TelvaroKit::FlashWriteAction()
{
    if (ui.stackedWidget->currentIndex() != SequencePage)
        return RunFlashWriteJob();

    QTableWidget *table = ui.seqSetTable;
    int failed = 0;
    for (int row = 0; row < table->rowCount(); ++row) {
        const auto *file = qobject_cast<QComboBox *>(table->cellWidget(row, FileColumn));
        const QTableWidgetItem *loopItem = table->item(row, LoopColumn);
        const QTableWidgetItem *delayItem = table->item(row, DelayColumn);
        if (!file || !loopItem || !delayItem || file->currentText().isEmpty())
            continue;
        const int loops = SequenceCellCount(loopItem->text());
        const int delayMs = SequenceCellCount(delayItem->text());
        for (int i = 0; i < loops; ++i) {
            if (OperationStopped())
                return 1;
            // A step whose configuration is incomplete would write the wrong image.
            if (!LoadConfigIni(file->currentText())) {
                tools.PrintLog(ui, QStringLiteral("Sequence stopped: ") + file->currentText()
                                       + QStringLiteral(" could not be loaded!"),
                               ErrorColor);
                return 1;
            }
            if (WriteErase() == RW_FAILED)
                return 1;
            failed |= RunFlashWriteJob();
            PauseOperation(quint32(delayMs));
        }
    }
    return failed;
}

int TelvaroKit::RunFlashWriteJob()
{
    if (!serialPort.isOpen()) {
        tools.PrintLogDefault(ui, QStringLiteral("Device not connect!"));
        return 1;
    }
    const QString tab = ui.flashTabWidget->tabText(ui.flashTabWidget->currentIndex());

    if (tab == QLatin1String("IMG")) {
        if (!ValidateFlashTables())
            return 1;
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

    const QString path = ui.hexFileLineEdit->text();
    // A ".hex" layout starts at the start address: refuse a bad one before anything is sent.
    if (!IsHexfPath(path) && !StartAddressValid(ui.startAddrLineEdit->text()))
        return 1;
    ReadChipRevision();
    ui.baseAddrLineEdit->setText(BaseRunAddress());

    int written = 1;
    if (IsHexfPath(path)) {
        if (ui.eraTypeComboBox->currentIndex() == EraseHexf) {
            if (WriteTotalErase(path) != RW_DONE) {
                tools.PrintLog(ui, QStringLiteral("Erase failed!"), ErrorColor);
                return 1;
            }
            tools.PrintLog(ui, QStringLiteral("Erase successfully!"), SuccessColor);
        }
        written = WriteHexFlash(path);
    } else {
        written = WriteHexTabImage();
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
            // Only a MAC that reached the chip is named.
            if (macWritten)
                tools.PrintLog(ui, MacWrittenText(mac), SendColor);
            tools.PrintLog(ui, QStringLiteral("Write mac and key successfully!"), SuccessColor);
        } else {
            tools.PrintLog(ui, QStringLiteral("Write mac and key failed!"), ErrorColor);
            failed = 1;
        }
        RxBuffer.clear();
    }
    RxBuffer.clear();
    return failed;
}
