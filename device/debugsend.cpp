/*
 * Sends the debug page's input line or a file through the serial port, as text, as hexadecimal
 * bytes or as a list of commands with pauses. UartDebugSend checks the input, marks the send as
 * running and repeats passes while the loop box is ticked; SendDebugSlices does one pass of plain
 * data. The waits between writes let events run, so the port may close or the window may be
 * destroyed meanwhile. Therefore a QPointer to the window is tested after each wait, before a
 * member is used again.
 */
#include "debugsend.h"

#include "consoleline.h"
#include "helpers.h"
#include "inputfile.h"
#include "telvarokit.h"

#include <QPointer>
#include <QRegularExpression>

namespace {

constexpr int HandOverSlackMs = 1000;

// Written bytes wait in the port's buffer until the event loop hands them to
// the driver: a pause timed from then separates them on the line. The wait
// lasts as long as the line needs for the queued bytes twice over, plus a
// second; closing the port or the window ends it. False when the window is
// gone meanwhile.
bool WaitHandedOver(const QPointer<TelvaroKit> &self)
{
    const qint64 queued = self->serialPort.bytesToWrite();
    // Ten bits a byte: 1152 queued bytes at 115200 baud need 100 ms, so the wait below ends after
    // 1200 ms at the latest. The qMax keeps a rate of zero or less from being the divisor.
    const qint64 lineMs = queued * 10 * 1000 / qMax<qint64>(1, self->serialPort.baudRate());
    WaitUntil(HandOverSlackMs + 2 * lineMs,
              [&] { return !self || self->DebugSendStopped() || self->serialPort.bytesToWrite() == 0; });
    // True means only that the window still exists. A timeout or a closed port also ends here with
    // true; callers find the closed port through DebugSendStopped before their next write.
    return self;
}

} // namespace

bool ReadDebugField(const QString &caption, const QString &text, int max, int *value, QString *problem)
{
    bool ok = false;
    // Read as 64 bits, so a number too large for int still reaches the range check instead of
    // being cut. On failure the value is left untouched and only the problem text is set.
    const qint64 number = text.trimmed().toLongLong(&ok, 10);
    if (ok && number >= 0 && number <= max) {
        *value = int(number);
        return true;
    }
    *problem = QStringLiteral("%1 \"%2\" is not a whole number from 0 to %3").arg(caption, text).arg(max);
    return false;
}

// The output is assigned only on success, so a bad piece leaves the caller's bytes as they were.
// "1 0x2 3456" gives 01 02 34 56, while "123" is refused for its odd digit count.
bool DebugHexBytes(const QString &text, QByteArray *bytes, QString *error)
{
    // Digits with an optional "0x" in front, as a number is read.
    static const QRegularExpression hexNumber(QStringLiteral("^(?:0[xX](?=[0-9a-fA-F]))?([0-9a-fA-F]+)$"));
    static const QRegularExpression separators(QStringLiteral("[ \t]+"));
    const QStringList pieces = text.split(separators, Qt::SkipEmptyParts);
    // Blank text stands for one zero byte. This matters for command files, where a line such as
    // ":100" passes the format check with no data: it sends 0x00 and then pauses 100 ms.
    if (pieces.isEmpty()) {
        *bytes = QByteArray(1, '\0');
        return true;
    }
    QByteArray out;
    for (const QString &piece : pieces) {
        const QRegularExpressionMatch match = hexNumber.match(piece);
        if (!match.hasMatch()) {
            *error = QStringLiteral("Not hexadecimal: \"") + piece + QLatin1Char('"');
            return false;
        }
        const QString digits = match.captured(1);
        if (digits.size() == 1) {
            out.append(char(digits.toInt(nullptr, 16)));
            continue;
        }
        if (digits.size() % 2) {
            *error = QStringLiteral("Odd count of hexadecimal digits: \"") + piece + QLatin1Char('"');
            return false;
        }
        out.append(QByteArray::fromHex(digits.toLatin1()));
    }
    *bytes = out;
    return true;
}

// Works in two rounds: every line is checked against the format first, then the accepted lines are
// converted. A format error far down is thus reported before an unreadable pause further up. The
// list is assigned only when the whole file is good.
bool ParseDebugCommands(const QByteArray &content, QList<DebugCommand> *commands, QString *error)
{
    // A line is quoted text or digit pairs, then a colon and a decimal pause: "55 AA:100" and
    // "55AA:100" match, but "5 AA:100" and a double blank between pairs do not.
    static const QRegularExpression format(
        QStringLiteral("^(\\\".+\\\"|([0-9a-fA-F]{2}\\s)*([0-9a-fA-F]{2})*)\\:\\d+$"));
    const auto formatError = [](int line) {
        return QStringLiteral("Format Error! ") + QStringLiteral("Line: ") + QString::number(line);
    };
    QList<QString> accepted;
    QList<int> lineNumbers;
    const QList<QByteArray> lines = content.split('\n');
    int number = 0;
    for (int i = 0; i < lines.size(); ++i) {
        // A final line end does not start another line.
        if (i == lines.size() - 1 && lines.at(i).isEmpty())
            break;
        // Counted before blank and "//" lines are skipped, so error messages give the line number
        // an editor shows.
        ++number;
        const QString line = QString::fromLatin1(lines.at(i)).trimmed();
        if (line.isEmpty() || line.contains(QLatin1String("//")))
            continue;
        if (!format.match(line).hasMatch()) {
            *error = formatError(number);
            return false;
        }
        accepted << line;
        lineNumbers << number;
    }
    QList<DebugCommand> out;
    for (int i = 0; i < accepted.size(); ++i) {
        const QString &line = accepted.at(i);
        // The last colon is the separator, so quoted text may hold colons itself: "a:b":20 sends
        // a:b and pauses 20 ms.
        const int colon = line.lastIndexOf(QLatin1Char(':'));
        const QString data = line.left(colon).trimmed();
        DebugCommand command;
        bool pauseRead = false;
        command.pauseMs = line.mid(colon + 1).trimmed().toInt(&pauseRead);
        if (!pauseRead) {
            *error = formatError(lineNumbers.at(i)); // a pause too large to read
            return false;
        }
        // The format allows no quote in hexadecimal data, so a quote alone tells the two kinds
        // apart. The line was read as Latin-1, so toLatin1 gives back the file's own bytes.
        if (data.contains(QLatin1Char('"'))) {
            command.bytes = data.section(QLatin1Char('"'), 1, 1).toLatin1();
            command.hexView = false;
        } else {
            QString bad;
            if (!DebugHexBytes(data, &command.bytes, &bad)) {
                *error = bad + QStringLiteral(" Line: ") + QString::number(lineNumbers.at(i));
                return false;
            }
        }
        out << command;
    }
    *commands = out;
    return true;
}

// Ten bytes at size 4 give slices of 4, 4 and 2. A size below 1 means no slicing: the data stays
// in one piece, even when empty, whereas a positive size gives no slice for empty data.
QList<QByteArray> DebugSlices(const QByteArray &bytes, int size)
{
    if (size < 1)
        return {bytes};
    QList<QByteArray> slices;
    for (int at = 0; at < bytes.size(); at += size)
        slices << bytes.mid(at, size);
    return slices;
}

void TelvaroKit::DebugNote(const QString &text)
{
    DebugPrint(ui, text, QStringLiteral("[IN]"), true);
}

bool TelvaroKit::DebugSendStopped()
{
    return windowClosing || !serialPort.isOpen();
}

bool TelvaroKit::SendDebugSlices(const QByteArray &bytes, int sliceSize, int gapMs, bool hexView)
{
    const QPointer<TelvaroKit> self(this);
    for (const QByteArray &slice : DebugSlices(bytes, sliceSize)) {
        // Tested again for each slice, because the port can close during the waits of the slice
        // before.
        if (DebugSendStopped() || PortWrite(slice, slice.size(), hexView) != 0) {
            DebugNote(QStringLiteral("Send failed!"));
            return false;
        }
        // No note is written on this exit: the window that would show it is gone.
        if (!WaitHandedOver(self))
            return false;
        // The gap also follows the last slice, so it separates this pass from the next one.
        // Unsliced data gets no gap.
        if (sliceSize > 0) {
            Delay(quint32(qMax(0, gapMs)));
            if (!self)
                return false;
        }
    }
    return true;
}

void TelvaroKit::UartDebugSend()
{
    const QString content = ui.uartTxLineEdit->text().trimmed();
    const QString mode = ui.uartTxBox->currentText();
    if (content.isEmpty()) {
        tools.ShowMessage(QMessageBox::Critical, QStringLiteral("Please input content!"));
        return;
    }
    // The waits of a running send let events through, so this method can be entered again before
    // the first call returns.
    if (debugSendRunning) {
        DebugNote(QStringLiteral("Send refused: the previous send is still running!"));
        return;
    }
    if (OperationBusy(QStringLiteral("UartDebugSend")))
        return;

    const QPointer<TelvaroKit> self(this);
    // Clears the running flag on every return path. It goes through a QPointer because the window
    // may have been destroyed by the time the destructor runs.
    struct Running
    {
        QPointer<TelvaroKit> window;
        ~Running()
        {
            if (window)
                window->debugSendRunning = false;
        }
    } running{self};
    debugSendRunning = true;

    // The send fields are read again between passes: a value that is no
    // longer a number in range ends the send instead of counting as 0.
    struct Field
    {
        QLineEdit *edit;
        QString caption;
        int max;
    };
    const Field sliceField{ui.uartTxBatchSize, QStringLiteral("Byte"), MaxDebugSliceBytes};
    const Field gapField{ui.uartTxBatchGap, QStringLiteral("Intv"), MaxDebugPauseMs};
    const Field loopField{ui.uartTxLoopLine, QStringLiteral("Loop(ms)"), MaxDebugPauseMs};
    bool started = false;
    // Reads one field and reports a bad value itself. The wording follows the started flag, which
    // is captured by reference: "nothing sent" before the first pass, "send stopped" afterwards.
    auto read = [&](const Field &field, int *value) {
        QString problem;
        if (ReadDebugField(field.caption, field.edit->text(), field.max, value, &problem))
            return true;
        DebugNote(problem + (started ? QStringLiteral(", send stopped!") : QStringLiteral(", nothing sent!")));
        return false;
    };
    int sliceSize = 0;
    int gapMs = 0;
    int loopPause = 0;
    // All three fields must be valid before any mode starts, including the command mode, which
    // itself uses only the loop pause.
    if (!read(sliceField, &sliceSize) || !read(gapField, &gapMs) || !read(loopField, &loopPause))
        return;
    started = true;

    // After each pass: count it, pause, and go on only while the loop box is ticked.
    int passes = 0;
    // Must be called with the window alive, since it writes a note first. After the pause the
    // window is tested before the loop box is read.
    auto nextPass = [&](int pauseMs) {
        DebugNote(QStringLiteral("Count: ") + QString::number(++passes));
        Delay(quint32(pauseMs));
        return self && ui.uartTxLoopCkBox->isChecked();
    };

    if (!mode.startsWith(QLatin1String("FILE"))) {
        do {
            // Read from the box on each pass, so switching between text and HEX takes effect on
            // the next one. The content itself stays as it was at the start.
            const bool hex = ui.uartTxBox->currentText().endsWith(QLatin1String("HEX"));
            QByteArray bytes = content.toLatin1();
            QString bad;
            if (hex && !DebugHexBytes(content, &bytes, &bad)) {
                DebugNote(bad + QStringLiteral(", nothing sent!"));
                return;
            }
            const QString refusal = hex ? QString() : Latin1Refusal(QStringLiteral("ASCII"), content);
            if (!refusal.isEmpty()) {
                DebugNote(refusal + QLatin1Char('!'));
                return;
            }
            // The order matters: the fields are read first, and the send starts only if both are
            // valid.
            if (!read(sliceField, &sliceSize) || !read(gapField, &gapMs)
                || !SendDebugSlices(bytes, sliceSize, gapMs, hex))
                return;
        } while (self && read(loopField, &loopPause) && nextPass(loopPause));
        return;
    }

    const bool hexView = mode.endsWith(QLatin1String("(HEX)"));
    const QString path = ui.uartTxLineEdit->text();
    // The file is read once, before the first pass; repeated passes send these same bytes even if
    // the file changes on disk.
    const BoundedRead file = ReadRegularFile(path, MaxDebugFileBytes);
    switch (file.problem) {
    case BoundedRead::Missing:
        DebugNote(QStringLiteral("File does not exist!"));
        return;
    case BoundedRead::NotRegular:
        DebugNote(QStringLiteral("File refused: ") + file.reason + QLatin1Char('!'));
        return;
    case BoundedRead::TooLarge:
        // The size is unknown when the file grew past the limit while read.
        DebugNote(QStringLiteral("File refused: ")
                  + (file.size < 0 ? QString() : QString::number(file.size) + QStringLiteral(" bytes, "))
                  + QStringLiteral("above the limit of ") + QString::number(MaxDebugFileBytes)
                  + QStringLiteral(" bytes!"));
        return;
    case BoundedRead::CannotRead:
        DebugNote(QStringLiteral("Can not open image file!"));
        return;
    case BoundedRead::None:
        break;
    }
    const QByteArray &fileBytes = file.bytes;

    if (mode.endsWith(QLatin1String("(CMD)"))) {
        QList<DebugCommand> commands;
        QString error;
        // The whole list is parsed before the first write, so an error in the last line still
        // means that nothing is sent.
        if (!ParseDebugCommands(fileBytes, &commands, &error)) {
            DebugNote(error);
            return;
        }
        do {
            for (const DebugCommand &command : qAsConst(commands)) {
                // Each command goes out whole, without regard to the slice size, and is followed
                // by its own pause.
                if (DebugSendStopped() || PortWrite(command.bytes, command.bytes.size(), command.hexView) != 0) {
                    DebugNote(QStringLiteral("Send failed!"));
                    return;
                }
                if (!WaitHandedOver(self))
                    return;
                Delay(quint32(qMax(0, command.pauseMs)));
                if (!self)
                    return;
            }
        } while (nextPass(loopPause));
        return;
    }

    do {
        // Slice size and gap are read anew for each pass. SendDebugSlices returns true only while
        // the window exists, so nextPass can use it without a further test.
        if (!read(sliceField, &sliceSize) || !read(gapField, &gapMs)
            || !SendDebugSlices(fileBytes, sliceSize, gapMs, hexView))
            return;
    } while (nextPass(loopPause));
}
