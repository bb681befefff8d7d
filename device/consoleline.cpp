/*
 * Picks the route a console line asks for and converts its text into the bytes or command parts
 * that route needs. The parsers are free functions that share no state and work only on the text
 * passed in. A malformed number becomes a zero byte instead of an error; Latin1Refusal is the one
 * that reports a problem, as a text. PushCommandHistory alone touches a widget.
 */
#include "consoleline.h"

#include <QComboBox>
#include <QRegularExpression>

#include <algorithm>

ConsolePath ConsolePathOf(const QString &line)
{
    const QString first = line.section(QLatin1Char(','), 0, 0).trimmed();
    auto is = [&first](const char *upper, const char *lower) {
        return first == QLatin1String(upper) || first == QLatin1String(lower);
    };
    if (is("UARTH", "uarth"))
        return ConsolePath::UartHex;
    if (is("UARTA", "uarta"))
        return ConsolePath::AsciiText;
    if (is("UARTF", "uartf"))
        return ConsolePath::HexFrame;
    if (is("CLI", "cli"))
        return ConsolePath::Chain;
    return ConsolePath::None;
}

QString ConsoleSecondField(const QString &line)
{
    return line.section(QLatin1Char(','), 1, 1).trimmed();
}

QString QuotedText(const QString &line)
{
    const int open = line.indexOf(QLatin1Char('"'));
    if (open < 0)
        return QString();
    const int close = line.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0)
        return line.mid(open + 1);
    return line.mid(open + 1, close - open - 1);
}

QString Latin1Refusal(const QString &path, const QString &text)
{
    QString missing;
    // Walking code points instead of QChar units lists a character outside the basic plane once
    // and whole, not as two surrogate halves.
    for (const uint code : text.toUcs4()) {
        const QString character = QString::fromUcs4(&code, 1);
        if (code > 0xFF && !missing.contains(character))
            missing += character;
    }
    if (missing.isEmpty())
        return QString();
    return QStringLiteral("%1 refused: no Latin-1 byte for \"%2\": nothing sent").arg(path, missing);
}

QByteArray UartHexBytes(const QString &body)
{
    // The low 8 bits are the last two digits: a digit run is cut to those
    // before reading, so a piece of any width reads as one number would.
    static const QRegularExpression digitRun(QStringLiteral("[0-9A-Fa-f]*([0-9A-Fa-f]{2})"));
    QByteArray bytes;
    // Empty pieces count: a doubled, leading or trailing blank yields a 0x00 byte, so "12  34"
    // gives 12 00 34 and an empty body gives one zero byte.
    for (QString piece : body.split(QLatin1Char(' '), Qt::KeepEmptyParts)) {
        piece.replace(digitRun, QStringLiteral("\\1"));
        bool ok = false;
        const uint value = piece.toUInt(&ok, 16);
        bytes.append(char(ok ? (value & 0xFF) : 0));
    }
    return bytes;
}

QByteArray HexFrameBytes(const QString &body)
{
    QByteArray frame;
    for (const QString &group : body.split(QLatin1Char(' '), Qt::KeepEmptyParts)) {
        QByteArray groupBytes;
        for (int i = 0; i + 1 < group.size(); i += 2) {
            bool ok = false;
            const uint value = group.midRef(i, 2).toUInt(&ok, 16);
            groupBytes.append(char(ok ? value : 0));
        }
        // The first pair goes out last: "12345678 AB" becomes 78 56 34 12 AB. An unpaired last
        // digit is dropped before this, so "123" gives just 12.
        std::reverse(groupBytes.begin(), groupBytes.end());
        frame.append(groupBytes);
    }
    return frame;
}

QString SpacedHex(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size() * 3);
    // The cast through uchar keeps bytes from 0x80 up from being sign-extended into eight digits.
    for (char b : bytes)
        text += QStringLiteral("%1 ").arg(uint(uchar(b)), 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

QStringList ChainParts(const QString &body)
{
    return body.split(QStringLiteral("->"), Qt::KeepEmptyParts);
}

void PushCommandHistory(QComboBox *box)
{
    // Text and entries are copied out first because clear() discards them.
    const QString current = box->currentText();
    QStringList older;
    for (int i = 0; i < box->count(); ++i) {
        if (!box->itemText(i).isEmpty())
            older << box->itemText(i);
    }
    box->clear();
    box->setCurrentText(current);
    box->addItem(current);
    const int keep = std::min(10, int(older.size()));
    // An older entry equal to the current text is skipped but still uses up one of the ten places,
    // so nine may be added.
    for (int i = 0; i < keep; ++i) {
        if (older.at(i) != box->currentText())
            box->addItem(older.at(i));
    }
}
