// Command lines of the RF_CMD page, built from the parameter table's texts.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Largest parameter length an HCI length byte can carry.
constexpr int MaxHciParamLength = 255;

// One parameter of an HCI line: the typed value, its length text such as "2B"
// and the field's name for messages.
struct HciParam
{
    QString value;
    QString length;
    QString name;
};

struct HciLine
{
    QString text;         // empty when refused
    int totalLength = 0;  // sum of the sizes
    QString error;        // why text is empty
    QStringList notSent;  // values kept out of the line, one message each
};

// "uartf, " + type + code + total length + values, each token followed by a blank.
// A value is padded to its size, so the length byte always equals the
// parameter bytes after it: a value typed into a field of length 0 is kept
// out of the line, and one wider than its nonzero length refuses the line,
// as does a total above one byte.
HciLine HciCommandLine(const QString &packetType, const QString &code, const QList<HciParam> &params);

// Direct-test-mode line from the table's field names and values: the 2-bit
// command code (base 2), two 6-bit fields (base 16) and, with four rows or
// more, a 2-bit last field (base 2); an empty value is 0. A value that cannot
// be read or does not fit its bits gives the empty line and error names the
// field and its range.
QString TestCommandLine(const QStringList &names, const QStringList &values, QString *error);

// A count or length typed into the table, read as a decimal number within 0..255.
int TypedByteCount(const QString &text);
