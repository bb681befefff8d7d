// Program settings read from "config.ini" outside the window.
#pragma once

#include <QString>

// The AP mode ("ap_state" checked): images may be written to the M4 core.
bool ApModeOn();

// Why "config.ini" cannot be read as settings; empty when it can, or when it
// is missing (every setting then takes its default).
QString ProgramSettingsProblem();

// The log line that tells why "config.ini" is not used; empty when it is
// usable or missing.
QString ProgramSettingsProblemLine();
