/*
 * Turns a MAC address, a secret key or a CSV cell into the register words to be written. The text
 * is cut into groups of 8 digits, each group becomes one word, and the words go to addresses 4
 * apart. CsvColumnWords picks the cutting by the column's address and its end mark, and reports a
 * bad cell instead of giving words. CsvColumnHoldsKey predicts which addresses a cell reaches, so
 * its word counts must match those of CsvColumnWords.
 */
#include "provisioning.h"

#include "constants.h"
#include "registercommands.h"
#include "secretmask.h"

namespace {

const QString KeyBase = QStringLiteral("4010");

bool IsAllHex(const QString &text)
{
    // Passing the text's own size lifts the limit on length; an empty cell is let through and
    // gives no words when taken as a number.
    return text.isEmpty() || IsHexText(text, text.size());
}

QString WordAddress(quint64 base, int index)
{
    return QString::number(base + 4 * quint64(index), 16);
}

} // namespace

bool IsMacText(const QString &mac)
{
    return mac.size() == 12 && IsHexText(mac, 12);
}

bool IsKeyText(const QString &key)
{
    return key.size() == 32 && IsHexText(key, 32);
}

RegisterWords MacWords(const QString &mac, bool reversed)
{
    // For 112233445566 the low word is 66554433 and the high word 00002211.
    if (reversed)
        return {{MacRegLow, PadWord(MemoryOrderWord(mac.mid(4, 8)))}, {MacRegHigh, PadWord(MemoryOrderWord(mac.left(4)))}};
    return {{MacRegLow, PadWord(mac.left(8))}, {MacRegHigh, PadWord(mac.mid(8, 4))}};
}

RegisterWords KeyWords(const QString &key)
{
    RegisterWords words;
    const quint64 base = KeyBase.toULongLong(nullptr, 16);
    for (int i = 0; i < 4; ++i)
        words.append({WordAddress(base, i), PadWord(MemoryOrderWord(key.mid(8 * i, 8)))});
    return words;
}

CsvWordsResult CsvColumnWords(const CsvColumn &column, RegisterWords *words, QString *error)
{
    words->clear();
    const bool memoryOrder = column.end == QLatin1String("M");
    if (column.addr == CsvMacAddr) {
        // BadMac sets no error text; the caller has its own message for it.
        if (!IsMacText(column.val))
            return CsvWordsResult::BadMac;
        *words = MacWords(column.val, memoryOrder);
        return CsvWordsResult::Ok;
    }
    if (!IsHexText(column.addr, 8)) {
        *error = QStringLiteral("Address of column ") + column.name + QStringLiteral(" is not valid: ") + column.addr;
        return CsvWordsResult::BadCell;
    }
    const quint64 base = column.addr.toULongLong(nullptr, 16);
    if (column.end == QLatin1String("S")) {
        const QString hex = QString::fromLatin1(column.val.toLatin1().toHex().toUpper());
        // The + 1 makes room for the terminating zero: 3 characters fit in one word with it, while
        // 4 need a second word.
        const int count = column.val.toLatin1().size() / 4 + 1;
        for (int i = 0; i < count; ++i)
            words->append({WordAddress(base, i), PadWord(MemoryOrderWord(hex.mid(8 * i, 8)))});
        return CsvWordsResult::Ok;
    }
    if (!IsAllHex(column.val)) {
        // The message is meant for display, so a value bound for a key register is masked first.
        const QString shown = CsvColumnHoldsKey(column) ? MaskedText(column.val) : column.val;
        *error = QStringLiteral("Value of column ") + column.name + QStringLiteral(" is not hexadecimal: ") + shown;
        return CsvWordsResult::BadCell;
    }
    const int groups = (column.val.size() + 7) / 8;
    for (int i = 0; i < groups; ++i) {
        if (memoryOrder) {
            words->append({WordAddress(base, i), PadWord(MemoryOrderWord(column.val.mid(8 * i, 8)))});
        } else {
            // A number is cut from its right end, lowest word first: 123456789 gives 23456789 at
            // the base address and 1, padded, at base + 4.
            const int end = column.val.size() - 8 * i;
            const int start = qMax(0, end - 8);
            words->append({WordAddress(base, i), PadWord(column.val.mid(start, end - start))});
        }
    }
    return CsvWordsResult::Ok;
}

bool CsvColumnHoldsKey(const CsvColumn &column)
{
    if (column.addr == CsvMacAddr || !IsHexText(column.addr, 8))
        return false;
    const quint64 base = column.addr.toULongLong(nullptr, 16);
    int count = 0;
    // Same counts as in CsvColumnWords. A cell that starts below the key registers can still run
    // into them, so each word's address is tested, not just the first.
    if (column.end == QLatin1String("S"))
        count = column.val.toLatin1().size() / 4 + 1;
    else
        count = (column.val.size() + 7) / 8;
    for (int i = 0; i < count; ++i) {
        if (IsKeyRegister(base + 4 * quint64(i)))
            return true;
    }
    return false;
}
