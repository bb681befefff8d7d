// Intel HEX reading: one file becomes a list of parts, each the data records
// that follow one extended address record.
#pragma once

#include "hexpack.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class QIODevice;

// Byte count, address offset, record type and data of one record line, cut by
// character position. Short lines give shorter or empty items.
QStringList SplitHexRecord(const QString &line);

struct HexReadResult
{
    HexPackList parts;
    QString error; // empty when the file was read; names the line when refused

    bool ok() const { return error.isEmpty(); }
};

// Checks each line as it comes: a bad record refuses the file at once, and
// the file as a whole (no parts then).
class HexReader
{
public:
    explicit HexReader(HexLayout layout = HexLayout::Hex);
    ~HexReader();
    HexReader(const HexReader &) = delete;
    HexReader &operator=(const HexReader &) = delete;

    // One line without its line break. False once the file is refused or
    // its end-of-file record was read: nothing more is needed then.
    bool AddLine(const char *line, int size);
    HexReadResult Finish();

private:
    struct Run;
    struct Part;
    bool Refuse(const QString &reason);
    bool AddBytes(quint64 address, const uchar *bytes, int count, const char *offsetDigits);
    bool ClosePart();

    HexLayout layout;
    int lineNumber = 0;
    int lastRecordLine = 0;
    bool ended = false;
    QString error;
    HexPackList parts;
    std::unique_ptr<Part> part;
    // Everything read so far, merged where it touches: start -> end.
    std::map<quint64, quint64> filled;
    // The entry the last data record ended in.
    std::map<quint64, quint64>::iterator lastFilled = filled.end();
    // Spans of closed parts, padding included: start -> end.
    std::map<quint64, quint64> closedSpans;
    // Sum of the closed parts' advances in the flash layout (Hex only).
    quint64 laidOut = 0;
};

// Reads a whole HEX text. Any bad record refuses the file as a whole: the
// result then holds no parts.
HexReadResult ReadHexText(const QByteArray &content, HexLayout layout = HexLayout::Hex);

// The same from an open device, read in blocks: memory stays bounded by the
// parts, and a bad line is refused without reading further.
HexReadResult ReadHexDevice(QIODevice &device, HexLayout layout = HexLayout::Hex);
