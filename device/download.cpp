/*
 * Writes images into the chip's flash over the serial port, from the image table, a HEX file or a
 * HEXF file. Each route checks its whole input first, then sends a count command, and for each
 * piece a line command followed by SendImageChecksum, which transfers the bytes and settles the
 * checksum. The parsed parts live in hexPackList, which the window can replace during a wait, so
 * the writers work from a HexPageImage holding its own copy. Replies gather in RxBuffer and are
 * dropped before the next count or line command goes out. The first failure ends the operation.
 */
#include "bootprotocol.h"
#include "eraseplan.h"
#include "inputfile.h"
#include "settings.h"
#include "globals.h"
#include "helpers.h"
#include "hexlayout.h"
#include "imagepieces.h"
#include "telvarokit.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

namespace {

const QString NoMainProgram = QStringLiteral("There is no main program.");

} // namespace

// Sends one piece whose line command the chip has already answered. The exchange has a fixed
// order: the bytes go out, the chip reports its sum, this side sends its own sum as digits, and
// the chip closes with OK or an error. Returns 0 only when CheckOkReply accepts that last reply.
int TelvaroKit::SendImageChecksum(const QByteArray &bytes)
{
    if (PortWrite(bytes, bytes.size(), true) != 0) {
        tools.PrintLog(ui, QStringLiteral("Send image failed!"), ErrorColor);
        return 1;
    }
    tools.PrintLog(ui, QStringLiteral("Send image successful! Waiting to receive checksum..."), SendColor);
    // The chip reports its sum only after it has received and stored every
    // byte: one deadline covers the piece's hand-over to the port and the
    // reply, and allows its time on the wire on top of twice the Timeout.
    const qint64 allowedMs = 2 * qint64(ReplyTimeout) + WireTimeMs(bytes.size(), serialPort.baudRate());
    // Started once and read twice: what the hand-over to the port uses up is no longer available
    // to the wait for the checksum. With a Timeout of 1000 and 500 ms on the wire, both together
    // get 2500 ms.
    const QDeadlineTimer deadline(allowedMs, Qt::PreciseTimer);
    const QString checksumTimeout = QStringLiteral("Receive checksum timeout!");
    // PortWrite can return while bytes are still queued, so the queue has to drain before a wait
    // for the reply makes sense. Only a timeout is reported here; another unsuccessful result ends
    // the method without a message from it.
    const ReplyWait handed = WaitOnPort(deadline.remainingTime(), [this] { return serialPort.bytesToWrite() == 0; });
    if (handed == ReplyWait::TimedOut)
        tools.PrintLogDefault(ui, checksumTimeout);
    if (handed != ReplyWait::Found || WaitForPattern(deadline.remainingTime(), ChecksumRegExp, checksumTimeout) != 0)
        return 1;

    // The sum comes from the bytes handed in, not from the chip's report, so the digits sent next
    // are an independent value for the chip to compare.
    const quint32 sum = ImageChecksum(bytes);
    const QByteArray digits = ChecksumDigits(sum);
    if (PortWrite(digits, digits.size(), false) != 0) {
        tools.PrintLog(ui, QStringLiteral("Send checksum failed!"), SendColor);
        return 1;
    }
    tools.PrintLog(ui, QStringLiteral("Send checksum successfully!"), SendColor);
    // This wait gets a fresh ReplyTimeout, because the deadline above covers the data transfer and
    // the chip's sum only.
    if (WaitForPattern(ReplyTimeout, PromptRegExp, QStringLiteral("Receive #OK or #ER timeout!")) != 0)
        return 1;

    // A chip that accepts the digits but reported another sum has not stored this image.
    const QString reply = ReplyText();
    // Clearing the buffer takes the OK away before CheckOkReply looks for it, which turns a
    // mismatch into a failure. A reply without OK is left as it is for CheckOkReply to judge.
    if (reply.contains(ChecksumRegExp) && EchoedChecksum(reply) != sum && reply.contains(OkRegExp))
        RxBuffer.clear();
    return CheckOkReply();
}

// Checks the filled rows from the top and stops at the first bad one, with a message. The list is
// handed over only when every row has passed, so a caller never sees a partial result; a null
// pointer asks for the check alone.
bool TelvaroKit::ImageTableReady(QList<TableImage> *ready)
{
    QTableWidget *table = ui.imgWriteTable;
    const QList<int> rows = FilledRows(table);
    if (rows.isEmpty()) {
        // Nothing written is no success.
        tools.PrintLog(ui, QStringLiteral("No image in the image table!"), ErrorColor);
        return false;
    }

    QList<TableImage> images;
    for (int row : rows) {
        // Has to run before column 2 is read further down, since the size used for the checks and
        // the transfer is that cell's hexadecimal text.
        ShowImageFileSize(row);
        // A row without a combo box yields an empty core name, which then skips the M4 test.
        auto *type = qobject_cast<QComboBox *>(table->cellWidget(row, 0));
        const QString core = type ? type->currentText() : QString();
        if (core == QLatin1String("M4") && !ApModeOn()) {
            tools.PrintLog(ui, QStringLiteral("Image row %1: type M4 needs the AP mode!").arg(row + 1), ErrorColor);
            return false;
        }
        const QString path = ItemText(table->item(row, 1));
        if (!QFile::exists(path)) {
            tools.PrintLogDefault(ui, QStringLiteral("File does not exist!"));
            return false;
        }
        // QFile::exists is also true for a directory, so existence alone does not make the path
        // readable as an image.
        if (!IsRegularFile(path)) {
            tools.PrintLog(ui, QStringLiteral("Can not open image file: not a regular file!"), ErrorColor);
            return false;
        }
        const QString flashText = ItemText(table->item(row, 3));
        const QString runText = ItemText(table->item(row, 4));
        // The texts are tested before they become numbers, so a typing error is reported as typed
        // instead of turning into some other address.
        for (const auto &field : {qMakePair(QStringLiteral("FLA_ADDR"), flashText),
                                  qMakePair(QStringLiteral("RUN_ADDR"), runText)}) {
            if (!IsAddressText(field.second)) {
                tools.PrintLog(ui,
                               QStringLiteral("Image row %1: %2 \"%3\" is not 1 to 8 hexadecimal digits!")
                                   .arg(row + 1)
                                   .arg(field.first, field.second),
                               ErrorColor);
                return false;
            }
        }
        const TableImage image{CorePrefix(core), path, HexTextValue(flashText),
                               HexTextValue(ItemText(table->item(row, 2))), HexTextValue(runText)};
        if (image.size == 0) {
            tools.PrintLogDefault(ui, QStringLiteral("Image file is empty!"));
            return false;
        }
        // The size counts from the flash address: 1000 (hexadecimal) bytes fit at 7F000, 1001 do
        // not.
        if (!FitsInFlash(image.flash, image.size)) {
            tools.PrintLog(ui,
                           QStringLiteral("Image row %1: %2 bytes from %3 do not fit in the flash (0 to 80000)!")
                               .arg(row + 1)
                               .arg(QString::number(image.size, 16), flashText),
                           ErrorColor);
            return false;
        }
        images.append(image);
    }
    if (ready)
        *ready = images;
    return true;
}

// Returns 0 when every piece of every row was accepted, otherwise 1.
int TelvaroKit::WriteImageTable()
{
    CopyTimeoutField();
    // Every row is checked before anything is sent.
    QList<TableImage> images;
    if (!ImageTableReady(&images))
        return 1;

    // A file is opened only when its turn comes, and a failure ends the run, so images of earlier
    // rows stay written in flash.
    for (const TableImage &image : images) {
        QFile file(image.path);
        if (!file.open(QIODevice::ReadOnly)) {
            tools.PrintLogDefault(ui, QStringLiteral("Can not open image file!"));
            return 1;
        }
        const QList<ImagePiece> pieces = ImagePieces(image.flash, image.size);
        qDebug().noquote().nospace() << QString::number(image.flash, 16) << "\n-----------------";
        qDebug().noquote().nospace() << QString::number(image.flash & 0xFFFF, 16) << "\n-----------------";
        qDebug().noquote().nospace() << pieces.size() << "\n-----------------";

        const QString countName = image.prefix + QStringLiteral("num");
        const QString lineName = image.prefix + QStringLiteral("bin");
        DropPendingReplies();
        if (SendCommandAndWait(CountCommand(image.prefix, pieces.size()), countName) != 0)
            return 1;
        // Piece numbers start again at 0 for each image, matching the count just sent for it.
        for (int i = 0; i < pieces.size(); ++i) {
            // A stop takes effect here, between pieces, and the chip must show its prompt before
            // it is given the next line.
            if (OperationStopped() || CheckPrompt() != 0)
                return 1;
            const ImagePiece &piece = pieces.at(i);
            const QByteArray line = ImageBinCommand(image.prefix, i, piece.flash, piece.size, image.run);
            // The reads follow one another without a seek, so the pieces must come in file order.
            // Reading before the line command is sent means a short file is noticed while the chip
            // is not yet waiting for data.
            const QByteArray bytes = file.read(qint64(piece.size));
            if (quint64(bytes.size()) != piece.size) {
                // The file shrank since its size was taken.
                tools.PrintLogDefault(ui, QStringLiteral("Can not open image file!"));
                return 1;
            }
            DropPendingReplies();
            if (SendCommandAndWait(line, lineName) != 0)
                return 1;
            if (SendImageChecksum(bytes) != 0)
                return 1;
        }
    }
    return 0;
}

bool TelvaroKit::StartAddressValid(const QString &startText)
{
    if (IsAddressText(startText))
        return true;
    tools.PrintLog(ui,
                   QStringLiteral("The start flash address (start_flash_addr) \"%1\" is not 1 to 8 hexadecimal digits!")
                       .arg(startText),
                   ErrorColor);
    return false;
}

// Lays the parts out from the start address and tests each at the place it would get, using its
// real byte count. The message names the first part that does not fit, counted from 1.
bool TelvaroKit::HexLayoutFits(quint64 start, const HexPackList &parts)
{
    const QList<quint64> flash = FlashLayout(start, parts);
    for (int k = 0; k < parts.size(); ++k) {
        if (!FitsInFlash(flash.at(k), quint64(parts.at(k).bytes().size()))) {
            tools.PrintLog(ui,
                           QStringLiteral("The HEX image does not fit in the flash (0 to 80000): part %1 would be "
                                          "written at %2!")
                               .arg(k + 1)
                               .arg(QString::number(flash.at(k), 16).toUpper()),
                           ErrorColor);
            return false;
        }
    }
    return true;
}

// Chooses between two messages. A summary that holds the missing main program sentence is printed
// from that sentence to its end; any other summary, including an empty one, gives the general
// message.
void TelvaroKit::ReportInvalidHex(const QString &summary, const QString &baseField)
{
    const int noMain = summary.indexOf(NoMainProgram);
    if (noMain < 0) {
        tools.PrintLog(ui, QStringLiteral("The HEX file is not valid."), ErrorColor);
        return;
    }
    QString text = summary.mid(noMain);
    if (!baseField.isEmpty())
        text += QStringLiteral(", set by ") + baseField;
    tools.PrintLog(ui, text, ErrorColor);
}

// First step for the HEX tab. On success only the image is filled and the window keeps its state;
// on failure hexPackList and the view are reset as well.
bool TelvaroKit::ReadHexTabFile(const QString &path, HexPageImage *image)
{
    *image = HexPageImage();
    if (!path.isEmpty()) {
        image->parts = tools.ReadHexFile(path);
        // Kept with the parts because the summary made in HexTabImageReady needs it.
        image->modified = QFileInfo(path).lastModified();
    }
    if (!image->parts.isEmpty())
        return true;
    // Nothing of an earlier file may stay on view under this path, nor be written.
    hexPackList.clear();
    ui.hexParser->setText(path.isEmpty() ? QStringLiteral("filePath is empty") : QStringLiteral("hexPackList is empty"));
    ReportInvalidHex(QString());
    return false;
}

// Second step for the HEX tab, run on an image ReadHexTabFile has filled. It makes the parts
// current in the window, shows their summary and fills in the flash addresses WriteHexImage needs.
bool TelvaroKit::HexTabImageReady(HexPageImage *image)
{
    // Set before the summary is made, because SummariseHexPackList is given only the file time and
    // takes the parts from this member.
    hexPackList = image->parts;
    const QString summary = SummariseHexPackList(image->modified);
    // Mostly the summary already shown: laying it out again costs a millisecond.
    if (ui.hexParser->toPlainText() != summary)
        ui.hexParser->setText(summary);
    // Tested again although the image had parts, since the list can be empty once the summary has
    // been made.
    if (hexPackList.isEmpty()) {
        ReportInvalidHex(summary);
        return false;
    }
    const QString startText = ui.startAddrLineEdit->text();
    if (!StartAddressValid(startText) || !HexLayoutFits(HexTextValue(startText), hexPackList))
        return false;
    // Copied back after the summary so that the image holds the list that was checked, and the
    // addresses on the next line belong to exactly these parts.
    image->parts = hexPackList;
    image->flash = FlashLayout(HexTextValue(startText), image->parts);
    return true;
}

// The read must come first, then the check: the second call relies on the parts and time the first
// one stores.
int TelvaroKit::WriteHexTabImage()
{
    HexPageImage image;
    if (!ReadHexTabFile(ui.hexFileLineEdit->text(), &image) || !HexTabImageReady(&image))
        return 1;
    return WriteHexImage(image);
}

// Expects an image that has passed HexTabImageReady: flash must hold one address for each part, in
// the same order, as both are indexed by k.
int TelvaroKit::WriteHexImage(const HexPageImage &image)
{
    const HexPackList &parts = image.parts;
    const QList<quint64> &flash = image.flash;
    CopyTimeoutField();
    const QString prefix = CorePrefix(ui.hexTypeBox->currentText());
    const QString lineName = prefix + QStringLiteral("bin");

    // A reply left over from an earlier command must not be judged as this one's.
    DropPendingReplies();
    if (SendCommandAndWait(CountCommand(prefix, parts.size()), prefix + QStringLiteral("num")) != 0)
        return 1;
    for (int k = 0; k < parts.size(); ++k) {
        if (OperationStopped() || CheckPrompt() != 0)
            return 1;
        DropPendingReplies();
        if (SendCommandAndWait(HexBinCommand(prefix, k, flash.at(k), parts.at(k)), lineName) != 0)
            return 1;
        if (SendImageChecksum(parts.at(k).bytes()) != 0)
            return 1;
    }
    return 0;
}

// Loads a HEXF file into hexPackList, shows its text and copies the parts into the image once they
// are known to lie inside the flash.
bool TelvaroKit::HexfImageReady(const QString &path, HexPageImage *image)
{
    *image = HexPageImage();
    // The emptiness test below looks at hexPackList, so parts of an earlier file must not remain
    // there when no path is given.
    if (path.isEmpty())
        hexPackList.clear();
    ui.hexParser->setText(GetHexFlashPack(path));
    if (hexPackList.isEmpty()) {
        tools.PrintLog(ui, QStringLiteral("The HEXF file is not valid."), ErrorColor);
        return false;
    }
    const QString refusal = HexfPartsRefusal(hexPackList);
    if (!refusal.isEmpty()) {
        tools.PrintLog(ui, refusal, ErrorColor);
        return false;
    }
    // The flash list stays empty for this kind: HexfBinCommand takes its address from the part
    // itself.
    image->hexf = true;
    image->parts = hexPackList;
    return true;
}

RW_STATUS TelvaroKit::WriteHexFlash(const QString &path)
{
    HexPageImage image;
    return HexfImageReady(path, &image) ? WriteHexfImage(image) : RW_FAILED;
}

// Follows the same exchange as WriteHexImage, but places each part at its own address and logs its
// progress. Expects parts that HexfImageReady has accepted.
RW_STATUS TelvaroKit::WriteHexfImage(const HexPageImage &image)
{
    ReplyWaitFlag = true;
    rxAutoMode = false;
    CopyTimeoutField();
    const QString prefix = CorePrefix(ui.hexTypeBox->currentText());
    const HexPackList &parts = image.parts;
    const QString lineName = prefix + QStringLiteral("bin");

    DropPendingReplies();
    if (SendCommandAndWait(CountCommand(prefix, parts.size()), prefix + QStringLiteral("num")) != 0)
        return RW_FAILED;
    for (int i = 0; i < parts.size(); ++i) {
        if (OperationStopped() || CheckPrompt() != 0)
            return RW_FAILED;
        // Both numbers are padded to two digits, so the third of twelve parts shows as [03/12].
        tools.PrintLog(ui,
                       QStringLiteral("\n ============Write hexf File [%1/%2]============")
                           .arg(i + 1, 2, 10, QLatin1Char('0'))
                           .arg(parts.size(), 2, 10, QLatin1Char('0')),
                       SendColor);
        DropPendingReplies();
        if (SendCommandAndWait(HexfBinCommand(prefix, i, parts.at(i)), lineName) != 0)
            return RW_FAILED;
        if (SendImageChecksum(parts.at(i).bytes()) != 0)
            return RW_FAILED;
    }
    return RW_DONE;
}
