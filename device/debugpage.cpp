// The UART debug page: stamped "[Tx]", "[Rx]" and "[IN]" lines in a view
// that keeps its last lines only and lays out just what is on screen.

#include "commontools.h"
#include "helpers.h"
#include "telvarokit.h"

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <deque>

#include "ui_mainwindow.h"

namespace {

// A hexadecimal dump shows this many bytes to a line; longer dumps go on in
// unstamped lines below their stamped first line.
constexpr int DumpBytesPerLine = 64;
// Beyond MaxDebugLines the oldest lines go, in one cut, down to KeptDebugLines.
constexpr int MaxDebugLines = 25000;
constexpr int KeptDebugLines = 20000;
// Text held for a hidden page; beyond this the oldest lines go.
constexpr int MaxPendingChars = 2 * 1024 * 1024;

QString TextUpToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

int DumpTextSize(const QString &head, const QByteArray &bytes)
{
    const int count = bytes.size();
    return head.size() + (count + 1) / 2 + 2 * count + (count > 0 ? (count - 1) / DumpBytesPerLine : 0);
}

// The dump of bytes under its head line: groups of two bytes, a new line every
// DumpBytesPerLine bytes; the digits are written in place.
QString DumpText(const QString &head, const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QString text = head;
    text.resize(DumpTextSize(head, bytes));
    QChar *out = text.data() + head.size();
    for (int i = 0; i < bytes.size(); ++i) {
        if (i % 2 == 0) {
            if (i > 0 && i % DumpBytesPerLine == 0)
                *out++ = QLatin1Char('\n');
            *out++ = QLatin1Char(' ');
        }
        const uchar byte = uchar(bytes.at(i));
        *out++ = QLatin1Char(digits[byte >> 4]);
        *out++ = QLatin1Char(digits[byte & 0x0F]);
    }
    return text;
}

// Text that waits for a hidden page: plain text, or a dump kept as its bytes
// and written out only when somebody needs its text.
class WaitingText
{
public:
    explicit WaitingText(const QString &text)
        : text(text), size(text.size())
    {
    }
    WaitingText(const QString &head, const QByteArray &bytes)
        : text(head), bytes(bytes), dump(true), size(DumpTextSize(head, bytes))
    {
    }

    int Size() const { return size; }

    const QString &Text()
    {
        if (dump) {
            text = DumpText(text, bytes);
            bytes.clear();
            dump = false;
        }
        return text;
    }

    // Keeps the text from position at on.
    void Cut(int at)
    {
        Text();
        text.remove(0, at);
        size = text.size();
    }

private:
    QString text; // the head line while the dump is not written out
    QByteArray bytes;
    bool dump = false;
    int size;
};

// Feeds the view. While the window is shown but the page is not, text waits
// here and is put on the page when it is shown: nobody looks at it before.
class DebugFeed : public QObject
{
public:
    explicit DebugFeed(QPlainTextEdit *view)
        : QObject(view), view(view)
    {
        setObjectName(QStringLiteral("debugFeed"));
        // Nobody edits the page: an undo history would keep every line ever shown.
        view->document()->setUndoRedoEnabled(false);
        view->installEventFilter(this);
    }

    void Append(const QString &text)
    {
        if (!Held()) {
            Flush();
            Insert(text);
            return;
        }
        Hold(WaitingText(text));
    }

    void AppendDump(const QString &head, const QByteArray &bytes)
    {
        if (!Held()) {
            Flush();
            Insert(DumpText(head, bytes));
            return;
        }
        Hold(WaitingText(head, bytes));
    }

    void Flush()
    {
        if (waiting.empty())
            return;
        QString text;
        text.reserve(waitingSize);
        for (WaitingText &piece : waiting)
            text += piece.Text();
        waiting.clear();
        waitingSize = 0;
        Insert(text);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            Flush();
        return false;
    }

private:
    bool Held() const { return view->window()->isVisible() && !view->isVisible(); }

    void Hold(WaitingText &&piece)
    {
        waitingSize += piece.Size();
        waiting.push_back(std::move(piece));
        if (waitingSize > MaxPendingChars)
            DropOldest(waitingSize - MaxPendingChars / 2);
    }

    // The oldest text goes: all before the first line break at or after
    // position from, or all before from when no line break follows it.
    void DropOldest(int from)
    {
        int cut = from;
        int offset = 0;
        for (int i = 0; i < int(waiting.size()); ++i) {
            const int size = waiting[i].Size();
            if (offset + size > from) {
                const int found = waiting[i].Text().indexOf(QLatin1Char('\n'), qMax(0, from - offset));
                if (found >= 0) {
                    cut = offset + found;
                    break;
                }
            }
            offset += size;
        }
        offset = 0;
        while (!waiting.empty() && offset + waiting.front().Size() <= cut) {
            offset += waiting.front().Size();
            waiting.pop_front();
        }
        if (!waiting.empty() && cut > offset)
            waiting.front().Cut(cut - offset);
        waitingSize = 0;
        for (const WaitingText &piece : waiting)
            waitingSize += piece.Size();
    }

    void Insert(const QString &text)
    {
        QTextDocument *document = view->document();
        QTextCursor end(document);
        end.movePosition(QTextCursor::End);
        end.insertText(text);
        if (document->blockCount() > MaxDebugLines) {
            QTextCursor oldest(document);
            oldest.setPosition(document->findBlockByNumber(document->blockCount() - KeptDebugLines).position(),
                               QTextCursor::KeepAnchor);
            oldest.removeSelectedText();
        }
        view->moveCursor(QTextCursor::End);
    }

    QPlainTextEdit *view;
    std::deque<WaitingText> waiting;
    int waitingSize = 0;
};

DebugFeed *FeedOf(QPlainTextEdit *view)
{
    auto *feed = static_cast<DebugFeed *>(
        view->findChild<QObject *>(QStringLiteral("debugFeed"), Qt::FindDirectChildrenOnly));
    return feed ? feed : new DebugFeed(view);
}

void AppendAtEnd(QPlainTextEdit *view, const QString &text)
{
    FeedOf(view)->Append(text);
}

} // namespace

void FlushDebugPage(Ui::MainWindow &form)
{
    FeedOf(form.debugger)->Flush();
}

void DebugPrint(Ui::MainWindow &form, const QString &text, const QString &tag, bool startLine)
{
    static const QRegularExpression crlfRuns(QStringLiteral("(\r\n)+"));
    static const QRegularExpression crRuns(QStringLiteral("(\r)+"));
    static const QRegularExpression lfRuns(QStringLiteral("(\n)+"));
    static const QRegularExpression trailingLf(QStringLiteral("(\n)+$"));

    QString s = startLine ? CommonTools::FormatTimestamp(tag) + text : text;
    if (s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n'))) {
        s.replace(crlfRuns, QStringLiteral("\n"));
        s.replace(crRuns, QStringLiteral("\n"));
        if (form.filterLineBox->isChecked())
            s.replace(lfRuns, QStringLiteral("\n"));
        s.replace(trailingLf, QString());
        if (s.contains(QLatin1Char('\n'))) {
            const QStringList parts = s.split(QLatin1Char('\n'));
            QString rebuilt = parts.first();
            for (int i = 1; i < parts.size(); ++i)
                rebuilt += QLatin1Char('\n') + CommonTools::FormatTimestamp(tag) + parts.at(i);
            s = rebuilt;
        }
    }
    AppendAtEnd(form.debugger, startLine ? QLatin1Char('\n') + s : s);
}

void TelvaroKit::FormatHexDump(const QByteArray &bytes, const QString &tag, bool hexView)
{
    QString text = QStringLiteral("(size") + QString::number(bytes.size()) + QLatin1Char(')');
    if (!hexView) {
        DebugPrint(ui, text + QLatin1Char(' ') + TextUpToNul(bytes), tag, true);
        return;
    }
    // Written out in one piece and inserted at once; a hidden page keeps the
    // bytes and writes them out when shown.
    FeedOf(ui.debugger)->AppendDump(QLatin1Char('\n') + CommonTools::FormatTimestamp(tag) + text, bytes);
}

void TelvaroKit::CollectDebugRx()
{
    const int slice = ui.uartRxFeedLine->text().toInt();
    const bool hexView = ui.dbgFilterComboBox_debug->currentText() == QLatin1String("HEX");
    if (slice > 0 && debugRing.count() > slice) {
        const int slices = debugRing.count() / slice;
        for (int i = 0; i < slices; ++i)
            FormatHexDump(debugRing.take(slice), QStringLiteral("[Rx]"), hexView);
    }
    rxTimer->stop();
    rxTimer->setInterval(ui.uartRxTimeout->text().toInt());
    rxTimer->start();
}

void TelvaroKit::PrintRxDebugInfo()
{
    rxTimer->stop();
    const bool hexView = ui.dbgFilterComboBox_debug->currentText() == QLatin1String("HEX");
    if (debugRing.count() > 0)
        FormatHexDump(debugRing.takeAll(), QStringLiteral("[Rx]"), hexView);
}
