// Bootloader reply handling that needs no window.
#pragma once

#include <QString>

// The reply text: RxBuffer up to its first zero byte, as Latin-1.
QString ReplyText();

// The reply so far ends a step of an image download: "by hex mode:" and the
// byte after it, or the prompt after "checksum is:". The chip then waits for
// the program and sends nothing more.
bool EndsDownloadReply(const QByteArray &reply);

// The Timeout field as a poll count: a whole number from 1 to 65535.
bool ParseTimeoutText(const QString &text, quint16 *value);
