// Service object of the main window: log view, messages, file dialogs.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFileDialog>
#include <QFileInfoList>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include "hexpack.h"
#include "sysdefinition.h"

namespace Ui {
class MainWindow;
}

class QIODevice;

class CommonTools
{
public:
    // Above this many added lines the next line replaces the whole view.
    static constexpr quint64 MaxLogLines = 131072;

    QList<SysDefinition> definitions;
    bool guiMode = true;
    void RestartCountOnEmptyView(Ui::MainWindow &form);
    quint64 logLineCount = 0; // lines in the view since it was last replaced

    // Log view.
    void PrintLog(Ui::MainWindow &form, const QString &text, const QColor &colour, bool reset = false);
    void PrintLogDefault(Ui::MainWindow &form, const QString &text, bool reset = false);
    void PrintLogNoEndl(Ui::MainWindow &form, const QString &text, const QColor &colour, bool reset = false);
    void PrintSeparator(Ui::MainWindow &form);
    void AppendLogLine(Ui::MainWindow &form, const QString &text, const QColor &colour, bool reset = false);
    // Lines wait a moment before they go into the view, all at once: whoever
    // reads the view's text or writes to it directly puts them in first.
    static void FlushLog(Ui::MainWindow &form);

    static QString EscapeHtml(const QString &text);
    // Lines that appending this text adds to the view's count.
    static quint64 LinesAdded(const QString &text);
    static QString ColourSpan(const QString &text, const QColor &colour);
    static QString FormatTimestamp(const QString &text);
    static bool IsNullOrEmpty(const QString &text);

    // Modal box in the windowed mode, one stdout line in the command-line mode.
    void ShowMessage(QMessageBox::Icon icon, const QString &text);

    // Absolute path of the chosen file, or a null text when cancelled.
    static QString OpenFilesDialog(QFileDialog::AcceptMode mode, const QString &filter);
    // Set by tests: answers in place of the dialog.
    static inline QString (*openFilesAnswer)(QFileDialog::AcceptMode mode, const QString &filter) = nullptr;
    static QFileInfoList ListFiles(const QString &dir, const QStringList &patterns);

    // Appends bytes to a file (created when missing). On failure the file is
    // cut back to what it was (a file it created is removed) and the reason
    // is the system's own for the failing call.
    static bool AppendToFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

    // Parts of an Intel HEX or HEXF file; an unreadable or damaged file is
    // reported and gives no parts.
    HexPackList ReadHexFile(const QString &path, HexLayout layout = HexLayout::Hex);

    // Command definitions: puts the records of a definition file first (those
    // the same file gave before are replaced) and leaves the device at 0.
    void ParseSysFile(QIODevice *device);
    // First match in list order, or null.
    const SysDefinition *FindDefinition(const QString &code) const;
    const SysDefinition *ErrorCodeText(const QString &code) const;
    const SysDefinition *DecodeEventFields(const QString &eventCode, const QString &subCode) const;

    // Starts the editor named by "editor_path" in directory's "config.ini",
    // with the file as its only argument (none when empty); failures are reported.
    void OpenInEditor(Ui::MainWindow &form, const QString &directory, const QString &file);

private:
    void PrintLine(Ui::MainWindow &form, const QString &text, const QColor &colour, bool reset, bool endl);
    // The line, after a paragraph break when newParagraph is set.
    void InsertLogLine(Ui::MainWindow &form, const QString &text, const QColor &colour, bool reset,
                       bool newParagraph);
};
