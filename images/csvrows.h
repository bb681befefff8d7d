// The loaded MAC/register CSV file (GUI thread only).
#pragma once

#include "csvfile.h"

#include <QList>
#include <QString>

extern QList<CsvLine> CsvRows;     // data lines in file order
extern QList<int> CsvLineNumbers;  // selected lines (indexes into CsvRows); empty: all lines
extern int CsvLinePos;             // current position in the selection (or in CsvRows)
extern bool CsvLinesExhausted;     // every selected line was written; the file must be reloaded
extern bool CsvLoadFailed;         // the last load stopped on an error: nothing may be written from it

// With no selection, the first position from pos whose row has a cell that is
// not empty (a spreadsheet export ends with a row of empty cells).
int SkipBlankCsvRows(int pos);

// A line selection was typed but names no line.
inline const QString CsvNoValidLine = QStringLiteral("No valid line in the line number list!");
// Every selected line has been written.
inline const QString CsvListExhausted = QStringLiteral("The line number list is exhausted, reload the CSV file!");
