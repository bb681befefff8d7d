// Files the station keeps: written whole or not at all, checked before they are parsed.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QSettings;

// Settings files and saved configurations are small text: anything larger is refused unread.
constexpr qint64 MaxSettingsFileBytes = 1 << 20;

// Replaces the file with the bytes once all of them are written; otherwise the
// old file stays as it was. A link to a regular file is written through and
// kept; a path that is there and no regular file (a device, FIFO, folder or
// dangling link) is refused with "not a regular file", nothing written.
// Returns why it failed, empty on success.
QString WriteWholeFile(const QString &path, const QByteArray &bytes);

// Writes what `fill` sets, in the INI format of the settings class, through
// WriteWholeFile; the text is read back before it replaces the file.
// Returns why it failed, empty on success.
QString WriteSettingsFile(const QString &path, const std::function<void(QSettings &)> &fill);

// Why the file cannot be read as a settings file, before parsing it: missing,
// too large, unreadable or not text. Empty when it can be parsed; `text` then
// receives what was read.
QString SettingsFileProblem(const QString &path, QByteArray *text = nullptr);

// The log line "Settings file PATH PROBLEM" for a settings file that exists
// and cannot be read; empty when it is missing or usable.
QString SettingsFileProblemLine(const QString &path);
