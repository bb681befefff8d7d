// Where the parts of a HEX image go in flash, and the summary texts shown
// for HEX and HEXF images.
#pragma once

#include "hexpack.h"

#include <QDateTime>
#include <QList>
#include <QString>

// A hexadecimal text such as a typed start address; 0 when it is not a number.
quint64 HexTextValue(const QString &text);

// How far a part of that length moves the next part's flash address:
// (length & ~0xFFF) + 0x1000.
quint64 FlashAdvance(quint64 length);

// Flash address of each part: the first at start, every later one at the
// previous address + the previous part's advance.
QList<quint64> FlashLayout(quint64 start, const HexPackList &parts);

// Moves the first part whose upper-cased address equals baseRunAddr to the
// front; the others keep their order. False when there is none.
bool MoveMainProgramFirst(HexPackList &parts, const QString &baseRunAddr);

// "The HEX file has N parts. Last modified: ..." and its HEXF counterpart.
QString HexSummaryHeader(int partCount, const QDateTime &modified);
QString HexfSummaryHeader(int partCount, const QDateTime &modified);

// One "NO." line per part with its size, flash address and run address.
QString HexSummaryLines(const HexPackList &parts, const QList<quint64> &flashAddresses);

// One "NO." line per part with its own address as flash address and its size.
QString HexfSummaryLines(const HexPackList &parts);
