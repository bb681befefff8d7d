// Checks on files named by the operator before they are opened.
#pragma once

#include <QString>

// True for a regular file (or a link to one). A FIFO, a device or a directory
// would block or never end when read, so it is refused before it is opened.
bool IsRegularFile(const QString &path);
