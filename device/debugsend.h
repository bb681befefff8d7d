// What the UART debug page sends: typed hexadecimal, command files, slices.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Hexadecimal pieces separated by single blanks or tabs, each sent as all its
// bytes ("0304" is 03 04, "304" is 03 04, "0x12" is 12); an empty piece is one
// 0x00. False, with the piece in badPiece, when a piece is not hexadecimal.
bool DebugHexBytes(const QString &text, QByteArray *bytes, QString *badPiece);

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

// The slices of a send: everything at once for size 0, else pieces of size
// bytes, the last one shorter; nothing for no bytes or a negative size.
QList<QByteArray> DebugSlices(const QByteArray &bytes, int size);
