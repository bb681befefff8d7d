// MAC/register CSV files: column names, address formats ("addr-code"), then one
// data line per device.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;

// One cell of a data line with its column's name and address format.
struct CsvColumn
{
    QString name;
    QString addr;
    QString end;
    QString val;
};
using CsvLine = QList<CsvColumn>;

// Address text of the MAC column.
inline const QString CsvMacAddr = QStringLiteral("4000");

// A cell (dashes already removed) as it is kept: the MAC column padded on the
// left to 12 digits, "M" padded on the right and other codes on the left to a
// multiple of 8 digits, "S" unchanged.
QString CsvCellValue(const QString &addr, const QString &end, const QString &cell);

struct CsvLoad
{
    QList<CsvLine> rows;     // data lines read, also when the load stopped
    QStringList messages;    // error lines in the order they arose
    bool complete = false;   // false: the last message stopped the load
};

// Longest line a CSV file may hold.
constexpr int MaxCsvLineBytes = 1024 * 1024;

// The file's bytes (UTF-8, an optional byte-order mark, cut at the first zero byte).
CsvLoad ParseCsvFile(const QByteArray &content);
// The same, read line by line: an error stops the reading where it is found.
CsvLoad ReadCsvFile(QIODevice &device);

// Every cell of the line is empty.
bool IsBlankCsvLine(const CsvLine &line);

struct CsvSelection
{
    QList<int> indexes;      // 0-based data-line indexes in the order given
    bool outOfIndex = false; // a number outside 1..lineCount stopped the parse
};

// A selection such as "1-5, 8" over lineCount data lines counted from 1.
CsvSelection ParseLineSelection(const QString &text, int lineCount);

// The presentation of one data line (lineNumber counted from 1); columns whose
// entry in masked is true show their value as "*".
QString CsvLineText(const CsvLine &line, int lineNumber, const QList<bool> &masked);
