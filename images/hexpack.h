// One part of an image: the data records that follow one extended address record.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class HexPack
{
public:
    void setLength(const QString &text) { m_length = text; }
    void setAddress(const QString &text) { m_address = text; }
    // Two hex digits per byte; a last lone digit is dropped.
    void setData(const QString &text);
    void setBytes(const QByteArray &bytes) { m_bytes = bytes; }
    QString length() const { return m_length; }   // byte count, lower-case hex
    QString address() const { return m_address; } // start address, as in the file
    QString data() const;                         // two upper-case hex digits per byte
    const QByteArray &bytes() const { return m_bytes; }

private:
    QString m_length;
    QString m_address;
    QByteArray m_bytes; // held as bytes: half the size of the text, nothing to convert when sent
};

using HexPackList = QList<HexPack>;

// How a file's parts are cut. Hex: one part per extended address record, gaps
// padded with FF. Hexf: a gap that leaves a whole 4 KB sector without data
// also starts a new part, so that sector is neither erased nor written.
enum class HexLayout { Hex, Hexf };
