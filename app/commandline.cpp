#include "commandline.h"

#include "bootprotocol.h"
#include "globals.h"
#include "helpers.h"
#include "platform.h"
#include "secretmask.h"
#include "telvarokit.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>

namespace {

void WriteLine(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

const QString PressEnter = QStringLiteral(" Press Enter to continue...");

struct Option
{
    const char *shortName;
    const char *longName;
    const char *valueName;
    const char *description;
};

// In the order the help lists them.
const Option Options[] = {
    {"R", "Run", "BaseRunAddress", "The Setting of base run address\n"},
    {"u", "uarts", "UpdateBaudRate", "Update the baud rate\n"},
    {"d", "deinit", "DeinitBaudRate", "Deinit the baud rate\n"},
    {"P", "Port", "COMID", "Get the COM id of uart\n"},
    {"w", "write", "writeDirectory", "The location of target file to be written into the chip\n"},
    {"f", "config", "configurationDirectory", "The directory of the (*.csv) configuration file\n"},
    {"l", "line", "configurationLine",
     "The line number of the configuration file\n -l should appear directly behind -f\n"
     "For example:TelvaroKit.exe ...... -f 1.csv -l 2\n"},
    {"m", "mac", "getMacValue", "Getting the value of mac\n"},
    {"k", "key", "getKeyValue", "Getting the value of key\n"},
    {"s", "send", "sendCommand", "Sending the command\n"},
    {"S", "Send", "sendWriteRegister", "Send write register\n"},
    {"G", "Get", "getWriteRegisterValue", "Getting the value of register\n"},
    {"g", "get", "getCommand", "Getting the value of command\n"},
    {"e", "erase", "getEraseMode", "Getting the mode of erase\n"},
    {"r", "read", "ReadFlash", "Getting the flash value of a range of address\n"},
    {"a", "addr", "getEraseAddress", "Getting the range of erase address\n"},
};

} // namespace

int RunCommandLine(QApplication &app, TelvaroKit &window)
{
    SetConsoleTitle(QStringLiteral("Upgrade"));

    QCommandLineParser parser;
    for (const Option &o : Options)
        parser.addOption(QCommandLineOption({QLatin1String(o.shortName), QLatin1String(o.longName)},
                                            QString::fromLatin1(o.description), QLatin1String(o.valueName)));
    parser.addHelpOption();
    parser.process(app); // prints help (exit 0) or its error (exit 1) itself
    auto value = [&parser](const char *name) { return parser.value(QLatin1String(name)); };
    auto given = [&parser](const char *name) { return parser.isSet(QLatin1String(name)); };

    // Every end but the configuration-file errors saves the log; a failure ends with 1.
    auto finish = [&window](const QString &error) {
        if (!error.isEmpty())
            WriteLine(error);
        WriteLine(PressEnter);
        window.ConsoleSaveLog();
        return error.isEmpty() ? 0 : 1;
    };

    // -s and -S end the run after their register commands.
    auto finishRegisters = [&window](bool failed) {
        WriteLine(QString());
        window.ConsoleSaveLog();
        WriteLine(PressEnter);
        return failed ? 1 : 0;
    };

    WriteLine(QString());
    WriteLine(QStringLiteral(" Begin parsing the input parameters......"));

    const QString port = value("P");
    window.ConsoleSetPort(port);
    if (!window.serialPort.isOpen())
        return finish(QStringLiteral(" Error: Device open failed,exiting the program"));
    if (window.serialPort.portName() != port)
        return finish(QStringLiteral(" Error: Specified device open failed!!"));

    bool failed = false;
    if (given("s")) {
        failed |= window.ConsoleReadRegister(value("s")) != 0;
        if (given("g"))
            failed |= window.ConsoleReadRegister(value("g")) != 0;
        return finishRegisters(failed);
    }

    if (given("r"))
        failed |= window.ConsoleReadFlash(value("r")) != 0;

    if (given("e")) {
        const uint mode = value("e").toUInt(nullptr, 16);
        int erased = -1;
        if (mode == 1)
            window.SelectEraseMode1();
        else if (mode == 2)
            erased = window.ConsoleEraseRange(value("a"));
        else if (mode == 0)
            erased = window.ConsoleErase();
        if (erased != -1) {
            const int judged = window.ConsoleCheckOkReply();
            if (erased != 0 || judged != 0)
                return finish(QStringLiteral(" Error: Erase failed,exiting the program"));
        }
    }

    if (given("S")) {
        if (given("G"))
            failed |= window.ConsoleWriteRegister(value("S"), value("G")) != 0;
        return finishRegisters(failed);
    }

    if (given("u"))
        failed |= window.ConsoleSetBaud(value("u")) != 0;

    const QString lines = value("l");
    if (given("f")) {
        const QString path = value("f");
        const QFileInfo csv(path);
        if (!csv.exists()) {
            WriteLine(QStringLiteral("Error: The Config file is not exist, exiting the program"));
            return 1;
        }
        if (csv.suffix().toLower() != QLatin1String("csv")) {
            WriteLine(QStringLiteral("Error: Invalid Config file, exiting the program"));
            return 1;
        }
        window.ConsoleLoadCsvRow(path, lines);
    }

    if (given("w")) {
        const QString path = value("w");
        const QFileInfo target(path);
        if (!target.exists())
            return finish(QStringLiteral(" Error: Write target file does not exist, exiting the program"));
        if (target.suffix() != QLatin1String("hex") && target.suffix() != QLatin1String("hexf"))
            return finish(QStringLiteral(" Error: Invalid write target file, exiting the program"));
        WriteLine(QStringLiteral(" Check complete, now start writing the image"));
        failed |= window.ConsoleWriteImage(value("R"), path, value("m"), value("k")) != 0;
    }

    WriteLine(PressEnter);
    window.ConsoleSaveLog();
    return failed ? 1 : 0;
}
