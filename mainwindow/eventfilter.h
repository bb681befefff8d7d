// State of the main window's event filter and context menus.
#pragma once

#include <QDateTime>

class QComboBox;

extern QDateTime LastStatusClick; // last double click on the status bar
extern int StatusClickCount;      // quick double clicks counted, -3 .. 3
extern int MenuRow;               // row the last table menu acts on

// One double click on the status bar at `now` while `page` is shown: updates
// the count and the time; the page to show, or -1 to leave the page as it is.
int StatusToggleStep(QDateTime &last, int &count, const QDateTime &now, int page);

// Up and Down in a command box: steps through the history, past either end
// leaving no entry selected.
void StepCommandHistory(QComboBox *box, int step);
