/*
 * Compares the commands the chip framed with the expected ones and words the verdict as a fault or
 * a doubt. The joined bytes are compared first, so that all later steps can work with byte offsets
 * into the expected stream. The host's write times are then weighed, and what they settle spares a
 * command the chip's less exact view of silence. Finally each framing is walked in order, and a
 * record that ends early is handled last.
 */
#include "framingcheck.h"

#include <algorithm>

namespace {

QString Shown(const QByteArray &command)
{
    // A long command shows its start and its size.
    constexpr int ShownBytes = 40;
    // The recursive call gets exactly 40 bytes, which is not over the limit, so it goes no deeper.
    if (command.size() > ShownBytes)
        return Shown(command.left(ShownBytes)) + QString("... (%1 bytes)").arg(command.size());
    QString out;
    for (const char ch : command) {
        const uchar c = uchar(ch);
        // Bytes outside printable ASCII appear as two hex digits, so a line feed reads \x0a.
        // Quotes and backslashes are not escaped.
        out += c >= 0x20 && c < 0x7F ? QString(QChar(c)) : QString("\\x%1").arg(c, 2, 16, QChar('0'));
    }
    return '"' + out + '"';
}

QString Shown(const QList<QByteArray> &commands)
{
    QStringList out;
    for (const QByteArray &c : commands)
        out << Shown(c);
    return '(' + out.join(", ") + ')';
}

QString Ms(double ms)
{
    return QString::number(ms, 'f', 1);
}

void Note(QString *to, const QString &text)
{
    // The first text stays and later ones are dropped, so the order of the checks decides which
    // message a test shows.
    if (to->isEmpty())
        *to = text;
}

} // namespace

FramingVerdict JudgeFraming(const QList<SimChip::Framing> &received, const QList<QByteArray> &expected,
                            const QList<int> &pausesMs, const QList<HostWrite> &written)
{
    FramingVerdict verdict;
    QList<QByteArray> got;
    for (const SimChip::Framing &f : received)
        got << f.command;
    // Commands run together may have made the host stop early: the chip's
    // record may end before the expected commands do.
    const QByteArray seen = got.join();
    const QByteArray all = expected.join();
    const QString mismatch = "The chip received " + Shown(got) + ", not " + Shown(expected);
    // Only the bytes count here, not where they were split: "ab" and "cd" received as "abcd" pass
    // on to the checks below.
    if (!all.startsWith(seen)) {
        verdict.fault = mismatch;
        return verdict;
    }
    const double silence = SimChip::SilenceMs;
    // A command without an entry in pausesMs counts as having no pause asked for.
    auto pause = [&](int i) { return i < pausesMs.size() ? pausesMs.at(i) : 0; };
    // Offset of each expected command in the joined bytes: sizes 3, 2 and 4 give 0, 3 and 5.
    QList<int> starts;
    int at = 0;
    for (const QByteArray &e : expected) {
        starts << at;
        at += e.size();
    }

    // What the host's writes tell of the silence before each command: a fault
    // when even the longest it can have lasted is too short, settled when the
    // shortest is long enough.
    QVector<bool> hostKept(expected.size(), false);
    QByteArray stream;
    // Offset just past each write's last byte.
    QList<int> writeEnds;
    for (const HostWrite &w : written) {
        stream += w.bytes;
        writeEnds << stream.size();
    }
    // The host may have stopped early, or written more after them.
    const int base = expected.isEmpty() ? -1 : stream.indexOf(expected.first());
    // Number of expected bytes, from the first command on, that the writes carry unchanged.
    // Commands starting beyond them are not judged by write times.
    int agreed = 0;
    while (base >= 0 && agreed < all.size() && base + agreed < stream.size() && stream.at(base + agreed) == all.at(agreed))
        ++agreed;
    // Index of the write that carries a byte: with ends 3 and 5, byte 2 is in write 0 and byte 3
    // in write 1.
    auto writeHolding = [&](int byte) {
        return int(std::upper_bound(writeEnds.begin(), writeEnds.end(), byte) - writeEnds.begin());
    };
    for (int i = 1; base >= 0 && i < expected.size() && starts.at(i) < agreed; ++i) {
        const int before = writeHolding(base + starts.at(i) - 1);
        const int after = writeHolding(base + starts.at(i));
        // Even with no pause asked for, the chip needs its own silence of 4 ms to end a command.
        const double need = std::max(double(pause(i)), silence);
        if (before == after) {
            Note(&verdict.fault, QString("The host wrote %1 and %2 in one write")
                                     .arg(Shown(expected.at(i - 1)), Shown(expected.at(i))));
            continue;
        }
        using MsSpan = std::chrono::duration<double, std::milli>;
        // A byte may leave at any moment between call and return, so the outer times give the
        // longest silence and the inner ones the shortest.
        const double most = MsSpan(written.at(after).returned - written.at(before).called).count();
        const double least = MsSpan(written.at(after).called - written.at(before).returned).count();
        if (most < need)
            Note(&verdict.fault, QString("The host wrote %1 at most %2 ms after %3, %4 ms needed")
                                     .arg(Shown(expected.at(i)), Ms(most), Shown(expected.at(i - 1)), Ms(need)));
        hostKept[i] = least >= need;
    }

    at = 0;
    for (int j = 0; j < received.size(); ++j) {
        const SimChip::Framing &f = received.at(j);
        // Is -1 when this framing begins inside an expected command, that is, when the chip split
        // one.
        const int first = starts.indexOf(at);
        const int end = at + f.command.size();
        at = end;
        const bool watched = f.slack >= 0;
        if (first < 0) {
            // Delivery delay can make a gap look longer than the host's, so the slack is taken off
            // before the host is blamed.
            if (watched && f.gapMin - f.slack >= silence)
                Note(&verdict.fault, "The host paused within a command: the chip received " + Shown(f.command) + " apart");
            else
                Note(&verdict.unsure, "The chip may have cut a command where it read late: " + Shown(f.command));
            continue;
        }
        // Further commands that start inside this framing were run together with the one before. A
        // start equal to end belongs to the next framing.
        for (int i = first + 1; i < expected.size() && starts.at(i) < end; ++i) {
            const double need = std::max(double(pause(i)), silence);
            if (hostKept.at(i))
                continue;
            if (watched && f.hidden + f.slack < need)
                Note(&verdict.fault, QString("%1 and %2 ran together: at most %3 ms of silence between them, %4 needed")
                                         .arg(Shown(expected.at(i - 1)), Shown(expected.at(i)), Ms(f.hidden + f.slack), Ms(need)));
            else
                Note(&verdict.unsure, QString("The chip cannot tell whether %1 and %2 ran together: up to %3 ms of "
                                              "silence between them may have passed unseen on a busy machine")
                                          .arg(Shown(expected.at(i - 1)), Shown(expected.at(i)), Ms(f.hidden + f.slack)));
        }
        const int need = pause(first);
        // Nothing was framed before the first entry, so it has no gap to measure.
        if (j == 0 || need <= 0 || hostKept.at(first))
            continue;
        if (!watched) {
            Note(&verdict.unsure, "The chip's delivery watch did not cover the pause before " + Shown(f.command));
            continue;
        }
        // With 20 ms needed and a slack of 1, a gap of 8 to 18 gives at most 19, a fault. A gap of
        // 8 to 25 gives at least 7, below half the pause, so it stays unsure; 12 to 25 passes.
        const double most = f.gapMax + f.slack;
        const double least = f.gapMin - f.slack;
        if (most < need)
            Note(&verdict.fault, QString("At most %1 ms of silence before %2, %3 ms needed%4")
                                     .arg(Ms(most), Shown(f.command))
                                     .arg(need)
                                     .arg(received.at(j - 1).byGrammar
                                              ? " (the chip told the commands apart only by what it knows of them)"
                                              : ""));
        else if (least < std::max(need / 2.0, silence))
            Note(&verdict.unsure, QString("The chip saw between %1 and %2 ms of silence before %3, %4 ms needed: "
                                          "too busy a machine to judge")
                                      .arg(Ms(std::max(0.0, least)), Ms(most), Shown(f.command))
                                      .arg(need));
    }
    // A record that ends early is a fault by itself only if no doubt was noted; otherwise the
    // mismatch is added to that doubt.
    if (seen.size() < all.size()) {
        if (verdict.unsure.isEmpty())
            Note(&verdict.fault, mismatch);
        else
            verdict.unsure += " (" + mismatch + ')';
    }
    return verdict;
}
