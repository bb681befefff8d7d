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

// Direct-test-mode line from the table values: command code (base 2), then
// two base-16 fields and, with four rows or more, a base-2 last field.
QString TestCommandLine(const QStringList &values);

// A count or length typed into the table, read as a decimal number within 0..255.
int TypedByteCount(const QString &text);
