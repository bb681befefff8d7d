#include "chipbench.h"

#include "globals.h"

bool ChipBench::Start(const QString &timeout)
{
    if (!chip.start(dir.file(QStringLiteral("ttySIM0"))))
        return false;
    qputenv("TELVAROKIT_PORTS", chip.portPath().toLocal8Bit());
    window = std::make_unique<TelvaroKit>();
    window->tools.guiMode = false;
    window->ui.timeoutLineEdit->setText(timeout);
    if (!ConnectWindow(*window, chip.portPath()))
        return false;
    chip.clearCommands();
    RxBuffer.clear();
    // As at program start: an earlier test's short value must not carry over.
    ReplyTimeout = DefaultReplyTimeout;
    return true;
}
