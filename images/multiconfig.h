// Saved configurations of the Multi_FW page.
#pragma once

#include <QString>

// "config/" + name + ".multi.ini"; only for a valid configuration name.
QString MultiConfigFilePath(const QString &name);

// The name listed for a file of the configuration folder: its complete base
// name without the last "." section ("line1.multi" gives "line1").
QString MultiConfigName(const QString &completeBaseName);
