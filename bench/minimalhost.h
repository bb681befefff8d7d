// A bare host for the benchmarks: a blocking QSerialPort loop that sends the
// same commands as the program and waits only as long as a reply needs.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QThread>
#include <QtGlobal>

#include <cstdio>

class MinimalHost
{
public:
    bool open(const QString &path, int baud)
    {
        port.setPortName(path);
        if (!port.open(QIODevice::ReadWrite))
            return false;
        return port.setBaudRate(baud);
    }

    void send(const QByteArray &bytes)
    {
        port.write(bytes);
        port.waitForBytesWritten(5000);
    }

    // Reads until the reply so far ends with the text (or the time is up).
    bool waitFor(const QByteArray &end, int timeoutMs = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!reply.endsWith(end)) {
            if (clock.elapsed() > timeoutMs)
                return false;
            if (port.waitForReadyRead(50))
                reply += port.readAll();
        }
        return true;
    }

    // Reads until the reply holds the text and n more bytes.
    bool waitForAfter(const QByteArray &text, int n, int timeoutMs = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const int at = reply.lastIndexOf(text);
            if (at >= 0 && reply.size() >= at + text.size() + n)
                return true;
            if (clock.elapsed() > timeoutMs)
                return false;
            if (port.waitForReadyRead(50))
                reply += port.readAll();
        }
    }

    QSerialPort port;
    QByteArray reply;
};

// Resident set size of this process in kB.
inline long RssKb()
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "VmRSS: %ld", &kb) == 1)
            break;
    }
    std::fclose(f);
    return kb;
}

// Keeps the program's debug output and the platform's notes out of the figures.
inline void QuietQtMessages()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
}
