#include "commontools.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>

#include <cerrno>
#include <cstdio>

#include "constants.h"
#include "inputfile.h"
#include "ui_mainwindow.h"

namespace {

void WriteStdout(const QString &text, bool endl)
{
    QByteArray bytes = text.toUtf8();
    if (endl)
        bytes.append('\n');
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// "hh:mm:ss.zzz" of the local clock. Looking up the zone's offset is most of
// the cost of reading the local clock, and offsets change only on whole
// minutes: the offset is looked up once a minute.
QString LocalClockText()
{
    constexpr qint64 MsPerMinute = 60 * 1000;
    constexpr qint64 MsPerDay = 24 * 60 * MsPerMinute;
    thread_local qint64 minute = -1;
    thread_local qint64 offsetMs = 0;
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    const qint64 ms = utc.toMSecsSinceEpoch();
    if (ms / MsPerMinute != minute) {
        minute = ms / MsPerMinute;
        offsetMs = qint64(utc.toLocalTime().offsetFromUtc()) * 1000;
    }
    const qint64 ofDay = ((ms + offsetMs) % MsPerDay + MsPerDay) % MsPerDay;
    return QTime::fromMSecsSinceStartOfDay(int(ofDay)).toString(QStringLiteral("hh:mm:ss.zzz"));
}

// Longest a log line waits before it is put into the view.
constexpr int LogFlushMs = 50;

// Feeds the log view. A line waits here for up to LogFlushMs, and the lines
// that gathered go in as one edit: the view lays out, scrolls and repaints
// once for a burst of lines, which costs about what one line costs. The view
// ends up exactly as if each line had gone in alone.
class LogFeed : public QObject
{
public:
    explicit LogFeed(QTextEdit *view)
        : QObject(view), view(view)
    {
        setObjectName(QStringLiteral("logFeed"));
        timer.setSingleShot(true);
        timer.setInterval(LogFlushMs);
        connect(&timer, &QTimer::timeout, this, &LogFeed::Flush);
        // A view emptied by anyone (Clear, Clear All) takes the waiting lines
        // along: they were printed before it was emptied.
        connect(view, &QTextEdit::textChanged, this, [this] {
            if (!feeding && this->view->document()->isEmpty())
                Drop();
        });
    }

    bool Waiting() const { return replaces || !lines.isEmpty(); }

    void Add(const QString &text, const QColor &colour, bool newParagraph)
    {
        lines.append({text, colour, newParagraph});
        if (!timer.isActive())
            timer.start();
    }

    // The line becomes the whole view.
    void Replace(const QString &html)
    {
        lines.clear();
        replaces = true;
        replacing = html;
        if (!timer.isActive())
            timer.start();
    }

    void Flush()
    {
        timer.stop();
        if (!Waiting())
            return;
        feeding = true;
        if (replaces)
            view->setHtml(replacing);
        if (!lines.isEmpty()) {
            QTextDocument *document = view->document();
            QTextCursor edit(document);
            edit.beginEditBlock();
            for (const Line &line : qAsConst(lines)) {
                QTextCursor end(document);
                end.movePosition(QTextCursor::End);
                if (line.newParagraph)
                    end.insertText(QStringLiteral("\n"));
                InsertColoured(end, line.text, line.colour);
            }
            edit.endEditBlock();
        }
        Drop();
        view->moveCursor(QTextCursor::End);
        feeding = false;
    }

private:
    void Drop()
    {
        timer.stop();
        lines.clear();
        replaces = false;
        replacing.clear();
    }

    // Puts the text in as its escaped, coloured markup would go in. Markup
    // folds blanks other than spaces and line breaks: text holding any goes in
    // as that markup; any other goes in straight, which costs far less.
    static void InsertColoured(QTextCursor &cursor, const QString &text, const QColor &colour)
    {
        QString shown = text;
        for (QChar &c : shown) {
            if (c == QLatin1Char(' ')) {
                c = QChar::Nbsp;
            } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                c = QChar::LineSeparator;
            } else if (c.isSpace() && c != QChar::Nbsp) {
                cursor.insertHtml(CommonTools::ColourSpan(CommonTools::EscapeHtml(text), colour));
                return;
            }
        }
        QTextCharFormat format;
        // The markup names the colour without its alpha.
        format.setForeground(QColor(colour.red(), colour.green(), colour.blue()));
        cursor.insertText(shown, format);
    }

    struct Line
    {
        QString text;
        QColor colour;
        bool newParagraph;
    };
    QTextEdit *view;
    QTimer timer;
    QList<Line> lines;
    bool replaces = false;
    QString replacing;
    bool feeding = false;
};

LogFeed *FeedOf(QTextEdit *view)
{
    auto *feed = static_cast<LogFeed *>(
        view->findChild<QObject *>(QStringLiteral("logFeed"), Qt::FindDirectChildrenOnly));
    return feed ? feed : new LogFeed(view);
}

} // namespace

void CommonTools::FlushLog(Ui::MainWindow &form)
{
    FeedOf(form.logger)->Flush();
}

void CommonTools::RestartCountOnEmptyView(Ui::MainWindow &form)
{
    // The count runs from the last time the view was emptied, whoever emptied it.
    if (form.logger->document()->isEmpty() && !FeedOf(form.logger)->Waiting())
        logLineCount = 0;
}

void CommonTools::PrintLine(Ui::MainWindow &form, const QString &text, const QColor &colour, bool reset, bool endl)
{
    InsertLogLine(form, text, colour, reset, true);
    if (!guiMode)
        WriteStdout(text, endl);
}

void CommonTools::PrintLog(Ui::MainWindow &form, const QString &text, const QColor &colour, bool reset)
{
    PrintLine(form, text, colour, reset, true);
}

void CommonTools::PrintLogDefault(Ui::MainWindow &form, const QString &text, bool reset)
{
    PrintLine(form, text, form.logger->palette().color(QPalette::Text), reset, true);
}

void CommonTools::PrintLogNoEndl(Ui::MainWindow &form, const QString &text, const QColor &colour, bool reset)
{
    PrintLine(form, text, colour, reset, false);
}

void CommonTools::PrintSeparator(Ui::MainWindow &form)
{
    PrintLogDefault(form, QStringLiteral("*******************************"), false);
}

void CommonTools::AppendLogLine(Ui::MainWindow &form, const QString &text, const QColor &colour, bool reset)
{
    InsertLogLine(form, text, colour, reset, false);
}

void CommonTools::InsertLogLine(Ui::MainWindow &form, const QString &text, const QColor &colour, bool reset,
                                bool newParagraph)
{
    QString line = text;
    if (form.timeTickCheckBox->isChecked())
        line = LocalClockText() + QStringLiteral(" - ") + text;

    RestartCountOnEmptyView(form);
    LogFeed *feed = FeedOf(form.logger);
    if (reset || logLineCount > MaxLogLines) {
        // The line becomes the whole view, uncoloured but still escaped:
        // received text must never turn into markup.
        feed->Replace(EscapeHtml(line));
        logLineCount = 0;
    } else {
        feed->Add(line, colour, newParagraph);
        logLineCount += LinesAdded(line);
    }
}

quint64 CommonTools::LinesAdded(const QString &text)
{
    // Every line feed and carriage return becomes a line break of its own.
    return 1 + quint64(text.count(QLatin1Char('\n'))) + quint64(text.count(QLatin1Char('\r')));
}

QString CommonTools::EscapeHtml(const QString &text)
{
    QString s = text;
    s.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    s.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    s.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    s.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    s.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    s.replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
    s.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    s.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    return s;
}

QString CommonTools::ColourSpan(const QString &text, const QColor &colour)
{
    QByteArray rgb;
    rgb.append(char(colour.red()));
    rgb.append(char(colour.green()));
    rgb.append(char(colour.blue()));
    return QStringLiteral("<span style=\" color:#%1;\">%2</span>")
        .arg(QString::fromLatin1(rgb.toHex()), text);
}

QString CommonTools::FormatTimestamp(const QString &text)
{
    return LocalClockText() + QLatin1Char(' ') + text + QStringLiteral(" - ");
}

bool CommonTools::IsNullOrEmpty(const QString &text)
{
    return text.isNull() || text.isEmpty();
}

void CommonTools::ShowMessage(QMessageBox::Icon icon, const QString &text)
{
    if (!guiMode) {
        WriteStdout(text, true);
        return;
    }
    QMessageBox box(icon, WindowTitle, text, QMessageBox::Ok, nullptr,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.exec();
}

QString CommonTools::OpenFilesDialog(QFileDialog::AcceptMode mode, const QString &filter)
{
    if (openFilesAnswer)
        return openFilesAnswer(mode, filter);
    QFileDialog dialog;
    dialog.setWindowTitle(QObject::tr("Open File"));
    dialog.setAcceptMode(mode);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setViewMode(QFileDialog::List);
    dialog.setNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QFileInfo info(dialog.selectedFiles().first());
    return info.absolutePath() + QLatin1Char('/') + info.fileName();
}

QFileInfoList CommonTools::ListFiles(const QString &dir, const QStringList &patterns)
{
    QDir d(dir);
    d.setFilter(QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    d.setSorting(QDir::Name);
    d.setNameFilters(patterns);
    return d.entryInfoList();
}

bool CommonTools::AppendToFile(const QString &path, const QByteArray &bytes, QString *error)
{
    // Unbuffered, so that the write that fails is the call seen here and its
    // errno names the cause (a failed flush of a buffer that went in part
    // leaves the file's own text at "Unknown error").
    const QFileInfo before(path);
    const bool existed = before.exists() || before.isSymLink(); // a link is kept, its new target emptied
    // A FIFO would block the open until something reads it, a device or a
    // folder takes no log.
    if (before.exists() && !IsRegularFile(path)) {
        if (error)
            *error = QStringLiteral("not a regular file");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const qint64 oldSize = file.size();
    const auto cause = [&file](int code) { return code != 0 ? qt_error_string(code) : file.errorString(); };
    QString failure;
    for (qint64 written = 0; written < bytes.size();) {
        errno = 0;
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0) {
            failure = cause(errno);
            break;
        }
        written += count;
    }
    if (failure.isEmpty()) {
        errno = 0;
        file.close();
        if (file.error() != QFileDevice::NoError)
            failure = cause(errno);
    }
    if (failure.isEmpty())
        return true;

    // Whatever went in of this append is cut off again: the file keeps only whole saves.
    file.close();
    const bool restored = existed ? QFile::resize(path, oldSize) : QFile::remove(path);
    if (!restored)
        failure += QStringLiteral("; the part written could not be removed");
    if (error)
        *error = failure;
    return false;
}
