/*
 * Stateless helpers for the main port: they check a typed rate, order the rates to probe, pick
 * what depends on the revision answer and build status and log texts.
 */
#include "baudrates.h"

#include "constants.h"

bool ParseBaudRate(const QString &text, qint32 *rate)
{
    bool ok = false;
    // Overflow clears ok too, and *rate is then left alone.
    const qint32 value = text.trimmed().toInt(&ok, 10);
    if (!ok || value <= 0)
        return false;
    *rate = value;
    return true;
}

QList<int> BaudProbeOrder(int itemCount, int currentIndex)
{
    QList<int> order;
    const int n = itemCount - 1;
    // With 5 items and index 2, n is 4 and the order is 2, 3, 0, 1. Adding n before the second
    // remainder keeps index -1 valid: it starts at 3.
    for (int k = 0; k < n; ++k)
        order.append(((currentIndex + k) % n + n) % n);
    return order;
}

bool NeedsClock48(int rdrevAccepted, qint32 rate)
{
    return rdrevAccepted == 1 && (rate == 1500000 || rate == 1000000);
}

QString BaseRunAddressFor(int rdrevAccepted)
{
    return rdrevAccepted != 0 ? QStringLiteral("1FFF4800") : DefaultBaseRunAddr;
}

QString PortStatusText(const QString &portName, qint32 rate, const QString &stopBits, const QString &parity)
{
    return QStringLiteral("Port: ") + portName + QStringLiteral(", Baudrate: ") + QString::number(rate)
        + QStringLiteral(", StopBits: ") + QString::number(stopBits.toInt()) + QStringLiteral(", Parity: ")
        + parity;
}

QString RevisionFailedText(const QString &consequence, bool repeated)
{
    const QString what = repeated ? QStringLiteral("The chip's answer to \"rdrev \" is not used: ")
                                       : QStringLiteral("The chip did not answer \"rdrev \": ");
    return what + consequence + QLatin1Char('!');
}
