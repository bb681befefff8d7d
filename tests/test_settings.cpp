/*
 * Runs the main window and its settings dialog against a real settings file in a temporary working
 * directory. The usual path is to write a file, build the window, open the dialog, click OK or
 * Cancel, then compare the file, the stored keys and what the window shows. The file name is
 * relative, so the TempWorkDir has to be created before anything touches the settings and has to
 * outlive the window. Window and dialog share no values directly in these tests: the file carries
 * them, and a successful save makes the window read it again.
 */
#include "configuration.h"
#include "constants.h"
#include "globals.h"
#include "telvarokit.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Keeps the order of the box, so the comparisons check positions as well as names.
QStringList Items(QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// A QVERIFY that fails here returns from this helper only; the test is marked as failed but its
// remaining lines still run.
void WriteConfig(const QByteArray &content)
{
    QFile file(ConfigFileName);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Gives the raw bytes, so a comparison also notices changed order, spacing or unknown keys. A file
// that cannot be opened yields an empty array.
QByteArray ReadConfig()
{
    QFile file(ConfigFileName);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Keys outside [General] would appear with their group in front, such as "Other/key", so a
// leftover group cannot hide from the comparison. Sorting makes the result independent of the
// order in the file.
QStringList SortedKeys()
{
    QSettings config(ConfigFileName, QSettings::IniFormat);
    QStringList keys = config.allKeys();
    keys.sort();
    return keys;
}

// A missing key gives an empty string, the same as a key stored with no value.
QString Stored(const QString &key)
{
    QSettings config(ConfigFileName, QSettings::IniFormat);
    return config.value(key).toString();
}

// The dialog as the menu action makes it: a child of the window, saving reloads the window.
Configuration *OpenDialog(TelvaroKit &window)
{
    return window.MakeConfigurationDialog();
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    // The dialog shows 9000 here although its own fallback is 10000, as
    // unreadableFileGivesDefaults has it: a window started in an empty folder first writes its
    // defaults to the file, and the dialog then reads them from there.
    void emptyDirectoryShowsTheDefaults()
    {
        TempWorkDir dir;
        TelvaroKit window;
        QCOMPARE(window.ui.startAddrLineEdit->text(), QString("9000"));
        QCOMPARE(window.ui.multiFwAddrLine->text(), QString("9000"));
        QCOMPARE(window.ui.baseAddrLineEdit->text(), QString("1FFF4000"));
        QCOMPARE(Items(window.ui.hexTypeBox), QStringList({"M0"}));
        QCOMPARE(Items(window.ui.multiHexTypeBox), QStringList({"M0"}));

        Configuration dialog(&window);
        QCOMPARE(dialog.windowTitle(), QString("Configuration"));
        QCOMPARE(dialog.ui.startAddrLineEdit->text(), QString("9000"));
        QCOMPARE(dialog.ui.baseAddrLineEdit->text(), QString("1FFF4000"));
        QVERIFY(!dialog.ui.startAddrLineEdit->isEnabled());
        QVERIFY(!dialog.ui.baseAddrLineEdit->isEnabled());
        QVERIFY(!dialog.ui.m4CheckBox->isChecked());
        QVERIFY(!dialog.ui.bootLoaderCheckBox->isChecked());
        QVERIFY(!dialog.ui.writeFctCheckBox->isChecked());
        QVERIFY(dialog.ui.editorLineEdit->text().isEmpty());
    }

    // The two fallbacks for an empty start address differ on purpose of this test: 9000 in the
    // window, 10000 in the dialog. Changing either one changes what a user ends up with after a
    // mere OK.
    void emptyStartAddressFallsBackDifferentlyInWindowAndDialog()
    {
        TempWorkDir dir;
        WriteConfig("[General]\nstart_flash_addr=\nbase_run_addr=1FFF4800\nap_state=0\n");
        TelvaroKit window;
        QCOMPARE(window.ui.startAddrLineEdit->text(), QString("9000"));
        QCOMPARE(window.ui.multiFwAddrLine->text(), QString("9000"));
        QCOMPARE(window.ui.baseAddrLineEdit->text(), QString("1FFF4800"));

        Configuration *dialog = OpenDialog(window);
        QCOMPARE(dialog->ui.startAddrLineEdit->text(), QString("10000"));
        QCOMPARE(dialog->ui.baseAddrLineEdit->text(), QString("1FFF4800"));
        QTest::mouseClick(dialog->ui.okPushButton, Qt::LeftButton);
        delete dialog;

        // Nothing was edited, yet OK stores the dialog's fallback, and the reload moves the window
        // from 9000 to 10000.
        QCOMPARE(Stored("start_flash_addr"), QString("10000"));
        QCOMPARE(window.ui.startAddrLineEdit->text(), QString("10000"));
        QCOMPARE(window.ui.multiFwAddrLine->text(), QString("10000"));
    }

    // A ticked box is stored as 2 and an unticked one as 0. The window has to offer M4 right after
    // the save, without a restart.
    void apModeOffersM4AtOnceAndStaysTicked()
    {
        TempWorkDir dir;
        TelvaroKit window;
        Configuration *dialog = OpenDialog(window);
        dialog->show();
        QTest::mouseClick(dialog->ui.m4CheckBox, Qt::LeftButton);
        QVERIFY(dialog->ui.m4CheckBox->isChecked());
        QTest::mouseClick(dialog->ui.okPushButton, Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        // OK merely hides the dialog. As a child of the window it would otherwise live on until
        // the window is destroyed.
        delete dialog;

        QCOMPARE(Stored("ap_state"), QString("2"));
        QCOMPARE(Stored("boot_loader"), QString("0"));
        QCOMPARE(Stored("fct_mode"), QString("0"));
        QCOMPARE(Items(window.ui.hexTypeBox), QStringList({"M0", "M4"}));
        QCOMPARE(Items(window.ui.multiHexTypeBox), QStringList({"M0", "M4"}));

        Configuration reopened(&window);
        QVERIFY(reopened.ui.m4CheckBox->isChecked());
        QVERIFY(!reopened.ui.bootLoaderCheckBox->isChecked());
    }

    // The value 2 alone switches M4 on; 1 and the word "true" do not, so the key must not be read
    // as a boolean.
    void apStateCountsOnlyWhenTwo_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("2") << QByteArray("2") << QStringList({"M0", "M4"});
        QTest::newRow("1") << QByteArray("1") << QStringList({"M0"});
        QTest::newRow("text") << QByteArray("true") << QStringList({"M0"});
    }

    void apStateCountsOnlyWhenTwo()
    {
        QFETCH(QByteArray, value);
        QFETCH(QStringList, items);
        TempWorkDir dir;
        WriteConfig("[General]\nap_state=" + value + "\n");
        TelvaroKit window;
        QCOMPARE(Items(window.ui.hexTypeBox), items);
        QCOMPARE(Items(window.ui.multiHexTypeBox), items);
        Configuration dialog(&window);
        // Two items mean that M4 is offered, so the tick in the dialog and the list in the window
        // must come from the same reading of ap_state.
        QCOMPARE(dialog.ui.m4CheckBox->isChecked(), items.size() == 2);
    }

    // Covers the tick that unlocks the address fields, the change to upper case while typing, and
    // the way the result reaches the file and the window.
    void addressesAreEditedAndStoredUpperCase()
    {
        TempWorkDir dir;
        TelvaroKit window;
        Configuration *dialog = OpenDialog(window);
        dialog->show();
        QTest::mouseClick(dialog->ui.checkBox, Qt::LeftButton);
        QVERIFY(dialog->ui.startAddrLineEdit->isEnabled());
        QVERIFY(dialog->ui.baseAddrLineEdit->isEnabled());

        dialog->ui.baseAddrLineEdit->clear();
        QTest::keyClicks(dialog->ui.baseAddrLineEdit, "1fff4abc");
        QCOMPARE(dialog->ui.baseAddrLineEdit->text(), QString("1FFF4ABC"));
        // A letter typed in the middle keeps the cursor where it was.
        dialog->ui.startAddrLineEdit->setText("9000");
        dialog->ui.startAddrLineEdit->setCursorPosition(1);
        // From position 1 in "9000", "a" gives "9A000" with the cursor at 2, then "b" gives
        // "9AB000" with the cursor at 3. Replacing the text through setText() alone would send the
        // cursor to the end after the first letter, and the result would be "9A000B".
        QTest::keyClicks(dialog->ui.startAddrLineEdit, "ab");
        QCOMPARE(dialog->ui.startAddrLineEdit->text(), QString("9AB000"));
        QCOMPARE(dialog->ui.startAddrLineEdit->cursorPosition(), 3);

        QTest::mouseClick(dialog->ui.okPushButton, Qt::LeftButton);
        delete dialog;
        QCOMPARE(Stored("base_run_addr"), QString("1FFF4ABC"));
        QCOMPARE(Stored("start_flash_addr"), QString("9AB000"));
        QCOMPARE(window.ui.baseAddrLineEdit->text(), QString("1FFF4ABC"));

        // Unticking disables the edits again.
        Configuration again(&window);
        again.show();
        // The first click unlocks the fields and the second locks them again, so the check covers
        // the way back and not just the initial state.
        QTest::mouseClick(again.ui.checkBox, Qt::LeftButton);
        QTest::mouseClick(again.ui.checkBox, Qt::LeftButton);
        QVERIFY(!again.ui.startAddrLineEdit->isEnabled());
        QVERIFY(!again.ui.baseAddrLineEdit->isEnabled());
    }

    // A save replaces the whole file instead of merging into it: added_by_hand and the [Other]
    // group are gone afterwards, while the six keys the dialog knows keep their values.
    void okRewritesTheFileWithExactlyItsKeys()
    {
        TempWorkDir dir;
        WriteConfig("[General]\neditor_path=/usr/bin/vi\nstart_flash_addr=A000\nbase_run_addr=1FFF4000\n"
                    "ap_state=0\nboot_loader=2\nfct_mode=2\nadded_by_hand=1\n\n[Other]\nkey=value\n");
        TelvaroKit window;
        Configuration *dialog = OpenDialog(window);
        QCOMPARE(dialog->ui.editorLineEdit->text(), QString("/usr/bin/vi"));
        QVERIFY(dialog->ui.bootLoaderCheckBox->isChecked());
        QVERIFY(dialog->ui.writeFctCheckBox->isChecked());
        QTest::mouseClick(dialog->ui.okPushButton, Qt::LeftButton);
        delete dialog;

        QCOMPARE(SortedKeys(), QStringList({"ap_state", "base_run_addr", "boot_loader", "editor_path", "fct_mode",
                                            "start_flash_addr"}));
        QCOMPARE(Stored("editor_path"), QString("/usr/bin/vi"));
        QCOMPARE(Stored("start_flash_addr"), QString("A000"));
        QCOMPARE(Stored("boot_loader"), QString("2"));
        QCOMPARE(Stored("fct_mode"), QString("2"));
    }

    // A refused address must leave no trace: the dialog stays open, no signal goes out, and both
    // file and window keep A000.
    void okRefusesAStartAddressThatIsNotHexadecimal()
    {
        TempWorkDir dir;
        const QByteArray content("[General]\nstart_flash_addr=A000\n");
        WriteConfig(content);
        TelvaroKit window;
        Configuration *dialog = OpenDialog(window);
        // With guiMode off the refusal arrives on standard output, where StdoutCapture can read
        // it. It has to be set before the click on OK.
        dialog->tools.guiMode = false;
        QSignalSpy changed(dialog, SIGNAL(elementChanged()));
        dialog->show();
        dialog->ui.checkBox->click();
        // The third character is the letter o, not a zero, so the length is acceptable and just
        // the digit check can refuse it.
        dialog->ui.startAddrLineEdit->setText("90o0");
        StdoutCapture out;
        QTest::mouseClick(dialog->ui.okPushButton, Qt::LeftButton);
        QCOMPARE(out.text(), QString("The start flash address must be 1 to 8 hexadecimal digits\n"));
        QVERIFY(dialog->isVisible());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(ReadConfig(), content);
        QCOMPARE(window.ui.startAddrLineEdit->text(), QString("A000"));
        delete dialog;
    }

    // The unknown key extra=1 makes this strict: a save would drop it, so even a rewrite with
    // unchanged settings would fail the byte comparison.
    void cancelWritesNothing()
    {
        TempWorkDir dir;
        const QByteArray content("[General]\nstart_flash_addr=A000\nextra=1\n");
        WriteConfig(content);
        TelvaroKit window;
        Configuration *dialog = OpenDialog(window);
        QSignalSpy changed(dialog, SIGNAL(elementChanged()));
        dialog->show();
        // There has to be a pending change, otherwise a Cancel that saved by mistake could leave
        // the M0 list looking right.
        QTest::mouseClick(dialog->ui.m4CheckBox, Qt::LeftButton);
        QTest::mouseClick(dialog->ui.cancelPushButton, Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        delete dialog;
        QCOMPARE(changed.count(), 0);
        QCOMPARE(ReadConfig(), content);
        QCOMPARE(Items(window.ui.hexTypeBox), QStringList({"M0"}));
    }

    // The two text rows hold valid settings, 1234 and ap_state=2, ahead of the reason for refusal.
    // A reader that took in the first lines before giving up would therefore show 1234 or offer
    // M4.
    void unreadableFileGivesDefaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("sparseSize"); // grown to this size without writing it; -1 a folder, -2 a FIFO
        QTest::addColumn<QString>("reason");
        // The length is given because the text contains a zero byte, at which a plain C string
        // would end.
        QTest::newRow("binary") << QByteArray("[General]\nstart_flash_addr=1234\nap_state=2\n\0\x01\n", 45)
                                << qint64(0) << "is not a text file";
        // 100 << 20 is 104857600 bytes, a hundred times the limit of 1048576. The file is grown
        // with resize(), so the test does not have to write that much.
        QTest::newRow("100 MB") << QByteArray("[General]\nstart_flash_addr=1234\nap_state=2\n") << qint64(100 << 20)
                                << "is too large (104857600 bytes, at most 1048576)";
        QTest::newRow("folder") << QByteArray() << qint64(-1) << "is not a regular file";
        QTest::newRow("FIFO") << QByteArray() << qint64(-2) << "is not a regular file";
    }

    void unreadableFileGivesDefaults()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, sparseSize);
        QFETCH(QString, reason);
        TempWorkDir dir;
        // Declared after dir, so it is destroyed first, while the folder still exists.
        std::unique_ptr<FifoWatch> fifo;
        if (sparseSize == -2) {
            fifo = std::make_unique<FifoWatch>(dir.file(ConfigFileName));
            QVERIFY(fifo->created());
        } else if (sparseSize < 0) {
            QVERIFY(QDir().mkdir(ConfigFileName));
        } else {
            WriteConfig(content);
            if (sparseSize > 0)
                QVERIFY(QFile(ConfigFileName).resize(sparseSize));
        }
        const QFileInfo before(ConfigFileName);

        TelvaroKit window;
        // Comparing the whole list also proves that starting the window reports the problem once,
        // not once for each setting it looks up.
        QCOMPARE(LogLinesIn(window, ErrorColor),
                 QStringList({"Settings file " + dir.file(ConfigFileName) + " " + reason
                              + ": default settings are used"}));
        QCOMPARE(window.ui.startAddrLineEdit->text(), QString("9000"));
        QCOMPARE(window.ui.baseAddrLineEdit->text(), QString("1FFF4000"));
        QCOMPARE(Items(window.ui.hexTypeBox), QStringList({"M0"}));
        Configuration dialog(&window);
        // The dialog falls back to 10000 where the window shows 9000, the same difference as with
        // an empty start address.
        QCOMPARE(dialog.ui.startAddrLineEdit->text(), QString("10000"));
        QVERIFY(!dialog.ui.m4CheckBox->isChecked());

        // The menu actions that read the file refuse it the same way.
        window.OpenHelp();
        window.NewSysFile();
        const QString refused = "Settings file " + dir.file(ConfigFileName) + " " + reason;
        // mid(1) skips the line logged at the start; the two left are one for OpenHelp() and one
        // for NewSysFile().
        QCOMPARE(LogLinesIn(window, ErrorColor).mid(1), QStringList({refused, refused}));

        // Never opened: a FIFO would have blocked the start for good.
        if (fifo)
            QVERIFY(!fifo->readerSeen());
        const QFileInfo after(ConfigFileName);
        QCOMPARE(after.isDir(), before.isDir());
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after.lastModified(), before.lastModified());
    }

    // The old settings must survive a save that runs out of room, and the open dialog must remain
    // usable for a second attempt.
    void failedSaveKeepsTheFile()
    {
        TempWorkDir dir;
        const QByteArray content("[General]\neditor_path=/usr/bin/vi\nstart_flash_addr=A000\nap_state=0\n");
        WriteConfig(content);
        TelvaroKit window;
        Configuration *dialog = OpenDialog(window);
        QSignalSpy changed(dialog, SIGNAL(elementChanged()));
        dialog->show();
        dialog->ui.m4CheckBox->setChecked(true);
        {
            // Half the old size lets a write begin but not finish, so saving straight over the
            // file would leave it cut short. The block ends the limit before the checks and the
            // second OK.
            FileSizeLimit full(content.size() / 2);
            QTest::mouseClick(dialog->ui.okPushButton, Qt::LeftButton);
        }
        QCOMPARE(ReadConfig(), content);
        // The settings file must be the sole entry: a partly written temporary file would show up
        // here.
        QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({ConfigFileName}));
        const QStringList errors = LogLinesIn(window, ErrorColor);
        QCOMPARE(errors.size(), 1);
        // Only the beginning is compared, because the bracket holds a detail that the test does
        // not fix.
        QVERIFY2(errors.first().startsWith("Save failed: cannot write " + dir.file(ConfigFileName) + " ("),
                 qPrintable(errors.first()));
        QVERIFY(dialog->isVisible()); // to try again or cancel
        QCOMPARE(changed.count(), 0);
        QCOMPARE(Items(window.ui.hexTypeBox), QStringList({"M0"}));

        // With room again the same OK goes through.
        QTest::mouseClick(dialog->ui.okPushButton, Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(Stored("ap_state"), QString("2"));
        QCOMPARE(Items(window.ui.hexTypeBox), QStringList({"M0", "M4"}));
        delete dialog;
    }

    void defaultsThatCannotBeWrittenAreReported()
    {
        TempWorkDir dir;
        // Held by pointer so that the window can be built under the limit and still be examined
        // after the limit has ended.
        std::unique_ptr<TelvaroKit> window;
        {
            // A limit of 0 makes the very first byte fail, unlike the half-written case in
            // failedSaveKeepsTheFile.
            FileSizeLimit full(0);
            window = std::make_unique<TelvaroKit>();
        }
        const QStringList errors = LogLinesIn(*window, ErrorColor);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith("Save failed: cannot write " + dir.file(ConfigFileName) + " ("),
                 qPrintable(errors.first()));
        // Not even an empty file may remain, or the next start would find a settings file without
        // settings in it.
        QVERIFY(!QFile::exists(ConfigFileName));
        QCOMPARE(window->ui.startAddrLineEdit->text(), QString("9000"));
    }

    // Goes through the real menu action, which runs the dialog modally and has to delete it
    // afterwards.
    void menuActionRunsTheDialogAndDeletesIt()
    {
        TempWorkDir dir;
        TelvaroKit window;
        Configuration *seen = nullptr;
        // trigger() does not return until the dialog closes, so the clicks must be queued
        // beforehand; the zero timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            seen = qobject_cast<Configuration *>(QApplication::activeModalWidget());
            if (!seen)
                return;
            seen->ui.m4CheckBox->setChecked(true);
            seen->ui.okPushButton->click();
        });
        window.ui.actionConfig->trigger();
        // By now the dialog has been deleted, so the pointer may be compared with null but not
        // followed.
        QVERIFY(seen);
        QCOMPARE(Items(window.ui.hexTypeBox), QStringList({"M0", "M4"}));
        QVERIFY(window.findChildren<Configuration *>().isEmpty());
    }
};

// The tests build widgets, which need a QApplication; the guiless and appless variants do not
// create one.
QTEST_MAIN(TestSettings)
#include "test_settings.moc"
