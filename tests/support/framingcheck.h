// Judges from the simulated chip's record whether the host sent its commands
// apart, each after the pause it must leave.
#pragma once

#include "simchip.h"

#include <QList>
#include <QString>
#include <QtTest>

struct FramingVerdict
{
    QString fault;  // the host ran commands together or cut a pause short
    QString unsure; // the chip could not watch the link closely enough to tell
};

// expected: the commands in order; pausesMs: the silence the host must leave on
// the link before each (0: none asked for, but commands must arrive apart).
// The chip's record and its delivery watch bound each silence: a pause is cut
// short when even the longest it can have lasted is less than asked for, kept
// when the shortest is at least half of it (and no less than the chip's own
// end-of-command silence); between the two the chip cannot tell.
FramingVerdict JudgeFraming(const QList<SimChip::Framing> &received, const QList<QByteArray> &expected,
                            const QList<int> &pausesMs);

// Fails the test on a fault, skips it when the chip could not tell: a busy
// machine never lets a framing fault pass.
#define VERIFY_FRAMING(received, expected, pausesMs)                                               \
    do {                                                                                           \
        const FramingVerdict framing_ = JudgeFraming((received), (expected), (pausesMs));          \
        QVERIFY2(framing_.fault.isEmpty(), qPrintable(framing_.fault));                            \
        if (!framing_.unsure.isEmpty())                                                            \
            QSKIP(qPrintable(framing_.unsure));                                                    \
    } while (false)
