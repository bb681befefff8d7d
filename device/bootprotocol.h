// Bootloader reply handling that needs no window.
#pragma once

#include <QString>

// The reply text: RxBuffer up to its first zero byte, as Latin-1.
QString ReplyText();

// The Timeout field as a poll count: a whole number from 1 to 65535.
bool ParseTimeoutText(const QString &text, quint16 *value);
