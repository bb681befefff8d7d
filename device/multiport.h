// Jobs of the Multi_FW tab that need no window: the write job shared by all
// boards, each board's register writes and the ports chosen in the table.
#pragma once

#include "fwworkers.h"
#include "hexpack.h"
#include "serialports.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Columns of multiRegTable.
constexpr int MultiPortColumn = 0;
constexpr int MultiAddress0Column = 1;
constexpr int MultiValue0Column = 2;
constexpr int MultiAddress1Column = 3;
constexpr int MultiValue1Column = 4;

// One ADDRESS/VALUE pair of a row, as typed.
struct RegisterPair
{
    QString address;
    QString value;
};

// Why a pair cannot be written: only one of its cells filled, or a word that
// is not 1 to 8 hexadecimal digits. Empty for a pair that can be written and
// for an empty pair (which writes nothing).
QString RegisterPairRefusal(const RegisterPair &pair);

// The register writes of one board: for each pair of columns, the shared
// row's pair and then the board's own; a pair without address or value is
// skipped. Each is "write" + address + " " + value + " ".
QList<QByteArray> PortRegisterCommands(const QList<RegisterPair> &shared, const QList<RegisterPair> &own);

// Count command and one download per part, the parts laid out in flash from
// flashStart as on the HEX page; no register writes yet.
WriteJob MakeWriteJob(const QString &prefix, quint64 flashStart, const HexPackList &parts);

// The port offered under this name; a name not offered is opened as it stands.
PortDescription PortByName(const QString &name, const QList<PortDescription> &offered);
