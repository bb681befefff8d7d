#include "savedfiles.h"

#include "inputfile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Line ends, tabs and form feeds are text; other control bytes are not.
bool IsTextByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 || (byte >= '\t' && byte <= '\r');
}

// QSaveFile follows a link and renames its new file over the target: a
// device, FIFO or folder there would be replaced, and a dangling link would
// make a file wherever it points. Only a missing path or a regular file (or a
// link to one) is saved to.
QString SaveTargetProblem(const QString &path)
{
    const QFileInfo entry(path);
    if (entry.exists())
        return RegularFileProblem(path);
    return entry.isSymLink() ? QStringLiteral("not a regular file") : QString();
}

} // namespace

QString WriteWholeFile(const QString &path, const QByteArray &bytes)
{
    const QString problem = SaveTargetProblem(path);
    if (!problem.isEmpty())
        return problem;
    // Unbuffered, so that a short write is seen here and not lost in close().
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0)
            return file.errorString(); // the temporary file goes with `file`
        written += count;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}

namespace {

// The INI text the settings class writes for what `fill` sets, read back
// before it is trusted. Returns why it could not be made, empty on success.
QString SettingsText(const std::function<void(QSettings &)> &fill, QByteArray &text)
{
    const QString cutShort = QStringLiteral("the temporary copy was cut short: disk full?");
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return QStringLiteral("no temporary folder: ") + scratch.errorString();
    const QString written = scratch.filePath(QStringLiteral("written.ini"));
    QMap<QString, QString> expected;
    {
        QSettings settings(written, QSettings::IniFormat);
        fill(settings);
        for (const QString &key : settings.allKeys())
            expected.insert(key, settings.value(key).toString());
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return QStringLiteral("cannot write its temporary copy");
    }
    // The settings class trusts its own cache for a file it wrote and may not
    // see a short write: read the copy back under another name.
    const QString copy = scratch.filePath(QStringLiteral("copy.ini"));
    if (!QFile::rename(written, copy))
        return QStringLiteral("cannot write its temporary copy");
    {
        const QSettings back(copy, QSettings::IniFormat);
        bool same = back.status() == QSettings::NoError && back.allKeys().size() == expected.size();
        for (auto it = expected.cbegin(); same && it != expected.cend(); ++it)
            same = back.contains(it.key()) && back.value(it.key()).toString() == it.value();
        if (!same)
            return cutShort;
    }
    QFile file(copy);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    text = file.readAll();
    // Only the last line end may be missing while every key still reads back.
    return text.endsWith('\n') ? QString() : cutShort;
}

} // namespace

QString WriteSettingsFile(const QString &path, const std::function<void(QSettings &)> &fill)
{
    QByteArray text;
    QString failure = SettingsText(fill, text);
    if (!failure.isEmpty())
        return failure;

    const QFileInfo before(path);
    const QDateTime beforeTime = before.exists() ? before.lastModified() : QDateTime();
    const qint64 beforeSize = before.size();
    failure = WriteWholeFile(path, text);
    if (!failure.isEmpty())
        return failure;
    // The settings class reuses what it last read from a file while its size
    // and time are unchanged: a rewrite within the same millisecond must not
    // look like the old file.
    const QFileInfo after(path);
    if (beforeTime.isValid() && after.size() == beforeSize && after.lastModified() == beforeTime) {
        QFile replaced(path);
        if (replaced.open(QIODevice::ReadOnly))
            replaced.setFileTime(beforeTime.addMSecs(1), QFileDevice::FileModificationTime);
    }
    return QString();
}

QString SettingsFileProblem(const QString &path, QByteArray *text)
{
    const BoundedRead read = ReadRegularFile(path, MaxSettingsFileBytes);
    switch (read.problem) {
    case BoundedRead::Missing:
        return QStringLiteral("does not exist");
    case BoundedRead::NotRegular:
        return QStringLiteral("is not a regular file");
    case BoundedRead::TooLarge:
        if (read.size < 0)
            return QStringLiteral("is too large (at most %1 bytes)").arg(MaxSettingsFileBytes);
        return QStringLiteral("is too large (%1 bytes, at most %2)").arg(read.size).arg(MaxSettingsFileBytes);
    case BoundedRead::CannotRead:
        return QStringLiteral("cannot be read (") + read.reason + QLatin1Char(')');
    case BoundedRead::None:
        break;
    }
    for (const char c : read.bytes) {
        if (!IsTextByte(c))
            return QStringLiteral("is not a text file");
    }
    if (text)
        *text = read.bytes;
    return QString();
}

QString SettingsFileProblemLine(const QString &path)
{
    const QString problem = QFileInfo::exists(path) ? SettingsFileProblem(path) : QString();
    if (problem.isEmpty())
        return QString();
    return QStringLiteral("Settings file ") + path + QLatin1Char(' ') + problem;
}
