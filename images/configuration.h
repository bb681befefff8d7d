// The settings dialog: edits "config.ini".
#pragma once

#include "commontools.h"
#include "ui_configuration.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class Configuration : public QDialog
{
    Q_OBJECT

public:
    explicit Configuration(QWidget *parent = nullptr);
    ~Configuration() override;

    Ui::ConfigurationDialog ui;
    QString workDir;
    CommonTools tools;

signals:
    // Sent only after the settings were written, just before the dialog closes.
    void elementChanged();
    void senddata(QStringList);
    void saveFailed(const QString &reason); // "config.ini" was left as it was

public slots:
    void BrowserToolPath();
    void SaveConfiguration();
    void UpperText(const QString &text);
    // Follows checkBox. It hides QWidget::setEnabled(bool), so calling that on a Configuration
    // needs the QWidget:: prefix.
    void setEnabled();
};
