// Temporary stand-ins for pieces built on other branches; removed when they arrive.
#pragma once

#include <QWidget>

class ParsingSetting : public QWidget
{
    Q_OBJECT

public:
    explicit ParsingSetting(QWidget *parent = nullptr) : QWidget(parent, Qt::ToolTip) {}
};

extern ParsingSetting *ParsingPopup;
