/*
 * Turns erase requests into command texts for the chip, without touching the port or the window.
 * Addresses are written in hexadecimal without a prefix, and ranges are widened to the whole 4k
 * sectors they touch. PlanPreserveErase reads typed text and returns either commands or an error,
 * while the HEXF functions check and cover the parts of an image.
 */
#include "eraseplan.h"

using namespace Flash;

namespace {

// Sector address 3000 (hexadecimal) gives "era4k3000 "; the closing blank is part of the command.
QString Era4k(quint64 sector)
{
    return QStringLiteral("era4k") + QString::number(sector, 16) + QLatin1Char(' ');
}

QString Er64k(quint64 block)
{
    return QStringLiteral("er64k") + QString::number(block, 16) + QLatin1Char(' ');
}

// Blanks around the number are allowed. Empty text, other characters or a value beyond 64 bits
// give false.
bool ParseAddress(const QString &text, quint64 *value)
{
    bool ok = false;
    *value = text.trimmed().toULongLong(&ok, 16);
    return ok;
}

const QString IntervalError = QStringLiteral(
    "Please write the address interval to preserve as start-end in hexadecimal, "
    "with 2000 <= start <= end < 80000");
const QString RangeError = QStringLiteral(
    "Please write the ranges to erase as start~end in hexadecimal, separated by \",\"");

} // namespace

// The position in this list is the size number that EraseSizeNamed returns and the Erase constants
// are compared with, so the order must match them: "4k" is 4.
QStringList EraseSizeNames()
{
    return {QStringLiteral("512k"), QStringLiteral("HEXF"), QStringLiteral("Preserve"), QStringLiteral("256k"),
            QStringLiteral("4k"),   QStringLiteral("32k"),  QStringLiteral("64k")};
}

// Compares the whole name without regard to case or outer blanks: " 64K " gives 6, while "64"
// gives -1.
int EraseSizeNamed(const QString &text)
{
    const QString name = text.trimmed();
    const QStringList names = EraseSizeNames();
    for (int size = 0; size < names.size(); ++size) {
        if (name.compare(names.at(size), Qt::CaseInsensitive) == 0)
            return size;
    }
    return -1;
}

QString UnknownEraseSizeText(const QString &text)
{
    return QStringLiteral("The erase size \"%1\" is not one of %2: nothing was sent!")
        .arg(text, EraseSizeNames().join(QStringLiteral(", ")));
}

// HEXF and Preserve have no single command of their own and give an empty text.
QString SizeEraseCommand(int sizeIndex, const QString &address)
{
    switch (sizeIndex) {
    case Erase512k:
        return QStringLiteral("er512 ");
    case Erase256k:
        return QStringLiteral("er256");
    case Erase4k:
        return QStringLiteral("era4k") + address + QLatin1Char(' ');
    case Erase32k:
        return QStringLiteral("er32k") + address + QLatin1Char(' ');
    case Erase64k:
        return QStringLiteral("er64k") + address + QLatin1Char(' ');
    default:
        return QString();
    }
}

// Erases everything from ProtectedEnd on except the sectors touched by the kept range. Keeping
// 12000 to 253ff erases sectors 2000 to f000, 10000 and 11000, then 26000 to 2f000, and the blocks
// from 30000 on as a whole.
QStringList IntervalEraseCommands(quint64 keepStart, quint64 keepEnd)
{
    // Only the start needs rounding down; a sector that begins at or before keepEnd already counts
    // as kept.
    const quint64 keepFrom = Floor4k(keepStart);
    auto kept = [&](quint64 sector) { return keepFrom <= sector && sector <= keepEnd; };
    QStringList commands;
    // The first block goes sector by sector, because a whole block erase would also take the
    // protected area below ProtectedEnd.
    for (quint64 s = ProtectedEnd; s < BlockSize; s += SectorSize) {
        if (!kept(s))
            commands << Era4k(s);
    }
    for (quint64 block = BlockSize; block < End; block += BlockSize) {
        const quint64 last = block + BlockSize - 1;
        // A block holding either end of the kept range may be erased only in part, so it is split
        // into sectors.
        const bool holdsEdge = (block <= keepStart && keepStart <= last) || (block <= keepEnd && keepEnd <= last);
        if (holdsEdge) {
            for (quint64 s = block; s <= last; s += SectorSize) {
                if (!kept(s))
                    commands << Era4k(s);
            }
        } else if (last < keepStart || block > keepEnd) {
            // A block lying wholly inside the kept range matches neither branch and gets no
            // command.
            commands << Er64k(block);
        }
    }
    return commands;
}

// Both ends are inclusive: 3800 to 5000 erases sectors 3000, 4000 and 5000. A reversed range gives
// no commands.
QStringList RangeEraseCommands(quint64 first, quint64 last)
{
    QStringList commands;
    if (first > last)
        return commands;
    // Stops the loop at the end of the flash, however large the typed end is.
    const quint64 end = std::min(last, End - 1);
    for (quint64 s = Floor4k(first); s <= end; s += SectorSize)
        commands << Era4k(s);
    return commands;
}

// A dash means one range to keep; otherwise tildes mark ranges to erase, separated by commas. The
// dash is looked for first, so text with both signs is read as a range to keep.
ErasePlan PlanPreserveErase(const QString &text)
{
    ErasePlan plan;
    if (text.contains(QLatin1Char('-'))) {
        const QStringList ends = text.split(QLatin1Char('-'));
        quint64 a = 0;
        quint64 b = 0;
        if (ends.size() != 2 || !ParseAddress(ends[0], &a) || !ParseAddress(ends[1], &b) || a < ProtectedEnd
            || a > b || b >= End) {
            plan.error = IntervalError;
            return plan;
        }
        plan.commands = IntervalEraseCommands(a, b);
        return plan;
    }
    if (!text.contains(QLatin1Char('~'))) {
        plan.error = IntervalError;
        return plan;
    }
    for (const QString &item : text.split(QLatin1Char(','))) {
        if (!item.contains(QLatin1Char('~')))
            continue; // an item without an end erases nothing
        const QStringList ends = item.split(QLatin1Char('~'));
        quint64 x = 0;
        quint64 y = 0;
        if (ends.size() != 2 || !ParseAddress(ends[0], &x) || !ParseAddress(ends[1], &y)) {
            // One unreadable range voids the whole list, including commands already planned for
            // the items before it.
            plan.commands.clear();
            plan.error = RangeError;
            return plan;
        }
        plan.commands << RangeEraseCommands(x, y);
    }
    return plan;
}

// The end is exclusive: 1000 bytes at 10800 touch sectors 10000 and 11000, but the same length at
// 10000 needs only one. Parts that share a sector each add a command for it.
QStringList HexfEraseCommands(const HexPackList &parts)
{
    QStringList commands;
    for (const HexPack &part : parts) {
        const quint64 start = part.address().toULongLong(nullptr, 16);
        const quint64 end = start + part.length().toULongLong(nullptr, 16);
        for (quint64 cursor = Floor4k(start); cursor < end; cursor += SectorSize)
            commands << Era4k(cursor);
    }
    return commands;
}

bool FitsInFlash(quint64 start, quint64 size)
{
    // The first test keeps the subtraction from wrapping, and comparing with the remaining space
    // avoids a sum that could overflow.
    return start < End && size <= End - start;
}

// An empty result means that every part is accepted; otherwise the text names the first part that
// is not.
QString HexfPartsRefusal(const HexPackList &parts)
{
    for (int k = 0; k < parts.size(); ++k) {
        const HexPack &part = parts.at(k);
        const quint64 start = part.address().toULongLong(nullptr, 16);
        const quint64 size = part.length().toULongLong(nullptr, 16);
        // An unreadable address converts to 0, which would pass the range test, so the text itself
        // is checked too.
        if (!IsAddressText(part.address()) || !FitsInFlash(start, size))
            return QStringLiteral("HEXF part %1 (%2 bytes at %3) lies outside the flash (0 to 80000)!")
                .arg(k + 1)
                .arg(part.length().toUpper(), part.address().toUpper());
    }
    return QString();
}
