// The RF_CMD page against the largest command-definition files it accepts
// (1 MiB), built of array templates of variable size: loading a file, decoding
// the events such a definition walks longest, and typing the largest array
// count into the parameter table. Each case runs in a child process of its
// own, with the window shown on the offscreen platform, and reports the time
// of the step (log and table laid out included) and the peak memory of the
// process during the step, also as its rise over what the window held before.
// Each figure is the median of several runs.
//
//   bench_rfdefinitions [runs]          (default 3)
//   bench_rfdefinitions --case NAME     the child: one case

#include "cellwidgets.h"
#include "commontools.h"
#include "globals.h"
#include "hcidecoder.h"
#include "sysfile.h"
#include "telvarokit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// The first string is the name handed to the child, the second the label printed in the table. The
// name also steers the child: RunCase picks the step from its prefix (load, decode, click, type),
// and FileOf gives a name it doesn't know the file of type-count-largest, so a new case needs a
// branch there too.
const char *const Cases[][2] = {
    {"load-templates", "load: 1 MiB of commands, each Count + 254 xB [i] templates"},
    {"load-one-row", "load: 1 MiB, one command of 80,000 xB [i] templates (refused)"},
    {"load-small-rows", "load: 1 MiB of 36,000 short command rows"},
    {"load-tiny-rows", "load: 1 MiB of 350,000 one-letter rows"},
    {"decode-no-bytes", "decode: Count FF, elements of 254 xB templates"},
    {"decode-bounded", "decode: Count FF, Len + Data + 252 xB, 1-byte elements"},
    {"decode-long-description", "decode: an event of a 1 MiB description, descriptions shown"},
    {"click-255", "click: a command of 255 parameters"},
    {"click-long-description", "click: a command of a 1 MiB description"},
    {"click-test-description", "click: a test-mode entry of a 1 MiB description table"},
    {"click-mesh-description", "click: a mesh entry of a 1 MiB description of tags"},
    {"click-one-line", "click: a command of a 1 MiB description on one line"},
    {"type-count-refused", "typed count 99: 254 xB templates (refused)"},
    {"type-count-largest", "typed count 255: 4 xB templates, 1020 rows"},
};

// Each template brings its own leading line break, so the result can be appended straight to a
// first parameter: Templates(2) after "Count#1B" gives the three lines Count#1B, T0[i]#xB and
// T1[i]#xB.
QByteArray Templates(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "\nT" + QByteArray::number(i) + "[i]#xB";
    return text;
}

// The name stays unique by index, but the hex number repeats every 1024 rows: row 1025 is named
// C1025 and carries 0x1, as row 1 does.
QByteArray CommandRow(int index, const QByteArray &params)
{
    return "C" + QByteArray::number(index) + ",M,\"d\",0x" + QByteArray::number(index % 1024, 16) + ",0x3F,,\""
        + params + "\",\"\",;\n";
}

// Rows until the file is as close to 1 MiB as the rows allow.
QByteArray Fill(const QByteArray &head, const std::function<QByteArray(int)> &row)
{
    QByteArray text = head;
    // The size test inside is the only way out, so row must never return empty text. A row that
    // would pass the limit is dropped whole, which keeps the last row complete.
    for (int i = 0;; ++i) {
        const QByteArray next = row(i);
        if (text.size() + next.size() > MaxSysFileBytes)
            return text;
        text += next;
    }
}

QByteArray FileOf(const QString &name)
{
    const QByteArray commands = "Command Name,x,;\n";
    const QByteArray events = "Event Name,x,;\n";
    if (name == "load-templates")
        return Fill(commands, [](int i) { return CommandRow(i, "Count#1B" + Templates(254)); });
    if (name == "load-one-row") {
        // As many templates as 1 MiB holds, with a usable row before them.
        const QByteArray head = commands + CommandRow(1, "Count#1B");
        QByteArray templates;
        // The 64 bytes held back cover what is added after the test: one more template of about 13
        // bytes and the 35 bytes of the row around the templates.
        for (int i = 0; head.size() + templates.size() + 64 < MaxSysFileBytes; ++i)
            templates += "\nT" + QByteArray::number(i) + "[i]#xB";
        return head + CommandRow(2, "Count#1B" + templates);
    }
    // Three bytes a row, so 1 MiB holds about 349,500 of them.
    if (name == "load-tiny-rows")
        return Fill("Other Name,x,;\n", [](int i) { return QByteArray(1, char('a' + i % 26)) + ";\n"; });
    if (name == "load-small-rows")
        return Fill(commands, [](int i) { return CommandRow(i, ""); });
    if (name == "decode-long-description") {
        // The 128 bytes held back leave room for the last line and for the header and columns
        // around the description.
        QByteArray lines;
        for (int i = 0; lines.size() + 128 < MaxSysFileBytes; ++i)
            lines += "Line " + QByteArray::number(i) + "\n";
        return events + "Wide,M,\"" + lines + "\",0xFF,,,\"Count#1B\",\"\",;\n";
    }
    if (name == "decode-no-bytes")
        return events + "Wide,M,\"w\",0xFF,,,\"Count#1B" + Templates(254) + "\",\"\",;\n";
    // Len and Data take two of the 254 templates, so both decode cases define 255 parameters
    // including Count.
    if (name == "decode-bounded")
        return events + "Wide,M,\"w\",0xFF,,,\"Count#1B\nLen[i]#1B\nData[i]#xB" + Templates(252) + "\",\"\",;\n";
    if (name == "click-255") {
        QByteArray params = "P0#1B";
        for (int i = 1; i < 255; ++i)
            params += "\nP" + QByteArray::number(i) + "#1B";
        return commands + CommandRow(1, params);
    }
    // This name doesn't end in "-description", so the branch below can't catch it. Taking 32 words
    // off leaves at least 160 bytes for the rest of the file.
    if (name == "click-one-line")
        return commands + "Long,M,\"" + QByteArray("word ").repeated(int(MaxSysFileBytes / 5 - 32))
            + "\",0x0001,0x3F,,\"A#1B\",\"\",;\n";
    if (name.startsWith("click-") && name.endsWith("-description")) {
        QByteArray lines;
        for (int i = 0; lines.size() + 128 < MaxSysFileBytes; ++i)
            lines += "P" + QByteArray::number(i) + "#1B#d\n";
        if (name == "click-mesh-description")
            return "MESH Name,x,;\nTags,scan,\"" + QByteArray("<a").repeated(int(MaxSysFileBytes / 2 - 32)) + "\",,,,,,;\n";
        if (name == "click-test-description")
            return "Test_End_Command Name,x,;\nEnd,M,\"" + lines + "\",,,,\"Control#6bits#00\",,;\n";
        return commands + "Long,M,\"" + lines + "\",0x0001,0x3F,,\"A#1B\",\"\",;\n";
    }
    if (name == "type-count-refused")
        return commands + CommandRow(1, "Count#1B" + Templates(254));
    // Four templates at a count of 255 give the 1020 rows of the label. The count is two bytes
    // wide here, and RunCase types it with four digits.
    return commands + CommandRow(1, "Count#2B" + Templates(4));
}

// The key includes its colon. A line such as "VmRSS: 51200 kB" gives 51200; a missing key or an
// unreadable file gives 0.
long StatusKb(const char *key)
{
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// Starts the peak afresh from what the process holds now.
void ResetPeak()
{
    // On Linux, writing 5 here sets VmHWM back to the current resident size. If the file can't be
    // opened, the peak still counts from the start of the process.
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Run before the timer starts, this keeps leftover start-up work out of the figure; run before it
// is read, it charges the step with its own log and layout work.
void Settle(TelvaroKit &window)
{
    CommonTools::FlushLog(window.ui);
    QApplication::processEvents();
}

int RunCase(const QString &name)
{
    QTemporaryDir dir;
    // The definition folder is created relative to the working directory, so this has to come
    // before the window looks for its files.
    QDir::setCurrent(dir.path());
    QDir().mkpath("cmdEvtList");
    const bool load = name.startsWith("load");
    const QString file = load ? "big.csv" : name.contains("mesh") ? "small_MESH.csv" : "small.csv";
    QFile out("cmdEvtList/" + file);
    out.open(QIODevice::WriteOnly);
    out.write(FileOf(name));
    out.close();

    TelvaroKit window;
    window.tools.guiMode = false;
    window.show();
    window.ui.dbgMonitorCheckBox->setChecked(true);
    window.sysFileInfos = window.FindSysFile();
    window.ShowSysFile();
    // In the load cases this selection is the step being timed, so it is left for later.
    if (!load)
        window.ui.cfgFileComboBox->setCurrentText(file);
    Settle(window);

    QTreeWidgetItem *command = nullptr;
    if (!load) {
        QTreeWidgetItem *section = window.ui.treeWidget->topLevelItem(0);
        command = section && section->childCount() ? section->child(0) : nullptr;
        // Typing needs a filled parameter table, so the command is selected here, outside the
        // measurement.
        if (name.startsWith("type") && command) {
            window.GetSelectedData(command, 0);
            Settle(window);
        }
    }

    // Taken after all preparation, so that the rise covers the step alone.
    const long before = StatusKb("VmRSS:");
    ResetPeak();
    QElapsedTimer timer;
    timer.start();
    if (load) {
        window.ui.cfgFileComboBox->setCurrentText(file);
    } else if (name.startsWith("decode")) {
        ShowDescription = name == "decode-long-description";
        // The length byte FF is 255: the Count byte, also FF, plus 254 bytes of filler. Zero
        // filler makes every Len in decode-bounded 0, so an element uses up just its Len byte.
        const QByteArray packet = name == "decode-no-bytes"
            ? QByteArray::fromHex("04FFFFFF") + QByteArray(254, '\xAA')
            : QByteArray::fromHex("04FFFFFF") + QByteArray(254, '\0');
        for (int i = 0; i < 4; ++i) { // a few such events in one burst
            window.hciRing.append(packet);
            window.DispatchRxData();
        }
    } else if (name.startsWith("click")) {
        window.GetSelectedData(command, 0);
    } else if (auto *count = qobject_cast<MyLineEdit *>(window.ui.rfCmdTable->cellWidget(1, 2))) {
        // The text is set from code, so the update is then called explicitly for the same cell,
        // row 1 and column 2.
        count->setMaskedText(name == "type-count-refused" ? "99" : "0255");
        window.UpdateCmdLine(1, 2);
    }
    Settle(window);
    const qint64 ms = timer.elapsed();
    const long peak = StatusKb("VmHWM:");

    int items = 0;
    for (QTreeWidgetItemIterator it(window.ui.treeWidget); *it; ++it)
        ++items;
    // The parent reads these five fields by position, from the last line of the output. Keep their
    // order and print nothing after them.
    std::printf("%lld %ld %ld %d %d\n", static_cast<long long>(ms), peak, std::max(0L, peak - before), items,
                window.ui.rfCmdTable->rowCount());
    return 0;
}

struct Figure
{
    double ms = 0;
    double peakMb = 0;
    double riseMb = 0;
    QString shape;
};

// Sorts its own copy. An even number of values gives the upper of the middle two; none gives 0, as
// when the first run of a case fails.
double Median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && QByteArray(argv[1]) == "--case") {
        QApplication app(argc, argv);
        return RunCase(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    // Zero, a negative number or text that isn't a number becomes one run.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    std::printf("%-62s %9s %9s %9s   %s\n", "case", "ms", "peak MB", "rise MB", "tree items / table rows");
    for (const auto &c : Cases) {
        QVector<double> ms, peak, rise;
        QString shape;
        for (int r = 0; r < runs; ++r) {
            QProcess child;
            child.setProcessChannelMode(QProcess::SeparateChannels);
            child.start(QCoreApplication::applicationFilePath(), {"--case", c[0]});
            // No time limit, as a slow case could outlast the 30 seconds Qt waits by default.
            child.waitForFinished(-1);
            const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
            // A child that crashed or never started leaves too few fields. The case stops there,
            // and its medians cover the runs finished before.
            if (f.size() < 5) {
                shape = "failed";
                break;
            }
            ms << f.at(0).toDouble();
            peak << f.at(1).toDouble() / 1024;
            rise << f.at(2).toDouble() / 1024;
            shape = f.at(3) + " / " + f.at(4);
        }
        std::printf("%-62s %9.0f %9.1f %9.1f   %s\n", c[1], Median(ms), Median(peak), Median(rise), qPrintable(shape));
        std::fflush(stdout);
    }
    return 0;
}
