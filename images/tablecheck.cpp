/*
 * Checks image rows until one lacks an address; an empty list passes.
 */
#include "tablecheck.h"

QString ImageTableRefusal(const QList<ImageRowAddresses> &usedRows)
{
    for (const ImageRowAddresses &row : usedRows) {
        if (row.flash.isEmpty() || row.run.isEmpty())
            return QStringLiteral("Please input flash address");
    }
    return QString();
}
