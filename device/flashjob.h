// Texts and cells of the flash-write job; no port or widget involved.
#pragma once

#include <QString>

// A LOOP or DELAY(ms) cell: its whole decimal number when that fits an int
// and is at least `least`, else -1.
int SequenceCellNumber(const QString &text, int least);

// The file is a HEXF image: the suffix after the last dot of the file name is
// "hexf" exactly (lower case).
bool IsHexfPath(const QString &path);

// "Write MAC:0x%1 successfully!" with the MAC text padded on the left with "0"
// to at least 8 characters.
QString MacWrittenText(const QString &mac);
