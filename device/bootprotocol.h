// Bootloader reply handling that needs no window.
#pragma once

#include <QRegularExpression>
#include <QString>

// The reply text: RxBuffer up to its first zero byte, as Latin-1.
QString ReplyText();

// The reply so far is complete: it ends with the prompt ">>:" (every command's
// last word, register values and verdicts included), with "checksum is:0x"
// and its eight digits, or with "by hex mode:" and the byte after it. The
// chip then waits for the program and sends nothing more.
bool EndsReply(const QByteArray &reply);

// The reply holding the text at from has come whole: its prompt ">>:" is
// there, or it asks for data ("by hex mode:", "checksum is:"), which the chip
// waits for without a prompt.
bool ReplyWhole(const QString &reply, int from);

// "#OK" or "#ER": the chip has judged the command.
const QRegularExpression &OkOrErrorRegExp();

// Complete replies in the reply text: each ends with the prompt ">>:".
int CompleteReplies(const QString &reply);

// The Timeout field as a poll count: a whole number from 1 to 65535.
bool ParseTimeoutText(const QString &text, quint16 *value);

// Milliseconds the bytes need on the wire at this line rate (10 bits a byte,
// start and stop bit included), rounded up.
qint64 WireTimeMs(qint64 bytes, qint32 baud);
