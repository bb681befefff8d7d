/*
 * Keeps the latest received bytes in a fixed array with two indices: head is the oldest byte, tail
 * the slot for the next one. Bytes enter at the tail and are taken from the head, while at and
 * slice move neither index. Equal indices mean empty, which is why one slot stays unused.
 */
#include "rxringbuffer.h"

#include <algorithm>

RxRingBuffer::RxRingBuffer()
    : storage(Size, '\0')
{
}

int RxRingBuffer::wrap(qint64 index)
{
    // The remainder keeps the sign of the index, so -3 needs Size added to become 997.
    const qint64 r = index % Size;
    return int(r < 0 ? r + Size : r);
}

void RxRingBuffer::push(char byte)
{
    // Head moves on first; otherwise tail would catch up with it and a full ring would count as
    // empty.
    if (wrap(qint64(tail) + 1) == head)
        head = wrap(qint64(head) + 1);
    storage[tail] = byte;
    tail = wrap(qint64(tail) + 1);
}

void RxRingBuffer::append(const QByteArray &bytes)
{
    for (char b : bytes)
        push(b);
}

int RxRingBuffer::count() const
{
    // With head at 990 and tail at 5, the difference of -985 wraps to 15.
    return wrap(qint64(tail) - head);
}

char RxRingBuffer::at(int offset) const
{
    if (head == tail)
        return '\0';
    return storage[wrap(qint64(head) + offset)];
}

QByteArray RxRingBuffer::take(int n)
{
    if (n <= 0)
        return QByteArray();
    const int wanted = std::min(n, Capacity);
    QByteArray out(wanted, '\0');
    for (int i = 0; i < wanted && head != tail; ++i) {
        out[i] = storage[head];
        head = wrap(qint64(head) + 1);
    }
    return out;
}

QByteArray RxRingBuffer::takeAll()
{
    return take(count());
}

QByteArray RxRingBuffer::slice(int start, int len) const
{
    if (head == tail || len <= 0)
        return QByteArray();
    const int n = std::min(len, Capacity);
    QByteArray out(n, '\0');
    for (int i = 0; i < n; ++i)
        out[i] = storage[wrap(qint64(head) + start + i)];
    return out;
}

void RxRingBuffer::clear()
{
    head = 0;
    tail = 0;
}
