/*
 * Starts the program with its window shown or, given any argument, as a console job whose result
 * becomes the exit code.
 */
#include "commandline.h"
#include "platform.h"
#include "telvarokit.h"

#include <QApplication>
#include <QFont>

int main(int argc, char *argv[])
{
    if (argc >= 2)
        UseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    RaiseProcessPriority();
    InstallFontSubstitutions();
    QFont font;
    font.setFamily(QStringLiteral("Verdana"));
    QApplication::setFont(font);

    // Needed in both modes: the console job works through its unshown widgets.
    TelvaroKit window;
    if (argc < 2) {
        window.tools.guiMode = true;
        window.show();
        return app.exec();
    }
    window.tools.guiMode = false;
    return RunCommandLine(app, window);
}
