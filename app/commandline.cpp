#include "commandline.h"

#include "bootprotocol.h"
#include "csvrows.h"
#include "globals.h"
#include "helpers.h"
#include "platform.h"
#include "registercommands.h"
#include "secretmask.h"
#include "settings.h"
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
    const QCommandLineOption help({QStringLiteral("?"), QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays this help."));
    parser.addOption(help);
    parser.process(app); // prints its error (exit 1) itself
    if (parser.isSet(help)) {
        const QByteArray text = parser.helpText().toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
        return 0;
    }
    auto value = [&parser](const char *name) { return parser.value(QLatin1String(name)); };
    auto given = [&parser](const char *name) { return parser.isSet(QLatin1String(name)); };

    // The log is saved before the last line, so that a failed save can still
    // be told and fail the run.
    auto saveLog = [&window] {
        if (window.ConsoleSaveLog())
            return true;
        WriteLine(QStringLiteral(" Error: Saving zUpgrade.log failed"));
        return false;
    };

    // Every end but the configuration-file errors saves the log; a failure ends with 1.
    auto finish = [&](const QString &error) {
        if (!error.isEmpty())
            WriteLine(error);
        const bool saved = saveLog();
        WriteLine(PressEnter);
        return error.isEmpty() && saved ? 0 : 1;
    };

    // -s and -S end the run after their register commands.
    auto finishRegisters = [&](bool failed) {
        WriteLine(QString());
        const bool saved = saveLog();
        WriteLine(PressEnter);
        return failed || !saved ? 1 : 0;
    };

    WriteLine(QString());
    WriteLine(QStringLiteral(" Begin parsing the input parameters......"));
    // Logged before this mode began, so it went to the log view alone.
    const QString settingsProblem = ProgramSettingsProblemLine();
    if (!settingsProblem.isEmpty())
        WriteLine(settingsProblem);

    // Register addresses and values go to the chip as typed: only 1 to 8
    // hexadecimal digits can be sent.
    // (-s ends the run before the others are read, and -g is read only with -s.)
    const bool reads = given("s");
    const QList<const char *> registerOptions = reads ? QList<const char *>{"s", "g"} : QList<const char *>{"S", "G"};
    for (const char *name : registerOptions) {
        if (given(name) && !IsHexText(value(name), 8))
            return finish(QStringLiteral(" Error: The value of -") + QLatin1String(name)
                          + QStringLiteral(" is not hexadecimal, exiting the program"));
    }
    // -g and -G only complete -s and -S.
    if (given("g") && !reads)
        return finish(QStringLiteral(" Error: -g needs the first register to read in -s, exiting the program"));
    if (given("G") && !given("S"))
        return finish(QStringLiteral(" Error: -G needs the register to write in -S, exiting the program"));
    if (!reads && given("S") && !given("G"))
        return finish(QStringLiteral(" Error: -S needs the value to write in -G, exiting the program"));
    // A mode that is not a number must not erase the whole chip.
    bool eraseModeValid = false;
    const uint eraseMode = value("e").toUInt(&eraseModeValid, 16);
    if (!reads && given("e") && !eraseModeValid)
        return finish(QStringLiteral(" Error: The erase mode of -e is not hexadecimal, exiting the program"));

    const QString port = value("P");
    // Opening another station's port could reset its board.
    if (!window.ConsoleSetPort(port))
        return finish(QStringLiteral(" Error: The device ") + port
                      + QStringLiteral(" is not in the port list, exiting the program"));
    if (!window.serialPort.isOpen())
        return finish(QStringLiteral(" Error: Device open failed,exiting the program"));
    if (window.serialPort.portName() != port)
        return finish(QStringLiteral(" Error: Specified device open failed!!"));

    bool failed = false;
    if (given("s")) {
        const QStringList offsets = given("g") ? QStringList{value("s"), value("g")} : QStringList{value("s")};
        return finishRegisters(window.ConsoleReadRegisters(offsets) != 0);
    }

    // The chosen CSV line is checked before anything is erased or written
    // (-S ends the run before it is read).
    if (given("f") && !given("S")) {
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
        if (window.ConsoleLoadCsvRow(path, value("l")) != 0 || CsvRows.isEmpty() || !window.CsvLineReady())
            return finish(QStringLiteral(" Error: The chosen line of the Config file cannot be written, "
                                         "exiting the program"));
    }

    // A read that failed may still be answered, and that late answer would be
    // taken for the next command's; nor is a flash erased whose read-back failed.
    if (given("r") && window.ConsoleReadFlash(value("r")) != 0)
        return finish(QStringLiteral(" Error: Read flash failed, exiting the program"));

    if (given("e")) {
        const uint mode = eraseMode;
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
        failed |= window.ConsoleWriteRegister(value("S"), value("G")) != 0;
        return finishRegisters(failed);
    }

    // A rate change that went unanswered may still happen on the chip.
    if (given("u") && window.ConsoleSetBaud(value("u")) != 0)
        return finish(QStringLiteral(" Error: Baud rate change failed, exiting the program"));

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

    const bool saved = saveLog();
    WriteLine(PressEnter);
    return failed || !saved ? 1 : 0;
}
