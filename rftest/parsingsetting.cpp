/*
 * Runs a frameless pop-up that stays on top, reports both check boxes together through
 * elementChanged when either changes, and hides once the pointer leaves.
 */
#include "parsingsetting.h"

#include "helpers.h"

// QPointer turns null by itself when the dialog is destroyed.
QPointer<ParsingSetting> ParsingPopup;

ParsingSetting::ParsingSetting(QWidget *parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    connect(ui.featureCheckBox, SIGNAL(stateChanged(int)), this, SLOT(ChangeStateAction()));
    connect(ui.descriptionCheckBox, SIGNAL(stateChanged(int)), this, SLOT(ChangeStateAction()));
}

ParsingSetting::~ParsingSetting() = default;

void ParsingSetting::ChangeStateAction()
{
    emit elementChanged(ui.featureCheckBox->checkState() == Qt::Checked,
                        ui.descriptionCheckBox->checkState() == Qt::Checked);
}

void ParsingSetting::leaveEvent(QEvent *)
{
    Delay(50);
    hide();
}
