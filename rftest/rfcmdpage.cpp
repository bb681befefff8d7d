// The RF_CMD page: definition files, the command tree, the parameter table and
// the command line, and the decoding of received HCI packets.
#include "cellwidgets.h"
#include "cmdline.h"
#include "globals.h"
#include "hcidecoder.h"
#include "helpers.h"
#include "inputfile.h"
#include "parsingsetting.h"
#include "sysfile.h"
#include "telvarokit.h"

#include <QFile>
#include <QFileInfo>
#include <QTreeWidget>

namespace {

const QString CommandSection = QStringLiteral("[Command]");
const QString EventSection = QStringLiteral("[Event]");
const QString ErrorCodeSection = QStringLiteral("[ErrorCode]");
const QString QuickScriptSection = QStringLiteral("[QuickScript]");
const QString CompleteGroup = QStringLiteral("[Command Complete Event]");
const QString StatusGroup = QStringLiteral("[Command Status Event]");
// Kept in the UserRole data of a size cell whose size follows the value in the row before it; see
// UpdateCmdLine. The same role otherwise holds the comment text that LoadCmdComment shows.
const QString LengthControlled = QStringLiteral("controlled by length_data");

// Descriptions show this many lines at most: a view of a hundred thousand
// lines takes seconds to lay out.
constexpr int MaxDescriptionLines = 1024;

// The lines, the ones past the bound replaced by a line that counts them.
QStringList ShownLines(const QStringList &lines)
{
    // 1024 lines come back unchanged; 1030 become 1025, the last reading "(6 more lines not
    // shown)".
    if (lines.size() <= MaxDescriptionLines)
        return lines;
    return lines.mid(0, MaxDescriptionLines)
        << QStringLiteral("(%1 more lines not shown)").arg(lines.size() - MaxDescriptionLines);
}

void SetCommandLine(TelvaroKit &w, const QString &line)
{
    w.ui.cmdLineEdit->setCurrentText(line);
}

// Index of the first line holding "[i]", or -1.
int FirstArrayLine(const QStringList &lines)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).contains(QLatin1String("[i]")))
            return i;
    }
    return -1;
}

// Rows for the parameter lines: up to the count before the first "[i]" line.
void SizeParamRows(TelvaroKit &w, const QStringList &lines)
{
    const int k = FirstArrayLine(lines);
    if (k >= 0)
        w.arrayCountRow = k;
    w.ui.rfCmdTable->setRowCount(k >= 0 ? k + 1 : lines.size() + 1);
}

// "name#length#default" in its parts, trimmed; missing parts are empty.
QStringList LineParts(const QString &line, int count)
{
    // The result has exactly count parts, so callers may index it: "Status#1B" with 3 gives
    // "Status", "1B" and an empty text. Parts beyond count are dropped.
    QStringList parts = line.split(QLatin1Char('#'));
    for (QString &part : parts)
        part = part.trimmed();
    while (parts.size() < count)
        parts << QString(QLatin1String(""));
    return parts.mid(0, count);
}

void ShowDescriptionTable(TelvaroKit &w, const QString &description)
{
    QString html = QStringLiteral("<table width='100%' border='1' cellspacing='0'>"
                                  "<tr><th width='20%'>Parameter</th><th width='20%'>Value</th>"
                                  "<th width='60%'>Description</th></tr>");
    QString text = description;
    text.remove(QLatin1Char('"'));
    for (const QString &line : ShownLines(text.split(QLatin1Char('\n')))) {
        html += QStringLiteral("<tr>");
        // Escaped, because the text is shown as HTML and a "<" in a description would be read as a
        // tag.
        for (const QString &part : LineParts(line.trimmed(), 3))
            html += QStringLiteral("<td>") + part.toHtmlEscaped() + QStringLiteral("</td>");
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    w.ui.commentTextBrowser->clear();
    w.ui.commentTextBrowser->setHtml(html);
}

// Shows one definition and builds its line; field 6 holds the parameter lines. The line set here
// is only a start: UpdateCmdLine(0, 2, false) builds it again from the table, and cmdTableReady
// must be raised first or that call does nothing. Column 2 is passed because other columns return
// before the line is built.
void HciSteps(TelvaroKit &w, const QStringList &fields, const QString &code)
{
    const QString text = QStringLiteral("LE Feature Requirements: ") + FieldAt(fields, 1) + QLatin1Char('\n')
        + QStringLiteral("Description: ") + FieldAt(fields, 2);
    w.ui.commentTextBrowser->setPlainText(ShownLines(text.split(QLatin1Char('\n'))).join(QLatin1Char('\n')));
    if (FieldAt(fields, 6).isEmpty()) {
        SetCommandLine(w, QStringLiteral("uartf, ") + w.cmdPacketType + QLatin1Char(' ') + code
                              + QLatin1Char(' ') + QStringLiteral("00"));
        w.cmdTableReady = true;
        w.UpdateCmdLine(0, 2, false);
        return;
    }
    const QStringList lines = ParamLines(FieldAt(fields, 6));
    SizeParamRows(w, lines);
    QString line = QStringLiteral("uartf, ") + w.cmdPacketType + QLatin1Char(' ') + code + QLatin1Char(' ');
    w.FillSubeventParamRows(lines, fields, line, 1);
    SetCommandLine(w, line);
    w.cmdTableReady = true;
    w.UpdateCmdLine(0, 2, false);
}

// A command under an event group: the line composes the event that reports it.
void GroupSteps(TelvaroKit &w, QTreeWidgetItem *item, const QStringList &fields, const QString &eventCode)
{
    // The item's parent is the event group, whose own definition gives the event's parameters; the
    // command's definition gives the opcode and the return parameters.
    const QStringList eventFields = ParseHexList(item->parent()->data(0, Qt::UserRole).toString());
    const QString opcode = OpcodeText(FieldAt(fields, 3), FieldAt(fields, 4));
    QString line = QStringLiteral("uartf, ") + QStringLiteral("04") + QLatin1Char(' ') + eventCode + QLatin1Char(' ');

    QStringList lines = ParamLines(FieldAt(eventFields, 6));
    bool returns = false;
    // Backwards, because removeAt shifts the lines behind it. The placeholder lines make way for
    // the command's own return parameters from field 7, added at the end: N, Command_Opcode,
    // Return_Parameters becomes N, Command_Opcode, Status for a command that returns Status alone.
    for (int i = lines.size() - 1; i >= 0; --i) {
        if (lines.at(i).contains(QLatin1String("Return_Parameter"))) {
            lines.removeAt(i);
            returns = true;
        }
    }
    if (returns)
        lines += ParamLines(FieldAt(fields, 7));
    SizeParamRows(w, lines);
    w.FillSubeventParamRows(lines, eventFields, line, 1);
    SetCommandLine(w, line);

    // The name is in column 0 and its edit box two columns on. The box is filled while
    // cmdTableReady is false, so an update it triggered would do nothing; the call at the end then
    // reads the opcode from the table.
    const QList<QTableWidgetItem *> found =
        w.ui.rfCmdTable->findItems(QStringLiteral("Command_Opcode"), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (!found.isEmpty()) {
        if (auto *cell = qobject_cast<MyLineEdit *>(
                w.ui.rfCmdTable->cellWidget(found.first()->row(), found.first()->column() + 2)))
            cell->setMaskedText(opcode);
    }
    w.cmdTableReady = true;
    w.UpdateCmdLine(0, 2, false);
}

void TestCommandSteps(TelvaroKit &w, const QString &section, const QStringList &fields)
{
    // Row 0 exists already, as GetSelectedData sets one row; FillCmdParamRow would drop a row past
    // the end. Raising the row count afterwards keeps it.
    w.FillCmdParamRow(w.ui.rfCmdTable,
                      {QStringLiteral("CMD"), QStringLiteral("2bits"), w.testCommandCodes.value(section)},
                      QStringLiteral("CMD Code"), 0, true, true);
    const QStringList lines = ParamLines(FieldAt(fields, 6));
    w.ui.rfCmdTable->setRowCount(lines.size() + 1);
    for (int i = 0; i < lines.size(); ++i)
        w.FillCmdParamRow(w.ui.rfCmdTable, LineParts(lines.at(i), 3), lines.at(i), i + 1, true, true);
    SetCommandLine(w, QStringLiteral("uartf, "));
    ShowDescriptionTable(w, FieldAt(fields, 2));
    w.cmdTableReady = true;
    w.UpdateCmdLine(0, 2, true);
}

// A test table has no command code, so its lines start at row 0. UpdateCmdLine is not called here:
// the line stays "uartf, " until a cell reports input.
void TestTableSteps(TelvaroKit &w, const QStringList &fields)
{
    const QStringList lines = ParamLines(FieldAt(fields, 6));
    w.ui.rfCmdTable->setRowCount(lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        QStringList cells = LineParts(lines.at(i), 3);
        cells[2] = UpperHexText(cells.at(2), 1);
        w.FillCmdParamRow(w.ui.rfCmdTable, cells, lines.at(i), i, true, true);
    }
    SetCommandLine(w, QStringLiteral("uartf, "));
    ShowDescriptionTable(w, FieldAt(fields, 2));
    w.cmdTableReady = true;
}

void MeshSteps(TelvaroKit &w, const QStringList &fields)
{
    SetCommandLine(w, QStringLiteral("CLI, ") + FieldAt(fields, 1));
    QStringList tags;
    // The split removes each "<", so it is put back: "<addr> target<ttl> hops" becomes the lines
    // "<addr> target" and "<ttl> hops".
    for (const QString &piece : FieldAt(fields, 2).split(QLatin1Char('<'))) {
        if (!piece.isEmpty())
            tags << QLatin1Char('<') + piece;
    }
    QString text;
    for (const QString &tag : ShownLines(tags))
        text += tag + QLatin1Char('\n');
    w.ui.commentTextBrowser->setPlainText(text);
}

} // namespace

QTreeWidgetItem *TelvaroKit::AddSysTreeItems(QTreeWidget *tree, const QString &text, const QString &data)
{
    auto *item = new QTreeWidgetItem(tree);
    item->setText(0, text);
    item->setData(0, Qt::UserRole, data);
    item->setTextAlignment(0, Qt::AlignVCenter);
    item->setSizeHint(0, QSize(-1, 50));
    return item;
}

QFileInfoList TelvaroKit::FindSysFile()
{
    return CommonTools::ListFiles(cmdEvtListDir, {QStringLiteral("*.csv")});
}

void TelvaroKit::ShowSysFile()
{
    ui.cfgFileComboBox->clear();
    // The first entry added to an empty box becomes the current one. It is a blank on which
    // LoadSysFile returns, so filling the list opens no file.
    ui.cfgFileComboBox->addItem(QStringLiteral(" "));
    for (const QFileInfo &info : sysFileInfos)
        ui.cfgFileComboBox->addItem(info.fileName(), cmdEvtListDir + QStringLiteral("/") + info.fileName());
}

void TelvaroKit::OpenSysFile()
{
    const QString path = CommonTools::OpenFilesDialog(QFileDialog::AcceptOpen, QStringLiteral("*.csv"));
    const QString text = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (text.isEmpty())
        return;
    ui.cfgFileComboBox->addItem(text, path);
    ui.cfgFileComboBox->setCurrentText(text);
}

// Fills the tree from the chosen file: section heads become top-level items and rows their
// children, with the raw block in UserRole for GetSelectedData to parse on selection. The tree is
// emptied first, so a file refused below leaves it empty.
void TelvaroKit::LoadSysFile(int index)
{
    ui.treeWidget->clear();
    sysFileName = ui.cfgFileComboBox->itemText(index);
    if (sysFileName.isEmpty() || sysFileName == QLatin1String(" "))
        return;

    const QString path = ui.cfgFileComboBox->itemData(index, Qt::UserRole).toString();
    // A FIFO, a device or a folder would block the window in open or never end.
    if (QFileInfo::exists(path) && !IsRegularFile(path)) {
        tools.PrintLog(ui, QStringLiteral("The definition file is not a regular file: ") + path, ErrorColor);
        return;
    }
    // One file object is kept at a time. Deleting the old one also closes it; the window, as
    // parent, frees the last.
    delete sysFile;
    sysFile = new QFile(path, this);
    if (!sysFile->open(QIODevice::ReadOnly | QIODevice::Text)) {
        tools.ShowMessage(QMessageBox::Critical, QStringLiteral("Cannot open RF CMD files"));
        return;
    }
    // The file is read whole, twice: a large one would hold the window for
    // seconds and take much memory.
    if (sysFile->size() > MaxSysFileBytes) {
        tools.PrintLog(ui,
                       QStringLiteral("The definition file is too large (%1 bytes, at most %2): %3")
                           .arg(sysFile->size())
                           .arg(MaxSysFileBytes)
                           .arg(path),
                       ErrorColor);
        sysFile->close();
        return;
    }
    MeshModeFlag = IsMeshFileName(sysFileName);
    ui.rfCmdTable->setVisible(!MeshModeFlag);
    // The loop below reads on from where this pass leaves the file, so it must leave it open and
    // back at the start.
    tools.ParseSysFile(sysFile);

    QString section;
    QTreeWidgetItem *sectionItem = nullptr;
    // A section's rows go in at once: one by one, each would make the view catch up.
    QList<QTreeWidgetItem *> children;
    const auto addChildren = [&] {
        if (sectionItem)
            sectionItem->addChildren(children);
        children.clear();
    };
    QList<QTreeWidgetItem *> completeCopies;
    QList<QTreeWidgetItem *> statusCopies;
    int rows = 0;
    while (!sysFile->atEnd()) {
        const QString block = ReadSysBlock(sysFile);
        if (IsSkippedBlock(block))
            continue;
        const QString head = HeadSection(block);
        if (!head.isNull()) {
            section = head;
            // Adds the rows of the section just ended, so it must run before sectionItem points to
            // the new one; the call after the loop serves the last section.
            addChildren();
            sectionItem = AddSysTreeItems(ui.treeWidget, section, QString());
            continue;
        }
        const QStringList fields = block.split(QLatin1Char(','));
        const QString name = fields.at(0).trimmed();
        if (name.isEmpty() || !sectionItem)
            continue;
        // The record pass leaves the same rows out.
        const QString refusal = SysRowRefusal(section, ParseHexList(block), MeshModeFlag);
        if (!refusal.isEmpty()) {
            tools.PrintLog(ui, refusal, ErrorColor);
            continue;
        }
        ++rows;
        if (eventSectionNames.contains(name)) {
            AddSysTreeItems(ui.treeWidget, QLatin1Char('[') + name + QLatin1Char(']'), block);
            continue;
        }
        if (section == CommandSection) {
            // A command with text in the first line of its return field gets a copy for the
            // Command Complete group, any other for the Command Status group. The copies have no
            // parent until the whole file is read.
            QString returns = FieldAt(fields, 7);
            returns.remove(QLatin1Char('"'));
            auto *copy = new QTreeWidgetItem(QStringList{name});
            copy->setData(0, Qt::UserRole, block);
            (returns.split(QLatin1Char('\n')).first().trimmed().isEmpty() ? statusCopies : completeCopies).append(copy);
        }
        auto *child = new QTreeWidgetItem(QStringList{name});
        child->setData(0, Qt::UserRole, block);
        children.append(child);
    }
    addChildren();

    // Copies go under the first group item of their name; without one they are not listed.
    const auto attach = [this](const QString &group, QList<QTreeWidgetItem *> &copies) {
        if (copies.isEmpty())
            return;
        const QList<QTreeWidgetItem *> found = ui.treeWidget->findItems(group, Qt::MatchFixedString, 0);
        // Without a group nothing owns the copies, so they are freed; addChildren passes ownership
        // to the group item.
        if (found.isEmpty())
            qDeleteAll(copies);
        else
            found.first()->addChildren(copies);
    };
    // Attached only now, since a group may come later in the file than the commands that belong
    // under it.
    attach(CompleteGroup, completeCopies);
    attach(StatusGroup, statusCopies);

    sysFile->close();
    if (rows == 0) {
        // Nothing to choose: a line left from another file must not go out either.
        SetCommandLine(*this, QString());
        tools.PrintLog(ui, QStringLiteral("The file ") + sysFileName + QStringLiteral(" holds no definitions!"),
                       ErrorColor);
        return;
    }
    tools.PrintLogDefault(ui, QStringLiteral("Load system files successfully!"));
    tools.PrintSeparator(ui);
}

// The last cell becomes an edit box and those before it plain items, so three cells fill columns
// 0, 1 and 2. With decorate the comment goes into UserRole, where LoadCmdComment finds it. The
// table owns items and box and deletes them with the row.
void TelvaroKit::FillCmdParamRow(QTableWidget *table, const QStringList &cells, const QString &comment, int row,
                                 bool testMode, bool decorate)
{
    if (row < 0 || row >= table->rowCount() || cells.isEmpty())
        return; // rows past the table's end are not shown
    const int last = cells.size() - 1;
    for (int c = 0; c < last; ++c) {
        auto *item = new QTableWidgetItem(cells.at(c));
        if (decorate) {
            item->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
            item->setData(Qt::UserRole, comment);
        }
        table->setItem(row, c, item);
    }
    auto *edit = new MyLineEdit(row, last, ParamSize(cells.value(1)), testMode);
    edit->setMaskedText(cells.at(last));
    // Connected after the text is set, so filling in a default does not call UpdateCmdLine.
    connect(edit, SIGNAL(dataInput(int,int,bool)), this, SLOT(UpdateCmdLine(int,int,bool)));
    table->setCellWidget(row, last, edit);
}

// Gives each plain line a row and adds its value to line without "0x": a Subevent_Code of 0x02
// adds "02 ". Other parameters start empty and add just a blank. Array lines go to cmdParamRows as
// templates instead and get rows only when a count is typed.
void TelvaroKit::FillSubeventParamRows(const QStringList &lines, const QStringList &fields, QString &line,
                                       int firstRow)
{
    QString values;
    for (int j = 0; j < lines.size(); ++j) {
        const QStringList parts = LineParts(lines.at(j), 2);
        const QString value = parts.at(0) == QLatin1String("Subevent_Code") ? FieldAt(fields, 4) : QString();
        const QStringList cells{parts.at(0), parts.at(1), value};
        if (parts.at(0).contains(QLatin1String("[i]"))) {
            cmdParamRows.append(cells);
            continue;
        }
        FillCmdParamRow(ui.rfCmdTable, cells, lines.at(j), firstRow + j, false, true);
        values += QString(value).remove(QLatin1String("0x")) + QLatin1Char(' ');
    }
    line += values;
}

// Rebuilds the table and the line for the selected definition. cmdTableReady goes down first so
// that no edit builds a line from a half-filled table, and the templates of the last selection are
// cleared, or they would be multiplied into this one. A top-level item has no parent and leaves
// the table empty.
void TelvaroKit::GetSelectedData(QTreeWidgetItem *item, int)
{
    cmdTableReady = false;
    ui.rfCmdTable->clearContents();
    ui.rfCmdTable->setRowCount(0);
    ui.rfCmdTable->setColumnWidth(0, 500);
    cmdParamRows.clear();
    cmdValuesNotSent.clear();
    if (!item || !item->parent())
        return;

    const QString section = item->parent()->text(0);
    const QStringList fields = ParseHexList(item->data(0, Qt::UserRole).toString());
    ui.rfCmdTable->setRowCount(1);
    const auto rowZero = [this](const QStringList &cells, const QString &comment) {
        FillCmdParamRow(ui.rfCmdTable, cells, comment, 0, false, true);
    };

    if (section == CommandSection) {
        cmdPacketType = QStringLiteral("01");
        const QString opcode = OpcodeText(FieldAt(fields, 3), FieldAt(fields, 4));
        rowZero({QStringLiteral("opCode"), QStringLiteral("2B"), opcode}, QStringLiteral("opCode"));
        HciSteps(*this, fields, opcode);
    } else if (section == EventSection) {
        cmdPacketType = QStringLiteral("04");
        // Row 0 gets the code without "0x". HciSteps is given it as written, but the line it
        // starts with is replaced by one built from the table, where row 0 counts.
        const QString code = QString(FieldAt(fields, 3)).remove(QLatin1String("0x"));
        rowZero({QStringLiteral("Event_Code"), QStringLiteral("1B"), code}, QStringLiteral("Event Code"));
        HciSteps(*this, fields, FieldAt(fields, 3));
    } else if (section == CompleteGroup || section == StatusGroup) {
        cmdPacketType = QStringLiteral("04");
        const QString code = FieldAt(ParseHexList(item->parent()->data(0, Qt::UserRole).toString()), 3);
        rowZero({QStringLiteral("Event_Code"), QStringLiteral("1B"), code}, QStringLiteral("Event Code"));
        GroupSteps(*this, item, fields, code);
    } else if (section == ErrorCodeSection) {
        const QString code = QString(FieldAt(fields, 3)).remove(QLatin1String("0x"));
        rowZero({QStringLiteral("value"), QStringLiteral("1B"), code}, QStringLiteral("Event Code"));
        HciSteps(*this, fields, QString());
    } else if (section == QuickScriptSection) {
        SetCommandLine(*this, FieldAt(fields, 1) + QStringLiteral(", ") + FieldAt(fields, 2) + QLatin1Char(' '));
        cmdTableReady = true;
    } else if (section.contains(QLatin1String("Test")) && section.contains(QLatin1String("Command"))) {
        // A name such as "[Test_Transmitter_Command]" holds both words, so it must be tested
        // before the branch for "Test" alone.
        TestCommandSteps(*this, section, fields);
    } else if (section.contains(QLatin1String("Test"))) {
        TestTableSteps(*this, fields);
    } else if (MeshModeFlag) {
        MeshSteps(*this, fields);
    } else {
        HciSteps(*this, fields, QString());
    }
}

void TelvaroKit::LoadCmdComment(QTableWidgetItem *item)
{
    ui.commentTextBrowser->setPlainText(item ? item->data(Qt::UserRole).toString() : QString());
}

void TelvaroKit::UpdateCmdLine(int row, int column)
{
    UpdateCmdLine(row, column, false);
}

// Builds the command line again after an edit in the given cell. A new array count first replaces
// the array rows; an edit in column 2 then adjusts the size of the next row if that depends on it,
// and last the line is built from the rows. While cmdTableReady is false it returns at once.
void TelvaroKit::UpdateCmdLine(int row, int column, bool testMode)
{
    if (!cmdTableReady)
        return;
    QTableWidget *table = ui.rfCmdTable;

    if (testMode) {
        QStringList names;
        QStringList values;
        for (int r = 0; r < table->rowCount(); ++r) {
            names << ItemText(table->item(r, 0));
            values << CellText(table, r, 2);
        }
        QString error;
        const QString line = TestCommandLine(names, values, &error);
        SetCommandLine(*this, line);
        if (line.isEmpty())
            tools.PrintLog(ui, error, ErrorColor);
        return;
    }

    const int lastColumn = table->columnCount() - 1;
    const bool counted = !cmdParamRows.isEmpty() && arrayCountRow >= 0 && arrayCountRow < table->rowCount();
    const int count = counted ? TypedByteCount(CellText(table, arrayCountRow, 2)) : 0;
    const int templates = cmdParamRows.size();
    // The old array rows go before the limit is tested, so a refused count does not leave them
    // behind, and the growth below starts from a table that ends at the count row.
    if (counted && row == arrayCountRow && column == lastColumn)
        RemoveRowsAbove(table, arrayCountRow, table->rowCount() - 1);
    if (count * templates > MaxArrayLines) {
        // Each row holds an edit box: tens of thousands would hold the window
        // for a minute. Without its rows no line may go out, whichever cell is edited.
        SetCommandLine(*this, QString());
        tools.PrintLog(ui,
                       QStringLiteral("%1 %2 would make %3 rows, above %4: no command line built!")
                           .arg(ItemText(table->item(arrayCountRow, 0)))
                           .arg(count)
                           .arg(count * templates)
                           .arg(MaxArrayLines),
                       ErrorColor);
        return;
    }
    if (counted && row == arrayCountRow && column == lastColumn) {
        // With arrayCountRow 2, a count of 2 and the templates X[i] and Y[i], the table grows from
        // 3 to 7 rows: X[0], Y[0], X[1], Y[1] in rows 3 to 6. The last lands on 2 + 1 + 1 * 2 + 1
        // = 6.
        table->setRowCount(table->rowCount() + count * templates);
        cmdTableReady = false;
        for (int e = 0; e < count; ++e) {
            for (int t = 0; t < templates; ++t) {
                QStringList cells = cmdParamRows.at(t);
                cells[0].replace(QLatin1String("[i]"), QLatin1Char('[') + QString::number(e) + QLatin1Char(']'));
                FillCmdParamRow(table, cells, QString(), arrayCountRow + 1 + e * templates + t, false, true);
            }
        }
        cmdTableReady = true;
    }
    if (column != 2)
        return;

    // A size with "xB" depends on the value typed in the row before it. If that gives 3, the size
    // becomes "3B" and no longer contains "xB", so the mark in UserRole lets the next edit find
    // the cell again.
    if (row + 1 < table->rowCount()) {
        QTableWidgetItem *next = table->item(row + 1, 1);
        if (next && (next->text().contains(QLatin1String("xB"))
                     || next->data(Qt::UserRole).toString() == LengthControlled)) {
            next->setData(Qt::UserRole, LengthControlled);
            next->setText(QString::number(TypedByteCount(CellText(table, row, 2))) + QLatin1Char('B'));
        }
    }

    QList<HciParam> params;
    for (int r = 1; r < table->rowCount(); ++r)
        params.append({CellText(table, r, 2), ItemText(table->item(r, 1)), ItemText(table->item(r, 0))});
    const HciLine line = HciCommandLine(cmdPacketType, CellText(table, 0, 2), params);
    // A refused line leaves nothing in the box that Send could send.
    SetCommandLine(*this, line.text);
    if (line.text.isEmpty()) {
        tools.PrintLog(ui, line.error, ErrorColor);
    } else {
        // Told once, not again at every key typed elsewhere.
        for (const QString &notSent : line.notSent) {
            if (!cmdValuesNotSent.contains(notSent))
                tools.PrintLog(ui, notSent, ErrorColor);
        }
    }
    // After a refusal the list is emptied, so the notes are printed again once a line can be
    // built.
    cmdValuesNotSent = line.text.isEmpty() ? QStringList() : line.notSent;
}

void TelvaroKit::SetParsingConfig()
{
    auto *dialog = new ParsingSetting(this);
    dialog->show();
    dialog->exec();
}

void TelvaroKit::ChangeParsingSetting(bool leFeature, bool description)
{
    ShowLeFeature = leFeature;
    ShowDescription = description;
}

void TelvaroKit::DispatchRxData()
{
    // The chosen file's name decides how bytes are read: one containing "test" in upper or lower
    // case means two-byte test events, any other HCI packets. Each loop ends when a call returns
    // false.
    if (ui.cfgFileComboBox->currentText().toLower().contains(QLatin1String("test"))) {
        while (DecodeLeTestEvent()) {
        }
        return;
    }
    while (ParseRxPackets()) {
    }
}

bool TelvaroKit::ParseRxPackets()
{
    // The decoder lives for one call, so an incomplete packet can carry over only in hciRing. Its
    // lines are printed after decoding; one without newLine continues the log line before it.
    HciDecoder decoder(hciRing, tools);
    const bool consumed = decoder.ParseRxPackets();
    for (const HciLogLine &line : decoder.lines) {
        if (line.newLine)
            tools.PrintLog(ui, line.text, line.colour);
        else
            tools.AppendLogLine(ui, line.text, line.colour);
    }
    return consumed;
}
