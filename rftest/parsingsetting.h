// Pop-up of the "Auto parsing" box: which optional lines the HCI decoder writes.
#pragma once

#include "commontools.h"
#include "ui_parsingsetting.h"

#include <QDialog>
#include <QPointer>

class ParsingSetting : public QDialog
{
    Q_OBJECT

public:
    explicit ParsingSetting(QWidget *parent = nullptr);
    ~ParsingSetting() override;

    Ui::ParsingSettingDialog ui;
    CommonTools tools;

signals:
    void elementChanged(bool leFeature, bool description);

public slots:
    void ChangeStateAction();

protected:
    void leaveEvent(QEvent *event) override;
};

// The window's single pop-up, shown while the pointer rests on "Auto parsing";
// null while no window exists.
extern QPointer<ParsingSetting> ParsingPopup;
