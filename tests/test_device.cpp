/*
 * Drives a TelvaroKit window through a serial port from connect to loss and checks what its log,
 * debug page, widgets and standard output then show. The usual path is: put a pseudo-terminal path
 * into TELVAROKIT_PORTS, build the window, connect, act on its widgets and slots, then wait for
 * the text to appear. A SimChip is the far end where a reply is wanted, a PtyPair where the test
 * handles the raw bytes itself. The globals RxBuffer, ReplyWaitFlag and CliModeFlag are shared
 * with the window and steer received bytes. Two tests use no window and check waits on held output
 * against a second thread.
 */
#include "globals.h"
#include "helpers.h"
#include "portdrain.h"
#include "simchip.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QtTest>

#include <QSerialPort>

#include <atomic>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Splitting keeps empty parts, so an empty log gives one empty string, not an empty list. Tests
// can therefore take the size as a mark and compare the lines from there on.
QStringList LogLines(TelvaroKit &window)
{
    return LogText(window).split('\n');
}

} // namespace

// Qt Test runs the private slots as tests, in the order they are declared. A slot whose name ends
// in _data is not a test: it supplies the rows for the slot it is named after.
class TestDevice : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and before each data row. The three globals outlive a
    // window, and a failed check returns from its test at once, so a flag set by one test could
    // otherwise misroute the bytes of the next.
    void init()
    {
        RxBuffer.clear();
        ReplyWaitFlag = false;
        CliModeFlag = false;
    }

    void connectAndDisconnect()
    {
        TempWorkDir dir;
        SimChip chip;
        const QString link = dir.file("ttySIM0");
        QVERIFY(chip.start(link));
        // This must come before the window is built: the port box is expected to hold the path
        // right after construction. The variable stays set for later tests in the same process, so
        // each one that needs a port sets its own.
        qputenv("TELVAROKIT_PORTS", link.toLocal8Bit());
        TelvaroKit window;
        Ui::MainWindow &ui = window.ui;

        QVERIFY(ui.uartPortComboBox->findText(link) >= 0); // a path outside /dev keeps its whole name
        QVERIFY(ConnectWindow(window, link));
        QStringList lines = LogLines(window);
        const QStringList opened = {"Current port: " + link, "Current baudrate: 115200", "Current stopBits: 1",
                                    "Current parity: No", "Serial opened!! ", QString(31, '*')};
        // Just the last six lines are compared, so whatever was logged before the port opened does
        // not matter here.
        QCOMPARE(lines.mid(lines.size() - 6), opened);
        QCOMPARE(ui.uartInfoLabel->text(),
                 "Port: " + link + ", Baudrate: 115200, StopBits: 1, Parity: No");
        QCOMPARE(ui.connectButton->text(), QString("Disconnect"));
        // Explicitly disabled, apart from the folded group that disables them all.
        QVERIFY(ui.uartPortComboBox->testAttribute(Qt::WA_ForceDisabled));
        QVERIFY(ui.parityComboBox->testAttribute(Qt::WA_ForceDisabled));
        // The baud rate box is left usable while connected, unlike the port and parity boxes.
        QVERIFY(!ui.baudRateComboBox->testAttribute(Qt::WA_ForceDisabled));

        // DeviceConnect is a toggle: called with the port open it closes it, and called with the
        // port closed it tries to open it.
        window.DeviceConnect();
        QVERIFY(!window.serialPort.isOpen());
        lines = LogLines(window);
        QCOMPARE(lines.mid(lines.size() - 2), QStringList({"Serial port " + link + " closed!!", QString(31, '*')}));
        QCOMPARE(ui.uartInfoLabel->text(), QString("Not Connected"));
        QCOMPARE(ui.connectButton->text(), QString("Connect"));
        QVERIFY(!ui.stopBitsComboBox->testAttribute(Qt::WA_ForceDisabled));
    }

    void portThatCannotBeOpened()
    {
        TempWorkDir dir;
        // The subdirectory "nothing" is not created, so the open fails because the path does not
        // exist, not because of access rights.
        const QString missing = dir.file("nothing/ttyGONE");
        qputenv("TELVAROKIT_PORTS", missing.toLocal8Bit());
        TelvaroKit window;
        // With guiMode off the failure message is expected on standard output, where the capture
        // below can read it.
        window.tools.guiMode = false;
        StdoutCapture out;
        QVERIFY(!ConnectWindow(window, missing));
        QVERIFY(out.text().contains("Serial open failed!\n"));
        const QString log = LogText(window);
        QVERIFY(log.contains("Serial open failed!! "));
        QVERIFY(log.contains("Error Type: DeviceNotFoundError"));
        QCOMPARE(window.ui.connectButton->text(), QString("Connect"));
        QCOMPARE(window.ui.uartInfoLabel->text(), QString("Not Connected"));
    }

    void consoleLineReachesTheChipAndTheReplyIsLogged()
    {
        TempWorkDir dir;
        SimChip chip;
        QVERIFY(chip.start(dir.file("ttySIM1")));
        qputenv("TELVAROKIT_PORTS", chip.portPath().toLocal8Bit());
        TelvaroKit window;
        QVERIFY(ConnectWindow(window, chip.portPath()));

        window.ui.cmdLineEdit->setCurrentText("UARTA, \"ver \"");
        window.DeviceSend();
        // The command crosses a pseudo-terminal and the reply comes back the same way, so both are
        // polled for up to 2 s instead of being checked right after the send.
        QVERIFY(WaitUntil([&] { return chip.commands().size() == 1; }, 2000));
        // The space inside the quotes belongs to the command and must reach the chip: "ver " is
        // four bytes, which is the size4 on the debug page.
        QCOMPARE(chip.commands().first(), QByteArray("ver "));
        QVERIFY(WaitUntil([&] { return LogText(window).contains("#ER>>:"); }, 2000));
        const QStringList lines = LogLines(window);
        QVERIFY(lines.contains("UART TX ASCII: ver "));
        QVERIFY(lines.contains("UART RX : "));
        // A line that was sent is kept as the first entry of the box, exactly as it was typed.
        QCOMPARE(window.ui.cmdLineEdit->itemText(0), QString("UARTA, \"ver \""));
        const QString debug = window.ui.debugger->toPlainText();
        QVERIFY(debug.contains("[Tx] - (size4) ver "));
        QVERIFY(debug.contains("[Rx] - #ER>>:"));
    }

    void cliChainShowsRepliesRaw()
    {
        TempWorkDir dir;
        SimChip chip;
        QVERIFY(chip.start(dir.file("ttySIM2")));
        qputenv("TELVAROKIT_PORTS", chip.portPath().toLocal8Bit());
        TelvaroKit window;
        QVERIFY(ConnectWindow(window, chip.portPath()));

        window.ui.cmdLineEdit->setCurrentText("CLI, a->b");
        window.DeviceSend();
        // "a->b" becomes two commands, each ended by a carriage return. There is no wait here: by
        // the time DeviceSend returns, the whole chain must have reached the chip and CliModeFlag
        // must be off again.
        QCOMPARE(chip.commands(), QList<QByteArray>({"a\r", "b\r"}));
        QVERIFY(!CliModeFlag);
        const QString log = LogText(window);
        QVERIFY(log.contains("[Rx]: #ER>>:"));
        QVERIFY(!log.contains("UART RX : "));
    }

    void consoleRefusals()
    {
        TempWorkDir dir;
        // A bare pseudo-terminal answers nothing and lets the test see each byte sent, which is
        // how "nothing was sent" is proved below.
        PtyPair pty;
        qputenv("TELVAROKIT_PORTS", pty.slavePath().toLocal8Bit());
        TelvaroKit window;
        window.tools.guiMode = false;
        {
            // The capture has its own block so that it ends before the connect, and the next one
            // starts with no text from this step.
            StdoutCapture out;
            window.ui.cmdLineEdit->setCurrentText("UARTH, 01");
            window.DeviceSend();
            QCOMPARE(out.text(), QString("Device not connected\n"));
        }
        QVERIFY(ConnectWindow(window, pty.slavePath()));
        {
            StdoutCapture out;
            window.ui.cmdLineEdit->setCurrentText(QString());
            window.DeviceSend();
            QVERIFY(out.text().endsWith("Please input the data\n"));
        }
        // The prefix is case-sensitive: "Uarth" is not taken for "UARTH". The line is refused, is
        // not kept in the box and puts no byte on the wire.
        window.ui.cmdLineEdit->setCurrentText("Uarth, 01");
        window.DeviceSend();
        QVERIFY(LogText(window).endsWith("SEND CMD ERR!!!!"));
        QCOMPARE(window.ui.cmdLineEdit->findText("Uarth, 01"), -1);
        // Gives a byte sent by mistake time to arrive before the far end is checked for silence.
        Pump(20);
        QVERIFY(pty.readAvailable().isEmpty());

        // Text with no Latin-1 byte would go out as "?": refused, not kept.
        const QString euro = QString::fromUtf8("\u20ac");
        // In the chain the first step, "ver", could be sent by itself. The whole line must still
        // be refused before any of it leaves, which the check after the loop confirms.
        for (const QString &line : {"UARTA, \"5" + euro + "\"", "CLI, ver->" + euro}) {
            // The exact comparison below expects one error line, so the error left by the line
            // before must be gone.
            window.ui.logger->clear();
            window.ui.cmdLineEdit->setCurrentText(line);
            window.DeviceSend();
            const QString path = line.startsWith("CLI") ? "CLI" : "UART TX ASCII";
            QCOMPARE(LogLinesIn(window, ErrorColor),
                     QStringList{path + " refused: no Latin-1 byte for \"" + euro + "\": nothing sent"});
            QVERIFY(!LogText(window).contains("[Tx]") && !LogText(window).contains("UART TX ASCII:"));
            QCOMPARE(window.ui.cmdLineEdit->findText(line), -1);
            QVERIFY(!CliModeFlag);
        }
        Pump(20);
        QVERIFY(pty.readAvailable().isEmpty());

        // Each hexadecimal value is sent as one byte, its lowest eight bits: 100 is 0x100, which
        // goes out as 00. The log still shows 100, with the letters of ff in capitals.
        window.ui.cmdLineEdit->setCurrentText("UARTH, 1 ff 100");
        window.DeviceSend();
        QByteArray sent;
        // The bytes may arrive in several reads, so they are added up until three are there.
        QVERIFY(WaitUntil([&] { sent += pty.readAvailable(); return sent.size() >= 3; }, 1000));
        // The length is given because the data contains a zero byte, at which a plain C string
        // would end.
        QCOMPARE(sent, QByteArray("\x01\xff\x00", 3));
        QVERIFY(LogText(window).endsWith("UART TX HEX : 1 FF 100"));
    }

    void routingOfReceivedBursts()
    {
        TempWorkDir dir;
        PtyPair pty;
        qputenv("TELVAROKIT_PORTS", pty.slavePath().toLocal8Bit());
        TelvaroKit window;
        QVERIFY(ConnectWindow(window, pty.slavePath()));
        const int before = LogLines(window).size();

        // Pieces closer than 10 ms make one burst: one header, one line.
        pty.write("ab c");
        // This sleep does not run the event loop, so the test thread handles nothing between the
        // two pieces. The log then shows "abcd": the space in "ab c" is dropped, as is the one in
        // "#OK >>:" further down.
        QThread::msleep(3);
        pty.write("d");
        QVERIFY(WaitUntil([&] { return LogText(window).endsWith("abcd"); }, 2000));
        QCOMPARE(LogLines(window).mid(before), QStringList({"UART RX : ", "abcd"}));

        // Within a second: no new header.
        Pump(30);
        pty.write("#OK >>:");
        QVERIFY(WaitUntil([&] { return LogText(window).endsWith("#OK>>:"); }, 2000));
        QCOMPARE(LogText(window).count("UART RX : "), 1);

        // After a second of silence, hexadecimal on the header's line.
        window.logRxTime = QDateTime::currentDateTimeUtc().addMSecs(-1);
        window.ui.dbgFilterComboBox->setCurrentText("HEX");
        pty.write("OK");
        // "O" is 4F and "K" is 4B, each followed by a space.
        QVERIFY(WaitUntil([&] { return LogText(window).endsWith("UART RX : 4F 4B "); }, 2000));

        // While an operation waits, bytes go to the reply buffer, not to the log.
        const QString logBefore = LogText(window);
        ReplyWaitFlag = true;
        pty.write("#OK>>:");
        QVERIFY(WaitUntil([] { return RxBuffer == "#OK>>:"; }, 2000));
        QCOMPARE(LogText(window), logBefore);
        // "#OK>>:" is six bytes. The count is exactly six, so the bursts received earlier, with
        // the flag off, are not in the ring.
        QCOMPARE(window.hciRing.count(), 6);
        ReplyWaitFlag = false;

        // A CLI chain's reply continues the current line raw.
        CliModeFlag = true;
        pty.write("v1.0\r\n");
        // The carriage return does not show up in the log; the line feed does.
        QVERIFY(WaitUntil([&] { return LogText(window).endsWith("v1.0\n"); }, 2000));
        CliModeFlag = false;

        // The debug page: hexadecimal on a new stamped line after a transmit.
        window.ui.dbgFilterComboBox_debug->setCurrentText("HEX");
        window.PortWrite("x", 1, false);
        pty.write("\r\n");
        QVERIFY(WaitUntil([&] { return window.ui.debugger->toPlainText().endsWith("[Rx] - 0D 0A "); }, 2000));
    }

    void droppedRepliesShownOnTheDebugPage_data()
    {
        // The names and types here must match the QFETCH lines in the test, which look the values
        // up by name.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("late");
        QTest::addColumn<QString>("shown");
        QTest::newRow("late verdict") << "ufifo3 " << QByteArray("#OK") << "[Rx] - #OK";
        // The four digits 0102 become four stars, while the "=0x" in front stays readable.
        QTest::newRow("key register value") << "rdreg11004010 " << QByteArray("=0x0102") << "[Rx] - =0x****";
    }

    void droppedRepliesShownOnTheDebugPage()
    {
        // Bytes still in the port when the next command clears the way never
        // reach the reply buffer, yet show as received (a key value masked).
        QFETCH(QString, command);
        QFETCH(QByteArray, late);
        QFETCH(QString, shown);
        TempWorkDir dir;
        PtyPair pty;
        qputenv("TELVAROKIT_PORTS", pty.slavePath().toLocal8Bit());
        TelvaroKit window;
        QVERIFY(ConnectWindow(window, pty.slavePath()));
        // Set before the send, so that anything received from here on counts as a reply and would
        // go to RxBuffer.
        ReplyWaitFlag = true;
        window.SendAsciiCommand("UARTA, \"" + command + "\"", false);
        QByteArray sent;
        // Waits until the whole command is out, so that the bytes written next are late ones that
        // follow it.
        QVERIFY(WaitUntil([&] { sent += pty.readAvailable(); return sent.size() >= command.size(); }, 2000));
        pty.write(late);
        // Sleeping instead of pumping is essential: the bytes get time to reach the port, but the
        // event loop cannot read them, so DropPendingReplies is the one to find them.
        QThread::msleep(20);
        window.DropPendingReplies();
        QVERIFY(RxBuffer.isEmpty());
        // Now the event loop does run, to show that the dropped bytes do not turn up in the buffer
        // afterwards.
        Pump(50);
        QVERIFY(RxBuffer.isEmpty());
        ReplyWaitFlag = false;
        FlushDebugPage(window.ui);
        const QString page = window.ui.debugger->toPlainText();
        QVERIFY2(page.endsWith(shown), qPrintable(page));
    }

    void heldOutputEndsTheWaitAtItsDeadline()
    {
        // Bytes a driver holds (flow control; here a socket nobody reads yet)
        // end the wait at its deadline; once they are taken it ends too.
        int fds[2];
        QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        QCOMPARE(::write(fds[0], "clock48 ", 8), ssize_t(8));
        std::atomic<bool> timedOut{false};
        ssize_t taken = 0;
        // Holds off reading until the first wait has returned, for at most 300 steps of 10 ms. If
        // that wait overran, the read would empty the queue and make it return true, which the
        // check on sent reports.
        std::thread reader([&] {
            // A wait that never ends is ended after 3 s, and fails the test.
            for (int i = 0; i < 300 && !timedOut; ++i)
                QThread::msleep(10);
            char bytes[8];
            taken = ::read(fds[1], bytes, sizeof bytes);
        });
        QElapsedTimer clock;
        clock.start();
        const bool sent = WaitOutputQueueEmpty(fds[0], QDeadlineTimer(100, Qt::PreciseTimer));
        const qint64 took = clock.elapsed();
        timedOut = true;
        // The reader is now free to take the eight bytes, so this wait should end long before its
        // 30 s, which are just an upper limit.
        const bool sentLater = WaitOutputQueueEmpty(fds[0], QDeadlineTimer(30000, Qt::PreciseTimer));
        // The checks come after the join for two reasons: a failed check returns from the
        // function, and destroying a thread that is still joinable ends the program; and taken is
        // a plain variable, which may be read once the thread is done.
        reader.join();
        ::close(fds[0]);
        ::close(fds[1]);
        QCOMPARE(taken, ssize_t(8));
        QVERIFY(!sent);
        QVERIFY2(took >= 100, qPrintable(QString::number(took)));
        QVERIFY(sentLater);
    }

    void heldPortEndsTheWaitAtItsDeadline_data()
    {
        QTest::addColumn<bool>("suspended");
        QTest::addColumn<int>("size");
        // Output stopped, as flow control stops it: the bytes of one command stay held.
        QTest::newRow("output suspended") << true << 8;
        // A far end that does not read: more than the link can hold.
        QTest::newRow("far end not reading") << false << 256 * 1024;
    }

    void heldPortEndsTheWaitAtItsDeadline()
    {
        // Bytes that cannot leave the port end the wait at its deadline, not
        // at once and not never; once they can leave, the wait sees them go.
        QFETCH(bool, suspended);
        QFETCH(int, size);
        PtyPair pty;
        QVERIFY(pty.isOpen());
        QSerialPort port;
        port.setPortName(pty.slavePath());
        QVERIFY(port.open(QIODevice::ReadWrite));
        const int handle = int(port.handle());
        // Output is stopped before the write, so the eight bytes are held from the start. The
        // other thread restarts it with TCOON.
        if (suspended)
            QCOMPARE(::tcflow(handle, TCOOFF), 0);
        QByteArray bytes(size, 0);
        for (int i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + i / 251);
        // QSerialPort takes the data into its own buffer, so the full size comes back even when
        // the link cannot hold it. It does not mean that the bytes have left.
        QCOMPARE(port.write(bytes), qint64(size));

        std::atomic<bool> letGo{false};
        std::atomic<bool> waitsDone{false};
        bool rescued = false;
        QByteArray received;
        std::thread farEnd([&] {
            // A wait that never ends is ended after 10 s, and fails the test.
            for (int i = 0; i < 1000 && !letGo; ++i)
                QThread::msleep(10);
            // True when the loop ran out its 10 s while the first wait was still going, so that
            // wait was ended by this thread and not by its deadline.
            rescued = !letGo;
            if (suspended)
                ::tcflow(handle, TCOON);
            // Reads until all came, or for 5 s more once the waits are over.
            QElapsedTimer reading;
            reading.start();
            // Stays invalid until both waits are over, which is how the loop knows whether the 5 s
            // limit applies yet. The 60 s limit holds in any case.
            QElapsedTimer sinceDone;
            while (received.size() < size && reading.elapsed() < 60000) {
                received += pty.readAvailable();
                if (!sinceDone.isValid() && waitsDone)
                    sinceDone.start();
                if (sinceDone.isValid() && sinceDone.elapsed() > 5000)
                    break;
                QThread::msleep(1);
            }
        });
        QElapsedTimer clock;
        clock.start();
        const bool sent = WaitPortSent(port, 150);
        const qint64 took = clock.elapsed();
        letGo = true;
        // This has to run while the other thread reads: 262144 bytes do not fit in the link, so
        // they can leave only as the far end takes them.
        const bool sentLater = WaitPortSent(port, 30000);
        waitsDone = true;
        farEnd.join();
        QVERIFY2(!rescued, "the wait did not end at its deadline");
        QVERIFY2(!sent, "held bytes were taken as sent");
        // Allows 5 ms under the 150 ms that were asked for.
        QVERIFY2(took >= 145, qPrintable(QString::number(took)));
        QVERIFY(sentLater);
        // The sizes are compared first, so that a short transfer is reported with both numbers.
        QCOMPARE(received.size(), size);
        QVERIFY(received == bytes);
    }

    void connectWithNoPortListed()
    {
        TempWorkDir dir;
        TelvaroKit window;
        window.tools.guiMode = false;
        // A port path from an earlier test may still be in the environment, so the box is emptied
        // by hand to leave nothing selected.
        window.ui.uartPortComboBox->clear();
        StdoutCapture out;
        window.DeviceConnect();
        QVERIFY(!window.serialPort.isOpen());
        QVERIFY2(LogText(window).contains("Error Type: DeviceNotFoundError"), qPrintable(LogText(window)));
        QCOMPARE(window.ui.connectButton->text(), QString("Connect"));
    }

    void lostDeviceIsClosedOnce()
    {
        TempWorkDir dir;
        // Kept on the heap so that the far end can be destroyed while the window still has its
        // port open.
        auto *pty = new PtyPair;
        qputenv("TELVAROKIT_PORTS", pty->slavePath().toLocal8Bit());
        TelvaroKit window;
        QVERIFY(ConnectWindow(window, pty->slavePath()));
        delete pty; // the other end goes away
        QVERIFY(WaitUntil([&] { return !window.serialPort.isOpen(); }, 3000));
        // Leaves time for further errors from the dead port, so that the counts of 1 below show
        // the loss was handled once.
        Pump(50);
        QCOMPARE(window.ui.uartInfoLabel->text(), QString("Not Connected"));
        QCOMPARE(window.ui.connectButton->text(), QString("Connect"));
        QCOMPARE(LogText(window).count(" lost: "), 1);
        QCOMPARE(LogText(window).count(" closed!!"), 1);
    }

    void operationChecksPortAndTimeout()
    {
        TempWorkDir dir;
        PtyPair pty;
        qputenv("TELVAROKIT_PORTS", pty.slavePath().toLocal8Bit());
        TelvaroKit window;
        window.tools.guiMode = false;
        // Both conditions fail at first, port and timeout. The exact text below shows that the
        // port is checked first and that its message is the only one.
        window.ui.timeoutLineEdit->clear();
        {
            StdoutCapture out;
            QVERIFY(!window.CheckPortAndTimeout());
            QCOMPARE(out.text(), QString("Device not connected\n"));
        }
        QVERIFY(ConnectWindow(window, pty.slavePath()));
        // The valid range is 1 to 65535. Both ends are tried along with their neighbours 0 and
        // 65536, then a negative number, an empty field and text that is no number.
        const QList<QPair<QString, bool>> cases = {
            {"", false}, {"65536", false}, {"-5", false}, {"0", false}, {"abc", false}, {"1", true}, {"65535", true}};
        for (const auto &c : cases) {
            window.ui.timeoutLineEdit->setText(c.first);
            // A new capture for each value, so that a message from the value before cannot count
            // for this one.
            StdoutCapture out;
            QCOMPARE(window.CheckPortAndTimeout(), c.second);
            QCOMPARE(out.text().startsWith("Please fill out the timeout value"), !c.second);
        }
    }
};

// Supplies main() with the application object that widgets need before any window is built. The
// moc file is included below because a Q_OBJECT class defined in a source file needs its generated
// code in the same file.
QTEST_MAIN(TestDevice)
#include "test_device.moc"
