/*
 * Cuts a flash image at 64 KB boundaries, sums its bytes and builds the command texts of a
 * download. The checksum in the chip's reply is turned back into a number, so it can be compared
 * with the sum. No state is kept between calls.
 */
#include "imagepieces.h"

#include "helpers.h"

#include <QtEndian>

namespace {

constexpr quint64 PieceBoundary = 0x10000;
const QString ChecksumMarker = QStringLiteral("checksum is:");

QByteArray Hex(quint64 value)
{
    return QByteArray::number(value, 16);
}

} // namespace

QList<ImagePiece> ImagePieces(quint64 flash, quint64 size)
{
    QList<ImagePiece> pieces;
    quint64 remaining = size;
    while (remaining > 0) {
        // An aligned address leaves room for a full 0x10000 bytes, never 0, so the loop always
        // moves on. Flash 0xff00 with size 0x300 gives 0x100 bytes at 0xff00, then 0x200 at
        // 0x10000.
        const quint64 room = PieceBoundary - flash % PieceBoundary;
        const quint64 piece = qMin(remaining, room);
        pieces.append({flash, piece});
        flash += piece;
        remaining -= piece;
    }
    return pieces;
}

quint32 ImageChecksum(const QByteArray &bytes)
{
    // Eight bytes at a time into four 16-bit lanes, each taking two bytes a
    // word: 128 words (at most 128 * 510) fill none of them.
    constexpr int WordsPerRound = 128;
    constexpr quint64 EvenBytes = 0x00FF00FF00FF00FFull;
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    const int size = bytes.size();
    quint32 sum = 0;
    int i = 0;
    while (size - i >= 8) {
        // A 129th word could bring a lane to 129 * 510 = 65790, past 65535, and carry into its
        // neighbour, so the lanes are emptied into sum after each round.
        const int roundEnd = i + 8 * qMin((size - i) / 8, WordsPerRound);
        quint64 lanes = 0;
        for (; i < roundEnd; i += 8) {
            // The byte order of the host does not matter, since all eight bytes are added
            // whichever lane they land in.
            const quint64 word = qFromUnaligned<quint64>(p + i);
            lanes += (word & EvenBytes) + ((word >> 8) & EvenBytes);
        }
        sum += quint32((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48));
    }
    for (; i < size; ++i)
        sum += p[i];
    return sum;
}

QByteArray ChecksumDigits(quint32 sum)
{
    return QByteArray::number(sum, 16).rightJustified(8, '0');
}

quint32 EchoedChecksum(const QString &reply)
{
    const int marker = reply.indexOf(ChecksumMarker);
    if (marker < 0)
        return 0;
    const int from = marker + ChecksumMarker.size();
    const int colon = reply.indexOf(QLatin1Char(':'), from);
    // Without a further ':' the length -1 takes the rest of the reply. "checksum is:0x1a2b#OK>>:"
    // is cut to "0x1a2b#OK>>", then to "1a2b", and read as 6699.
    QString text = reply.mid(from, colon < 0 ? -1 : colon - from);
    text.remove(QStringLiteral("#OK>>"));
    text.remove(QStringLiteral("0x"));
    bool ok = false;
    const quint32 value = text.toUInt(&ok, 16);
    return ok ? value : 0;
}

QString CorePrefix(const QString &core)
{
    if (core == QLatin1String("M0"))
        return QStringLiteral("cp");
    if (core == QLatin1String("M4"))
        return QStringLiteral("ap");
    return QString();
}

QByteArray CountCommand(const QString &prefix, int count)
{
    return prefix.toLatin1() + "num " + QByteArray::number(count) + ' ';
}

QByteArray ImageBinCommand(const QString &prefix, int index, quint64 flash, quint64 size, quint64 run)
{
    return prefix.toLatin1() + "bin " + QByteArray::number(index) + ' ' + Hex(flash) + ' ' + Hex(size) + ' '
        + Hex(run);
}

QByteArray HexBinCommand(const QString &prefix, int index, quint64 flash, const HexPack &part)
{
    return prefix.toLatin1() + "bin " + QByteArray::number(index) + ' ' + Hex(flash) + ' '
        + part.length().toLatin1() + ' ' + part.address().toLatin1();
}

QByteArray HexfBinCommand(const QString &prefix, int index, const HexPack &part)
{
    const QString address = part.address();
    // Index 1 gives "c1"; the address "10012000" gives the flash address "012000", while the run
    // address keeps all eight digits.
    return prefix.toLatin1() + "bin " + Hex(0xC0 + quint64(index)) + ' ' + address.right(6).toLatin1() + ' '
        + part.length().toLatin1() + ' ' + address.toLatin1();
}
