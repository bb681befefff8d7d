/*
 * Saves the text of the log view or the debug view to a file in the work folder. Each save takes
 * the view's whole text, so the same lines are handed over again unless the view was cleared in
 * between.
 */
#include "globals.h"
#include "helpers.h"
#include "telvarokit.h"

namespace {

bool AppendViewText(TelvaroKit &window, const QString &fileName, const QString &text)
{
    QString error;
    const QString path = window.workDir + fileName;
    if (window.tools.AppendToFile(path, text.toLocal8Bit() + '\n', &error))
        return true;
    window.tools.PrintLog(window.ui, QStringLiteral("Save log file failed: %1 (%2)").arg(path, error), ErrorColor);
    return false;
}

} // namespace

void TelvaroKit::SaveLog()
{
    SaveUpgradeLog();
}

bool TelvaroKit::SaveUpgradeLog()
{
    CommonTools::FlushLog(ui);
    return AppendViewText(*this, tr("/zUpgrade.log"), ui.logger->toPlainText());
}

void TelvaroKit::SaveDebugLog()
{
    // Must come before the view is read, or text held back while the page was hidden would be left
    // out.
    FlushDebugPage(ui);
    if (AppendViewText(*this, QStringLiteral("/zTelvaroKit.debuglog"), ui.debugger->toPlainText()))
        tools.PrintLogDefault(ui, QStringLiteral("Save log file successfully!"));
}
