/*
 * Stores the settings of the Multi_FW page in an INI file per configuration and loads them back.
 * Saving goes through WriteSettingsFile, and loading checks the name and the file before it
 * changes the page. Both directions share PairKeys and the column order of the table, so a change
 * to either must keep saving and loading in step. Loading also reads the named HEX file again,
 * which replaces the shared hexPackList.
 */
#include "multiconfig.h"

#include "confignames.h"
#include "globals.h"
#include "helpers.h"
#include "multiport.h"
#include "savedfiles.h"
#include "secretmask.h"
#include "telvarokit.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString MultiPattern = QStringLiteral("*.multi.ini");

// Keys of the four ADDRESS/VALUE cells of a row, in column order.
const char *const PairKeys[] = {"addr0", "val0", "addr1", "val1"};

QString Text(const QSettings &settings, const QString &key)
{
    // A missing key gives an empty text, so callers that must tell missing from empty have to ask
    // contains() first.
    return settings.value(key).toString();
}

// A stored combo index, when the file holds one the box can show.
void SetStoredIndex(QComboBox *box, const QSettings &settings, const QString &key)
{
    // A file without this key leaves the box at its present choice, as does an index that is no
    // number or out of range.
    if (!settings.contains(key))
        return;
    bool ok = false;
    const int index = Text(settings, key).toInt(&ok);
    if (ok && index >= 0 && index < box->count())
        box->setCurrentIndex(index);
}

} // namespace

QString MultiConfigFilePath(const QString &name)
{
    // The path is relative to the current directory, while the listings look below workDir; the
    // two meet only while workDir is the current directory.
    return ConfigFolder + QLatin1Char('/') + name + QStringLiteral(".multi.ini");
}

QString MultiConfigName(const QString &completeBaseName)
{
    // Only the last section is cut, so a name may hold dots itself: "a.b.multi" gives "a.b".
    const int dot = completeBaseName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? completeBaseName : completeBaseName.left(dot);
}

void TelvaroKit::RefreshMultiConfigList()
{
    // Return in the box inserts nothing: only Save adds a name.
    SetUpConfigNameBox(ui.multiFwCfgBox);
    // The empty entry comes first; reading it only puts the default reply timeout back.
    ui.multiFwCfgBox->addItem(QStringLiteral(""));
    for (const QFileInfo &info : CommonTools::ListFiles(workDir + QLatin1Char('/') + ConfigFolder, {MultiPattern}))
        ui.multiFwCfgBox->addItem(MultiConfigName(info.completeBaseName()));
}

void TelvaroKit::SaveMultiConfig()
{
    const QString name = ui.multiFwCfgBox->currentText();
    if (!SaveNameAccepted(name))
        return;

    bool exists = false;
    // completeBaseName() drops just the last suffix, so "line1.multi.ini" is compared as
    // "line1.multi".
    for (const QFileInfo &info : CommonTools::ListFiles(workDir + QLatin1Char('/') + ConfigFolder, {MultiPattern}))
        exists = exists || info.completeBaseName() == name + QStringLiteral(".multi");
    if (exists && !ConfirmReplaceConfig()) {
        tools.PrintLogDefault(ui, QStringLiteral("Save failed: File name repeat!"));
        return;
    }

    // The old file stays until the new one is complete.
    QDir().mkpath(ConfigFolder);
    // Set inside the lambda, which captures by reference, and read after the write so that the
    // report can tell when a key value was left out.
    bool keyLeftOut = false;
    const QString failure = WriteSettingsFile(MultiConfigFilePath(name), [&](QSettings &settings) {
        // A timeout text that is no number is stored as 0.
        settings.setValue(QStringLiteral("timeout"), ui.multiFwToutLine->text().toInt());
        settings.setValue(QStringLiteral("hexfile"), ui.multiHexFileLine->text());
        // The three serial settings are stored as positions, not texts. Reordering the entries of
        // a box would give existing files another meaning.
        settings.setValue(QStringLiteral("baudrate"), ui.multiBaudRateBox->currentIndex());
        settings.setValue(QStringLiteral("stopbits"), ui.multiStopBitsBox->currentIndex());
        settings.setValue(QStringLiteral("parity"), ui.multiParityBox->currentIndex());

        QTableWidget *table = ui.multiRegTable;
        settings.beginWriteArray(QStringLiteral("configlist"));
        for (int row = 0; row < table->rowCount(); ++row) {
            settings.setArrayIndex(row);
            // Row 0 has no port entry in the file. The other rows store the port by its text,
            // since its position can differ the next time the ports are listed.
            if (row > 0) {
                auto *box = qobject_cast<QComboBox *>(table->cellWidget(row, MultiPortColumn));
                settings.setValue(QStringLiteral("port"), box ? box->currentText() : QStringLiteral(""));
            }
            for (int pair = 0; pair < 2; ++pair) {
                // Pair 1 uses the columns MultiAddress0Column + 2 and + 3 with the keys addr1 and
                // val1.
                const int addressColumn = MultiAddress0Column + 2 * pair;
                const QString address = ItemText(table->item(row, addressColumn));
                QString value = ItemText(table->item(row, addressColumn + 1));
                // The secret key never goes into a file.
                if (IsKeyRegister(address) && !value.isEmpty()) {
                    // Only the value is blanked; the address stays, so the row comes back on
                    // loading with an empty value to fill in.
                    value.clear();
                    keyLeftOut = true;
                }
                settings.setValue(QLatin1String(PairKeys[2 * pair]), address);
                settings.setValue(QLatin1String(PairKeys[2 * pair + 1]), value);
            }
        }
        settings.endArray();
    });
    if (!FileSaved(MultiConfigFilePath(name), failure))
        return;
    ReportConfigSaved(ui.multiFwCfgBox, name, exists, keyLeftOut);
}

void TelvaroKit::ReadMultiConfig()
{
    const QString name = ui.multiFwCfgBox->currentText();
    if (name.isEmpty()) {
        // An empty name resets the timeout alone; the table, the HEX file and the serial settings
        // stay as they are.
        ui.multiFwToutLine->setText(QString::number(DefaultReplyTimeout));
        return;
    }
    if (!IsValidConfigName(name)) {
        tools.PrintLog(ui, QStringLiteral("Read failed: invalid configuration name!"), ErrorColor);
        return;
    }
    // A file that cannot be loaded leaves the page as it is.
    if (!ConfigReadable(MultiConfigFilePath(name)))
        return;

    QSettings settings(MultiConfigFilePath(name), QSettings::IniFormat);
    ui.multiFwToutLine->setText(Text(settings, QStringLiteral("timeout")));
    ui.multiHexParser->clear();
    // Reset before filling, because rows skipped or absent below are not touched again and would
    // otherwise show the previous configuration.
    ResetMultiPortTable();

    const QString hexFile = Text(settings, QStringLiteral("hexfile"));
    ui.multiHexFileLine->setText(hexFile);
    // An empty file name is passed on as well; ShowHexSummary then returns its "filePath is empty"
    // text and leaves hexPackList unchanged.
    ui.multiHexParser->setText(ShowHexSummary(hexFile));

    SetStoredIndex(ui.multiBaudRateBox, settings, QStringLiteral("baudrate"));
    SetStoredIndex(ui.multiStopBitsBox, settings, QStringLiteral("stopbits"));
    SetStoredIndex(ui.multiParityBox, settings, QStringLiteral("parity"));

    QTableWidget *table = ui.multiRegTable;
    // The file may hold more rows than the table has; the surplus is ignored. A file without the
    // array gives 0 entries.
    const int entries = qMin(settings.beginReadArray(QStringLiteral("configlist")), table->rowCount());
    for (int row = 0; row < entries; ++row) {
        settings.setArrayIndex(row);
        // Stays null for row 0, which is therefore filled without looking for a port.
        QComboBox *box = nullptr;
        QString port;
        if (row > 0) {
            port = Text(settings, QStringLiteral("port"));
            box = qobject_cast<QComboBox *>(table->cellWidget(row, MultiPortColumn));
            // A row saved without a port is passed over whole, its addresses and values included.
            if (port.isEmpty() || !box)
                continue;
        }
        for (int i = 0; i < 4; ++i)
            MakeTableItem(table, row, MultiAddress0Column + i, Text(settings, QLatin1String(PairKeys[i])).toUpper(),
                          Qt::AlignCenter);
        if (box) {
            // A saved port that is not in the box now leaves the box's choice alone, though the
            // row's cells have been filled.
            const int index = box->findText(port);
            if (index >= 0)
                box->setCurrentIndex(index);
        }
    }
    settings.endArray();
}
