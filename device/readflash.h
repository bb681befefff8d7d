// The range and words of a flash read-back; no port or widget involved.
#pragma once

#include <QString>

// The "XXXX-XXXX" text of a read-back: start and exclusive end, or the text of
// the refusal (empty when the range is usable).
struct FlashReadRange
{
    QString error;
    quint32 start = 0;
    quint32 end = 0;
};

// Both ends hexadecimal, word aligned, from 0x2000 up to the flash's end
// 0x80000 (the start below it), the end above the start; a third piece is ignored.
FlashReadRange ParseFlashReadRange(const QString &text);

// A word as a register read returns it: exactly 8 hexadecimal digits.
bool IsFlashWord(const QString &word);
