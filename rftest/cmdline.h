// Command lines of the RF_CMD page, built from the parameter table's texts.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Largest parameter length an HCI length byte can carry.
constexpr int MaxHciParamLength = 255;

// "uartf, " + type + code + total length + values, each token followed by a blank.
// params: (value, length text such as "2B"); a value is padded to its size.
// totalLength gets the sum of the sizes; the line is empty when it exceeds one byte.
QString HciCommandLine(const QString &packetType, const QString &code,
                       const QList<QPair<QString, QString>> &params, int *totalLength = nullptr);

// Direct-test-mode line from the table's field names and values: the 2-bit
// command code (base 2), two 6-bit fields (base 16) and, with four rows or
// more, a 2-bit last field (base 2); an empty value is 0. A value that cannot
// be read or does not fit its bits gives the empty line and error names the
// field and its range.
QString TestCommandLine(const QStringList &names, const QStringList &values, QString *error);

// A count or length typed into the table, read as a decimal number within 0..255.
int TypedByteCount(const QString &text);
