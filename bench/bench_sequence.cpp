// Runs a long sequence (one saved configuration with two image rows, LOOP
// times) against the simulated chip from inside the event loop, as the Write
// button does, and prints the resident size and the number of widgets as the
// steps go by.
//
//   bench_sequence [steps]   (default 500)

#include "chipbench.h"
#include "globals.h"
#include "minimalhost.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTimer>

#include <cstdio>

// Exits with 0 only when the write operation itself ends with result 0; a bench that does not
// start or an image file that cannot be opened gives 1.
int main(int argc, char **argv)
{
    // Qt reads this variable while QApplication is constructed, so it has to be set first. A
    // platform the caller has chosen is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QuietQtMessages();
    const int steps = argc > 1 ? QByteArray(argv[1]).toInt() : 500;

    ChipBench bench;
    if (!bench.Start("300"))
        return 1;
    TelvaroKit &window = *bench.window;
    window.tools.guiMode = true;
    window.show();

    for (const char *name : {"a.bin", "b.bin"}) {
        QFile file(bench.dir.file(name));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(QByteArray(256, char(0x5A)));
    }
    QDir().mkpath("config");
    {
        // Leaving the block destroys the settings object, and its destructor writes the INI file
        // out before the sequence is started.
        QSettings settings("config/cfgA.ini", QSettings::IniFormat);
        settings.setValue("timeout", "300");
        settings.beginWriteArray("imagelist");
        const char *names[] = {"a.bin", "b.bin"};
        for (int i = 0; i < 2; ++i) {
            settings.setArrayIndex(i);
            settings.setValue("type", "0");
            settings.setValue("path", bench.dir.file(names[i]));
            // Hex digits without a prefix: the rows get 9000 and a000, far enough apart for
            // 256-byte images.
            settings.setValue("flaaddr", QString::number(0x9000 + 0x1000 * i, 16));
            settings.setValue("runaddr", "1FFF4000");
        }
        settings.endArray();
    }

    window.ui.stackedWidget->setCurrentIndex(1);
    window.ui.flashTabWidget->setCurrentIndex(0);
    window.ui.eraTypeComboBox->setCurrentIndex(0);
    QTableWidget *table = window.ui.seqSetTable;
    auto *combo = new QComboBox;
    combo->addItems({"", "cfgA"});
    combo->setCurrentText("cfgA");
    // The table takes ownership of the combo box and of the items set below.
    table->setCellWidget(0, 0, combo);
    table->setItem(0, 1, new QTableWidgetItem(QString::number(steps)));
    table->setItem(0, 2, new QTableWidgetItem("0"));

    std::printf("%d sequence steps\n  step  RSS/MB  widgets\n", steps);
    const long startKb = RssKb();
    const int startWidgets = QApplication::allWidgets().size();
    std::printf("%6d %7.1f %8d\n", 0, startKb / 1024.0, startWidgets);
    // Samples while the sequence runs, from the events its waits process.
    int lastReported = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        // A step writes two images and one such command is counted for each, so 10 commands mean 5
        // steps.
        const int done = bench.chip.commands().count("cpnum 1 ") / 2;
        // With 500 steps a row is printed after at least 50 more; below 10 steps the division
        // gives 0 and each tick prints.
        if (done >= lastReported + steps / 10) {
            lastReported = done;
            std::printf("%6d %7.1f %8d\n", done, RssKb() / 1024.0, QApplication::allWidgets().size());
            std::fflush(stdout);
        }
    });
    sampler.start(20);
    int result = -1;
    // Fires once exec() is running, so the operation's waits are nested in a live event loop and
    // the sampler can tick meanwhile.
    QTimer::singleShot(0, [&] {
        window.AOP_FlashWriteAction();
        result = window.lastOperationResult;
        app.quit();
    });
    app.exec();
    sampler.stop();
    const long endKb = RssKb();
    const int endWidgets = QApplication::allWidgets().size();
    // Flushed after the closing figures are taken, so they leave its cost out, and before the
    // log's lines are counted.
    CommonTools::FlushLog(window.ui);
    std::printf("after %d steps (result %d): RSS %+.1f MB, widgets %+d (%.1f kB and %.1f widgets a step); "
                "the log view holds %d lines\n",
                steps, result, (endKb - startKb) / 1024.0, endWidgets - startWidgets,
                double(endKb - startKb) / steps, double(endWidgets - startWidgets) / steps,
                window.ui.logger->document()->blockCount());
    return result == 0 ? 0 : 1;
}
