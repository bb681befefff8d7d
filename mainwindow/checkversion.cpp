/*
 * Keeps at most one of two boxes ticked by disabling the other, and on OK emits the ticked box's
 * text and closes. With neither ticked it closes without senddata.
 */
#include "checkversion.h"

CheckVersion::CheckVersion()
    : QDialog(nullptr)
{
    ui.setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    connect(ui.checkBox1, SIGNAL(clicked(bool)), this, SLOT(setOkButtonEnable()));
    connect(ui.checkBox2, SIGNAL(clicked(bool)), this, SLOT(setOkButtonEnable()));
    connect(ui.okButton, SIGNAL(clicked()), this, SLOT(OnClickOkButton()));
    // Slots run in the order they were connected, so senddata goes out before the dialog closes.
    connect(ui.okButton, SIGNAL(clicked()), this, SLOT(OnCloseEvent()));
}

void CheckVersion::setOkButtonEnable()
{
    if (ui.checkBox1->isChecked()) {
        ui.checkBox2->setEnabled(false);
    } else if (ui.checkBox2->isChecked()) {
        ui.checkBox1->setEnabled(false);
    } else {
        ui.checkBox1->setEnabled(true);
        ui.checkBox2->setEnabled(true);
    }
}

void CheckVersion::OnClickOkButton()
{
    if (ui.checkBox1->isChecked())
        emit senddata(ui.checkBox1->text());
    else if (ui.checkBox2->isChecked())
        emit senddata(ui.checkBox2->text());
}

void CheckVersion::OnCloseEvent()
{
    // close() runs first; the signal carries whether it was accepted.
    emit closeDialog(close());
}
