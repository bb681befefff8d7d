// Small routines shared by the subsystems.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>

#include "sysdefinition.h"

class QIODevice;
class QSettings;
class QTableWidget;
class QTableWidgetItem;

namespace Ui {
class MainWindow;
}

// Runs the calling thread's events until done() holds or the milliseconds
// have passed on a monotonic clock; between events the thread sleeps, so it
// wakes as soon as anything arrives. done() is tested first and after every
// wake-up; true when it held.
bool WaitUntil(qint64 milliseconds, const std::function<bool()> &done);
// Runs the calling thread's events for the milliseconds (monotonic clock).
void Delay(quint32 milliseconds);

// First line of the device that contains the text (line end kept), or the empty text.
QString FindLineInFile(QIODevice *device, const QString &text);
// Capture group of the first match, trimmed; the empty text when nothing matches.
QString RegExpCapture(const QString &pattern, const QString &text, int group);

// Writes to the UART debug view; with startLine the text opens a new stamped line.
void DebugPrint(Ui::MainWindow &form, const QString &text, const QString &tag, bool startLine);
// Puts text held back while the debug page was hidden into its view.
void FlushDebugPage(Ui::MainWindow &form);

// Hexadecimal texts and bytes.
QString HexText(qint64 value, int byteCount);
QString UpperHexText(const QString &text, int byteCount);
QString PadHex(const QString &text, int byteCount);
QString OpcodeText(const QString &ocf, const QString &ogf);
QStringList ParseHexList(const QString &text);
QString ReverseHexBytes(const QString &hex);
QByteArray ReverseBytes(const QByteArray &bytes);
// Null for an odd count, else the decoded bytes.
QByteArray HexTextToBytes(const char *hex, qint64 count);
int Be15(const QByteArray &bytes);
bool TestBit(quint8 byte, int bit);

// Table cells.
void MakeTableItem(QTableWidget *table, int row, int column, const QString &text, Qt::Alignment alignment);
void SetCellEditable(QTableWidget *table, int row, int column, bool editable);
QString CellText(QTableWidget *table, int row, int column);
QString ItemText(const QTableWidgetItem *item);
bool ItemIsEmpty(const QTableWidgetItem *item);
void SaveItemText(QSettings &settings, const QString &key, const QTableWidgetItem *item);
void RemoveRowsAbove(QTableWidget *table, int keep, int last);

// Command-definition parameters.
int ArrayCountParam(const SysDefinition &definition);
QList<SysParam> ExpandArrayParam(const SysDefinition &definition);
int LastBeforeEmpty(const QList<SysParam> &params);
