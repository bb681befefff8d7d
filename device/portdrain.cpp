#include "portdrain.h"

#include <QSerialPort>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <termios.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

bool WaitPortSent(QSerialPort &port, int timeoutMs)
{
    if (!port.isOpen())
        return false;
    // waitForBytesWritten alone only means handed to the driver.
    while (port.bytesToWrite() > 0) {
        if (!port.waitForBytesWritten(timeoutMs))
            return false;
    }
#if defined(Q_OS_UNIX)
    int result;
    do {
        result = ::tcdrain(int(port.handle()));
    } while (result != 0 && errno == EINTR);
    return result == 0;
#elif defined(Q_OS_WIN)
    return FlushFileBuffers(port.handle()) != 0;
#else
    return false;
#endif
}
