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
        if (view->window()->isVisible() && !view->isVisible()) {
            pending += text;
            if (pending.size() > MaxPendingChars) {
                const int cut = pending.indexOf(QLatin1Char('\n'), pending.size() - MaxPendingChars / 2);
                pending.remove(0, cut < 0 ? pending.size() - MaxPendingChars / 2 : cut);
            }
            return;
        }
        Flush();
        Insert(text);
    }

    void Flush()
    {
        if (pending.isEmpty())
            return;
        QString text;
        text.swap(pending);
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
    QString pending;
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
    // Built in one piece and inserted at once: groups of two bytes, a new
    // line every DumpBytesPerLine bytes; the digits are written in place.
    static const char digits[] = "0123456789ABCDEF";
    const int count = bytes.size();
    const int groups = (count + 1) / 2;
    const int breaks = count > 0 ? (count - 1) / DumpBytesPerLine : 0;
    text.prepend(QLatin1Char('\n') + CommonTools::FormatTimestamp(tag));
    const int head = text.size();
    text.resize(head + groups + 2 * count + breaks);
    QChar *out = text.data() + head;
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            if (i > 0 && i % DumpBytesPerLine == 0)
                *out++ = QLatin1Char('\n');
            *out++ = QLatin1Char(' ');
        }
        const uchar byte = uchar(bytes.at(i));
        *out++ = QLatin1Char(digits[byte >> 4]);
        *out++ = QLatin1Char(digits[byte & 0x0F]);
    }
    AppendAtEnd(ui.debugger, text);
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
