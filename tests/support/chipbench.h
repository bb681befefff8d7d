// A simulated chip on a link in a fresh working directory, and a window connected to it.
#pragma once

#include "simchip.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <memory>

struct ChipBench
{
    TempWorkDir dir;
    SimChip chip;
    std::unique_ptr<TelvaroKit> window;

    // Starts the chip, builds a window whose message boxes go to standard
    // output, sets its Timeout field and connects it; the chip's log starts
    // empty and the reply timeout has its start value.
    bool Start(const QString &timeout = QStringLiteral("300"));
};
