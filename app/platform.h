// Small layer in place of the desktop platform services the program expects.
#pragma once

class QString;

// Raise the process priority where the system permits it; otherwise carry on.
void RaiseProcessPriority();

// The console keeps its title: standard output stays clean for scripts.
void SetConsoleTitle(const QString &title);

// A command-line run on a machine without a display uses the offscreen platform.
// Call before the application object is created.
void UseOffscreenWithoutDisplay();

// "Verdana" and "Consolas" fall back to fonts that exist here.
void InstallFontSubstitutions();
