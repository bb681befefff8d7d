/*
 * Converts a part's data between hex text and the bytes it is held as.
 */
#include "hexpack.h"

#include "helpers.h"

void HexPack::setData(const QString &text)
{
    const QByteArray digits = text.toLatin1();
    m_bytes = HexTextToBytes(digits.constData(), digits.size() - digits.size() % 2);
}

QString HexPack::data() const
{
    return QString::fromLatin1(m_bytes.toHex().toUpper());
}
