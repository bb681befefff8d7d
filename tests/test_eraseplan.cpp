/*
 * Checks how erase requests turn into command texts, without a window, a port or a chip. A size
 * gives at most one command, a HEXF part list gives one for each sector it touches, and
 * PlanPreserveErase returns either commands or an error. In its text "-" names an interval to keep
 * while the rest from 0x2000 up is erased, and "~" names a range to erase. Expected lists are
 * built in ascending order, so the order of commands is checked too.
 */
#include "eraseplan.h"

#include <QtTest>

namespace {

// "era4k" commands for a run of sectors, ascending.
QStringList Sectors(quint64 first, quint64 last)
{
    QStringList commands;
    // Both ends are included and should be multiples of 0x1000: 0x3000 to 0x5000 gives three
    // commands.
    for (quint64 s = first; s <= last; s += 0x1000)
        commands << "era4k" + QString::number(s, 16) + " ";
    return commands;
}

// Like Sectors but in steps of 0x10000: 0x20000 to 0x70000 gives six commands.
QStringList Blocks(quint64 first, quint64 last)
{
    QStringList commands;
    for (quint64 b = first; b <= last; b += 0x10000)
        commands << "er64k" + QString::number(b, 16) + " ";
    return commands;
}

// Both texts are hexadecimal without a prefix, so a length of "1000" means 4096 bytes.
HexPack Part(const QString &address, const QString &length)
{
    HexPack part;
    part.setAddress(address);
    part.setLength(length);
    return part;
}

} // namespace

class TestErasePlan : public QObject
{
    Q_OBJECT

private slots:
    // The address is copied as typed, capitals included, and is ignored for the 512k and 256k
    // sizes. HEXF and Preserve give an empty text because no single command covers them.
    void sizeCommands()
    {
        QCOMPARE(SizeEraseCommand(Erase512k, "9000"), QString("er512 "));
        QCOMPARE(SizeEraseCommand(Erase256k, "9000"), QString("er256"));
        QCOMPARE(SizeEraseCommand(EraseHexf, "9000"), QString());
        QCOMPARE(SizeEraseCommand(ErasePreserve, "9000"), QString());
        QCOMPARE(SizeEraseCommand(Erase4k, "9000"), QString("era4k9000 "));
        QCOMPARE(SizeEraseCommand(Erase32k, "A0000"), QString("er32kA0000 "));
        QCOMPARE(SizeEraseCommand(Erase64k, "10000"), QString("er64k10000 "));
    }

    void preserveRequests_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<bool>("refused");

        QTest::newRow("keep 9000-1FFFF") << "9000-1FFFF" << Sectors(0x2000, 0x8000) + Blocks(0x20000, 0x70000) << false;
        QTest::newRow("keep all of the first block") << "2000-FFFF" << Blocks(0x10000, 0x70000) << false;
        // 9800 lies in sector 9000 and A7FF in sector A000, so both are kept whole. Erasing
        // resumes at B000 by sectors and changes to blocks at 10000.
        QTest::newRow("sector holding the start is kept")
            << "9800-A7FF" << Sectors(0x2000, 0x8000) + Sectors(0xB000, 0xF000) + Blocks(0x10000, 0x70000) << false;
        QTest::newRow("edge blocks kept whole") << "10000-2FFFF" << Sectors(0x2000, 0xF000) + Blocks(0x30000, 0x70000)
                                                << false;
        // The end address is itself kept. Its sector 10000 therefore stays, and the rest of that
        // block has to be erased by sectors.
        QTest::newRow("end sector kept") << "8000-10000"
                                         << Sectors(0x2000, 0x7000) + Sectors(0x11000, 0x1F000) + Blocks(0x20000, 0x70000)
                                         << false;
        QTest::newRow("single sector kept") << "7FFFF-7FFFF"
                                            << Sectors(0x2000, 0xF000) + Blocks(0x10000, 0x60000)
                                                   + Sectors(0x70000, 0x7E000)
                                            << false;
        QTest::newRow("start below 2000") << "1000-5000" << QStringList() << true;
        // The last flash address is 7FFFF, so 80000 is already one too far.
        QTest::newRow("end at flash end") << "9000-80000" << QStringList() << true;
        QTest::newRow("reversed") << "30000-20000" << QStringList() << true;
        QTest::newRow("half empty") << "10000-" << QStringList() << true;
        QTest::newRow("not hexadecimal") << "9000-zz" << QStringList() << true;
        QTest::newRow("three ends") << "9000-A000-B000" << QStringList() << true;
        QTest::newRow("no form") << "9000" << QStringList() << true;

        QTest::newRow("range") << "3000~5000" << Sectors(0x3000, 0x5000) << false;
        QTest::newRow("unaligned range") << "3800~4000" << Sectors(0x3000, 0x4000) << false;
        // A reversed "~" range erases nothing and is no error, whereas a reversed "-" interval is
        // refused.
        QTest::newRow("reversed range") << "5000~3000" << QStringList() << false;
        QTest::newRow("list") << "3000~4000,8000~8000" << Sectors(0x3000, 0x4000) + Sectors(0x8000, 0x8000) << false;
        // An item without "~" is skipped, and the rest of the list still counts.
        QTest::newRow("list item without end") << "3000,8000~8000" << Sectors(0x8000, 0x8000) << false;
        // The end needs more than 32 bits, so it must be read into a wider type before it is
        // clipped to the last sector.
        QTest::newRow("range clipped at flash end") << "7E000~FFFFFFFFFFFF" << Sectors(0x7E000, 0x7F000) << false;
        QTest::newRow("range beyond flash") << "90000~A0000" << QStringList() << false;
        // One unreadable item drops the valid ones as well, so no part of the list is erased.
        QTest::newRow("bad range refuses the whole list") << "3000~4000,zz~5000" << QStringList() << true;
        QTest::newRow("empty range end") << "3000~" << QStringList() << true;
    }

    void preserveRequests()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, commands);
        QFETCH(bool, refused);
        const ErasePlan plan = PlanPreserveErase(text);
        QCOMPARE(plan.commands, commands);
        // Only the presence of an error text is compared, not its wording.
        QCOMPARE(!plan.error.isEmpty(), refused);
    }

    void hexfSectors()
    {
        // The second part's last byte is 20000 + 2001 - 1 = 22000, so that single byte brings in a
        // third sector.
        const HexPackList parts = {Part("00009800", "1000"), Part("00020000", "2001")};
        QCOMPARE(HexfEraseCommands(parts),
                 QStringList({"era4k9000 ", "era4ka000 ", "era4k20000 ", "era4k21000 ", "era4k22000 "}));
        // A part of length zero touches no sector, even though it has an address.
        QCOMPARE(HexfEraseCommands({Part("11012000", "0")}), QStringList());
    }
};

// Nothing here needs an event loop or widgets, so no application object is created.
QTEST_APPLESS_MAIN(TestErasePlan)
#include "test_eraseplan.moc"
