// Program settings: loading "config.ini" into the window and the settings dialog.
#include "telvarokit.h"

#include "configuration.h"
#include "constants.h"
#include "globals.h"
#include "savedfiles.h"
#include "settings.h"

#include <QFileInfo>
#include <QSettings>

QString ProgramSettingsProblem()
{
    // A missing file counts as no problem, so callers go on to open it and get empty values.
    if (!QFileInfo::exists(ConfigFileName))
        return QString();
    return SettingsFileProblem(ConfigFileName);
}

QString ProgramSettingsProblemLine()
{
    const QString line = SettingsFileProblemLine(QFileInfo(ConfigFileName).absoluteFilePath());
    return line.isEmpty() ? line : line + QStringLiteral(": default settings are used");
}

bool ApModeOn()
{
    // A file that cannot be used counts as AP mode off, so ResetConfig then offers no M4 entry.
    if (!ProgramSettingsProblem().isEmpty())
        return false;
    QSettings config(ConfigFileName, QSettings::IniFormat);
    // Qt::Checked is 2, so a stored "1" reads as off, and so does a missing key or text that is no
    // number, which toInt() turns into 0.
    return config.value(QStringLiteral("ap_state")).toInt() == Qt::Checked;
}

void TelvaroKit::ResetConfig()
{
    QString startAddr;
    QString baseAddr;
    const QString problem = ProgramSettingsProblemLine();
    if (problem.isEmpty()) {
        QSettings config(ConfigFileName, QSettings::IniFormat);
        startAddr = config.value(QStringLiteral("start_flash_addr")).toString();
        baseAddr = config.value(QStringLiteral("base_run_addr")).toString();
    } else {
        // The file is left as it is: the operator may still want what it holds.
        tools.PrintLog(ui, problem, ErrorColor);
    }

    // An empty text covers an unusable file, a missing key and a blank value alike. Each address
    // falls back on its own: a stored start address stays even when the base address takes its
    // default.
    if (startAddr.isEmpty())
        startAddr = DefaultStartFlashAddr;
    ui.startAddrLineEdit->setText(startAddr);
    ui.multiFwAddrLine->setText(startAddr);

    if (baseAddr.isEmpty())
        baseAddr = DefaultBaseRunAddr;
    ui.baseAddrLineEdit->setText(baseAddr);

    // This slot runs again on every elementChanged, so both lists are emptied first; otherwise
    // "M0" would pile up.
    ui.hexTypeBox->clear();
    ui.multiHexTypeBox->clear();
    ui.hexTypeBox->addItem(QStringLiteral("M0"));
    ui.multiHexTypeBox->addItem(QStringLiteral("M0"));
    if (ApModeOn()) {
        ui.hexTypeBox->addItem(QStringLiteral("M4"));
        ui.multiHexTypeBox->addItem(QStringLiteral("M4"));
    }
}

Configuration *TelvaroKit::MakeConfigurationDialog()
{
    auto *dialog = new Configuration(this);
    // ResetConfig takes its values from the file and not from the signal, so it shows only what
    // has been written by then.
    connect(dialog, SIGNAL(elementChanged()), this, SLOT(ResetConfig()));
    connect(dialog, &Configuration::saveFailed, this,
            [this](const QString &reason) { FileSaved(QFileInfo(ConfigFileName).absoluteFilePath(), reason); });
    return dialog;
}

void TelvaroKit::ProgramConfiguration()
{
    Configuration *dialog = MakeConfigurationDialog();
    dialog->exec();
    dialog->close();
    // The window is the dialog's parent and would otherwise keep each closed dialog until it is
    // destroyed itself.
    delete dialog;
}
