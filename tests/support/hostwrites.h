// Records the writes this process makes to one file descriptor, at the system
// call, while a HostWriteWatch lives (one at a time): what the host really
// handed to the port, and when.
#pragma once

#include "framingcheck.h"

#include <QList>

class HostWriteWatch
{
public:
    explicit HostWriteWatch(int fd);
    ~HostWriteWatch();
    HostWriteWatch(const HostWriteWatch &) = delete;
    HostWriteWatch &operator=(const HostWriteWatch &) = delete;

    QList<HostWrite> writes() const;
    QByteArray bytes() const; // all that was written, in order
};
