// Checks on what the operator names or types, before it is used.
#pragma once

#include <QString>

// True for a regular file (or a link to one). A FIFO, a device or a directory
// would block or never end when read, so it is refused before it is opened.
bool IsRegularFile(const QString &path);

// Why the path is no regular file to read: empty when it is one, else
// "not a regular file" or the system's reason it cannot be looked at.
QString RegularFileProblem(const QString &path);

// An address typed or stored for the chip: 1 to 8 hexadecimal digits, nothing else.
bool IsAddressText(const QString &text);
