/*
 * Defines the shared patterns, colours, reply buffer and flags that other units reach through
 * extern declarations. They are built before main runs, in no fixed order against other units, so
 * another unit's static initialiser must not use them.
 */
#include "globals.h"

const QRegularExpression OkRegExp(QStringLiteral("#OK"));
const QRegularExpression ErrorRegExp(QStringLiteral("#ER"));
const QRegularExpression PromptRegExp(QStringLiteral(">>:"));
const QRegularExpression HexModeRegExp(QStringLiteral("by hex mode:"));
const QRegularExpression ChecksumRegExp(QStringLiteral("checksum is:"));
const QRegularExpression ByeRegExp(QStringLiteral("bye-bye!"));

const QColor RxTextColor(18, 108, 8);
const QColor TxTextColor(100, 10, 0);
const QColor SuccessColor(0, 150, 0);
const QColor ErrorColor(255, 0, 0);
const QColor SendColor(0, 0, 255);

QByteArray RxBuffer;

quint16 ReplyTimeout = DefaultReplyTimeout;

bool ReplyWaitFlag = false;
bool CliModeFlag = false;
bool MeshModeFlag = false;
bool DebugTxFlag = false;
