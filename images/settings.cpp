// Program settings: loading "config.ini" into the window and the settings dialog.
#include "telvarokit.h"

#include "configuration.h"
#include "constants.h"
#include "settings.h"

#include <QSettings>

bool ApModeOn()
{
    QSettings config(ConfigFileName, QSettings::IniFormat);
    return config.value(QStringLiteral("ap_state")).toInt() == Qt::Checked;
}

void TelvaroKit::ResetConfig()
{
    QSettings config(ConfigFileName, QSettings::IniFormat);

    QString startAddr = config.value(QStringLiteral("start_flash_addr")).toString();
    if (startAddr.isEmpty())
        startAddr = DefaultStartFlashAddr;
    ui.startAddrLineEdit->setText(startAddr);
    ui.multiFwAddrLine->setText(startAddr);

    QString baseAddr = config.value(QStringLiteral("base_run_addr")).toString();
    if (baseAddr.isEmpty())
        baseAddr = DefaultBaseRunAddr;
    ui.baseAddrLineEdit->setText(baseAddr);

    ui.hexTypeBox->clear();
    ui.multiHexTypeBox->clear();
    ui.hexTypeBox->addItem(QStringLiteral("M0"));
    ui.multiHexTypeBox->addItem(QStringLiteral("M0"));
    if (ApModeOn()) {
        ui.hexTypeBox->addItem(QStringLiteral("M4"));
        ui.multiHexTypeBox->addItem(QStringLiteral("M4"));
    }
}

void TelvaroKit::ProgramConfiguration()
{
    auto *dialog = new Configuration(this);
    connect(dialog, SIGNAL(elementChanged()), this, SLOT(ResetConfig()));
    dialog->exec();
    dialog->close();
    delete dialog;
}
