// Baud-rate choices of the main port and what the chip revision switches.
#pragma once

#include <QList>
#include <QString>

// A rate typed or chosen in the baud-rate box: a positive decimal number
// (blanks around it allowed).
bool ParseBaudRate(const QString &text, qint32 *rate);

// Indexes probed by the detection, from the current one and wrapping; the last
// item ("other") is never probed.
QList<int> BaudProbeOrder(int itemCount, int currentIndex);

// A chip that accepted the revision command needs "clock48 " before these rates.
bool NeedsClock48(int rdrevAccepted, qint32 rate);

// Base run address of a HEX image for the chip's revision answer.
QString BaseRunAddressFor(int rdrevAccepted);

// The red line of a step that does not follow a failed "rdrev " read: one
// left unanswered, or answered more than once.
QString RevisionFailedText(const QString &consequence, bool repeated);

// "Port: ..., Baudrate: ..., StopBits: ..., Parity: ..." of the status bar.
QString PortStatusText(const QString &portName, qint32 rate, const QString &stopBits, const QString &parity);
