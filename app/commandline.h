#pragma once

class QApplication;
class TelvaroKit;

// Runs one job without a window and returns the exit code.
int RunCommandLine(QApplication &app, TelvaroKit &window);
