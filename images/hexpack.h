// One part of an image: the data records that follow one extended address record.
#pragma once

#include <QList>
#include <QString>

class HexPack
{
public:
    void setLength(const QString &text) { m_length = text; }
    void setAddress(const QString &text) { m_address = text; }
    void setData(const QString &text) { m_data = text; }
    QString length() const { return m_length; }   // byte count, lower-case hex
    QString address() const { return m_address; } // start address, as in the file
    QString data() const { return m_data; }       // two hex digits per byte

private:
    QString m_length;
    QString m_address;
    QString m_data;
};

using HexPackList = QList<HexPack>;
