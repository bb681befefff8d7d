// The device's secret key lives in four registers (0x4010 to 0x401C). Their
// values are sent to the chip as they are, but every view, log and console
// line shows them masked.
#pragma once

#include <QByteArray>
#include <QString>

// The address (a register offset, or the same offset with 0x11000000 set)
// names one of the key registers.
bool IsKeyRegister(const QString &address);
bool IsKeyRegister(quint64 address);

// One "*" per character.
QString MaskedText(const QString &text);

// The value as it may be shown for this address.
QString ShownRegisterValue(const QString &address, const QString &value);

// A "write"/"wrrsd" command to a key register with its value masked; any other
// bytes unchanged.
QByteArray MaskedCommand(const QByteArray &command);
QString MaskedCommand(const QString &command);

// "rdreg" of a key register.
bool IsKeyRegisterRead(const QByteArray &command);

// Masks the value digits that follow "=0x" in the reply to a key-register read.
// The reply may arrive in several bursts; the state carries over.
class SecretReplyMask
{
public:
    // Called for every command sent: a key-register read arms the mask, any
    // other command disarms it.
    void Expect(bool keyRead);
    QByteArray Apply(const QByteArray &burst);

private:
    bool armed = false;
    bool inValue = false;
    int matched = 0; // characters of "=0x" seen so far
};
