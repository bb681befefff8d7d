// Judges from the simulated chip's record whether the host sent its commands
// apart, each after the pause it must leave.
#pragma once

#include "simchip.h"

#include <QList>
#include <QString>
#include <QtTest>

#include <chrono>

struct FramingVerdict
{
    QString fault;  // the host ran commands together or cut a pause short
    QString unsure; // the chip could not watch the link closely enough to tell
};

// One write() the host made to the port: its bytes, and when the call began
// and when it returned.
struct HostWrite
{
    QByteArray bytes;
    std::chrono::steady_clock::time_point called;
    std::chrono::steady_clock::time_point returned;
};

// expected: the commands in order; pausesMs: the silence the host must leave on
// the link before each (0: none asked for, but commands must arrive apart).
// The chip's record and its delivery watch bound each silence: a pause is cut
// short when even the longest it can have lasted is less than asked for, kept
// when the shortest is at least half of it (and no less than the chip's own
// end-of-command silence); between the two the chip cannot tell.
// written, when given, is what the host wrote (HostWriteWatch): commands in
// one write, or writes closer together than a pause asks, are a fault however
// the chip framed them; writes surely far enough apart settle what the chip
// could not tell.
FramingVerdict JudgeFraming(const QList<SimChip::Framing> &received, const QList<QByteArray> &expected,
                            const QList<int> &pausesMs, const QList<HostWrite> &written = {});

// Fails the test on a fault, skips it when neither the chip nor the host's
// writes could tell: a busy machine never lets a framing fault pass.
// Arguments: those of JudgeFraming.
#define VERIFY_FRAMING(...)                                                                        \
    do {                                                                                           \
        const FramingVerdict framing_ = JudgeFraming(__VA_ARGS__);                                 \
        QVERIFY2(framing_.fault.isEmpty(), qPrintable(framing_.fault));                            \
        if (!framing_.unsure.isEmpty())                                                            \
            QSKIP(qPrintable(framing_.unsure));                                                    \
    } while (false)
