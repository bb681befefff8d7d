/*
 * Waits in two stages until written bytes have left a serial port: first Qt's own buffer is
 * emptied into the driver, then the driver's output queue is polled. Both stages share one
 * deadline, so a slow first stage leaves less time for the second. A closed port, a failed query
 * or a passed deadline gives false.
 */
#include "portdrain.h"

#include <QDeadlineTimer>
#include <QSerialPort>

#include <chrono>
#include <thread>

#if defined(Q_OS_UNIX)
#include <sys/ioctl.h>
#elif defined(Q_OS_WIN)
#include <windows.h>
#endif

bool WaitPortSent(QSerialPort &port, int timeoutMs)
{
    if (!port.isOpen())
        return false;
    // A negative timeout is raised to 0, because -1 would make a QDeadlineTimer that never
    // expires.
    const QDeadlineTimer deadline(qMax(timeoutMs, 0), Qt::PreciseTimer);
    // waitForBytesWritten alone only means handed to the driver.
    while (port.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !port.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    return WaitOutputQueueEmpty(qintptr(port.handle()), deadline);
}

bool WaitOutputQueueEmpty(qintptr handle, const QDeadlineTimer &deadline)
{
#if defined(Q_OS_UNIX) || defined(Q_OS_WIN)
    // Asked again and again rather than waited for (tcdrain, FlushFileBuffers):
    // those block for as long as flow control holds the bytes.
    for (;;) {
#if defined(Q_OS_UNIX)
        int queued = 0;
        if (::ioctl(int(handle), TIOCOUTQ, &queued) != 0)
            return false;
#else
        COMSTAT status = {};
        DWORD errors = 0;
        if (!ClearCommError(reinterpret_cast<HANDLE>(handle), &errors, &status))
            return false;
        const DWORD queued = status.cbOutQue;
#endif
        if (queued == 0)
            return true;
        const qint64 leftNs = deadline.remainingTimeNSecs();
        if (leftNs <= 0)
            return false;
        // Sleeping at most 1 ms, or the shorter time left, spares the processor without
        // overrunning the deadline by much.
        std::this_thread::sleep_for(std::chrono::nanoseconds(qMin<qint64>(leftNs, 1000000)));
    }
#else
    Q_UNUSED(handle);
    Q_UNUSED(deadline);
    return false;
#endif
}
