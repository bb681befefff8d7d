#include "quickrf.h"

QString ChannelFrequencyText(const QString &phyText, int channel)
{
    const int mhz = phyText.startsWith(QLatin1String("BLE")) ? 2402 + 2 * channel : 2405 + 5 * channel;
    return QStringLiteral("(") + QString::number(mhz) + QStringLiteral("MHz)");
}
