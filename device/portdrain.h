// Waiting until written bytes have left a serial port.
#pragma once

#include <QtGlobal>

class QDeadlineTimer;
class QSerialPort;

// Blocks until every byte written to the port has been handed to the driver
// and sent on the line (the driver's output queue is empty), for at most
// timeoutMs in all. False when the bytes did not leave in time (a driver held
// by flow control keeps them) or the platform cannot tell.
bool WaitPortSent(QSerialPort &port, int timeoutMs);

// The output queue of the driver behind the handle is empty before the
// deadline; false when it is not, or cannot be told.
bool WaitOutputQueueEmpty(qintptr handle, const QDeadlineTimer &deadline);
