#include "globals.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QtTest>

#include <atomic>
#include <random>
#include <thread>

namespace {

// Numbered lines, each "L" + five digits + ";" + CR LF.
QByteArray Stream(int lines)
{
    QByteArray bytes;
    for (int i = 0; i < lines; ++i)
        bytes += "L" + QByteArray::number(i).rightJustified(5, '0') + ";\r\n";
    return bytes;
}

// What the two views show, with their headers, stamps and line breaks taken out.
QByteArray LogStream(const QString &log, int from)
{
    QString text = log.mid(from);
    text.remove(QStringLiteral("UART RX : "));
    text.remove(QLatin1Char('\n'));
    text.remove(QChar::LineSeparator);
    return text.toLatin1();
}

QByteArray DebugStream(const QString &view)
{
    QString text = view;
    text.remove(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d \\[Rx\\] - ")));
    text.remove(QLatin1Char('\n'));
    return text.toLatin1();
}

QByteArray WithoutLineEnds(QByteArray bytes)
{
    bytes.replace("\r\n", "");
    return bytes;
}

} // namespace

class TestReceiveStream : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        RxBuffer.clear();
        ReplyWaitFlag = false;
        CliModeFlag = false;
    }

    // Pieces of every size, some closer than the 10 ms burst gap and some
    // further apart, and a stretch longer than one burst may last: every byte
    // reaches both views once and in order.
    void streamCutIntoManyBurstsIsShownWholeAndInOrder()
    {
        TempWorkDir dir;
        PtyPair pty;
        qputenv("TELVAROKIT_PORTS", pty.slavePath().toLocal8Bit());
        TelvaroKit window;
        QVERIFY(ConnectWindow(window, pty.slavePath()));
        const int logStart = LogText(window).size();
        window.ui.debugger->clear();

        const QByteArray stream = Stream(3000);
        std::atomic<bool> done{false};
        std::thread writer([&] {
            std::mt19937 random(15);
            int pos = 0;
            // Continuous for about 0.7 s: the handler must hand over what it
            // has gathered without waiting for silence.
            const int steady = 9000;
            while (pos < steady) {
                pty.write(stream.mid(pos, 30));
                pos += 30;
                std::this_thread::sleep_for(std::chrono::microseconds(2300));
            }
            while (pos < stream.size()) {
                const int piece = 1 + int(random() % 700);
                pty.write(stream.mid(pos, piece));
                pos += piece;
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 25));
            }
            done = true;
        });

        const QByteArray expected = WithoutLineEnds(stream);
        const bool whole = WaitUntil([&] { return done && LogStream(LogText(window), logStart) == expected; }, 20000);
        writer.join();

        QVERIFY2(whole, LogStream(LogText(window), logStart).right(60).constData());
        QCOMPARE(DebugStream(window.ui.debugger->toPlainText()), expected);
    }
};

QTEST_MAIN(TestReceiveStream)
#include "test_receivestream.moc"
