// Checks on what the operator names or types, before it is used.
#pragma once

#include <QByteArray>
#include <QString>

// True for a regular file (or a link to one). A FIFO, a device or a directory
// would block or never end when read, so it is refused before it is opened.
bool IsRegularFile(const QString &path);

// Why the path is no regular file to read: empty when it is one, else
// "not a regular file" or the system's reason it cannot be looked at.
QString RegularFileProblem(const QString &path);

// What reading a file named by the operator came to.
struct BoundedRead
{
    enum Problem { None, Missing, NotRegular, TooLarge, CannotRead };
    Problem problem = None;
    QString reason; // NotRegular and CannotRead: why
    qint64 size = -1; // TooLarge: the size it had when measured, -1 when it grew while read
    QByteArray bytes; // None: the whole content
};

// Reads a regular file (or a link to one) of at most maxBytes bytes whole.
// Anything else is refused before it is opened; a file that grows past the
// limit while it is read is refused as well.
BoundedRead ReadRegularFile(const QString &path, qint64 maxBytes);

// An address typed or stored for the chip: 1 to 8 hexadecimal digits, nothing else.
bool IsAddressText(const QString &text);
