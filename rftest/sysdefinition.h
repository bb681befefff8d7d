// Records of a command-definition file.
#pragma once

#include <QList>
#include <QString>

// One parameter of a definition: name and size in bytes (0 = variable or unreadable).
struct SysParam {
    QString name;
    int size = 0;
};

// One data row of a definition file.
struct SysDefinition {
    QString kind;             // "Command", "Event", "ErrorCode" or empty
    QString name;
    QString leFeature;
    QString description;
    QString code;             // opcode, event code, error code or mesh code
    QString subCode;          // event: subevent code
    QList<SysParam> params;
    QList<SysParam> returnParams;
    QString source;           // absolute path of the file it was read from; empty for other devices
};
