/*
 * Provides cell editors that carry their row and column, a group box that folds its widgets, and a
 * cleanup for table cells. The line editor reports each key press with its stored cell position,
 * so whoever moves a row must update that position through the setters. The group box keeps its
 * tick, flat look and widget visibility in step on user clicks.
 */
#include "cellwidgets.h"

#include <QEvent>
#include <QTableWidget>
#include <QInputMethodEvent>
#include <QKeyEvent>

MyComboBox::MyComboBox(QWidget *parent)
    : QComboBox(parent)
{
}

MyComboBox::MyComboBox(int row, int column, QWidget *parent)
    : QComboBox(parent), m_row(row), m_column(column)
{
}

MyComboBox::~MyComboBox() = default;

bool MyComboBox::event(QEvent *e)
{
    // This passes over QComboBox::event; QWidget::event still calls the virtual handlers such as
    // keyPressEvent.
    return QWidget::event(e);
}

MyLineEdit::MyLineEdit(int row, int column, int byteCount, bool flag, QWidget *parent)
    : QLineEdit(parent), m_row(row), m_column(column)
{
    const int bytes = byteCount > 0 ? byteCount : 1;
    // Three bytes give ">HH:HH:HH;-": ">" turns letters into capitals and ";-" shows a dash for
    // each blank.
    m_mask = QStringLiteral(">") + QStringLiteral("HH:").repeated(bytes - 1) + QStringLiteral("HH;-");
    setInputMask(m_mask);
    m_flag = flag;
    setAlignment(Qt::AlignHCenter);
    setStyleSheet(QStringLiteral("QLineEdit{border-width:0;border-style:outset}"));
}

MyLineEdit::~MyLineEdit() = default;

void MyLineEdit::setMaskedText(const QString &text)
{
    if (!text.isEmpty())
        setText(text);
    else
        setText(QString(m_mask).replace(QLatin1Char('H'), QLatin1Char('-')));
}

bool MyLineEdit::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::KeyPress:
        // The handler is called directly, so the Tab focus handling in QWidget::event is not
        // reached.
        keyPressEvent(static_cast<QKeyEvent *>(e));
        emit dataInput(m_row, m_column, m_flag);
        return true;
    case QEvent::InputMethod:
        inputMethodEvent(static_cast<QInputMethodEvent *>(e));
        emit dataInput(m_row, m_column, m_flag);
        return true;
    default:
        return QWidget::event(e);
    }
}

ExtendedGroupBox::ExtendedGroupBox(const QString &title, QWidget *parent, bool expanded)
    : QGroupBox(title, parent)
{
    init(expanded);
}

ExtendedGroupBox::ExtendedGroupBox(QWidget *parent, bool expanded)
    : QGroupBox(parent)
{
    init(expanded);
}

ExtendedGroupBox::~ExtendedGroupBox() = default;

void ExtendedGroupBox::init(bool expanded)
{
    setObjectName(QStringLiteral("ExtendedGroupBox"));
    setCheckable(true);
    m_expanded = expanded;
    if (!expanded) {
        setFlat(true);
        setChecked(false);
    }
    // clicked comes from the user and not from setChecked(), so a tick changed in code leaves the
    // widgets as they are.
    connect(this, &QGroupBox::clicked, this, &ExtendedGroupBox::onChecked);
}

void ExtendedGroupBox::addWidget(QWidget *widget)
{
    if (!widget)
        return;
    if (!m_expanded)
        widget->hide();
    // Only the pointer is kept: the widget must outlive later clicks on the box.
    m_widgets.append(widget);
}

void ExtendedGroupBox::onChecked(bool ticked)
{
    setFlat(!ticked);
    for (QWidget *widget : qAsConst(m_widgets))
        widget->setVisible(ticked);
    m_expanded = ticked;
}

void DeleteCellWidgets(QTableWidget *table)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < table->columnCount(); ++column) {
            QWidget *widget = table->cellWidget(row, column);
            if (!widget)
                continue;
            // The table lets go of the widget first; deleting it then also drops its pending
            // deferred deletion.
            table->removeCellWidget(row, column);
            delete widget;
        }
    }
}
