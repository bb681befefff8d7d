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

BoundedRead ReadRegularFile(const QString &path, qint64 maxBytes)
{
    BoundedRead result;
    const QFileInfo info(path);
    if (!info.exists()) {
        result.problem = BoundedRead::Missing;
        return result;
    }
    // A FIFO would block the open below for good, a device might never end.
    result.reason = RegularFileProblem(path);
    if (!result.reason.isEmpty()) {
        result.problem = BoundedRead::NotRegular;
        return result;
    }
    if (info.size() > maxBytes) {
        result.problem = BoundedRead::TooLarge;
        result.size = info.size();
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.problem = BoundedRead::CannotRead;
        result.reason = file.errorString();
        return result;
    }
    // Up to one byte past the limit: the file may have grown since it was
    // measured. Read in pieces, so a small file takes no more than its size.
    char piece[64 * 1024];
    while (result.bytes.size() <= maxBytes) {
        const qint64 count = file.read(piece, qMin<qint64>(sizeof piece, maxBytes + 1 - result.bytes.size()));
        if (count < 0) {
            result.problem = BoundedRead::CannotRead;
            result.reason = file.errorString();
            result.bytes.clear();
            return result;
        }
        if (count == 0)
            break;
        result.bytes.append(piece, int(count));
    }
    if (result.bytes.size() > maxBytes) {
        result.problem = BoundedRead::TooLarge;
        result.bytes.clear();
    }
    return result;
}

bool IsAddressText(const QString &text)
{
    return IsHexText(text, 8);
}
