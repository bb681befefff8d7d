#include "commandline.h"

#include "platform.h"
#include "telvarokit.h"

#include <cstdio>

int RunCommandLine(QApplication &, TelvaroKit &)
{
    SetConsoleTitle(QStringLiteral("Upgrade"));
    std::fputs("Command-line mode is not available in this build.\n", stdout);
    std::fflush(stdout);
    return 1;
}
