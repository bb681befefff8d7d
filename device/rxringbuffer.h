// Fixed ring of received bytes: 1000 slots, 999 usable; a push into a full ring
// drops the oldest byte.
#pragma once

#include <QByteArray>

class RxRingBuffer
{
public:
    static constexpr int Size = 1000;
    static constexpr int Capacity = Size - 1;

    RxRingBuffer();
    RxRingBuffer(const RxRingBuffer &) = delete;
    RxRingBuffer &operator=(const RxRingBuffer &) = delete;

    void push(char byte);
    void append(const QByteArray &bytes);
    int count() const;
    // Byte at an offset from the oldest; 0x00 when empty. Not bounded by count().
    char at(int offset) const;
    // Removes up to n bytes; the result has n bytes (at most Capacity), padded with 0x00.
    QByteArray take(int n);
    QByteArray takeAll();
    // len bytes from an offset, without removing; empty when the ring is empty.
    QByteArray slice(int start, int len) const;
    void clear();

private:
    static int wrap(qint64 index);

    QByteArray storage;
    int head = 0;
    int tail = 0;
};
