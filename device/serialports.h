// Serial ports offered to the operator.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

struct PortDescription
{
    QString portName;       // as shown and compared ("ttyUSB0", "pts/3", "/tmp/x/ttySIM0")
    QString systemLocation; // what the port is opened with

    bool operator==(const PortDescription &other) const
    {
        return portName == other.portName && systemLocation == other.systemLocation;
    }
    bool operator!=(const PortDescription &other) const { return !(*this == other); }
};
Q_DECLARE_METATYPE(PortDescription)

// The system's serial ports, then every path named in TELVAROKIT_PORTS (colon-separated).
QList<PortDescription> AvailablePorts();

// The name the serial-port library gives a port opened by this path.
QString PortNameForPath(const QString &path);

// Name of a serial-port error code, empty outside the library's range.
QString PortErrorName(int code);
