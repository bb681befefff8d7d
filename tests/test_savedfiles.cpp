#include "savedfiles.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What lstat() or stat() sees at the path, without opening it: "missing",
// "file:CONTENT", "fifo", "dir" or "link->TARGET".
QString Entry(const QString &path, bool followLinks = false)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if ((followLinks ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info)) != 0)
        return QStringLiteral("missing");
    if (S_ISLNK(info.st_mode)) {
        char target[4096];
        const ssize_t size = ::readlink(name.constData(), target, sizeof target);
        return QStringLiteral("link->") + QString::fromLocal8Bit(target, int(qMax<ssize_t>(size, 0)));
    }
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("fifo");
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("dir");
    QFile file(path);
    if (!S_ISREG(info.st_mode) || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("other");
    return QStringLiteral("file:") + QString::fromLatin1(file.readAll());
}

} // namespace

class TestSavedFiles : public QObject
{
    Q_OBJECT

private slots:
    void savesOnlyToRegularFiles_data()
    {
        // What is made in the folder: "out" is the path saved to; "target"
        // is what a link points at. After the save both are compared.
        QTest::addColumn<QString>("target");     // "", "file", "fifo", "dir" or "self"
        QTest::addColumn<bool>("linked");        // out is a link to target (else out is target)
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("outAfter");
        QTest::addColumn<QString>("targetAfter");

        QTest::newRow("missing path is created") << "" << false << "" << "file:new" << "missing";
        QTest::newRow("regular file is replaced") << "file" << false << "" << "file:new" << "missing";
        QTest::newRow("link to a file is written through")
            << "file" << true << "" << "link->sub/target" << "file:new";
        QTest::newRow("FIFO") << "fifo" << false << "not a regular file" << "fifo" << "missing";
        QTest::newRow("link to a FIFO") << "fifo" << true << "not a regular file" << "link->sub/target" << "fifo";
        QTest::newRow("folder") << "dir" << false << "not a regular file" << "dir" << "missing";
        QTest::newRow("link to a folder") << "dir" << true << "not a regular file" << "link->sub/target" << "dir";
        // Saving would create a file where the link points.
        QTest::newRow("dangling link") << "" << true << "not a regular file" << "link->sub/target" << "missing";
        QTest::newRow("link to itself") << "self" << true << "not a regular file" << "link->out" << "missing";
    }

    void savesOnlyToRegularFiles()
    {
        QFETCH(QString, target);
        QFETCH(bool, linked);
        QFETCH(QString, failure);
        QFETCH(QString, outAfter);
        QFETCH(QString, targetAfter);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        const QString out = dir.filePath("out");
        const QString made = linked ? dir.filePath("sub/target") : out;
        if (target == "file")
            WriteFile(made, "old");
        else if (target == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(made).constData(), 0600), 0);
        else if (target == "dir")
            QVERIFY(QDir().mkdir(made));
        if (linked) {
            // Relative, as such links usually are: it resolves from the link's folder.
            const QByteArray pointsAt = target == "self" ? "out" : "sub/target";
            QCOMPARE(::symlink(pointsAt.constData(), QFile::encodeName(out).constData()), 0);
        }

        QCOMPARE(WriteWholeFile(out, "new"), failure);
        QCOMPARE(Entry(out), outAfter);
        QCOMPARE(Entry(dir.filePath("sub/target")), targetAfter);
        // No temporary file is left beside either.
        const auto entries = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden;
        QCOMPARE(QDir(dir.path()).entryList(entries), QStringList({"out", "sub"}));
        QCOMPARE(QDir(dir.filePath("sub")).entryList(entries),
                 targetAfter == "missing" ? QStringList() : QStringList({"target"}));
        if (target == "dir")
            QVERIFY(QDir(made).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSavedFiles)
#include "test_savedfiles.moc"
