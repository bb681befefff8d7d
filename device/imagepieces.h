// Image download arithmetic and command texts; no port or widget involved.
#pragma once

#include "hexpack.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A run of image bytes written from one flash address; it never crosses a 64 KB boundary.
struct ImagePiece
{
    quint64 flash = 0;
    quint64 size = 0;

    bool operator==(const ImagePiece &other) const { return flash == other.flash && size == other.size; }
};

// The pieces of size bytes written from flash on, in order; none for an empty image.
QList<ImagePiece> ImagePieces(quint64 flash, quint64 size);

// Sum of the bytes as unsigned 8-bit values, modulo 2^32.
quint32 ImageChecksum(const QByteArray &bytes);

// A checksum as the chip takes it: exactly 8 lower-case hexadecimal digits.
QByteArray ChecksumDigits(quint32 sum);

// The checksum the chip reports: the text after "checksum is:" up to the next
// ':' (or the end), without "#OK>>" and "0x", read as hexadecimal; 0 when that
// is no number or the reply holds no "checksum is:".
quint32 EchoedChecksum(const QString &reply);

// Command prefix of a core: "cp" for "M0", "ap" for "M4", none for anything else.
QString CorePrefix(const QString &core);

// prefix + "num " + count + " "
QByteArray CountCommand(const QString &prefix, int count);

// Image table: prefix + "bin " + index + " " + flash + " " + size + " " + run.
QByteArray ImageBinCommand(const QString &prefix, int index, quint64 flash, quint64 size, quint64 run);

// HEX page: the part's length and address texts as the file gave them.
QByteArray HexBinCommand(const QString &prefix, int index, quint64 flash, const HexPack &part);

// HEXF: index c0 + index, the last six digits of the part's address as flash
// address and the whole address as run address.
QByteArray HexfBinCommand(const QString &prefix, int index, const HexPack &part);
