/*
 * Tests the window's side of the boot protocol: how replies are judged, how long a wait lasts, how
 * operations are dispatched and how the timeout field is parsed. The judging tests put bytes
 * straight into the global RxBuffer and compare the result, the last log line and what is left in
 * the buffer. The wait tests bring bytes in by a timer, a pseudo-terminal or a simulated chip,
 * since the wait itself has to process events to see them. RxBuffer and ReplyWaitFlag outlive a
 * window, so they are reset around the tests.
 */
#include "bootprotocol.h"
#include "chipbench.h"
#include "globals.h"
#include "registercommands.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QTimer>
#include <QtTest>

#include <atomic>
#include <limits>
#include <thread>

class TestBootProtocol : public QObject
{
    Q_OBJECT

    TempWorkDir *dir = nullptr;
    TelvaroKit *window = nullptr;

    // Goes through LogText, which flushes pending log output first; reading the view directly
    // could miss the newest line.
    QString LastLine() { return LogText(*window).section('\n', -1); }

private slots:
    // Qt Test calls init and cleanup around each test function and again for each data row, so no
    // row sees the buffer or log of the one before.
    void init()
    {
        // The directory comes first, so that the window is built inside it; cleanup deletes the
        // two in the opposite order.
        dir = new TempWorkDir;
        window = new TelvaroKit;
        RxBuffer.clear();
        ReplyWaitFlag = false;
    }

    void cleanup()
    {
        delete window;
        delete dir;
        RxBuffer.clear();
    }

    void wireTime_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("baud");
        QTest::addColumn<qint64>("ms");
        // The expected times count 10 bits per byte and round up: 65536 * 10 / 38400 is 17.0667 s,
        // so 17067 ms. One byte at 1000000 baud takes 0.01 ms and still counts as 1.
        QTest::newRow("64 KB at 38400") << qint64(65536) << 38400 << qint64(17067);
        QTest::newRow("64 KB at 115200") << qint64(65536) << 115200 << qint64(5689);
        QTest::newRow("one byte at 1000000") << qint64(1) << 1000000 << qint64(1);
        QTest::newRow("nothing") << qint64(0) << 9600 << qint64(0);
        // A rate of 0 has to give 0 and must not reach a division.
        QTest::newRow("no rate") << qint64(100) << 0 << qint64(0);
    }

    void wireTime()
    {
        QFETCH(qint64, bytes);
        QFETCH(int, baud);
        QFETCH(qint64, ms);
        QCOMPARE(WireTimeMs(bytes, baud), ms);
    }

    void checkOkReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("kept");
        // The kept column says whether the reply stays in RxBuffer. A reply with its prompt stays,
        // whether the verdict was OK or ER; one without a prompt is emptied out.
        QTest::newRow("ok with prompt") << QByteArray("#OK>>:") << 0 << "Receive #OK!" << true;
        QTest::newRow("ok alone") << QByteArray("#OK") << 0 << "Receive #OK!" << false;
        QTest::newRow("error") << QByteArray("#ER>>:") << 1 << "Receive #ER!" << true;
        QTest::newRow("neither") << QByteArray("junk") << 1 << "Error failed!" << false;
        // Two contradicting verdicts count as a failure, although #OK comes first.
        QTest::newRow("both") << QByteArray("#OK#ER") << 1 << "" << false;
        // The length 8 is given because a QByteArray built from the bare literal would end at the
        // zero byte and hold just the x. The #OK behind that byte must not be found.
        QTest::newRow("hidden after nul") << QByteArray("x\0#OK>>:", 8) << 1 << "Error failed!" << false;
    }

    void checkOkReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, result);
        QFETCH(QString, line);
        QFETCH(bool, kept);
        RxBuffer = reply;
        QCOMPARE(window->CheckOkReply(), result);
        QCOMPARE(LastLine(), line);
        QCOMPARE(RxBuffer.isEmpty(), !kept);
    }

    void checkImageRequest_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("left");
        // A request is consumed together with all that stands before it, so of this reply just
        // 1234 is left.
        QTest::newRow("request") << QByteArray("#OK>>:by hex mode: 1234") << 0 << "Receive image request!"
                                 << QByteArray("1234");
        QTest::newRow("refused") << QByteArray("#ER>>:") << 1 << "Receive #ER!" << QByteArray("#ER>>:");
        // An #OK with a prompt is no image request. The reply is refused but stays in the buffer,
        // while the row without a prompt below loses its bytes.
        QTest::newRow("prompt only") << QByteArray("#OK>>:") << 1 << "Do not receive image request!"
                                     << QByteArray("#OK>>:");
        QTest::newRow("nothing") << QByteArray("abc") << 1 << "Do not receive image request!" << QByteArray();
    }

    void checkImageRequest()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, result);
        QFETCH(QString, line);
        QFETCH(QByteArray, left);
        RxBuffer = reply;
        QCOMPARE(window->CheckImageRequest(), result);
        QCOMPARE(LastLine(), line);
        QCOMPARE(RxBuffer, left);
    }

    // CheckOkReply keeps a reply that has a prompt; CheckPrompt leaves the buffer empty both when
    // it finds one and when it does not.
    void checkPromptAlwaysEmpties()
    {
        RxBuffer = "#OK>>:";
        QCOMPARE(window->CheckPrompt(), 0);
        QCOMPARE(LastLine(), QString("Receive >>: successful!"));
        QVERIFY(RxBuffer.isEmpty());
        RxBuffer = "#OK";
        QCOMPARE(window->CheckPrompt(), 1);
        QCOMPARE(LastLine(), QString("Receive >>: failed!"));
        QVERIFY(RxBuffer.isEmpty());
    }

    void showBootRx_data()
    {
        QTest::addColumn<QByteArray>("burst");
        QTest::addColumn<bool>("logged");
        QTest::addColumn<bool>("cleared");
        // The logged column tells whether the burst appears in the log, cleared whether RxBuffer
        // is empty afterwards. The two are independent: this burst is not shown, yet it stays in
        // the buffer for a wait to find.
        QTest::newRow("ok and prompt") << QByteArray("#OK>>:") << false << false;
        QTest::newRow("hex mode") << QByteArray("by hex mode: ") << true << false;
        QTest::newRow("checksum and prompt") << QByteArray("checksum is:0x1>>:") << true << false;
        QTest::newRow("bye alone") << QByteArray("bye-bye!") << false << false;
        // Neither part empties the buffer alone, as the rows above show for a checksum and for
        // bye; together they are shown and then cleared.
        QTest::newRow("checksum and bye") << QByteArray("checksum is:bye-bye!") << true << true;
        QTest::newRow("too long") << QByteArray(1001, 'a') << false << true;
        // Also 1001 bytes, but with a zero byte in front: a length measured as a C string would be
        // 0 and miss the limit.
        QTest::newRow("too long after a zero byte") << QByteArray(1, '\0') + QByteArray(1000, 'a') << false << true;
    }

    void showBootRx()
    {
        QFETCH(QByteArray, burst);
        QFETCH(bool, logged);
        QFETCH(bool, cleared);
        window->ShowBootRx(burst);
        QCOMPARE(LogText(*window).contains("UART RX ASCII:"), logged);
        if (logged)
            QCOMPARE(LastLine(), QString("UART RX ASCII:") + QString::fromLatin1(burst));
        QCOMPARE(RxBuffer.isEmpty(), cleared);
    }

    void waitMakesPollCountPlusOneTests()
    {
        // The reply arrives during the first 1 ms pause: a count of 0 makes one
        // test only and times out; a count of 1 tests again and finds it.
        PtyPair pty;
        // init built the window before this variable was set, so the port list has to be fetched
        // and shown again before ConnectWindow can find the pseudo-terminal.
        qputenv("TELVAROKIT_PORTS", pty.slavePath().toLocal8Bit());
        window->portInfoList = AvailablePorts();
        window->RefreshPortList();
        QVERIFY(ConnectWindow(*window, pty.slavePath()));
        // A timer of 0 ms fires when events are next processed, which is inside the wait and after
        // its first test.
        QTimer::singleShot(0, [] { RxBuffer = "#OK>>:"; });
        QCOMPARE(window->WaitForPattern(0, OkRegExp, "timed out"), 1);
        QCOMPARE(LastLine(), QString("timed out"));

        // A new operation: no late answer is owed.
        window->ForgetLateAnswers();
        RxBuffer.clear();
        QTimer::singleShot(0, [] { RxBuffer = "#OK>>:"; });
        QCOMPARE(window->WaitForPattern(1, OkRegExp, "timed out again"), 0);
        QVERIFY(!LogText(*window).contains("timed out again"));
    }

    void waitFindsAReplyAlreadyThere()
    {
        // No port is connected here, and the wait still succeeds, because the buffer is tested
        // before anything else. The limit of 50 ms against an allowance of 60000 shows that it did
        // not sit the time out, and the reply is left for the caller to judge.
        RxBuffer = "by hex mode: ";
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(window->WaitForPattern(60000, HexModeRegExp, "never"), 0);
        QVERIFY(timer.elapsed() < 50);
        QCOMPARE(RxBuffer, QByteArray("by hex mode: "));
    }

    void waitTakesTheRestOfTheReply()
    {
        // A reply found by its value or verdict is taken up to its own prompt
        // (a prompt before it ends nothing), within the wait's deadline; one
        // whose prompt does not come by then still counts as found.
        PtyPair pty;
        qputenv("TELVAROKIT_PORTS", pty.slavePath().toLocal8Bit());
        window->portInfoList = AvailablePorts();
        window->RefreshPortList();
        QVERIFY(ConnectWindow(*window, pty.slavePath()));
        // Set by hand, because WaitForPattern is called directly here; within an operation
        // AOP_Control has it set.
        ReplyWaitFlag = true;
        RxBuffer = ">>:";
        // The value and verdict arrive at once, the prompt about 60 ms later. A wait that returned
        // at the first match would leave the buffer without the final prompt.
        QTimer::singleShot(0, [&] { pty.write("=0x0000abcd#OK"); });
        QTimer::singleShot(60, [&] { pty.write(">>:"); });
        QCOMPARE(window->WaitForPattern(5000, RegisterReplyPattern(), "timed out"), 0);
        QCOMPARE(RxBuffer, QByteArray(">>:=0x0000abcd#OK>>:"));

        RxBuffer.clear();
        pty.write("#OK");
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(window->WaitForPattern(300, OkRegExp, "timed out"), 0);
        // The missing prompt makes the wait use its full 300 ms, but the result above is still 0
        // and no timeout is logged.
        QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(RxBuffer, QByteArray("#OK"));
        QVERIFY(!LogText(*window).contains("timed out"));
        ReplyWaitFlag = false;
    }

    void waitEndsAtItsDeadline()
    {
        // Noise reaches the reply buffer but never forms the pattern. A wait
        // ends at its deadline, never before, and under 100 KB/s of noise it
        // lasts at most 1.3 x the same wait on a quiet line: one that counted
        // passes of a test and a 1 ms pause would last as much longer as the
        // noise keeps the window busy. The two are timed in turn and the best
        // of each compared, so that a busy machine slows both alike.
        QElapsedTimer sinceDrawn;
        ChipBench bench;
        QVERIFY(bench.Start());
        // Showing what a noisy line brings keeps the window busy: a view of
        // the line (the UART debug page) draws it about every 20 ms, here for
        // as long as the bytes took to come, whatever the speed of this machine.
        sinceDrawn.start();
        QObject::connect(&bench.window->serialPort, &QSerialPort::readyRead, bench.window.get(), [&] {
            const qint64 ms = sinceDrawn.elapsed();
            if (ms < 20)
                return;
            // The pause lies between 20 and 40 ms: shorter gaps have returned above, and longer
            // ones are capped.
            QThread::msleep(quint64(qMin<qint64>(ms, 40)));
            sinceDrawn.start();
        });
        ReplyWaitFlag = true;
        constexpr int WaitMs = 300;
        // Index 0 holds the quiet time and index 1 the noisy one, picked by the bool noisy. Both
        // start at the maximum so that the first measurement replaces them.
        qint64 best[2] = {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max()};
        for (int round = 0; round < 5; ++round) {
            for (const bool noisy : {false, true}) {
                bench.chip.setNoise(noisy ? 100000 : 0);
                // Deadlines 0 and 50 check only that the wait does not end early; the 300 ms runs
                // also feed the comparison after the loop.
                for (const int deadline : {0, 50, WaitMs}) {
                    QElapsedTimer clock;
                    clock.start();
                    QCOMPARE(bench.window->WaitForPattern(deadline, OkRegExp, "timed out"), 1);
                    const qint64 took = clock.elapsed();
                    QVERIFY2(took >= deadline, qPrintable(QString::number(took)));
                    QCOMPARE(LogText(*bench.window).section('\n', -1), QString("timed out"));
                    if (deadline == WaitMs)
                        best[noisy] = qMin(best[noisy], took);
                }
            }
        }
        ReplyWaitFlag = false;
        bench.chip.setNoise(0);
        // This is the factor 1.3 in whole numbers: with a best quiet wait of 300 ms, the best
        // noisy one may last up to 390 ms.
        QVERIFY2(best[1] * 10 <= best[0] * 13, qPrintable(QString("quiet %1 ms, noisy %2 ms").arg(best[0]).arg(best[1])));
    }

    void checksumWaitHasOneDeadline()
    {
        // A piece that waits in the driver for most of the allowance leaves
        // only the rest of it for the chip's reply, not the whole again.
        PtyPair pty;
        qputenv("TELVAROKIT_PORTS", pty.slavePath().toLocal8Bit());
        window->portInfoList = AvailablePorts();
        window->RefreshPortList();
        QVERIFY(ConnectWindow(*window, pty.slavePath()));
        QVERIFY(window->serialPort.setBaudRate(1000000));
        ReplyTimeout = 300;
        const QByteArray piece(0x10000, 'x');
        // The wire time of 65536 bytes at 1000000 baud is 656 ms, so the allowance is 600 + 656 =
        // 1256 ms, and the thread begins to read after 1106 ms.
        const qint64 allowed = 2 * 300 + WireTimeMs(piece.size(), 1000000);
        std::atomic<bool> done{false};
        std::thread chip([&] {
            // Takes the bytes shortly before the deadline, and never answers.
            QThread::msleep(quint64(allowed - 150));
            // Reading goes on until the test says stop, so the piece can drain completely and just
            // the answer is missing.
            while (!done) {
                pty.readAvailable();
                QThread::msleep(2);
            }
        });
        ReplyWaitFlag = true;
        QElapsedTimer clock;
        clock.start();
        const int result = window->SendImageChecksum(piece);
        const qint64 took = clock.elapsed();
        ReplyWaitFlag = false;
        // The flag has to be set before join, or the thread would not end. The comparisons come
        // after join because a failing one returns from the test, and destroying a thread that is
        // still joinable terminates the program.
        done = true;
        chip.join();
        QCOMPARE(result, 1);
        QCOMPARE(LogText(*window).count("Receive checksum timeout!"), 1);
        // The accepted range is 1106 to 1855 ms. A wait that began a whole new allowance once the
        // bytes were taken would end near 1106 + 1256 = 2362 ms and fail.
        QVERIFY2(took >= allowed - 150 && took < allowed + 600, qPrintable(QString::number(took)));
    }

    void hangUpEndsAWaitAtOnce()
    {
        ChipBench bench;
        QVERIFY(bench.Start());
        ReplyWaitFlag = true;
        QTimer::singleShot(100, [&] { bench.chip.hangUp(); });
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(bench.window->WaitForPattern(60000, OkRegExp, "timed out"), 1);
        ReplyWaitFlag = false;
        // The bound is loose to suit a slow machine; anything well below 60000 shows that the
        // hang-up and not the deadline ended the wait.
        QVERIFY(clock.elapsed() < 30000);
        QVERIFY(!bench.window->serialPort.isOpen());
        QVERIFY(LogText(*bench.window).endsWith("Reply wait ended: the device is not connected!"));
    }

    void dispatcherRunsNamedOperationsOnly()
    {
        int runs = 0;
        bool flagDuringRun = false;
        // The operation notes the flag while it runs, as it is already cleared again when
        // AOP_Control returns.
        window->RegisterOperation("Probe", [&] { ++runs; flagDuringRun = ReplyWaitFlag; });
        // The third argument leaves ReplyWaitFlag set after the operation returns, so the test has
        // to clear it by hand before the next request, which would otherwise be refused.
        window->RegisterOperation("Keeper", [] {}, true);
        window->rxAutoMode = true;

        // Names are matched with their case, so this one runs nothing. The request still switches
        // rxAutoMode off.
        window->AOP_Control("probe");
        QCOMPARE(runs, 0);
        QVERIFY(!ReplyWaitFlag);
        QVERIFY(!window->rxAutoMode);

        window->AOP_Control("Probe");
        QCOMPARE(runs, 1);
        QVERIFY(flagDuringRun);
        QVERIFY(!ReplyWaitFlag);

        window->AOP_Control("Keeper");
        QVERIFY(ReplyWaitFlag);
        ReplyWaitFlag = false;

        // A status operation leaves its result; an unknown name leaves none.
        window->RegisterOperation("Failing", [] { return 1; });
        window->AOP_Control("Failing");
        QCOMPARE(window->lastOperationResult, 1);
        window->AOP_Control("Nothing");
        QCOMPARE(window->lastOperationResult, int(TelvaroKit::OperationNoResult));
    }

    void secondRequestDuringAWaitIsRefused()
    {
        int inner = 0;
        window->RegisterOperation("Inner", [&] { ++inner; });
        window->RegisterOperation("Outer", [&] {
            // A click while this operation waits.
            window->AOP_Control("Inner");
            // The refused request must leave the flag alone, since it belongs to the outer
            // operation that is still running.
            QVERIFY(ReplyWaitFlag);
        });
        window->AOP_Control("Outer");
        QCOMPARE(inner, 0);
        QCOMPARE(LogText(*window).count("refused: another operation is still running!"), 1);
        QVERIFY(!ReplyWaitFlag);

        window->AOP_Control("Inner"); // free again afterwards
        QCOMPARE(inner, 1);
    }

    void timeoutField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("value");
        QTest::newRow("one") << "1" << true << 1;
        QTest::newRow("default") << "4000" << true << 4000;
        QTest::newRow("largest") << "65535" << true << 65535;
        QTest::newRow("zero") << "0" << false << 0;
        // In 16 bits 65536 becomes 0, so the range has to be checked before the value is narrowed
        // to the quint16.
        QTest::newRow("wraps to zero") << "65536" << false << 0;
        QTest::newRow("negative") << "-5" << false << 0;
        QTest::newRow("text") << "ms" << false << 0;
        QTest::newRow("fraction") << "1.5" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
    }

    void timeoutField()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(int, value);
        // The value is compared for accepted texts only; the 0 in the refused rows is just a
        // filler for the column.
        quint16 polls = 0;
        QCOMPARE(ParseTimeoutText(text, &polls), accepted);
        if (accepted)
            QCOMPARE(int(polls), value);
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so its generated
// moc code has to be included here at the end.
QTEST_MAIN(TestBootProtocol)
#include "test_bootprotocol.moc"
