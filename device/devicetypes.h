// Result of the erase and HEXF write operations.
#pragma once

#include <QMetaType>

enum RW_STATUS : int { RW_DONE = 0, RW_FAILED = 1 };
Q_DECLARE_METATYPE(RW_STATUS)
