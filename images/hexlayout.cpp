/*
 * Works out where each part of a HEX image goes in flash and builds the summary texts for its
 * parts. FlashLayout places parts in list order, so MoveMainProgramFirst has to run before it if
 * the main program is to get the start address. The line builders only format: one pairs each part
 * with a computed flash address, the other shows the part's own address.
 */
#include "hexlayout.h"

namespace {

constexpr quint64 SectorMask = 0xFFF;
constexpr quint64 SectorSize = 0x1000;

QString Header(const QString &lead, int partCount, const QDateTime &modified)
{
    return lead + QString::number(partCount) + QStringLiteral(" parts.") + QStringLiteral(" ")
        + QStringLiteral("Last modified: ") + modified.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
        + QStringLiteral("\n\n");
}

QString Padded(const QString &text, int width)
{
    return text.toUpper().rightJustified(width, QLatin1Char('0'));
}

} // namespace

quint64 HexTextValue(const QString &text)
{
    bool ok = false;
    // Text that is not hexadecimal or overflows 64 bits fails the conversion and counts as 0.
    const quint64 value = text.toULongLong(&ok, 16);
    return ok ? value : 0;
}

quint64 FlashAdvance(quint64 length)
{
    // A length of 0x1234 gives 0x2000; an exact 0x1000 also gives 0x2000, so the next part then
    // starts one whole sector further on.
    return (length & ~SectorMask) + SectorSize;
}

QList<quint64> FlashLayout(quint64 start, const HexPackList &parts)
{
    QList<quint64> addresses;
    quint64 flash = start;
    for (int k = 0; k < parts.size(); ++k) {
        // With start 0 and lengths 1234 and 800, the addresses are 0 and 0x2000; the last part's
        // length moves nothing.
        if (k > 0)
            flash += FlashAdvance(HexTextValue(parts.at(k - 1).length()));
        addresses.append(flash);
    }
    return addresses;
}

bool MoveMainProgramFirst(HexPackList &parts, const QString &baseRunAddr)
{
    for (int k = 0; k < parts.size(); ++k) {
        // Only the part's address is upper-cased, so baseRunAddr must already be in upper case for
        // its letters to match.
        if (parts.at(k).address().toUpper() == baseRunAddr) {
            parts.move(k, 0);
            return true;
        }
    }
    return false;
}

QString HexSummaryHeader(int partCount, const QDateTime &modified)
{
    return Header(QStringLiteral("The HEX file has "), partCount, modified);
}

QString HexfSummaryHeader(int partCount, const QDateTime &modified)
{
    return Header(QStringLiteral("The HEX Flash file has "), partCount, modified);
}

QString HexSummaryLines(const HexPackList &parts, const QList<quint64> &flashAddresses)
{
    QString lines;
    // The shorter list sets the end, so a part without a flash address gets no line.
    for (int k = 0; k < parts.size() && k < flashAddresses.size(); ++k) {
        // Part numbers are hexadecimal too: the tenth part is shown as NO.a.
        lines += QStringLiteral("NO.%1   Size: %2, Flash Address: %3, Run Address: %4 \n")
                     .arg(QString::number(k + 1, 16), Padded(parts.at(k).length(), 5),
                          QString::number(flashAddresses.at(k), 16).toUpper(), parts.at(k).address().toUpper());
    }
    return lines;
}

QString HexfSummaryLines(const HexPackList &parts)
{
    QString lines;
    for (int k = 0; k < parts.size(); ++k) {
        lines += QStringLiteral("NO.%1   Flash_Addr: 0x%2, Size: %3 \n")
                     .arg(QString::number(k + 1, 16), Padded(parts.at(k).address(), 6),
                          Padded(parts.at(k).length(), 5));
    }
    return lines;
}
