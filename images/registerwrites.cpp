/*
 * Writes chip registers from three sources: the MAC and key fields, the rows of the register table
 * and the current CSV line. Each source is turned into RegisterWords, which WriteRegisterWords
 * sends one after another once RunRegisterPreamble has had its #OK!. The Ready methods check the
 * same input without sending a command, so that bad input shows up before the chip is touched. The
 * write methods return 0 for success and 1 for failure, and failure ends the remaining writes.
 */
#include "csvrows.h"
#include "globals.h"
#include "helpers.h"
#include "inputfile.h"
#include "provisioning.h"
#include "registercommands.h"
#include "telvarokit.h"

#include <QComboBox>
#include <QFile>

namespace {
const QString MacNotValid = QStringLiteral("MAC Address is not valid!");
const QString KeyNotValid = QStringLiteral("Secret key is not valid!");
} // namespace

int TelvaroKit::RunRegisterPreamble()
{
    // An answer left by an earlier command must not pass for this one.
    DropPendingReplies();
    SendAsciiCommand(AsciiCommandLine(QStringLiteral("ufifo3 ")), false);
    if (WaitForPattern(ReplyTimeout, OkRegExp, QStringLiteral("Receive #OK!")) != 0) {
        tools.PrintLog(ui, QStringLiteral("write registers failed!"), ErrorColor);
        return 1;
    }
    // Takes the #OK! just matched out of the buffer, so it is no longer there when the register
    // writes begin.
    RxBuffer.clear();
    return 0;
}

int TelvaroKit::WriteRegisterWords(const RegisterWords &words, bool log)
{
    // The words after a failed one are not sent: a chip that has stopped
    // answering would cost a Timeout for each of them.
    for (const RegisterWord &word : words) {
        // Words sent before the failing one stay written; nothing is rolled back.
        if (WriteRegisterVerified(word.address, word.value, log) != 0)
            return 1;
    }
    return 0;
}

int TelvaroKit::WriteMacAndKey(bool *macWritten)
{
    // Cleared before the first return, so the caller can rely on it after a failure too. The
    // pointer may be null.
    if (macWritten)
        *macWritten = false;
    CopyTimeoutField();
    // Both fields are copied before the first wait. Waits run events, so the fields could be
    // edited while the MAC is being written.
    const QString mac = ui.macLineEdit->text();
    const QString key = ui.KeyLineEdit->text();
    // With nothing typed this returns 1 and sends nothing, unlike an empty register table, which
    // returns 0.
    if (mac.isEmpty() && key.isEmpty())
        return 1;
    if (RunRegisterPreamble() != 0)
        return 1;

    // An empty field asks for nothing; a typed value that cannot be written
    // fails the step. The key is never written after a MAC that failed.
    if (IsMacText(mac)) {
        if (WriteRegisterWords(MacWords(mac, true), false) != 0)
            return 1;
        // Set before the key is tried: a return of 1 with this flag true means the MAC was written
        // and the key step failed.
        if (macWritten)
            *macWritten = true;
    } else if (!mac.isEmpty()) {
        tools.PrintLog(ui, MacNotValid, ErrorColor);
        return 1;
    }
    if (key.isEmpty())
        return 0;
    // Tested only after the MAC has been written. MacAndKeyReady makes the same test beforehand,
    // when nothing has been sent.
    if (!IsKeyText(key)) {
        tools.PrintLog(ui, KeyNotValid, ErrorColor);
        return 1;
    }
    return WriteRegisterWords(KeyWords(key), false);
}

int TelvaroKit::WriteRegisterConfig()
{
    CopyTimeoutField();
    // The open tab decides which source is written; a tab other than these two has nothing to
    // write and succeeds.
    switch (ui.flashCfgTab->currentIndex()) {
    case 0:
        return WriteRegisterTable();
    case 1:
        return WriteCsvLine();
    default:
        return 0;
    }
}

TelvaroKit::RowWords TelvaroKit::RegisterRowWords(int row, RegisterWords *words)
{
    // Emptied first, so a row whose type is none of the three, or which has no type box, gives Ok
    // with no words.
    words->clear();
    QTableWidget *table = ui.regWriteTable;
    const auto *typeBox = qobject_cast<QComboBox *>(table->cellWidget(row, 0));
    const QString type = typeBox ? typeBox->currentText() : QString();
    if (type == QLatin1String("MAC")) {
        const QString mac = CellText(table, 0, 4);
        if (!IsMacText(mac)) {
            tools.PrintLog(ui, MacNotValid, ErrorColor);
            return RowWords::Stop;
        }
        *words = MacWords(mac, true);
    } else if (type == QLatin1String("AT")) {
        QFile file(ItemText(table->item(row, 1)));
        // A FIFO or a device would never end.
        if (!IsRegularFile(file.fileName()) || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            tools.ShowMessage(QMessageBox::Critical, QStringLiteral("Cannot open files"));
            return RowWords::Stop;
        }
        const QString content = QString::fromUtf8(file.readAll());
        file.close();
        const QString start = ItemText(table->item(row, 3));
        if (!IsHexText(start, 8)) {
            tools.PrintLog(ui, QStringLiteral("Register address is not valid: ") + start, ErrorColor);
            return RowWords::Skip;
        }
        quint64 address = start.toULongLong(nullptr, 16);
        QStringList lines = content.split(QLatin1Char('\n'));
        // The line feed that ends the last word starts no word of its own.
        if (lines.size() > 1 && lines.last().isEmpty())
            lines.removeLast();
        for (const QString &part : lines) {
            // A comment line takes up no address. The # has to be the very first character, as the
            // line is not trimmed yet.
            if (part.startsWith(QLatin1Char('#')))
                continue;
            QString word = part.trimmed().toUpper();
            // A blank line inside the file still stands for a register and writes 0, so removing
            // one shifts every later word down by 4.
            if (word.isEmpty())
                word = QStringLiteral("0");
            words->append({QString::number(address, 16), word});
            address += 4;
        }
    } else if (type == QLatin1String("MT")) {
        // Address and value are passed on as typed; WordsReady is what tests them ahead of a
        // write.
        words->append({ItemText(table->item(row, 3)), ItemText(table->item(row, 4))});
    }
    return RowWords::Ok;
}

int TelvaroKit::WriteRegisterTable()
{
    const QList<int> rows = FilledRows(ui.regWriteTable);
    // No filled rows means success, without even the preamble being sent.
    if (rows.isEmpty())
        return 0;
    if (RunRegisterPreamble() != 0)
        return 1;

    // The first row that fails ends the table.
    for (const int row : rows) {
        RegisterWords words;
        // All words of a row are built before its first one is sent, so a bad MAC or an unreadable
        // file writes nothing of that row. Earlier rows have been written by then.
        if (RegisterRowWords(row, &words) != RowWords::Ok || WriteRegisterWords(words, true) != 0)
            return 1;
    }
    return 0;
}

bool TelvaroKit::RegisterConfigReady()
{
    switch (ui.flashCfgTab->currentIndex()) {
    case 0:
        // Goes through every filled row with the conversion used for writing. An AT file is opened
        // here and again by the write, so a change in between is not covered by this check.
        for (const int row : FilledRows(ui.regWriteTable)) {
            RegisterWords words;
            if (RegisterRowWords(row, &words) != RowWords::Ok || !WordsReady(words))
                return false;
        }
        return true;
    case 1:
        return CsvLineReady();
    default:
        return true;
    }
}

bool TelvaroKit::MacAndKeyReady()
{
    const QString mac = ui.macLineEdit->text();
    const QString key = ui.KeyLineEdit->text();
    // Empty fields pass, because they ask for nothing; only a typed value has to be complete.
    if (!mac.isEmpty() && !IsMacText(mac)) {
        tools.PrintLog(ui, MacNotValid, ErrorColor);
        return false;
    }
    if (!key.isEmpty() && !IsKeyText(key)) {
        tools.PrintLog(ui, KeyNotValid, ErrorColor);
        return false;
    }
    return true;
}

bool TelvaroKit::WordsReady(const RegisterWords &words)
{
    for (const RegisterWord &word : words) {
        // An empty answer means the word is accepted. The first refusal is logged and ends the
        // check.
        const QString refused = RegisterWordError(word.address, word.value);
        if (!refused.isEmpty()) {
            tools.PrintLog(ui, refused, ErrorColor);
            return false;
        }
    }
    return true;
}

bool TelvaroKit::CsvLineReady()
{
    int index = -1;
    if (!CurrentCsvLine(&index))
        return false;
    // CurrentCsvLine succeeded but gave no row: there is nothing to check, and WriteCsvLine
    // likewise returns 0.
    if (index < 0)
        return true;
    for (const CsvColumn &column : CsvRows.at(index)) {
        RegisterWords words;
        QString error;
        // Covers both stages: first whether the cell can be turned into words, then whether each
        // word is accepted for its register.
        switch (CsvColumnWords(column, &words, &error)) {
        case CsvWordsResult::BadMac:
            tools.PrintLog(ui, MacNotValid, ErrorColor);
            return false;
        case CsvWordsResult::BadCell:
            tools.PrintLog(ui, error, ErrorColor);
            return false;
        case CsvWordsResult::Ok:
            if (!WordsReady(words))
                return false;
            break;
        }
    }
    return true;
}

int TelvaroKit::WriteCsvLine()
{
    int index = -1;
    if (!CurrentCsvLine(&index))
        return 1;
    if (index < 0)
        return 0;
    // Comes after the row lookup, so no command is sent when there is no line to write.
    if (RunRegisterPreamble() != 0)
        return 1;

    // A copy: the waits below run events, and nothing of the loaded rows may
    // be held across them.
    const CsvLine line = CsvRows.at(index);
    // Doubles as the loop's stop condition and the return value, so the code after the loop still
    // runs when a bad cell or a failed write ends the line.
    int failed = 0;
    // The first column that fails ends the line; the line counts as used all
    // the same, as part of it may be on the chip.
    for (int c = 0; c < line.size() && failed == 0; ++c) {
        RegisterWords words;
        QString error;
        switch (CsvColumnWords(line.at(c), &words, &error)) {
        case CsvWordsResult::BadMac:
            tools.PrintLog(ui, MacNotValid, ErrorColor);
            return 1;
        case CsvWordsResult::BadCell:
            tools.PrintLog(ui, error, ErrorColor);
            failed = 1;
            break;
        case CsvWordsResult::Ok:
            failed = WriteRegisterWords(words, true);
            break;
        }
    }
    ++CsvLinePos;
    QString shown;
    // The position has already moved on, so the view is given the next line, not the one just
    // written.
    ShowCsvLine(shown, CsvLinePos);
    ui.csvParser->setPlainText(shown);
    return failed;
}
