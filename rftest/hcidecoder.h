// Cuts the HCI ring into H4 packets (command, ACL data, event) and words each
// one field by field against the loaded definitions.
#pragma once

#include "sysdefinition.h"

#include <QColor>
#include <QList>
#include <QString>

class CommonTools;
class RxRingBuffer;

// Optional lines of the decoded fields, switched by the parsing pop-up.
extern bool ShowLeFeature;
extern bool ShowDescription;

// One write to the log view: a new line, or text appended to the current one.
struct HciLogLine
{
    QString text;
    QColor colour;
    bool newLine;
};

class HciDecoder
{
public:
    HciDecoder(RxRingBuffer &ring, const CommonTools &tools);

    // Handles at most one packet at the ring's head; false when nothing could
    // be consumed (wait for more bytes).
    bool ParseRxPackets();
    void DecodeHciEvent(QString hex, const SysDefinition &definition);
    void ShowEventFields(const SysDefinition &definition);
    // The "Status" field line of the first byte of hex; an unknown code is
    // reported at once and gives the empty text.
    QString LookupErrorCode(const QString &hex, bool returnParam);

    static QString ShowEventParam(const QString &name, const QString &hex, int digits, bool returnParam);
    static QString SpaceHexPairs(const QString &hex);
    static QString FieldLine(const QString &name, const QString &value, int width = 34);

    QList<HciLogLine> lines; // what the packet gave, in log order

private:
    QString TakeHex(int count);
    void RawBlock(const QString &kind, const QList<QPair<QString, QString>> &header, const QByteArray &params);

    RxRingBuffer &ring;
    const CommonTools &tools;
};
