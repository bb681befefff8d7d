/*
 * Gives the other units a timed wait that keeps Qt events running, text and hex conversions,
 * access to table cells and lookups in command definitions. Delay is WaitUntil without a
 * condition, and the functions that write hex numbers pad through PadHex. Nothing is kept between
 * calls, but a wait runs other handlers before it returns, so callers must expect shared state to
 * change across it. Failed lookups give an empty text or -1.
 */
#include "helpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QLineEdit>
#include <QRegExp>
#include <QRegularExpression>
#include <QSettings>
#include <QTableWidget>
#include <QTextCursor>
#include <QTimer>

#include <chrono>
#include <limits>
#include <thread>

#include "commontools.h"
#include "ui_mainwindow.h"

bool WaitUntil(qint64 milliseconds, const std::function<bool()> &done)
{
    if (done && done())
        return true;
    // A zero or negative wait is a single test of the condition; no events run.
    if (milliseconds <= 0)
        return false;
    const QDeadlineTimer deadline(milliseconds, Qt::PreciseTimer);
    // Wakes the thread at the deadline when nothing else does.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    for (;;) {
        const qint64 leftNs = deadline.remainingTimeNSecs();
        if (leftNs <= 0)
            return false;
        if (leftNs < 1000000) {
            // Below the event loop's resolution, which may round a wake-up
            // to the next millisecond: take what is pending, sleep the rest.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            // Tested before the sleep, so that a reply just handled does not wait out the
            // remaining time.
            if (done && done())
                return true;
            const qint64 restNs = deadline.remainingTimeNSecs();
            if (restNs > 0)
                std::this_thread::sleep_for(std::chrono::nanoseconds(restNs));
        } else {
            // Without the timer, WaitForMoreEvents could block past the deadline when nothing
            // arrives. Whole milliseconds are rounded down: with 2.7 ms left it fires after about
            // 2 ms, and the short branch takes the rest.
            if (!wake.isActive())
                wake.start(int(qMin<qint64>(leftNs / 1000000, std::numeric_limits<int>::max())));
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        if (done && done())
            return true;
    }
}

void Delay(quint32 milliseconds)
{
    // nullptr makes an empty function, so the tests of done fail and only the deadline ends the
    // wait.
    WaitUntil(qint64(milliseconds), nullptr);
}

QString FindLineInFile(QIODevice *device, const QString &text)
{
    QString found = QStringLiteral("");
    if (!device->open(QIODevice::ReadOnly | QIODevice::Text))
        return found;
    while (!device->atEnd()) {
        QByteArray raw = device->readLine();
        const int nul = raw.indexOf('\0');
        // Text behind a NUL byte is cut off first, so it can neither match nor be returned.
        if (nul >= 0)
            raw.truncate(nul);
        const QString line = QString::fromUtf8(raw);
        if (line.contains(text)) {
            found = line;
            break;
        }
    }
    device->close();
    return found;
}

QString RegExpCapture(const QString &pattern, const QString &text, int group)
{
    QRegExp rx(pattern, Qt::CaseSensitive, QRegExp::RegExp);
    // A group that captured nothing also gives an empty text, so callers cannot tell it from no
    // match.
    if (rx.indexIn(text, 0) == -1)
        return QStringLiteral("");
    return rx.cap(group).trimmed();
}

// The magnitude is taken in unsigned arithmetic, so even the smallest qint64 is negated without
// overflow. HexText(10, 2) gives 000A.
QString HexText(qint64 value, int byteCount)
{
    // Qt 5 writes a negative value in base 16 as its two's complement; keep the sign instead.
    const QString digits = value < 0
        ? QLatin1Char('-') + QString::number(quint64(0) - quint64(value), 16)
        : QString::number(value, 16);
    return PadHex(digits.toUpper(), byteCount);
}

QString UpperHexText(const QString &text, int byteCount)
{
    return PadHex(text.toUpper(), byteCount);
}

QString PadHex(const QString &text, int byteCount)
{
    const int width = 2 * byteCount;
    // Longer text is returned whole, not cut: with byteCount 2, 12345 stays as it is, while A5
    // becomes 00A5.
    if (text.size() >= width)
        return text;
    return QString(width - text.size(), QLatin1Char('0')) + text;
}

QString OpcodeText(const QString &ocf, const QString &ogf)
{
    // The ogf goes above the ten low bits: ocf 03 and ogf 03 give 0x003 | 0xC00, written as 0C03.
    // Text that is not hexadecimal counts as 0.
    const qint64 low = ocf.toLongLong(nullptr, 16);
    const qint64 high = ogf.toLongLong(nullptr, 16);
    return HexText(low | (high << 10), 2);
}

QStringList ParseHexList(const QString &text)
{
    // Empty parts are kept so that later values hold their position: 0x0a,,"b" gives 0A, an empty
    // text and b. Only parts with 0x are put in upper case.
    QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (QString &part : parts) {
        part = part.trimmed();
        part.remove(QLatin1Char('"'));
        if (part.contains(QLatin1String("0x"))) {
            part.remove(QLatin1String("0x"));
            part = part.toUpper();
        }
    }
    return parts;
}

QString ReverseHexBytes(const QString &hex)
{
    QString result;
    // Goes pair by pair, each put in front of the last: 1234ab gives AB3412. An odd last digit is
    // left out.
    for (int i = 0; i < hex.size() / 2; ++i)
        result.prepend(hex.mid(2 * i, 2).toUpper());
    return result;
}

QByteArray ReverseBytes(const QByteArray &bytes)
{
    const int n = bytes.size();
    QByteArray result(n, '\0');
    for (int i = 0; i < n; ++i)
        result[i] = bytes.at(n - 1 - i);
    return result;
}

QByteArray HexTextToBytes(const char *hex, qint64 count)
{
    if (count % 2 != 0)
        return QByteArray();
    // The low four bits give the value, plus 9 for letters of either case: '7' (0x37) gives 7, 'A'
    // (0x41) gives 1 + 9 = 10. Other characters are not rejected, so the caller must pass hex
    // digits only.
    auto digit = [](signed char c) { return (c & 0xF) + (c > 0x40 ? 9 : 0); };
    QByteArray bytes(int(count / 2), '\0');
    for (qint64 i = 0; i < count / 2; ++i) {
        const int high = digit(static_cast<signed char>(hex[2 * i]));
        const int low = digit(static_cast<signed char>(hex[2 * i + 1]));
        bytes[int(i)] = char((high * 16 + low) & 0xFF);
    }
    return bytes;
}

int Be15(const QByteArray &bytes)
{
    // Drops the top bit of the first byte: 0x81 0x02 gives 1 * 256 + 2 = 258. The array must hold
    // at least two bytes.
    return (quint8(bytes.at(0)) & 0x7F) * 256 + quint8(bytes.at(1));
}

bool TestBit(quint8 byte, int bit)
{
    return (byte >> bit) & 1;
}

void MakeTableItem(QTableWidget *table, int row, int column, const QString &text, Qt::Alignment alignment)
{
    auto *item = new QTableWidgetItem;
    item->setData(Qt::DisplayRole, text);
    item->setTextAlignment(int(alignment));
    // The table takes ownership of the item and deletes the one it replaces.
    table->setItem(row, column, item);
}

void SetCellEditable(QTableWidget *table, int row, int column, bool editable)
{
    QTableWidgetItem *item = table->item(row, column);
    const bool existed = item != nullptr;
    if (!existed) {
        item = new QTableWidgetItem;
        table->setItem(row, column, item);
    }
    if (editable) {
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setBackground(QColor(QStringLiteral("#FFF")));
    } else {
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        // Locking a cell drops its text, and making it editable again does not bring the text
        // back.
        if (existed)
            item->setText(QStringLiteral(""));
        item->setBackground(QColor(QStringLiteral("#F0F0F0")));
    }
}

QString CellText(QTableWidget *table, int row, int column)
{
    // Reads the line edit placed in the cell, not the table item; a cell without one gives an
    // empty text. 00:1A 2B comes back as 001A2B.
    auto *edit = qobject_cast<QLineEdit *>(table->cellWidget(row, column));
    if (!edit)
        return QStringLiteral("");
    QString text = edit->text();
    text.remove(QLatin1Char(':'));
    text.remove(QLatin1Char(' '));
    return text;
}

QString ItemText(const QTableWidgetItem *item)
{
    if (!item || item->text().isEmpty())
        return QStringLiteral("");
    return item->text();
}

bool ItemIsEmpty(const QTableWidgetItem *item)
{
    return !item || item->text().isEmpty();
}

void SaveItemText(QSettings &settings, const QString &key, const QTableWidgetItem *item)
{
    settings.setValue(key, ItemIsEmpty(item) ? QStringLiteral("") : item->text());
}

void RemoveRowsAbove(QTableWidget *table, int keep, int last)
{
    // Goes from the bottom up, so that a removal does not shift the rows still to go: keep 2 and
    // last 5 remove rows 5, 4 and 3.
    for (int row = last; row > keep; --row)
        table->removeRow(row);
}

int ArrayCountParam(const SysDefinition &definition)
{
    for (int i = 0; i < definition.params.size(); ++i) {
        // The result is the index just before the first array parameter: count, addr[i] gives 0.
        // An array parameter in first place gives -1, the same as none at all.
        if (definition.params.at(i).name.contains(QLatin1String("[i]")))
            return i - 1;
    }
    return -1;
}

QList<SysParam> ExpandArrayParam(const SysDefinition &definition)
{
    QList<SysParam> result;
    for (const SysParam &param : definition.params) {
        if (param.name.contains(QLatin1String("[i]")))
            result.append(param);
    }
    return result;
}

int LastBeforeEmpty(const QList<SysParam> &params)
{
    for (int i = 0; i < params.size(); ++i) {
        // Sizes 1, 2, 0 give 1. The result is -1 both when the first parameter has size 0 and when
        // none has.
        if (params.at(i).size == 0)
            return i - 1;
    }
    return -1;
}
