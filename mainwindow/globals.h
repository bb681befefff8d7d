// Program-wide objects shared by the main window's subsystems (GUI thread only).
#pragma once

#include <QByteArray>
#include <QColor>
#include <QRegularExpression>

// Bootloader reply patterns (case-sensitive).
extern const QRegularExpression OkRegExp;       // "#OK"
extern const QRegularExpression ErrorRegExp;    // "#ER"
extern const QRegularExpression PromptRegExp;   // ">>:"
extern const QRegularExpression HexModeRegExp;  // "by hex mode:"
extern const QRegularExpression ChecksumRegExp; // "checksum is:"
extern const QRegularExpression ByeRegExp;      // "bye-bye!"

// Log colours.
extern const QColor RxTextColor;
extern const QColor TxTextColor;
extern const QColor SuccessColor;
extern const QColor ErrorColor;
extern const QColor SendColor;

// Reply buffer of the bootloader operations.
extern QByteArray RxBuffer;

// Number of 1 ms reply tests of an operation.
extern quint16 ReplyTimeout;
constexpr quint16 DefaultReplyTimeout = 4000;

extern bool ReplyWaitFlag;  // an operation waits for a reply
extern bool CliModeFlag;    // a CLI command chain is being sent
extern bool MeshModeFlag;   // the loaded command-definition file is a mesh file
extern bool DebugTxFlag;    // the main port was written since the last debug burst
