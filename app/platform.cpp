/*
 * Adjusts the process before work starts: its priority, its Qt platform through the environment,
 * and its font fallbacks.
 */
#include "platform.h"

#include <QFont>
#include <QString>
#include <QtGlobal>

#include <sys/resource.h>

void RaiseProcessPriority()
{
    // Only a privileged process may lower its nice value; failure is not an error.
    int current = getpriority(PRIO_PROCESS, 0);
    // A process already at -15 keeps that; one at 0 asks for -10.
    if (current > -10)
        (void)setpriority(PRIO_PROCESS, 0, -10);
}

void SetConsoleTitle(const QString &)
{
}

void UseOffscreenWithoutDisplay()
{
    // Even an empty value counts as the user's choice.
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void InstallFontSubstitutions()
{
    // Qt tries these in order when the named family is missing.
    QFont::insertSubstitutions(QStringLiteral("Verdana"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("Sans Serif")});
    QFont::insertSubstitutions(QStringLiteral("Consolas"),
                               {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"), QStringLiteral("Monospace")});
}
