/*
 * Keeps the image and register tables usable: which cells can be edited, how their text looks and
 * which rows count as filled. ClearRegTable gives each register row a type combo box connected to
 * RegTableEnable, which then opens or locks that row's cells. RegTableEnable,
 * SelectImagePathAction and UpperTableData find the widget they act on through sender(), so they
 * rely on being invoked by a signal. FilledRows decides which rows take part, and
 * ValidateFlashTables hands the image rows among them to the address check.
 */
#include "cellwidgets.h"
#include "constants.h"
#include "helpers.h"
#include "inputfile.h"
#include "settings.h"
#include "tablecheck.h"
#include "telvarokit.h"
#include "tablecolumns.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

namespace {

// Six bytes, written as 12 hexadecimal digits.
constexpr int MacBytes = 6;

} // namespace

void TelvaroKit::ClearRegTable()
{
    QTableWidget *table = ui.regWriteTable;
    // The old combo boxes and line edits go first; the loop then builds every row anew with a
    // blank type.
    DeleteCellWidgets(table);
    table->clearContents();
    for (int row = 0; row < table->rowCount(); ++row) {
        auto *type = new MyComboBox;
        // The combo box carries its own row number, from which RegTableEnable learns the row to
        // change.
        type->setRow(row);
        type->addItems({QString(), QStringLiteral("AT"), QStringLiteral("MT")});
        if (row == 0)
            type->addItem(QStringLiteral("MAC"));
        // Connected after the entries are added, so filling the list does not call RegTableEnable
        // before the row has its items.
        connect(type, SIGNAL(currentTextChanged(const QString)), this, SLOT(RegTableEnable(const QString)));
        table->setCellWidget(row, TypeColumn, type);
        for (int column = PathColumn; column <= ValueColumn; ++column) {
            auto *item = new QTableWidgetItem;
            // Cells start locked and grey, matching the blank type; choosing a type opens those it
            // needs.
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            item->setBackground(QColor(QStringLiteral("#F0F0F0")));
            table->setItem(row, column, item);
        }
    }
}

void TelvaroKit::RegTableEnable(const QString &text)
{
    auto *type = qobject_cast<MyComboBox *>(sender());
    if (!type)
        return;
    QTableWidget *table = ui.regWriteTable;
    const int row = type->row();
    const int columns = table->columnCount();

    if (text.isEmpty()) {
        for (int column = 1; column < columns; ++column)
            SetCellEditable(table, row, column, false);
    } else if (text == QLatin1String("MAC")) {
        for (int column = 0; column <= columns - 2; ++column)
            SetCellEditable(table, row, column, false);
        // The MAC value is entered in a line edit laid over the cell. The MT and AT branches
        // remove it again, as it would otherwise cover the cell's own item.
        if (!table->cellWidget(row, ValueColumn))
            table->setCellWidget(row, ValueColumn, new MyLineEdit(row, ValueColumn, MacBytes, false));
    } else if (text == QLatin1String("MT")) {
        // MT takes a typed value at an address, so path and size are locked; AT below is the
        // reverse, with path and size open and the value locked.
        table->removeCellWidget(row, ValueColumn);
        SetCellEditable(table, row, PathColumn, false);
        SetCellEditable(table, row, SizeColumn, false);
        SetCellEditable(table, row, ValueColumn, true);
        SetCellEditable(table, row, AddressColumn, true);
    } else if (text == QLatin1String("AT")) {
        table->removeCellWidget(row, ValueColumn);
        SetCellEditable(table, row, ValueColumn, false);
        SetCellEditable(table, row, PathColumn, true);
        SetCellEditable(table, row, SizeColumn, true);
        SetCellEditable(table, row, AddressColumn, true);
    }
}

void TelvaroKit::SelectImagePathAction(int row, int column)
{
    auto *table = qobject_cast<QTableWidget *>(sender());
    if (!table || column != PathColumn)
        return;
#ifdef Q_OS_WIN
    const QString filter = QStringLiteral("*.*");
#else
    // "*.*" would hide files without an extension.
    const QString filter = QStringLiteral("*");
#endif
    const QString path = CommonTools::OpenFilesDialog(QFileDialog::AcceptOpen, filter);
    if (path.isEmpty()) {
        tools.PrintLogDefault(ui, QStringLiteral("File does not exist!"));
        return;
    }
    const qint64 size = QFileInfo(path).size();
    // The size is shown in hexadecimal without a prefix: a file of 43981 bytes gives "ABCD".
    MakeTableItem(table, row, SizeColumn, QString::number(size, 16).toUpper(), Qt::AlignCenter);
    MakeTableItem(table, row, PathColumn, path, Qt::AlignLeft | Qt::AlignVCenter);
    // Only image rows get a fresh type box here. In the register table the type is the user's
    // choice, and replacing its box would lose both that choice and the connection to
    // RegTableEnable.
    if (table == ui.imgWriteTable)
        table->setCellWidget(row, TypeColumn, ResetTypeComboBox());
    tools.PrintLogDefault(ui, QStringLiteral("Selected file: ") + path);
}

void TelvaroKit::UpperTableData(int row, int column)
{
    auto *table = qobject_cast<QTableWidget *>(sender());
    if (!table)
        return;
    QTableWidgetItem *item = table->item(row, column);
    if (!item)
        return;
    // The sequence table is centred except for column 0 and keeps its letter case; the other cells
    // chosen here are also put in upper case.
    const bool centre = (table == ui.seqSetTable && column != 0)
        || (table == ui.regWriteTable && column >= SizeColumn && column <= ValueColumn)
        || table == ui.multiRegTable;
    const bool upper = table != ui.seqSetTable;
    if (!centre)
        return;
    // Setting an unchanged value emits no further cellChanged.
    item->setTextAlignment(Qt::AlignCenter);
    // This changes the cell from within its own change signal. "1a2b" becomes "1A2B" and the slot
    // runs once more, but then the text is already equal and the recursion ends.
    if (upper)
        item->setText(item->text().toUpper());
}

// The box is created without a parent: the caller must put it into a table, which then owns it, or
// delete it.
QComboBox *TelvaroKit::ResetTypeComboBox()
{
    auto *type = new QComboBox;
    type->addItem(QStringLiteral("M0"));
    if (ApModeOn())
        type->addItem(QStringLiteral("M4"));
    return type;
}

void TelvaroKit::ShowImageFileSize(int row)
{
    // The regular-file test has to stand before open() in the condition below, as && evaluates it
    // first. A file that fails either step is shown with size 0.
    QFile file(ItemText(ui.imgWriteTable->item(row, PathColumn)));
    // Opening a FIFO would block.
    const qint64 size = IsRegularFile(file.fileName()) && file.open(QIODevice::ReadOnly) ? file.size() : 0;
    MakeTableItem(ui.imgWriteTable, row, SizeColumn, QString::number(size, 16), Qt::AlignCenter);
}

// An image row counts as filled once it has a path, a register row once its type is not the blank
// first entry. For another table the list is empty.
QList<int> TelvaroKit::FilledRows(QTableWidget *table)
{
    QList<int> rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table == ui.imgWriteTable) {
            if (!ItemIsEmpty(table->item(row, PathColumn)))
                rows.append(row);
        } else if (table == ui.regWriteTable) {
            // The cast gives null for a row without a combo box, and such a row is left out.
            auto *type = qobject_cast<QComboBox *>(table->cellWidget(row, TypeColumn));
            if (type && type->currentIndex() != 0)
                rows.append(row);
        }
    }
    return rows;
}

bool TelvaroKit::ValidateFlashTables()
{
    // Unfilled rows are skipped, so positions in this list are not table rows: with rows 0 and 2
    // filled, row 2 is entry 1.
    QList<ImageRowAddresses> rows;
    for (int row : FilledRows(ui.imgWriteTable))
        rows.append({ItemText(ui.imgWriteTable->item(row, FlashColumn)),
                     ItemText(ui.imgWriteTable->item(row, RunColumn))});
    // An empty text means that the addresses are accepted; otherwise it is the message to show.
    const QString refusal = ImageTableRefusal(rows);
    if (refusal.isEmpty())
        return true;
    if (!tools.guiMode) {
        tools.ShowMessage(QMessageBox::Critical, refusal);
        return false;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral(" "), refusal, QMessageBox::Ok);
    // exec() holds the caller until the box is closed, and only then is the refusal returned.
    box.exec();
    return false;
}
