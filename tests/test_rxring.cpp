/*
 * Pins how the ring buffer behaves at its edges: when full, when asked for more than it holds,
 * when its positions wrap round the storage, and when it is read empty. The tests share no state,
 * since each builds its own ring, so they can run in any order.
 */
#include "rxringbuffer.h"

#include <QtTest>

namespace {

// Counts up from first and wraps at 256, so neighbouring bytes differ and a shift by one position
// shows in a comparison.
QByteArray Sequence(int n, int first = 1)
{
    QByteArray bytes;
    for (int i = 0; i < n; ++i)
        bytes.append(char((first + i) & 0xFF));
    return bytes;
}

} // namespace

class TestRxRing : public QObject
{
    Q_OBJECT

private slots:
    void fullRingDropsOldest()
    {
        RxRingBuffer ring;
        ring.append(Sequence(999));
        QCOMPARE(ring.count(), 999);
        QCOMPARE(ring.at(0), char(1));
        ring.push(char(0xEE));
        QCOMPARE(ring.count(), 999);
        QCOMPARE(ring.at(0), char(2));
        QCOMPARE(ring.at(998), char(0xEE));
    }

    void takePadsWithZeros()
    {
        RxRingBuffer ring;
        ring.append("ab");
        // The explicit length 5 keeps the three trailing zeros, which a plain C string would lose.
        QCOMPARE(ring.take(5), QByteArray("ab\0\0\0", 5));
        QCOMPARE(ring.count(), 0);
        QCOMPARE(ring.take(0), QByteArray());
        QCOMPARE(ring.take(-3), QByteArray());
    }

    void hugeTakeStaysWithinTheRing()
    {
        RxRingBuffer ring;
        ring.append(Sequence(10));
        // Asking for 1073741824 bytes yields Capacity bytes, so a wild count cannot drive a huge
        // allocation for the padding.
        const QByteArray taken = ring.take(1 << 30);
        QCOMPARE(taken.size(), RxRingBuffer::Capacity);
        QCOMPARE(taken.left(10), Sequence(10));
        QCOMPARE(ring.count(), 0);
    }

    void readsWrapAroundTheStorage()
    {
        RxRingBuffer ring;
        ring.append(Sequence(999));
        ring.take(999);                 // head and tail now at 999
        ring.append(QByteArray("\x41\x42", 2));
        QCOMPARE(ring.count(), 2);
        QCOMPARE(ring.slice(0, 2), QByteArray("AB"));
        QCOMPARE(ring.at(1), 'B');
        QCOMPARE(ring.takeAll(), QByteArray("AB"));
    }

    void staleAndEmptyReads()
    {
        RxRingBuffer ring;
        QCOMPARE(ring.at(0), '\0');
        QCOMPARE(ring.slice(0, 2), QByteArray());
        ring.append("xyz");
        ring.take(1);
        QCOMPARE(ring.at(ring.count()), '\0'); // never written slot
        ring.clear();
        QCOMPARE(ring.at(0), '\0');
        QCOMPARE(ring.count(), 0);
        // A negative offset stays inside the storage.
        ring.append("q");
        QCOMPARE(ring.at(-1), '\0');
        QCOMPARE(ring.slice(-2, 3).size(), 3);
    }
};

QTEST_APPLESS_MAIN(TestRxRing)
#include "test_rxring.moc"
