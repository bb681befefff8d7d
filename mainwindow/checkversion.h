// Asks the operator to pick one of two chip models.
#pragma once

#include "commontools.h"
#include "ui_checkversion.h"

#include <QDialog>

class CheckVersion : public QDialog
{
    Q_OBJECT

public:
    CheckVersion();

    Ui::CheckVersionDialog ui;
    CommonTools tools;

signals:
    void senddata(QString);
    void closeDialog(bool);

public slots:
    void setOkButtonEnable();
    void OnClickOkButton();
    void OnCloseEvent();
};
