#include "inputfile.h"

#include "registercommands.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#endif

bool IsRegularFile(const QString &path)
{
    return RegularFileProblem(path).isEmpty();
}

QString RegularFileProblem(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return qt_error_string(path.isEmpty() ? ENOENT : errno);
    return S_ISREG(info.st_mode) ? QString() : QStringLiteral("not a regular file");
#else
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("does not exist");
    return info.isFile() ? QString() : QStringLiteral("not a regular file");
#endif
}

bool IsAddressText(const QString &text)
{
    return IsHexText(text, 8);
}
