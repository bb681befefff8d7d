// Bootloader reply handling that needs no window.
#pragma once

#include <QByteArray>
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

// After an answer that ends at its prompt the reply path stays open this
// long: an answer the chip sends twice is then seen and fails the command,
// instead of passing for the next command's answer.
constexpr int RepeatWatchMs = 20;

// Complete replies from the answer the pattern finds on: 0 when it finds
// none, or one that asks for data; more than 1 when a second answer follows.
// Prompts before it (the tail of an earlier command's reply) do not count.
int AnswersFrom(const QString &reply, const QRegularExpression &pattern);

// Counts the prompts of the reply stream as its bytes arrive.
struct PromptCounter
{
    quint64 count = 0;
    QByteArray carry;
    void Add(const QByteArray &bytes);
};

// Where the reply text goes on after its first `skipped` complete replies;
// -1 when it holds fewer.
int AnswerStart(const QString &reply, int skipped);

// The Timeout field as a poll count: a whole number from 1 to 65535.
bool ParseTimeoutText(const QString &text, quint16 *value);

// Milliseconds the bytes need on the wire at this line rate (10 bits a byte,
// start and stop bit included), rounded up.
qint64 WireTimeMs(qint64 bytes, qint32 baud);
