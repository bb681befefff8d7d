// Program-wide text constants.
#pragma once

#include <QString>

inline const QString WindowTitle = QStringLiteral("MV40XX Programmer");
// A relative name: it is looked up in the current working directory, so starting the program
// elsewhere reads another file.
inline const QString ConfigFileName = QStringLiteral("config.ini");
inline const QString VersionText = QStringLiteral("V2.4.b");
inline const QString SequenceMarker = QStringLiteral("telvaro_seq");
inline const QString DefaultApState = QStringLiteral("0");
inline const QString DefaultBootLoader = QStringLiteral("0");
inline const QString DefaultFctMode = QStringLiteral("0");
// ResetConfig puts these two address texts into the window when the settings give none.
inline const QString DefaultStartFlashAddr = QStringLiteral("9000");
inline const QString DefaultBaseRunAddr = QStringLiteral("1FFF4000");
inline const QString MacRegLow = QStringLiteral("4000");
inline const QString MacRegHigh = QStringLiteral("4004");
