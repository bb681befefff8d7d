// Command console lines: "UARTA", "UARTH", "UARTF" and "CLI" turned into bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QComboBox;

enum class ConsolePath { None, UartHex, AsciiText, HexFrame, Chain };

// The path chosen by the line's first field (exactly upper or lower case).
ConsolePath ConsolePathOf(const QString &line);

// The text between the first and the second comma, trimmed.
QString ConsoleSecondField(const QString &line);

// The text between the first and the second double quote (all after the first
// when there is no second one; empty without a quote).
QString QuotedText(const QString &line);

// The refusal of a text with characters that have no Latin-1 byte (they would
// go out as "?"), or the empty text when every character has one.
QString Latin1Refusal(const QString &path, const QString &text);

// Blank-separated hexadecimal numbers, one byte each (low 8 bits; bad pieces give 0x00).
QByteArray UartHexBytes(const QString &body);

// Blank-separated groups of hexadecimal digit pairs, each group's bytes reversed.
QByteArray HexFrameBytes(const QString &body);

// Upper-case hexadecimal digit pairs, each followed by one blank.
QString SpacedHex(const QByteArray &bytes);

// The commands of a CLI chain: the body split at "->", empty parts kept, not trimmed.
QStringList ChainParts(const QString &body);

// Puts the box's current text on top of its history (at most 10 older lines kept).
void PushCommandHistory(QComboBox *box);
