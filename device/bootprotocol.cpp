/*
 * Matches the chip's replies to the commands sent and runs named device operations one at a time.
 * A command goes out through SendCommandAndWait, a wait watches RxBuffer until a whole reply is
 * there, and a Check method then judges the buffer and logs the verdict. The waits share
 * lateAnswersOwed, the number of prompts still due from waits that gave up, so that a late reply
 * is not credited to a newer command. AOP_Control frames each operation: it refuses a second one,
 * locks the inputs, runs the registered function and resets the shared state.
 */
#include "bootprotocol.h"

#include "globals.h"
#include "helpers.h"
#include "telvarokit.h"

#include <cctype>

QString ReplyText()
{
    // Latin-1 maps one byte to one character, so up to the first NUL an offset in this text is
    // also an offset in RxBuffer. WaitForReply and CheckImageRequest rely on that when they remove
    // bytes.
    const int nul = RxBuffer.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? RxBuffer : RxBuffer.left(nul));
}

// True only when the bytes stop exactly where a reply can end: after a prompt, after eight
// checksum digits, or one byte past the image request.
bool EndsReply(const QByteArray &reply)
{
    static const QByteArray hexMode = "by hex mode:";
    static const QByteArray checksum = "checksum is:0x";
    if (reply.endsWith(">>:"))
        return true;
    // The checksum text has 14 bytes, so at least 22 are needed. The size test also keeps the
    // right-hand side from reaching -1, which lastIndexOf returns for a missing text.
    const int digits = 8;
    if (reply.size() >= checksum.size() + digits
        && reply.lastIndexOf(checksum) == reply.size() - checksum.size() - digits) {
        for (int i = reply.size() - digits; i < reply.size(); ++i) {
            // The cast matters: isxdigit is undefined for negative char values.
            if (!std::isxdigit(static_cast<unsigned char>(reply.at(i))))
                return false;
        }
        return true;
    }
    // Exactly one byte must follow the request text, the same byte that CheckImageRequest removes
    // with it.
    return reply.size() > hexMode.size() && reply.lastIndexOf(hexMode) == reply.size() - hexMode.size() - 1;
}

bool ReplyWhole(const QString &reply, int from)
{
    // Plain texts, not the shared patterns: the port workers ask this too.
    return reply.indexOf(QLatin1String(">>:"), from) >= 0 || reply.indexOf(QLatin1String("by hex mode:"), from) >= 0
        || reply.indexOf(QLatin1String("checksum is:"), from) >= 0;
}

const QRegularExpression &OkOrErrorRegExp()
{
    // Built on the first call, from the pattern texts alone; options set on the two expressions
    // are not carried over.
    static const QRegularExpression pattern(OkRegExp.pattern() + QLatin1Char('|') + ErrorRegExp.pattern());
    return pattern;
}

int CompleteReplies(const QString &reply)
{
    return reply.count(QLatin1String(">>:"));
}

int AnswersFrom(const QString &reply, const QRegularExpression &pattern)
{
    // Prompts ahead of the first match are not counted, and without a match the result is 0.
    const QRegularExpressionMatch match = pattern.match(reply);
    return match.hasMatch() ? CompleteReplies(reply.mid(match.capturedStart())) : 0;
}

void PromptCounter::Add(const QByteArray &bytes)
{
    // A prompt cut between two reads is counted once, when it is whole.
    const QByteArray joined = carry + bytes;
    count += quint64(joined.count(">>:"));
    // Two bytes cannot hold a whole prompt, so nothing is counted twice: ">>" then ":" gives 0,
    // then 1.
    carry = joined.right(2);
}

// Offset just past the given number of prompts, or -1 when fewer have arrived. Skipping 1 in
// "a>>:b>>:" gives 4.
int AnswerStart(const QString &reply, int skipped)
{
    int from = 0;
    for (int i = 0; i < skipped; ++i) {
        const int prompt = reply.indexOf(QLatin1String(">>:"), from);
        if (prompt < 0)
            return -1;
        from = prompt + 3;
    }
    return from;
}

bool ParseTimeoutText(const QString &text, quint16 *value)
{
    bool ok = false;
    // Parsed wider than the result, so 70000 is refused by the range test instead of wrapping to a
    // small number. On failure *value is unchanged.
    const qint64 number = text.trimmed().toLongLong(&ok, 10);
    if (!ok || number < 1 || number > 65535)
        return false;
    *value = quint16(number);
    return true;
}

qint64 WireTimeMs(qint64 bytes, qint32 baud)
{
    if (bytes <= 0 || baud <= 0)
        return 0;
    // Counts ten bits a byte (start, eight data, stop) and rounds up: 100 bytes at 115200 baud
    // take 8.68 ms and give 9.
    return (bytes * 10 * 1000 + baud - 1) / baud;
}

TelvaroKit::ReplyWait TelvaroKit::WaitOnPort(qint64 milliseconds, const std::function<bool()> &done)
{
    bool lost = false;
    // The condition is tested before the port, so a reply that is already complete still counts as
    // found when the device has just gone.
    const bool hit = WaitUntil(milliseconds, [&] {
        if (done())
            return true;
        lost = !serialPort.isOpen();
        return lost;
    });
    if (lost) {
        WaitEndsForLostDevice();
        return ReplyWait::Lost;
    }
    if (!hit)
        ++unansweredWaits;
    return hit ? ReplyWait::Found : ReplyWait::TimedOut;
}

// On Found, RxBuffer holds this command's answer with the late ones before it removed; on Repeated
// it is empty. The number of answers owed is brought up to date in either case.
TelvaroKit::ReplyWait TelvaroKit::WaitForReply(qint64 milliseconds, const QRegularExpression &pattern)
{
    // The answers of earlier waits that gave up come first when they come at
    // all: they are passed over, never taken for this command's. A reply
    // arriving in pieces (a USB adapter's latency timer may cut it anywhere)
    // is taken whole: a prompt left to come later would be taken for the next
    // command's reply, or counted as a second one.
    const int owed = lateAnswersOwed;
    // Searching starts behind the owed prompts, and the end of the reply must come at or after the
    // match, so an earlier prompt cannot complete it.
    const auto whole = [&pattern, owed] {
        const QString text = ReplyText();
        const int from = AnswerStart(text, owed);
        if (from < 0)
            return false;
        const QRegularExpressionMatch match = pattern.match(text, from);
        return match.hasMatch() && ReplyWhole(text, match.capturedStart());
    };
    const ReplyWait waited = WaitOnPort(milliseconds, whole);
    const QString text = ReplyText();
    // Only prompts that really came are dropped, so AnswerStart cannot return -1 here. With 2 owed
    // and 1 received, that one is removed and 1 stays owed.
    const int late = qMin(CompleteReplies(text), owed);
    RxBuffer.remove(0, AnswerStart(text, late));
    lateAnswersOwed -= late;
    if (waited == ReplyWait::Lost)
        return waited;
    const QString own = ReplyText();
    if (waited == ReplyWait::TimedOut) {
        // Its answer, or the rest of it, may still come.
        if (CompleteReplies(own) == 0)
            ++lateAnswersOwed;
        // The expected text may have come without the end of its reply. That still counts as
        // found, though the prompt is now owed.
        return own.contains(pattern) ? ReplyWait::Found : waited;
    }
    const int answers = AnswersFrom(own, pattern);
    if (answers == 0)
        return waited; // the chip waits for data and sends nothing more
    // What arrives while the answer is watched is counted, not kept: filler
    // could otherwise push the answer out of the buffer.
    const QByteArray answer = RxBuffer;
    // Prompts are compared with this starting count: one answer in hand plus one new prompt makes
    // 2, which is a repeat.
    const quint64 before = replyPrompts.count;
    const auto repeated = [&] { return answers + (replyPrompts.count - before) > 1; };
    // The result is ignored, because a closed port merely ends the watch early; repeated() decides
    // below.
    WaitUntil(RepeatWatchMs, [&] { return !serialPort.isOpen() || repeated(); });
    if (!repeated()) {
        RxBuffer = answer;
        return waited;
    }
    ReportAnsweredTwice();
    RxBuffer.clear();
    return ReplyWait::Repeated;
}

TelvaroKit::ReplyWait TelvaroKit::WaitForAnswer(qint64 milliseconds, const QRegularExpression &pattern,
                                                const QString &timeoutText)
{
    const QRegularExpression expected = pattern;
    const ReplyWait waited = WaitForReply(milliseconds, expected);
    // Only a timeout is logged here: a lost device and a repeated answer have already written
    // their own lines.
    if (waited == ReplyWait::TimedOut)
        tools.PrintLogDefault(ui, timeoutText);
    return waited;
}

int TelvaroKit::WaitForPattern(qint64 milliseconds, const QRegularExpression &pattern, const QString &timeoutText)
{
    return WaitForAnswer(milliseconds, pattern, timeoutText) == ReplyWait::Found ? 0 : 1;
}

void TelvaroKit::ForgetLateAnswers()
{
    lateAnswersOwed = 0;
}

void TelvaroKit::ReportAnsweredTwice()
{
    tools.PrintLog(ui, QStringLiteral("The chip answered one command more than once: its reply is not used!"),
                   ErrorColor);
}

// Counts the prompts in the whole buffer, so it has to run before the buffer is cleared.
bool TelvaroKit::AnsweredMoreThanOnce()
{
    if (CompleteReplies(ReplyText()) <= 1)
        return false;
    ReportAnsweredTwice();
    return true;
}

// Returns 0 only for a reply with the OK text and without the error text.
int TelvaroKit::CheckOkReply()
{
    if (AnsweredMoreThanOnce()) {
        RxBuffer.clear();
        return 1;
    }
    const QString text = ReplyText();
    const bool ok = text.contains(OkRegExp);
    const bool error = text.contains(ErrorRegExp);
    int result = 1;
    if (ok && !error) {
        tools.PrintLogDefault(ui, QStringLiteral("Receive #OK!"));
        result = 0;
    } else if (error && !ok) {
        tools.PrintLogDefault(ui, QStringLiteral("Receive #ER!"));
    } else if (!ok && !error) {
        tools.PrintLogDefault(ui, QStringLiteral("Error failed!"));
    }
    // A buffer with a prompt is kept, so a following CheckPrompt can still find it.
    if (!text.contains(PromptRegExp))
        RxBuffer.clear();
    return result;
}

int TelvaroKit::CheckImageRequest()
{
    const QString text = ReplyText();
    const QRegularExpressionMatch match = HexModeRegExp.match(text);
    if (match.hasMatch()) {
        tools.PrintLogDefault(ui, QStringLiteral("Receive image request!"));
        // Drops everything through the request and the one byte after it; later bytes stay in the
        // buffer.
        RxBuffer.remove(0, match.capturedEnd() + 1);
        return 0;
    }
    if (text.contains(ErrorRegExp)) {
        tools.PrintLogDefault(ui, QStringLiteral("Receive #ER!"));
        return 1;
    }
    tools.PrintLogDefault(ui, QStringLiteral("Do not receive image request!"));
    if (!text.contains(PromptRegExp))
        RxBuffer.clear();
    return 1;
}

// Empties the buffer whatever it finds, so it ends the use of a reply.
int TelvaroKit::CheckPrompt()
{
    const bool prompt = ReplyText().contains(PromptRegExp);
    tools.PrintLogDefault(ui, prompt ? QStringLiteral("Receive >>: successful!") : QStringLiteral("Receive >>: failed!"));
    RxBuffer.clear();
    return prompt ? 0 : 1;
}

// The name, not the command, selects the expected reply: names ending in "num" wait for a prompt
// and an OK, others for an image request. Nothing is waited for when the write fails.
int TelvaroKit::SendCommandAndWait(const QByteArray &command, const QString &name)
{
    // The command is sent only up to its first NUL, so a padded array can be passed.
    const int nul = command.indexOf('\0');
    const QByteArray bytes = nul < 0 ? command : command.left(nul);
    if (PortWrite(bytes, bytes.size(), false) != 0) {
        tools.PrintLog(ui, QStringLiteral("Send ") + name + QStringLiteral(" failed!"), SendColor);
        return 1;
    }
    tools.PrintLog(ui, QStringLiteral("Send ") + name + QStringLiteral(" successfully!"), SendColor);
    if (name.endsWith(QLatin1String("num"))) {
        // The wait's result is not used: after a timeout the check judges whatever the buffer
        // holds.
        WaitForPattern(ReplyTimeout, PromptRegExp, QStringLiteral("Receive feedback timeout!"));
        return CheckOkReply();
    }
    WaitForPattern(ReplyTimeout, HexModeRegExp, QStringLiteral("Receive feedback timeout!"));
    return CheckImageRequest();
}

bool TelvaroKit::CheckPortAndTimeout()
{
    if (!serialPort.isOpen()) {
        tools.ShowMessage(QMessageBox::Critical, QStringLiteral("Device not connected"));
        return false;
    }
    // The parsed value is dropped; only the validity of the field matters here.
    quint16 polls = 0;
    return CheckTimeoutField(ui.timeoutLineEdit->text(), &polls);
}

// Shows a message box for an empty or invalid field; *polls is written only when the result is
// true.
bool TelvaroKit::CheckTimeoutField(const QString &text, quint16 *polls)
{
    if (text.isEmpty()) {
        tools.ShowMessage(QMessageBox::Critical, QStringLiteral("Please fill out the timeout value"));
        return false;
    }
    if (!ParseTimeoutText(text, polls)) {
        tools.ShowMessage(QMessageBox::Critical,
                          QStringLiteral("Please fill out the timeout value as a whole number from 1 to 65535"));
        return false;
    }
    return true;
}

bool TelvaroKit::WaitEndsForLostDevice()
{
    // No reply can come through a closed port; the loss itself has been logged.
    if (serialPort.isOpen())
        return false;
    tools.PrintLog(ui, QStringLiteral("Reply wait ended: the device is not connected!"), ErrorColor);
    return true;
}

bool TelvaroKit::ConsoleSendBusy()
{
    return OperationBusy(QStringLiteral("Send"));
}

// True means the caller must not start, and the refusal is already logged.
bool TelvaroKit::OperationBusy(const QString &name)
{
    // A debug send between its slices would interleave its bytes with the operation's.
    if (!operationRunning && !debugSendRunning)
        return false;
    tools.PrintLog(ui, QStringLiteral("Operation ") + name + QStringLiteral(" refused: another operation is still running!"),
                   ErrorColor);
    return true;
}

QList<QWidget *> TelvaroKit::LockJobInputs()
{
    // The controls that reload what a job writes: the CSV file, the saved
    // configurations and the sequence's FILE boxes.
    QList<QWidget *> locked;
    for (QWidget *widget : {static_cast<QWidget *>(ui.flashCfgResetBtn), static_cast<QWidget *>(ui.batchCfgLine),
                            static_cast<QWidget *>(ui.configComboBox), static_cast<QWidget *>(ui.seqSetTable)}) {
        // This attribute marks a widget disabled explicitly, not one that is grey because of its
        // parent. Only widgets disabled here enter the list, so unlocking does not enable others.
        if (widget->testAttribute(Qt::WA_ForceDisabled))
            continue; // stays as it was
        widget->setEnabled(false);
        locked.append(widget);
    }
    return locked;
}

// Waits inside an operation process events, so a click can get back here while one is running; the
// busy test has to come before any shared state is touched.
void TelvaroKit::AOP_Control(const QString &name)
{
    if (OperationBusy(name))
        return;
    ReplyWaitFlag = true;
    rxAutoMode = false;
    const DeviceOperation *found = nullptr;
    for (const DeviceOperation &operation : operations) {
        if (operation.name == name) {
            found = &operation;
            break;
        }
    }
    bool keepsWaitFlag = false;
    // Between operations the replies go to the log, late ones included.
    ForgetLateAnswers();
    // This value remains when no operation has the given name.
    lastOperationResult = OperationNoResult;
    if (found) {
        keepsWaitFlag = found->keepsWaitFlag;
        const auto run = found->run;
        operationRunning = true;
        const QList<QWidget *> locked = LockJobInputs();
        lastOperationResult = run();
        for (QWidget *widget : locked)
            widget->setEnabled(true);
        operationRunning = false;
    }
    // An unknown name also lowers the flag; only an operation registered to keep it is left to do
    // so itself.
    if (!keepsWaitFlag)
        ReplyWaitFlag = false;
    ForgetLateAnswers();
}

// These names are the keys AOP_Control compares exactly, so a renamed entry needs its callers
// changed too.
void TelvaroKit::RegisterDeviceOperations()
{
    RegisterOperation(QStringLiteral("WriteErase"), [this] { return WriteErase(); });
    RegisterOperation(QStringLiteral("WritePreErase"), [this] { return WritePreErase(); });
    RegisterOperation(QStringLiteral("FlashWriteAction"), [this] { return FlashWriteAction(); });
    RegisterOperation(QStringLiteral("ChangeFctMode"), [this] { ChangeFctMode(); });
    RegisterOperation(QStringLiteral("UpdateBaudRate"), [this] { return UpdateBaudRate(); });
    RegisterOperation(QStringLiteral("CheckBaudRate"), [this] { CheckBaudRate(); });
    RegisterOperation(QStringLiteral("ReadFlash"), [this] { return ReadFlash(); });
    // The quick RF operations lower the wait flag themselves.
    RegisterOperation(QStringLiteral("QuickRFStart"), [this] { QuickRFStart(); }, true);
    RegisterOperation(QStringLiteral("QuickRFEnd"), [this] { QuickRFEnd(); }, true);
}
