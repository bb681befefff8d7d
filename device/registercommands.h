// Register command texts and the parsing of the bootloader's register replies.
#pragma once

#include <QRegularExpression>
#include <QString>

// "write"/"wrrsd" + address + " " + value + " ", the texts as given.
QString WriteRegisterText(bool wrrsd, const QString &address, const QString &value);

// "rdreg" + hex(offset | 0x11000000) + " "; an offset that is not a hexadecimal
// signed 32-bit number counts as 0.
QString ReadRegisterText(const QString &offset);

// The console line that sends a command through SendAsciiCommand.
QString AsciiCommandLine(const QString &command);

// A register read's answer: "=0x", hexadecimal digits, "#OK". Waiting for the
// whole answer keeps a late "#OK" of an earlier command from passing for it.
const QRegularExpression &RegisterReplyPattern();

// The digits of the first whole answer in the reply text; empty when there is none.
QString RegisterReplyValue(const QString &reply);

// The first four digit pairs in reverse order: a word as the chip prints it
// turned into its bytes in memory order (extra characters are dropped).
QString MemoryOrderWord(const QString &value);

// The value padded on the left with "0" to 8 characters (longer texts unchanged).
QString PadWord(const QString &value);

// 1 to maxDigits hexadecimal digits and nothing else.
bool IsHexText(const QString &text, int maxDigits);

// Why a word cannot be written at an address (both 1 to 8 hexadecimal digits),
// or the empty text when it can. A value at a key register is not quoted.
QString RegisterWordError(const QString &address, const QString &value);
