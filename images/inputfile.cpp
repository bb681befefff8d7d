#include "inputfile.h"

#include "registercommands.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

bool IsRegularFile(const QString &path)
{
    if (path.isEmpty())
        return false;
#ifdef Q_OS_UNIX
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISREG(info.st_mode);
#else
    const QFileInfo info(path);
    return info.exists() && info.isFile();
#endif
}

bool IsAddressText(const QString &text)
{
    return IsHexText(text, 8);
}
