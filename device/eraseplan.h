// Which erase commands an erase request sends; no port or widget involved.
#pragma once

#include "hexpack.h"
#include "inputfile.h"

#include <QString>
#include <QStringList>

namespace Flash {
constexpr quint64 SectorSize = 0x1000;
constexpr quint64 BlockSize = 0x10000;
constexpr quint64 ProtectedEnd = 0x2000; // the interval form never erases below this
constexpr quint64 End = 0x80000;         // the programmable area ends below this
inline quint64 Floor4k(quint64 address) { return address & ~(SectorSize - 1); }
}

// Erase-size indexes of the Flash_Writer tab, in the order of its combo box.
enum EraseSize { Erase512k = 0, EraseHexf, ErasePreserve, Erase256k, Erase4k, Erase32k, Erase64k };

// The erase sizes as listed, in EraseSize order.
QStringList EraseSizeNames();

// The erase size that a text shown in the (editable) size box names: a listed
// size, blanks around it and letter case aside. -1 when it names none.
int EraseSizeNamed(const QString &text);

// The red line that refuses a shown size naming none of the listed sizes.
QString UnknownEraseSizeText(const QString &text);

// The command of an erase size: "er512 ", "er256", "era4k"/"er32k"/"er64k" + address + " ",
// empty for "HEXF" and "Preserve".
QString SizeEraseCommand(int sizeIndex, const QString &address);

// "era4k"/"er64k" commands for a preserve request: an interval to keep ("a-b"),
// a list of ranges to erase ("X~Y,X~Y") or one range ("X~Y"). A request that
// cannot be carried out safely gives an error text and no command.
struct ErasePlan
{
    QStringList commands;
    QString error;
};
ErasePlan PlanPreserveErase(const QString &text);

// Commands that erase everything but the sectors from floor4k(a) to b.
QStringList IntervalEraseCommands(quint64 keepStart, quint64 keepEnd);

// Commands that erase every sector from the one holding first to the one holding last.
QStringList RangeEraseCommands(quint64 first, quint64 last);

// One "era4k" per sector that the parts of a HEXF image occupy, in part order.
QStringList HexfEraseCommands(const HexPackList &parts);

// True when size bytes from start lie inside the flash (0 to Flash::End).
bool FitsInFlash(quint64 start, quint64 size);

// Why the parts of a HEXF image cannot be written where they say, or an empty text.
QString HexfPartsRefusal(const HexPackList &parts);
