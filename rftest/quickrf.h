// Quick RF panel logic that needs no widget.
#pragma once

#include <QString>

// "(2426MHz)": the channel frequency of a slider value for the chosen PHY.
QString ChannelFrequencyText(const QString &phyText, int channel);
