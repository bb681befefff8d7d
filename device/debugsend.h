// What the UART debug page sends: typed hexadecimal, command files, slices.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A file is sent only up to this size; a larger one is refused unread.
constexpr qint64 MaxDebugFileBytes = 16 << 20;
// The ranges of the send fields: slice size ("Byte"), gap ("Intv") and loop pause ("Loop(ms)").
constexpr int MaxDebugSliceBytes = 16 << 20;
constexpr int MaxDebugPauseMs = 3600000;

// A send field's number: a whole decimal number from 0 to max. False, with
// the field's caption and text in problem, for anything else.
bool ReadDebugField(const QString &caption, const QString &text, int max, int *value, QString *problem);

// Hexadecimal pieces separated by blanks or tabs (a run of them is one
// separator), each sent as all its bytes ("0304" is 03 04, "3" is 03, "0x12"
// is 12); text with no piece at all is one 0x00. False, with the note to show
// in error, when a piece is not hexadecimal or has an odd count of digits above
// one.
bool DebugHexBytes(const QString &text, QByteArray *bytes, QString *error);

struct DebugCommand
{
    QByteArray bytes;
    bool hexView = true;
    int pauseMs = 0;
};

// A command file: one command per line, hexadecimal pairs or a quoted text,
// then a colon and a pause in ms; empty lines and lines holding "//" are
// skipped. On failure the result is false and error holds the note.
bool ParseDebugCommands(const QByteArray &content, QList<DebugCommand> *commands, QString *error);

// The slices of a send: everything at once for a size below 1, else pieces of
// size bytes, the last one shorter; nothing for no bytes with a size above 0.
QList<QByteArray> DebugSlices(const QByteArray &bytes, int size);
