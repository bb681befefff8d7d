// Several simulated chips, each on its own link in a fresh working
// directory, and a window whose Multi_FW table offers them.
#pragma once

#include "simchip.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QStringList>

#include <memory>
#include <vector>

struct MultiBench
{
    TempWorkDir dir;
    std::vector<std::unique_ptr<SimChip>> chips;
    std::unique_ptr<TelvaroKit> window; // destroyed before the chips

    ~MultiBench();

    // Starts count chips (paced or not), then builds a window whose message
    // boxes go to standard output; extraPorts are offered as well.
    bool Start(int count, bool pacing = false, const QStringList &extraPorts = {});

    // Chooses the port with this path in a row of the port table.
    bool Pick(int row, const QString &path);
    bool PickChip(int row, int chip) { return Pick(row, chips.at(size_t(chip))->portPath()); }

    // Chip i in row i + 1, then the connect test; true when every chip was kept.
    bool ConnectAll();

    // Reports received since the last start of an erase or write.
    int Reports() const;

    // Rows of the port table that take a board.
    int PortRows() const;
};
