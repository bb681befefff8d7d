// Table cell editors that know their cell, and a group box that folds its contents.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QList>
#include <QString>

class MyComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit MyComboBox(QWidget *parent = nullptr);
    MyComboBox(int row, int column, QWidget *parent = nullptr);
    ~MyComboBox() override;

    void setRow(int row) { m_row = row; }
    int row() const { return m_row; }
    void setColumn(int column) { m_column = column; }
    int column() const { return m_column; }

signals:
    void typeChanged(int row, int column, bool flag);

protected:
    bool event(QEvent *e) override;

private:
    int m_row = 0;
    int m_column = 0;
};

// Hex byte editor: the input mask takes byteCount bytes as "HH:HH...".
class MyLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    MyLineEdit(int row, int column, int byteCount, bool flag, QWidget *parent = nullptr);
    ~MyLineEdit() override;

    // An empty text shows the blank mask.
    void setMaskedText(const QString &text);
    void setRow(int row) { m_row = row; }
    void setColumn(int column) { m_column = column; }
    void setFlag(bool flag) { m_flag = flag; }

signals:
    // After every key press or input-method event, with the text already updated.
    void dataInput(int row, int column, bool flag);

protected:
    bool event(QEvent *e) override;

private:
    int m_row = 0;
    int m_column = 0;
    bool m_flag = false;
    QString m_mask;
};

class ExtendedGroupBox : public QGroupBox
{
    Q_OBJECT
public:
    ExtendedGroupBox(const QString &title, QWidget *parent = nullptr, bool expanded = true);
    explicit ExtendedGroupBox(QWidget *parent = nullptr, bool expanded = true);
    ~ExtendedGroupBox() override;

    // Registers a widget shown and hidden with the box; the caller lays it out.
    void addWidget(QWidget *widget);

private slots:
    void onChecked(bool ticked);

private:
    void init(bool expanded);

    QList<QWidget *> m_widgets;
    bool m_expanded = true;
};

class QTableWidget;

// Deletes the widgets placed in the table's cells at once; a table cleared
// by itself only schedules them for deletion, which a long sequence never
// reaches. Not for a table whose cell widget is the caller's sender.
void DeleteCellWidgets(QTableWidget *table);
