// Intel HEX reading: one file becomes a list of parts, each the data records
// that follow one extended address record.
#pragma once

#include "hexpack.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Byte count, address offset, record type and data of one record line, cut by
// character position. Short lines give shorter or empty items.
QStringList SplitHexRecord(const QString &line);

struct HexReadResult
{
    HexPackList parts;
    QString error; // empty when the file was read; names the line when refused

    bool ok() const { return error.isEmpty(); }
};

// Reads a whole HEX text. Any bad record refuses the file as a whole: the
// result then holds no parts.
HexReadResult ReadHexText(const QByteArray &content);
