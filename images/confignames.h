// Names and cell texts of saved configurations.
#pragma once

#include <QString>

class QComboBox;

// Folder of the saved configurations, relative to the working directory.
inline const QString ConfigFolder = QStringLiteral("config");

// A configuration name is a plain file name: not empty or blanks only, no
// path separator, no "..", no control character and none of < > : " | ? *.
bool IsValidConfigName(const QString &name);

// An editable box of configuration names: Return adds no item, and completion
// matches letter case, as the file names do ("a" never becomes "A").
void SetUpConfigNameBox(QComboBox *box);

// "config/" + name + ".ini"; only for a valid name.
QString ConfigFilePath(const QString &name);

// The name begins with the sequence marker, letter case included.
bool IsSequenceName(const QString &name);

// The stored "is_repeat" flag: set unless empty, "0" or "false" (any case).
bool RepeatFlagSet(const QString &text);

// Why a saved configuration cannot be loaded, checked before the form is
// touched: besides SettingsFileProblem, an empty file, one whose last line is
// cut and one whose lists hold more entries than their size are refused.
// Empty when it can be loaded.
QString ConfigFileProblem(const QString &path);
