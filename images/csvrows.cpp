#include "csvrows.h"

#include "globals.h"
#include "provisioning.h"
#include "telvarokit.h"

#include <QFile>
#include <QFileInfo>

QList<CsvLine> CsvRows;
QList<int> CsvLineNumbers;
int CsvLinePos = 0;
bool CsvLinesExhausted = false;

namespace {
const QString EndOfList = QStringLiteral("At the end of the line number list!");
} // namespace

void TelvaroKit::GetFlashCfgPack()
{
    QString path = ui.batchCfgLine->text();
    if (path.isEmpty()) {
        path = CommonTools::OpenFilesDialog(QFileDialog::AcceptOpen, QStringLiteral("*.csv"));
        ui.batchCfgLine->setText(path);
        if (path.isEmpty())
            return;
    }
    CsvLinePos = 0;
    CsvLineNumbers.clear();
    CsvRows.clear();
    CsvLinesExhausted = false;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        tools.ShowMessage(QMessageBox::Critical, QStringLiteral("Cannot open csv file!"));
        return;
    }
    const QByteArray content = file.readAll();
    file.close();

    const CsvLoad load = ParseCsvFile(content);
    CsvRows = load.rows;
    for (const QString &message : load.messages)
        tools.PrintLog(ui, message, ErrorColor);
    if (!load.complete)
        return;

    CheckCsvLineNumber();
    QString text = QStringLiteral("The CSV file has ") + QString::number(CsvRows.size()) + QStringLiteral(" lines.")
        + QStringLiteral(" ") + QStringLiteral("Last modified: ")
        + QFileInfo(path).lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QStringLiteral("\n\n");
    if (!CsvRows.isEmpty())
        ShowCsvLine(text, CsvLinePos);
    ui.csvParser->setPlainText(text);
}

void TelvaroKit::CheckCsvLineNumber()
{
    CsvLinePos = 0;
    CsvLineNumbers.clear();
    const CsvSelection selection = ParseLineSelection(ui.cfgNumLine->text(), CsvRows.size());
    CsvLineNumbers = selection.indexes;
    if (selection.outOfIndex)
        tools.PrintLog(ui, QStringLiteral("Input line number is out of index!"), ErrorColor);
}

bool TelvaroKit::CsvSelectionInvalid() const
{
    return !ui.cfgNumLine->text().trimmed().isEmpty() && CsvLineNumbers.isEmpty();
}

void TelvaroKit::ShowCsvLine(QString &out, int pos)
{
    if (CsvSelectionInvalid()) {
        out += CsvNoValidLine;
        return;
    }
    int line = -1;
    if (CsvLineNumbers.isEmpty()) {
        if (pos >= 0 && pos < CsvRows.size())
            line = pos;
    } else if (pos >= 0 && pos < CsvLineNumbers.size()) {
        line = CsvLineNumbers.at(pos);
    }
    if (line < 0) {
        if (!ui.flaReChkBox->isChecked() || CsvRows.isEmpty()) {
            out += EndOfList;
            CsvRows.clear();
            CsvLinesExhausted = true;
            return;
        }
        CheckCsvLineNumber();
        if (CsvSelectionInvalid()) {
            out += CsvNoValidLine;
            return;
        }
        line = CsvLineNumbers.isEmpty() ? 0 : CsvLineNumbers.first();
    }
    QList<bool> masked;
    for (const CsvColumn &column : CsvRows.at(line))
        masked.append(CsvColumnHoldsKey(column));
    out += CsvLineText(CsvRows.at(line), line + 1, masked);
}
