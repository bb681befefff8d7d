// Checks on the rows of the Flash_Writer tables that need no widget.
#pragma once

#include <QList>
#include <QString>

// The address cells of one used row of the image table.
struct ImageRowAddresses
{
    QString flash;
    QString run;
};

// Why the used image rows cannot be written, or an empty text when they can:
// every used row needs a flash and a run address.
QString ImageTableRefusal(const QList<ImageRowAddresses> &usedRows);
