// Waiting until written bytes have left a serial port.
#pragma once

class QSerialPort;

// Blocks until every byte written to the port has been handed to the driver
// and sent on the line (the driver's output queue is empty); the hand-over
// takes at most timeoutMs. False when the bytes did not leave or the platform
// cannot tell.
bool WaitPortSent(QSerialPort &port, int timeoutMs);
