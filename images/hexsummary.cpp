/*
 * Reads a HEX file into the shared hexPackList and returns a text describing it. The plain HEX
 * path goes on through SummariseHexPackList, which needs a main program and computes flash
 * addresses. The HEXF path keeps the parts in file order and shows their own addresses.
 */
#include "hexlayout.h"
#include "telvarokit.h"

#include <QFileInfo>

QString TelvaroKit::ShowHexSummary(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("filePath is empty");

    hexPackList = tools.ReadHexFile(path);
    return SummariseHexPackList(QFileInfo(path).lastModified());
}

QString TelvaroKit::SummariseHexPackList(const QDateTime &modified)
{
    // Built before the list can be cleared below, so the text for a missing main program still
    // gives the number of parts read.
    const QString header = HexSummaryHeader(hexPackList.size(), modified);
    if (hexPackList.isEmpty())
        return QStringLiteral("hexPackList is empty");

    const QString base = ui.baseAddrLineEdit->text();
    if (!MoveMainProgramFirst(hexPackList, base)) {
        hexPackList.clear();
        const QString text = header + QStringLiteral("There is no main program. Base Address is ") + base;
        ui.hexParser->setText(text);
        return text;
    }

    // The main program is at the front by now and so gets the typed start address; a start text
    // that is no number counts as 0.
    const QList<quint64> flash = FlashLayout(HexTextValue(ui.startAddrLineEdit->text()), hexPackList);
    return header + HexSummaryLines(hexPackList, flash);
}

QString TelvaroKit::GetHexFlashPack(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("filePath is empty");

    hexPackList = tools.ReadHexFile(path, HexLayout::Hexf);
    const QString header = HexfSummaryHeader(hexPackList.size(), QFileInfo(path).lastModified());
    if (hexPackList.isEmpty())
        return QStringLiteral("hexPackList is empty");
    return header + HexfSummaryLines(hexPackList);
}
