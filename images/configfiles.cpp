/*
 * Saves the flashing form to INI files and loads it back, in two layouts: a sequence that names
 * other configurations, or a normal one with images, batch settings and registers. SaveConfig
 * checks the name, asks before replacing a file and then writes the page on show. ReadConfig fills
 * the form for the operator and carries on past missing files with a warning. LoadConfigIni fills
 * just the timeout and the two tables and stops at the first missing file. Both loaders check the
 * name and the file before they open the settings.
 */
#include "cellwidgets.h"
#include "confignames.h"
#include "globals.h"
#include "helpers.h"
#include "inputfile.h"
#include "savedfiles.h"
#include "secretmask.h"
#include "telvarokit.h"
#include "tablecolumns.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

#include <functional>

namespace {

constexpr int MacBytes = 6;
// Index of the type whose value is edited in a MyLineEdit instead of a plain cell; it has to agree
// with the order of the register type box.
constexpr int MacType = 3;
constexpr int NormalPage = 0;
constexpr int SequencePage = 1;

const Qt::Alignment Centred = Qt::AlignCenter;
const Qt::Alignment LeftAligned = Qt::AlignLeft | Qt::AlignVCenter;

const QString MissingFile = QStringLiteral("Warning: File does not exist!");
const QString InvalidName = QStringLiteral("Warning: invalid configuration name!");
const QString ReadRefused = QStringLiteral("Read failed: invalid configuration name!");

QString FileSizeText(const QString &path)
{
    // The size is shown in upper-case hexadecimal, so 4096 bytes read "1000"; a file that does not
    // exist gives "0".
    return QString::number(QFileInfo(path).size(), 16).toUpper();
}

QString Text(const QSettings &settings, const QString &key)
{
    return settings.value(key).toString();
}

bool NoFile(const QString &path)
{
    // A stored path of "0" means no file, just as an empty one does.
    return path.isEmpty() || path == QLatin1String("0");
}

// TYPE combo (with the stored index), SIZE from the file on disk, addresses and PATH.
void FillImageRow(TelvaroKit &window, int row, const QSettings &entry)
{
    QTableWidget *table = window.ui.imgWriteTable;
    const QString path = Text(entry, QStringLiteral("path"));
    QComboBox *type = window.ResetTypeComboBox();
    // The settings must already stand at the row's array index, since the keys are read relative
    // to it. A type that is missing or not a number becomes index 0.
    type->setCurrentIndex(Text(entry, QStringLiteral("type")).toInt());
    table->setCellWidget(row, TypeColumn, type);
    MakeTableItem(table, row, SizeColumn, FileSizeText(path), Centred);
    MakeTableItem(table, row, FlashColumn, Text(entry, QStringLiteral("flaaddr")).toUpper(), Centred);
    MakeTableItem(table, row, RunColumn, Text(entry, QStringLiteral("runaddr")).toUpper(), Centred);
    MakeTableItem(table, row, PathColumn, path, LeftAligned);
}

void MakeRowReadOnly(QTableWidget *table, int row)
{
    for (int column = PathColumn; column <= ValueColumn; ++column)
        SetCellEditable(table, row, column, false);
}

// Setting the index lets RegTableEnable shape the row's cells.
void SetRegisterType(QTableWidget *table, int row, int index)
{
    // A row without a type box is passed over.
    if (auto *type = qobject_cast<QComboBox *>(table->cellWidget(row, TypeColumn)))
        type->setCurrentIndex(index);
}

} // namespace

bool TelvaroKit::ConfirmReplaceConfig()
{
    // When the callback is set, it answers in place of the message box, with or without a GUI.
    if (confirmReplaceConfig)
        return confirmReplaceConfig();
    // Without a GUI there is nobody to ask, so the answer is no and the existing file is kept.
    if (!tools.guiMode)
        return false;
    return QMessageBox::question(this, QStringLiteral("WARNING!"),
                                 QStringLiteral("Do you want to replace the configuration file with the same name?"),
                                 QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

void TelvaroKit::RefreshConfigList()
{
    // Return in the box inserts nothing: only Save adds a name.
    SetUpConfigNameBox(ui.configComboBox);
    ui.configComboBox->addItem(QStringLiteral(""));
    for (const QFileInfo &info : CommonTools::ListFiles(workDir + QLatin1Char('/') + ConfigFolder, {QStringLiteral("*.ini")})) {
        const QString name = info.completeBaseName();
        // completeBaseName removes only the last suffix: "a.multi.ini" becomes "a.multi" and is
        // left out, while "a.ini" is listed as "a".
        if (!name.endsWith(QLatin1String(".multi")))
            ui.configComboBox->addItem(name);
    }
}

void TelvaroKit::SwitchFlashWriteMode(const QString &text)
{
    ui.stackedWidget->setCurrentIndex(IsSequenceName(text) ? SequencePage : NormalPage);
}

QComboBox *TelvaroKit::MakeSeqConfigComboBox()
{
    auto *box = new QComboBox;
    for (int i = 0; i < ui.configComboBox->count(); ++i) {
        const QString name = ui.configComboBox->itemText(i);
        // Sequence names are left out, so a sequence cannot be chosen as a step of a sequence.
        if (!IsSequenceName(name))
            box->addItem(name);
    }
    return box;
}

void TelvaroKit::ResetSeqTableCombos()
{
    QTableWidget *table = ui.seqSetTable;
    table->clearContents();
    // A box is built for each row because a cell widget belongs to its table and cannot be shared
    // between cells.
    for (int row = 0; row < table->rowCount(); ++row)
        table->setCellWidget(row, FileColumn, MakeSeqConfigComboBox());
}

void TelvaroKit::SaveConfig()
{
    const QString name = ui.configComboBox->currentText();
    if (!SaveNameAccepted(name))
        return;

    bool exists = false;
    // The folder is searched rather than the box, so a file that appeared after the last refresh
    // is noticed too.
    for (const QFileInfo &info : CommonTools::ListFiles(workDir + QLatin1Char('/') + ConfigFolder, {QStringLiteral("*.ini")}))
        exists = exists || info.completeBaseName() == name;
    if (exists && !ConfirmReplaceConfig()) {
        tools.PrintLogDefault(ui, QStringLiteral("Save failed: File name repeat!"));
        return;
    }

    // The old file stays until the new one is complete.
    QDir().mkpath(ConfigFolder);
    bool keyLeftOut = false;
    // The lambda only fills the settings. A failure comes back as text, which FileSaved turns into
    // a message, and keyLeftOut is set by reference for the report afterwards.
    const QString failure = WriteSettingsFile(ConfigFilePath(name), [&](QSettings &settings) {
        // A timeout that is not a number is stored as 0.
        settings.setValue(QStringLiteral("timeout"), ui.timeoutLineEdit->text().toInt());

        // The page on show, not the name, decides which of the two layouts is written.
        if (ui.stackedWidget->currentIndex() == SequencePage) {
            QTableWidget *table = ui.seqSetTable;
            settings.beginWriteArray(QStringLiteral("seqlist"));
            for (int row = 0; row < table->rowCount(); ++row) {
                auto *file = qobject_cast<QComboBox *>(table->cellWidget(row, FileColumn));
                if (!file || file->currentText().isEmpty())
                    continue;
                // The row number is used as the index, so gaps survive: with rows 0 and 2 filled
                // the array has size 3, and ReadConfig skips the empty entry for row 1.
                settings.setArrayIndex(row);
                settings.setValue(QStringLiteral("file"), file->currentText());
                SaveItemText(settings, QStringLiteral("loop"), table->item(row, LoopColumn));
                SaveItemText(settings, QStringLiteral("delay"), table->item(row, DelayColumn));
            }
            settings.endArray();
        } else {
            settings.setValue(QStringLiteral("hexfile"), ui.hexFileLineEdit->text());

            QTableWidget *images = ui.imgWriteTable;
            settings.beginWriteArray(QStringLiteral("imagelist"));
            for (int row = 0; row < images->rowCount(); ++row) {
                settings.setArrayIndex(row);
                auto *type = qobject_cast<QComboBox *>(images->cellWidget(row, TypeColumn));
                // The type is stored as its position in the box, so reordering the entries of that
                // box would change the meaning of saved files.
                settings.setValue(QStringLiteral("type"), type ? type->currentIndex() : 0);
                SaveItemText(settings, QStringLiteral("path"), images->item(row, PathColumn));
                SaveItemText(settings, QStringLiteral("size"), images->item(row, SizeColumn));
                SaveItemText(settings, QStringLiteral("flaaddr"), images->item(row, FlashColumn));
                SaveItemText(settings, QStringLiteral("runaddr"), images->item(row, RunColumn));
            }
            settings.endArray();

            settings.setValue(QStringLiteral("csvfile"), ui.batchCfgLine->text());
            settings.setValue(QStringLiteral("cfgnum"), ui.cfgNumLine->text());
            settings.setValue(QStringLiteral("is_repeat"),
                              ui.flaReChkBox->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));

            QTableWidget *regs = ui.regWriteTable;
            settings.beginWriteArray(QStringLiteral("configlist"));
            for (int row = 0; row < regs->rowCount(); ++row) {
                settings.setArrayIndex(row);
                auto *type = qobject_cast<QComboBox *>(regs->cellWidget(row, TypeColumn));
                settings.setValue(QStringLiteral("type"), type ? type->currentIndex() : 0);
                SaveItemText(settings, QStringLiteral("path"), regs->item(row, PathColumn));
                SaveItemText(settings, QStringLiteral("size"), regs->item(row, SizeColumn));
                const QString address = ItemText(regs->item(row, AddressColumn));
                settings.setValue(QStringLiteral("addr"), address);
                // A MAC value sits in the cell's edit widget and not in a table item, so it is
                // read by CellText.
                QString value = type && type->currentText() == QLatin1String("MAC")
                    ? CellText(regs, row, ValueColumn)
                    : ItemText(regs->item(row, ValueColumn));
                // The secret key never goes into a file.
                if (IsKeyRegister(address) && !value.isEmpty()) {
                    // The row and its address are still saved. Only the value is blanked, and
                    // keyLeftOut makes the report ask for it to be entered again.
                    value.clear();
                    keyLeftOut = true;
                }
                settings.setValue(QStringLiteral("value"), value);
            }
            settings.endArray();
        }
    });
    // A failed write returns before the report, so the name is not added to the box.
    if (!FileSaved(ConfigFilePath(name), failure))
        return;
    ReportConfigSaved(ui.configComboBox, name, exists, keyLeftOut);
}

bool TelvaroKit::SaveNameAccepted(const QString &name)
{
    // Trimming serves only this test, which catches names made of blanks; the name itself is then
    // checked as it was typed.
    if (name.trimmed().isEmpty()) {
        tools.PrintLogDefault(ui, QStringLiteral("Save failed: File name is NULL!"));
        return false;
    }
    if (!IsValidConfigName(name)) {
        tools.PrintLog(ui, QStringLiteral("Save failed: invalid configuration name!"), ErrorColor);
        return false;
    }
    return true;
}

bool TelvaroKit::FileSaved(const QString &path, const QString &failure)
{
    if (failure.isEmpty())
        return true;
    tools.PrintLog(ui, QStringLiteral("Save failed: cannot write ") + path + QStringLiteral(" (") + failure
                           + QStringLiteral(")!"),
                   ErrorColor);
    return false;
}

bool TelvaroKit::ConfigReadable(const QString &path)
{
    // An empty problem text means the file can be loaded; otherwise the text becomes part of the
    // message.
    const QString problem = ConfigFileProblem(path);
    if (problem.isEmpty())
        return true;
    tools.PrintLog(ui, QStringLiteral("Read failed: ") + path + QLatin1Char(' ') + problem + QLatin1Char('!'),
                   ErrorColor);
    return false;
}

void TelvaroKit::ReportConfigSaved(QComboBox *box, const QString &name, bool exists, bool keyLeftOut)
{
    // A replaced file is already known by name, so only a new one is appended to the box.
    if (!exists)
        box->addItem(name);
    if (keyLeftOut)
        tools.PrintLog(ui, QStringLiteral("Key register values are not saved; enter them again after loading."),
                       SendColor);
    tools.PrintLogDefault(ui, QStringLiteral("Save successfully!"));
}

void TelvaroKit::ReadConfig()
{
    // The running job works from the loaded tables.
    if (OperationBusy(QStringLiteral("ReadConfig")))
        return;
    const QString name = ui.configComboBox->currentText();
    // The empty entry stands for no configuration: the timeout returns to its default and the
    // tables keep their content.
    if (name.isEmpty()) {
        ui.timeoutLineEdit->setText(QString::number(DefaultReplyTimeout));
        return;
    }
    // The name is checked before a path is built from it for reading.
    if (!IsValidConfigName(name)) {
        tools.PrintLog(ui, ReadRefused, ErrorColor);
        return;
    }
    // A file that cannot be loaded leaves the form as it is.
    if (!ConfigReadable(ConfigFilePath(name)))
        return;

    QSettings settings(ConfigFilePath(name), QSettings::IniFormat);
    ui.timeoutLineEdit->setText(Text(settings, QStringLiteral("timeout")));

    // A sequence fills its own table and returns before the fields of the normal page are cleared.
    if (IsSequenceName(name)) {
        ResetSeqTableCombos();
        ui.stackedWidget->setCurrentIndex(SequencePage);
        QTableWidget *table = ui.seqSetTable;
        // Entries beyond the rows of the table are ignored. The same limit applies to the image
        // and register arrays below.
        const int entries = qMin(settings.beginReadArray(QStringLiteral("seqlist")), table->rowCount());
        for (int row = 0; row < entries; ++row) {
            settings.setArrayIndex(row);
            const QString file = Text(settings, QStringLiteral("file"));
            const QString loop = Text(settings, QStringLiteral("loop"));
            const QString delay = Text(settings, QStringLiteral("delay"));
            if (file.isEmpty() && loop.isEmpty() && delay.isEmpty())
                continue;
            const bool valid = IsValidConfigName(file);
            // Only a name that is present and malformed is called invalid. An empty name next to a
            // loop or delay goes on to the second check.
            if (!file.isEmpty() && !valid) {
                tools.PrintLog(ui, QStringLiteral("File Name: ") + file, ErrorColor);
                tools.PrintLog(ui, InvalidName, ErrorColor);
            } else if (!valid || !IsRegularFile(ConfigFilePath(file))) {
                // A FIFO or a device in its place is no configuration either.
                tools.PrintLog(ui, QStringLiteral("File Name: ") + file, ErrorColor);
                tools.PrintLog(ui, MissingFile, ErrorColor);
            }
            auto *box = qobject_cast<QComboBox *>(table->cellWidget(row, FileColumn));
            // A name missing from the box gives -1 and leaves the selection alone; loop and delay
            // are still shown, so the row can be completed by hand.
            const int index = valid && box ? box->findText(file) : -1;
            if (index >= 0)
                box->setCurrentIndex(index);
            MakeTableItem(table, row, LoopColumn, loop.toUpper(), Centred);
            MakeTableItem(table, row, DelayColumn, delay.toUpper(), Centred);
        }
        settings.endArray();
        return;
    }

    // Everything is cleared first because the loops below skip empty entries, and a skipped row
    // would otherwise keep its old content.
    ui.hexParser->clear();
    ui.imgWriteTable->clearContents();
    ClearRegTable();
    ui.csvParser->clear();

    const QString hexFile = Text(settings, QStringLiteral("hexfile"));
    ui.hexFileLineEdit->setText(hexFile);
    ui.hexParser->setText(ShowHexSummary(hexFile));

    const int images = qMin(settings.beginReadArray(QStringLiteral("imagelist")), ui.imgWriteTable->rowCount());
    for (int row = 0; row < images; ++row) {
        settings.setArrayIndex(row);
        const QString path = Text(settings, QStringLiteral("path"));
        if (NoFile(path))
            continue;
        // A missing image is only a warning here: the row is filled all the same, with a size of
        // "0", so that the path can be corrected.
        if (!QFile::exists(path)) {
            tools.PrintLog(ui, QStringLiteral("Path: ") + path, ErrorColor);
            tools.PrintLog(ui, MissingFile, ErrorColor);
        }
        FillImageRow(*this, row, settings);
    }
    settings.endArray();

    ui.batchCfgLine->setText(Text(settings, QStringLiteral("csvfile")));
    ui.cfgNumLine->setText(Text(settings, QStringLiteral("cfgnum")));
    ui.flaReChkBox->setChecked(RepeatFlagSet(Text(settings, QStringLiteral("is_repeat"))));
    // The CSV path, the number and the repeat box are all set before the package is read.
    if (!ui.batchCfgLine->text().isEmpty())
        GetFlashCfgPack();

    QTableWidget *regs = ui.regWriteTable;
    const int rows = qMin(settings.beginReadArray(QStringLiteral("configlist")), regs->rowCount());
    for (int row = 0; row < rows; ++row) {
        settings.setArrayIndex(row);
        const QString type = Text(settings, QStringLiteral("type"));
        // Type 0 or no type marks an unused row, even when other fields of it were saved.
        if (type.isEmpty() || type == QLatin1String("0"))
            continue;
        const QString path = Text(settings, QStringLiteral("path"));
        const QString value = Text(settings, QStringLiteral("value")).toUpper();
        // The size cell has three cases: blank without a path, a warning and no new cell for a
        // missing file, and the hexadecimal size for an existing one.
        if (path.isEmpty()) {
            MakeTableItem(regs, row, SizeColumn, QStringLiteral(""), Centred);
        } else if (!QFile::exists(path)) {
            tools.PrintLog(ui, QStringLiteral("Path: ") + path, ErrorColor);
            tools.PrintLog(ui, MissingFile, ErrorColor);
        } else {
            MakeTableItem(regs, row, SizeColumn, FileSizeText(path), Centred);
        }
        MakeTableItem(regs, row, AddressColumn, Text(settings, QStringLiteral("addr")).toUpper(), Centred);
        MakeTableItem(regs, row, PathColumn, path, LeftAligned);

        bool numeric = false;
        // A type that is not a number leaves numeric false and gives index 0; such a row is loaded
        // but made read-only.
        const int index = type.toInt(&numeric);
        if (index == MacType) {
            auto *mac = new MyLineEdit(row, ValueColumn, MacBytes, false);
            // The MAC editor takes the place of a table item in this cell, matching the way
            // SaveConfig reads it back.
            mac->setMaskedText(value);
            regs->setCellWidget(row, ValueColumn, mac);
        } else {
            MakeTableItem(regs, row, ValueColumn, value, Centred);
        }
        if (!numeric)
            MakeRowReadOnly(regs, row);
        // The type is set last because the change of index shapes the cells, which therefore have
        // to be in place already.
        SetRegisterType(regs, row, index);
    }
    settings.endArray();
}

bool TelvaroKit::LoadConfigIni(const QString &name)
{
    // The tables are emptied before the name and file are checked, so after a refused load no rows
    // of an earlier configuration remain. ReadConfig, by contrast, leaves them alone on a refusal.
    DeleteCellWidgets(ui.imgWriteTable);
    ui.imgWriteTable->clearContents();
    ClearRegTable();
    // Prints the offending entry, the reason and the configuration name, so that the message also
    // makes sense when the operator did not pick the file in the form.
    const auto stop = [&](const QString &first, const QString &second) {
        tools.PrintLog(ui, first, ErrorColor);
        tools.PrintLog(ui, second, ErrorColor);
        tools.PrintLog(ui, QStringLiteral("Config: ") + name, ErrorColor);
    };
    if (!IsValidConfigName(name)) {
        tools.PrintLog(ui, ReadRefused, ErrorColor);
        tools.PrintLog(ui, QStringLiteral("Config: ") + name, ErrorColor);
        return false;
    }
    if (!ConfigReadable(ConfigFilePath(name)))
        return false;

    QSettings settings(ConfigFilePath(name), QSettings::IniFormat);
    ui.timeoutLineEdit->setText(Text(settings, QStringLiteral("timeout")));

    // Fills the rows of one array whose entries name a file; the first missing
    // file ends the load.
    const auto loadRows = [&](const QString &array, int rowCount,
                              const std::function<void(int, const QString &)> &fill) {
        // fill is called with the array index already set, and the callbacks rely on that when
        // they read further keys of the same entry.
        const int entries = qMin(settings.beginReadArray(array), rowCount);
        for (int row = 0; row < entries; ++row) {
            settings.setArrayIndex(row);
            const QString path = Text(settings, QStringLiteral("path"));
            // Entries without a file are skipped whatever their type, so register rows that hold
            // only an address and value are not loaded here, though ReadConfig does load them.
            if (NoFile(path))
                continue;
            if (!QFile::exists(path)) {
                stop(QStringLiteral("Path: ") + path, MissingFile);
                // The array is closed on the early return too, which leaves the settings back at
                // their top level.
                settings.endArray();
                return false;
            }
            fill(row, path);
        }
        settings.endArray();
        return true;
    };

    // Images come first; if one of their files is missing, the register table stays empty.
    if (!loadRows(QStringLiteral("imagelist"), ui.imgWriteTable->rowCount(),
                  [&](int row, const QString &) { FillImageRow(*this, row, settings); }))
        return false;

    QTableWidget *regs = ui.regWriteTable;
    return loadRows(QStringLiteral("configlist"), regs->rowCount(), [&](int row, const QString &path) {
        MakeTableItem(regs, row, SizeColumn, FileSizeText(path), Centred);
        MakeTableItem(regs, row, AddressColumn, Text(settings, QStringLiteral("addr")).toUpper(), Centred);
        MakeTableItem(regs, row, ValueColumn, Text(settings, QStringLiteral("value")).toUpper(), Centred);
        MakeTableItem(regs, row, PathColumn, path, LeftAligned);
        const int index = Text(settings, QStringLiteral("type")).toInt();
        // Index 0 also stands for a type that is missing or not a number. The row is locked before
        // the type is set, in the same order as in ReadConfig.
        if (index == 0)
            MakeRowReadOnly(regs, row);
        SetRegisterType(regs, row, index);
    });
}
