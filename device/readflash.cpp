/*
 * Reads a range of flash word by word through register reads and saves it as one binary file. The
 * typed range is checked first, then every word is checked and gathered as hexadecimal text, and
 * the file is written after the last one. A refusal, a stop or a bad word ends the read before any
 * file is touched. A second text, with key words masked, is gathered alongside for the trace.
 */
#include "readflash.h"

#include "eraseplan.h"
#include "globals.h"
#include "helpers.h"
#include "registercommands.h"
#include "savedfiles.h"
#include "secretmask.h"
#include "telvarokit.h"

#include <QDebug>

FlashReadRange ParseFlashReadRange(const QString &text)
{
    FlashReadRange range;
    const QString formatError = QStringLiteral("Read address format is not valid,[XXXX-XXXX]");
    if (text.isEmpty()) {
        range.error = QStringLiteral("Please write the address range to read");
        return range;
    }
    if (!text.contains(QLatin1Char('-'))) {
        range.error = formatError;
        return range;
    }
    // The '-' found above guarantees at least two pieces, so at(0) and at(1) exist; "2000-" still
    // gives an empty second one.
    const QStringList pieces = text.split(QLatin1Char('-'));
    if (pieces.at(0).isEmpty() || pieces.at(1).isEmpty()) {
        range.error = formatError;
        return range;
    }
    // Text that is not a number reads as 0 and is refused as out of range.
    const quint32 start = pieces.at(0).toUInt(nullptr, 16);
    const quint32 end = pieces.at(1).toUInt(nullptr, 16);
    // The end is excluded: the flash's own end reads its last word.
    if (start < Flash::ProtectedEnd || start >= Flash::End || end < Flash::ProtectedEnd || end > Flash::End
        || start % 4 != 0 || end % 4 != 0) {
        range.error = QStringLiteral("Read address range is not valid");
        return range;
    }
    if (end <= start) {
        range.error = QStringLiteral("Read address is not valid");
        return range;
    }
    // The numbers are stored only after all checks, so a refused range keeps start and end at 0
    // beside its error text.
    range.start = start;
    range.end = end;
    return range;
}

bool IsFlashWord(const QString &word)
{
    return word.size() == 8 && IsHexText(word, 8);
}

void TelvaroKit::AOP_ReadFlash()
{
    if (OperationBusy(QStringLiteral("ReadFlash")))
        return;
    if (!serialPort.isOpen()) {
        tools.ShowMessage(QMessageBox::Critical, QStringLiteral("Device not connected"));
        return;
    }
    AOP_Control(QStringLiteral("ReadFlash"));
}

// Returns 0 once the file is written and 1 for a refused range, a stop, a bad word or a failed
// write.
int TelvaroKit::ReadFlash()
{
    const FlashReadRange range = ParseFlashReadRange(ui.readAddrLineEdit->text());
    if (!range.error.isEmpty()) {
        tools.PrintLog(ui, range.error, SendColor);
        return 1;
    }
    tools.PrintLog(ui, QStringLiteral("Begin to read flash..."), SendColor);

    QString words;
    QString shown; // the trace never shows the key words
    const auto failedAt = [this](const QString &offset) {
        // A missing or doubtful word would shift or change every byte after it: keep no file.
        tools.PrintLog(ui, QStringLiteral("Read flash failed at 0x%1: no file written!").arg(offset), ErrorColor);
        return 1;
    };
    // Both ends are multiples of 4 and end lies above start, so at least one word is read and the
    // loop stops exactly at end.
    for (quint32 address = range.start; address < range.end; address += 4) {
        const QString offset = QString::number(address, 16);
        // A stop is looked for before each word, so it takes effect after the register read in
        // progress.
        if (OperationStopped()) {
            tools.PrintLog(ui, QStringLiteral("Read flash stopped at 0x%1: no file written!").arg(offset), ErrorColor);
            return 1;
        }
        const QString word = ReadRegister(offset);
        if (!IsFlashWord(word))
            return failedAt(offset);
        // The real word goes to the file and its masked form to the trace; swapping them would
        // spoil the file or show a key.
        words += word;
        shown += ShownRegisterValue(offset, word);
    }
    qDebug().noquote() << "readFlashText" << shown;
    qDebug() << "size0" << shown.size();

    const QString path = workDir + QStringLiteral("/zReadFlash") + QStringLiteral(".bin");
    // A failed write leaves the previous file as it was.
    const QString failure = WriteWholeFile(path, QByteArray::fromHex(words.toLatin1()));
    if (!failure.isEmpty()) {
        tools.PrintLog(ui,
                       QStringLiteral("[DATA File Generation] Failed: ") + path + QStringLiteral(" (") + failure
                           + QStringLiteral(") !!!"),
                       ErrorColor);
        return 1;
    }
    tools.PrintLog(ui, QStringLiteral("[DATA File Generation] Success: ") + path + QStringLiteral(" !!!"),
                   SuccessColor);
    return 0;
}
