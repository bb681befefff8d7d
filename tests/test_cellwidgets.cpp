/*
 * Types and clicks on two custom widgets as a user would, then compares what they show, hold and
 * signal. The line-edit tests work on a MyLineEdit that has no window, while the group-box tests
 * show one first, because a child counts as visible only once its window is shown. QtTest runs the
 * private slots one after another and calls lineEditMask once for each row of lineEditMask_data.
 * Each test builds its own widgets, so no state passes between them.
 */
#include <QtTest>

#include <QLabel>
#include <QStyleOptionGroupBox>
#include <QVBoxLayout>

#include "cellwidgets.h"

namespace {

// Gives the test the rectangle of the title check box.
class ProbeGroupBox : public ExtendedGroupBox
{
public:
    using ExtendedGroupBox::ExtendedGroupBox;
    // initStyleOption is protected in QGroupBox, hence the subclass. Where the check box sits
    // depends on the style, so the style is asked with the option the widget fills in itself. The
    // point is in the box's own coordinates, as mouseClick takes them.
    QPoint checkBoxCentre()
    {
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, this).center();
    }
};

} // namespace

class TestCellWidgets : public QObject
{
    Q_OBJECT

private slots:
    void lineEditMask_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("text");

        QTest::newRow("1 byte empty") << 1 << "" << "--" << "";
        QTest::newRow("1 byte lower to upper") << 1 << "a" << "A-" << "A";
        QTest::newRow("1 byte full") << 1 << "f0" << "F0" << "F0";
        QTest::newRow("1 byte at most two digits") << 1 << "123" << "12" << "12";
        // A byte count of 0 gives the one-byte mask, so the c of "abc" finds no place.
        QTest::newRow("0 bytes is one byte") << 0 << "abc" << "AB" << "AB";
        QTest::newRow("2 bytes empty") << 2 << "" << "--:--" << ":";
        QTest::newRow("2 bytes lower a") << 2 << "a" << "A-:--" << "A:";
        QTest::newRow("2 bytes at most four digits") << 2 << "1a2b3c" << "1A:2B" << "1A:2B";
        // The mask refuses x and g without moving the cursor, so 1 still lands in the first place.
        QTest::newRow("2 bytes non-hex refused") << 2 << "xg1" << "1-:--" << "1:";
    }

    void lineEditMask()
    {
        QFETCH(int, bytes);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, text);

        MyLineEdit edit(0, 0, bytes, false);
        edit.setCursorPosition(0);
        QTest::keyClicks(&edit, typed);
        QCOMPARE(edit.displayText(), shown);
        QCOMPARE(edit.text(), text);
    }

    void nonHexKeyChangesNothingButIsReported()
    {
        MyLineEdit edit(3, 4, 2, true);
        edit.setMaskedText(QStringLiteral("12"));
        const QString before = edit.displayText();
        QString seenText;
        connect(&edit, &MyLineEdit::dataInput, this, [&] { seenText = edit.displayText(); });
        QSignalSpy spy(&edit, &MyLineEdit::dataInput);

        // In "12:--" the colon is at position 2, so position 3 is the first free digit: Z is
        // refused there and C fills it.
        edit.setCursorPosition(3);
        QTest::keyClick(&edit, Qt::Key_Z);
        QCOMPARE(edit.displayText(), before);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0), QVariantList({3, 4, true}));

        // The handler sees the text after the key took effect.
        QTest::keyClick(&edit, Qt::Key_C);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(seenText, QStringLiteral("12:C-"));

        // Keys that move only the cursor are reported too.
        QTest::keyClick(&edit, Qt::Key_Left);
        QCOMPARE(spy.count(), 3);
    }

    void setMaskedTextEmptyShowsBlankMask()
    {
        MyLineEdit edit(0, 0, 2, false);
        edit.setMaskedText(QStringLiteral("ab"));
        QCOMPARE(edit.displayText(), QStringLiteral("AB:--"));
        edit.setMaskedText(QString());
        QCOMPARE(edit.displayText(), QStringLiteral("--:--"));
        // A second value goes in first, so that the empty string has something to clear, just as
        // the null string had.
        edit.setMaskedText(QStringLiteral("0102"));
        edit.setMaskedText(QStringLiteral(""));
        QCOMPARE(edit.displayText(), QStringLiteral("--:--"));
        // Clearing must leave the mask in place: ">" turns letters to upper case, each H takes one
        // hex digit and ";-" makes the dash the blank.
        QCOMPARE(edit.inputMask(), QStringLiteral(">HH:HH;-"));
    }

    void groupBoxFoldsByClicking()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *box = new ProbeGroupBox(QStringLiteral("UART Setting"), &window, false);
        layout->addWidget(box);
        auto *inner = new QVBoxLayout(box);
        QList<QLabel *> labels;
        for (int i = 0; i < 2; ++i) {
            auto *label = new QLabel(QStringLiteral("port %1").arg(i), box);
            inner->addWidget(label);
            box->addWidget(label);
            labels << label;
        }
        // A null widget must be accepted without upsetting the folding checked below.
        box->addWidget(nullptr);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(box->objectName(), QStringLiteral("ExtendedGroupBox"));
        QVERIFY(box->isCheckable());
        QVERIFY(!box->isChecked());
        QVERIFY(box->isFlat());
        for (QLabel *label : labels)
            QVERIFY(label->isHidden());

        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->checkBoxCentre());
        QVERIFY(box->isChecked());
        QVERIFY(!box->isFlat());
        for (QLabel *label : labels)
            QVERIFY(label->isVisible());

        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->checkBoxCentre());
        QVERIFY(!box->isChecked());
        QVERIFY(box->isFlat());
        for (QLabel *label : labels)
            QVERIFY(label->isHidden());
    }

    void expandedGroupBoxShowsAddedWidgets()
    {
        QWidget window;
        auto *box = new ExtendedGroupBox(QStringLiteral("open"), &window, true);
        auto *label = new QLabel(QStringLiteral("x"), box);
        box->addWidget(label);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(box->isChecked());
        QVERIFY(!box->isFlat());
        QVERIFY(label->isVisible());
    }
};

QTEST_MAIN(TestCellWidgets)
#include "test_cellwidgets.moc"
