// Register words of the provisioning: MAC address, secret key and CSV cells.
#pragma once

#include "csvfile.h"

#include <QList>
#include <QString>

struct RegisterWord
{
    QString address;
    QString value; // 8 hexadecimal digits
};
using RegisterWords = QList<RegisterWord>;

// Exactly 12 hexadecimal digits.
bool IsMacText(const QString &mac);
// Exactly 32 hexadecimal digits.
bool IsKeyText(const QString &key);

// The two MAC words (low register first). Byte order b0..b5 as written:
// reversed gives b5b4b3b2 and 0000b1b0, otherwise b0b1b2b3 and 0000b4b5.
RegisterWords MacWords(const QString &mac, bool reversed);

// The four key words at 4010, 4014, 4018 and 401c, each group of 8 digits
// with its bytes reversed.
RegisterWords KeyWords(const QString &key);

enum class CsvWordsResult { Ok, BadMac, BadCell };

// The words of one CSV cell: the MAC column ("4000") as a MAC, "S" as text
// bytes four per word with a terminating zero, "M" as bytes in memory order,
// anything else as one number. A cell that cannot be written gives no words
// and, for BadCell, the reason.
CsvWordsResult CsvColumnWords(const CsvColumn &column, RegisterWords *words, QString *error);

// The cell writes to a key register.
bool CsvColumnHoldsKey(const CsvColumn &column);
