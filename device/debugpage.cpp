// The UART debug page: stamped "[Tx]", "[Rx]" and "[IN]" lines in a view
// that keeps its last lines only and lays out just what is on screen.

#include "commontools.h"
#include "helpers.h"
#include "telvarokit.h"

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTimer>

#include "ui_mainwindow.h"

namespace {

// A hexadecimal dump shows this many bytes to a line; longer dumps go on in
// unstamped lines below their stamped first line.
constexpr int DumpBytesPerLine = 32;

QString TextUpToNul(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

void AppendAtEnd(QPlainTextEdit *view, const QString &text)
{
    QTextCursor end(view->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    view->moveCursor(QTextCursor::End);
}

} // namespace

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
    // line every DumpBytesPerLine bytes.
    const QByteArray hex = bytes.toHex().toUpper();
    const QString stamp = CommonTools::FormatTimestamp(tag);
    text.prepend(QLatin1Char('\n') + stamp);
    text.reserve(text.size() + hex.size() + hex.size() / 4 + hex.size() / (2 * DumpBytesPerLine) + 1);
    for (int i = 0; i < hex.size(); i += 4) {
        if (i > 0 && i % (2 * DumpBytesPerLine) == 0)
            text += QLatin1Char('\n');
        text += QLatin1Char(' ');
        text += QLatin1String(hex.constData() + i, std::min(4, int(hex.size()) - i));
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
