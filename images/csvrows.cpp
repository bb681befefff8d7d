/*
 * Loads a MAC/register CSV file, works out which of its data lines are to be used and supplies the
 * current one to the view and to the register step. GetFlashCfgPack fills CsvRows and builds the
 * selection from the typed text; ShowCsvLine renders a position, and CurrentCsvLine turns
 * CsvLinePos into a row index. They share the globals below: a position counts entries of
 * CsvLineNumbers when a selection exists, and rows of CsvRows otherwise. When ShowCsvLine runs
 * past the end without repeating, it empties CsvRows and sets CsvLinesExhausted, so that
 * CurrentCsvLine refuses until a reload.
 */
#include "csvrows.h"

#include "globals.h"
#include "inputfile.h"
#include "provisioning.h"
#include "telvarokit.h"

#include <QFile>
#include <QFileInfo>

QList<CsvLine> CsvRows;
QList<int> CsvLineNumbers;
int CsvLinePos = 0;
bool CsvLinesExhausted = false;
bool CsvLoadFailed = false;

int SkipBlankCsvRows(int pos)
{
    // Lines picked by number are used even when blank. Without a selection the result may equal
    // CsvRows.size(): with three rows of which the last is blank, position 2 gives 3, so callers
    // must check the range.
    if (!CsvLineNumbers.isEmpty())
        return pos;
    while (pos >= 0 && pos < CsvRows.size() && IsBlankCsvLine(CsvRows.at(pos)))
        ++pos;
    return pos;
}

namespace {
const QString EndOfList = QStringLiteral("At the end of the line number list!");
} // namespace

void TelvaroKit::GetFlashCfgPack()
{
    // The running job writes these rows.
    if (OperationBusy(QStringLiteral("Reload")))
        return;
    QString path = ui.batchCfgLine->text();
    if (path.isEmpty()) {
        path = CommonTools::OpenFilesDialog(QFileDialog::AcceptOpen, QStringLiteral("*.csv"));
        ui.batchCfgLine->setText(path);
        if (path.isEmpty())
            return;
    }
    // The reset waits until a path is known, so leaving the dialog without a choice keeps the
    // loaded rows and the position.
    CsvLinePos = 0;
    CsvLineNumbers.clear();
    CsvRows.clear();
    CsvLinesExhausted = false;
    // Until the file has loaded whole, the register step fails and the view
    // shows no line of an earlier file.
    CsvLoadFailed = true;
    ui.csvParser->clear();

    // A FIFO, a device or a folder would never end, or block the window.
    if (QFileInfo::exists(path) && !IsRegularFile(path)) {
        tools.PrintLog(ui, QStringLiteral("The CSV file is not a regular file: ") + path, ErrorColor);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        tools.ShowMessage(QMessageBox::Critical, QStringLiteral("Cannot open csv file!"));
        return;
    }
    const CsvLoad load = ReadCsvFile(file);
    file.close();
    // Rows read before an error are stored too, but the early return below leaves CsvLoadFailed
    // set, which CurrentCsvLine tests first.
    CsvRows = load.rows;
    for (const QString &message : load.messages)
        tools.PrintLog(ui, message, ErrorColor);
    if (!load.complete)
        return;
    CsvLoadFailed = false;

    // Needs CsvRows filled, because its size is the upper limit for the typed numbers.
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
    // A position is only meaningful within the list it was counted in, so a rebuilt selection
    // starts again at 0.
    CsvLinePos = 0;
    CsvLineNumbers.clear();
    const CsvSelection selection = ParseLineSelection(ui.cfgNumLine->text(), CsvRows.size());
    CsvLineNumbers = selection.indexes;
    if (selection.outOfIndex)
        tools.PrintLog(ui, QStringLiteral("Input line number is out of index!"), ErrorColor);
}

bool TelvaroKit::CsvSelectionInvalid() const
{
    // An empty list alone means all lines; it is an error only when some text was typed.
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
        pos = SkipBlankCsvRows(pos);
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
        // Repeating reads the typed text again, so an edited selection takes effect now, and sets
        // CsvLinePos back to 0.
        CheckCsvLineNumber();
        if (CsvSelectionInvalid()) {
            out += CsvNoValidLine;
            return;
        }
        // If all rows are blank, the skip returns CsvRows.size() and the repeat ends below instead
        // of reading past the list.
        line = CsvLineNumbers.isEmpty() ? SkipBlankCsvRows(0) : CsvLineNumbers.first();
        if (line >= CsvRows.size()) {
            out += EndOfList;
            CsvRows.clear();
            CsvLinesExhausted = true;
            return;
        }
    }
    QList<bool> masked;
    for (const CsvColumn &column : CsvRows.at(line))
        masked.append(CsvColumnHoldsKey(column));
    out += CsvLineText(CsvRows.at(line), line + 1, masked);
}

// True with *index left at -1 means that no CSV rows are in use, so callers must look at the index
// as well as the result.
bool TelvaroKit::CurrentCsvLine(int *index)
{
    *index = -1;
    if (CsvLoadFailed) {
        tools.PrintLog(ui, QStringLiteral("The CSV file did not load: no line is written!"), ErrorColor);
        return false;
    }
    if (CsvRows.isEmpty()) {
        if (!CsvLinesExhausted)
            return true;
        tools.PrintLog(ui, CsvListExhausted, ErrorColor);
        return false;
    }
    // A selection typed after the load is built by the first write.
    if (!ui.cfgNumLine->text().trimmed().isEmpty() && CsvLineNumbers.isEmpty()) {
        QString shown;
        CheckCsvLineNumber();
        ShowCsvLine(shown, CsvLinePos);
        ui.csvParser->setPlainText(shown);
        if (CsvLineNumbers.isEmpty()) {
            tools.PrintLog(ui, CsvNoValidLine, ErrorColor);
            return false;
        }
    }
    if (CsvLineNumbers.isEmpty())
        CsvLinePos = SkipBlankCsvRows(CsvLinePos);
    // A position past the selection becomes -1, so the one range check below covers both ways of
    // counting.
    const int line = CsvLineNumbers.isEmpty() ? CsvLinePos : CsvLineNumbers.value(CsvLinePos, -1);
    if (line < 0 || line >= CsvRows.size()) {
        tools.PrintLog(ui, CsvListExhausted, ErrorColor);
        return false;
    }
    *index = line;
    return true;
}
