/*
 * Moves program settings between an INI file and the widgets of a form. The constructor connects
 * the signals and then fills the widgets; SaveConfiguration checks the start address and stores
 * the widgets' contents under the same keys. Edits live only in the widgets until then. A
 * successful write sends elementChanged and closes the dialog, while a failed one sends saveFailed
 * and leaves it open.
 */
#include "configuration.h"

#include "constants.h"
#include "inputfile.h"
#include "savedfiles.h"
#include "settings.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QSettings>

namespace {

// Check states are stored as integers: 0 unchecked, 2 checked.
Qt::CheckState StoredCheckState(const QSettings &config, const QString &key)
{
    // Anything but 2 reads as unchecked: a missing key or text that is no number gives 0, and a
    // stored 1 (partially checked) is not kept either.
    return config.value(key).toInt() == Qt::Checked ? Qt::Checked : Qt::Unchecked;
}

} // namespace

Configuration::Configuration(QWidget *parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    ui.stackedWidget->setContentsMargins(0, 5, 5, 0);
    workDir = QDir::currentPath();
    // Both address fields start locked; setEnabled unlocks them when the operator ticks checkBox.
    // Loading still fills them, as setText works on a disabled field.
    ui.startAddrLineEdit->setEnabled(false);
    ui.baseAddrLineEdit->setEnabled(false);

    // These connections are matched by text at run time, so a renamed slot still compiles but is
    // no longer called. They come before the loading below so that stored addresses also pass
    // through UpperText: "80c0" is shown as "80C0".
    connect(ui.listWidget, SIGNAL(currentRowChanged(int)), ui.stackedWidget, SLOT(setCurrentIndex(int)));
    connect(ui.editorBrowserPushButton, SIGNAL(clicked()), this, SLOT(BrowserToolPath()));
    connect(ui.okPushButton, SIGNAL(clicked()), this, SLOT(SaveConfiguration()));
    connect(ui.cancelPushButton, SIGNAL(clicked()), this, SLOT(close()));
    connect(ui.checkBox, SIGNAL(clicked()), this, SLOT(setEnabled()));
    connect(ui.startAddrLineEdit, SIGNAL(textChanged(const QString &)), this, SLOT(UpperText(const QString &)));
    connect(ui.baseAddrLineEdit, SIGNAL(textChanged(const QString &)), this, SLOT(UpperText(const QString &)));

    // A file that cannot be read as settings leaves the form's own texts.
    if (!ProgramSettingsProblem().isEmpty())
        return;
    QSettings config(ConfigFileName, QSettings::IniFormat);
    // Unlike the addresses, a missing editor path clears the field.
    ui.editorLineEdit->setText(config.value(QStringLiteral("editor_path")).toString());
    // Empty or missing addresses keep the form's texts.
    const QString startAddr = config.value(QStringLiteral("start_flash_addr")).toString();
    if (!startAddr.isEmpty())
        ui.startAddrLineEdit->setText(startAddr);
    const QString baseAddr = config.value(QStringLiteral("base_run_addr")).toString();
    if (!baseAddr.isEmpty())
        ui.baseAddrLineEdit->setText(baseAddr);
    ui.m4CheckBox->setCheckState(StoredCheckState(config, QStringLiteral("ap_state")));
    ui.bootLoaderCheckBox->setCheckState(StoredCheckState(config, QStringLiteral("boot_loader")));
    ui.writeFctCheckBox->setCheckState(StoredCheckState(config, QStringLiteral("fct_mode")));
}

Configuration::~Configuration() = default;

void Configuration::setEnabled()
{
    const bool enabled = ui.checkBox->isChecked();
    ui.startAddrLineEdit->setEnabled(enabled);
    ui.baseAddrLineEdit->setEnabled(enabled);
}

// Serves both address fields and finds the edited one through sender(), so a direct call changes
// nothing.
void Configuration::UpperText(const QString &text)
{
    auto *edit = qobject_cast<QLineEdit *>(sender());
    if (!edit)
        return;
    const QString upper = text.toUpper();
    // setText below sends textChanged again; that nested call finds the text already in upper case
    // and ends here.
    if (upper == text)
        return;
    // setText moves the cursor to the end. Typing "b" after "12" in "1234" leaves it at 3, and it
    // must return there from 5.
    const int cursor = edit->cursorPosition();
    edit->setText(upper);
    edit->setCursorPosition(cursor);
}

void Configuration::BrowserToolPath()
{
#ifdef Q_OS_WIN
    const QString filter = QStringLiteral("exe(*.exe)");
#else
    const QString filter = QStringLiteral("All files(*)");
#endif
    QFileDialog dialog(this, QStringLiteral("Select editor"), QString(), filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // ExistingFile mode allows one file, so the first entry is the whole choice. It is stored only
    // by SaveConfiguration.
    const QStringList files = dialog.selectedFiles();
    if (!files.isEmpty())
        ui.editorLineEdit->setText(files.first());
}

void Configuration::SaveConfiguration()
{
    // The HEX page writes from this address: a typing error must not reach the chip.
    if (!IsAddressText(ui.startAddrLineEdit->text())) {
        tools.ShowMessage(QMessageBox::Critical,
                          QStringLiteral("The start flash address must be 1 to 8 hexadecimal digits"));
        return;
    }
    // The file is rewritten whole: keys not written below are dropped. It is
    // replaced only once the new one is complete.
    const QString failure = WriteSettingsFile(ConfigFileName, [this](QSettings &config) {
        config.setValue(QStringLiteral("editor_path"), ui.editorLineEdit->text());
        config.setValue(QStringLiteral("start_flash_addr"), ui.startAddrLineEdit->text());
        config.setValue(QStringLiteral("base_run_addr"), ui.baseAddrLineEdit->text());
        // Stored as "0" or "2", the numbers StoredCheckState compares with.
        config.setValue(QStringLiteral("ap_state"), QString::number(int(ui.m4CheckBox->checkState())));
        config.setValue(QStringLiteral("boot_loader"), QString::number(int(ui.bootLoaderCheckBox->checkState())));
        config.setValue(QStringLiteral("fct_mode"), QString::number(int(ui.writeFctCheckBox->checkState())));
    });
    if (!failure.isEmpty()) {
        // The dialog stays open: the operator may try again or cancel.
        emit saveFailed(failure);
        return;
    }
    // Sent after the write, so a receiver that reads the file again finds the new values.
    emit elementChanged();
    close();
}
