#include "bootprotocol.h"
#include "globals.h"
#include "helpers.h"
#include "hexlayout.h"
#include "imagepieces.h"
#include "telvarokit.h"

#include <QComboBox>
#include <QDebug>
#include <QFile>

namespace {

const QColor InvalidFileColor(3, 35, 154);

} // namespace

int TelvaroKit::SendImageChecksum(const QByteArray &bytes)
{
    if (PortWrite(bytes, bytes.size(), true) != 0) {
        tools.PrintLog(ui, QStringLiteral("Send image failed!"), ErrorColor);
        return 1;
    }
    tools.PrintLog(ui, QStringLiteral("Send image successful! Waiting to receive checksum..."), SendColor);
    // The chip reports its sum only after it has received and stored every byte.
    if (WaitForPattern(2 * qint64(ReplyTimeout), ChecksumRegExp, QStringLiteral("Receive checksum timeout!")) != 0)
        return 1;

    const quint32 sum = ImageChecksum(bytes);
    const QByteArray digits = ChecksumDigits(sum);
    if (PortWrite(digits, digits.size(), false) != 0) {
        tools.PrintLog(ui, QStringLiteral("Send checksum failed!"), SendColor);
        return 1;
    }
    tools.PrintLog(ui, QStringLiteral("Send checksum successfully!"), SendColor);
    if (WaitForPattern(ReplyTimeout, PromptRegExp, QStringLiteral("Receive #OK or #ER timeout!")) != 0)
        return 1;

    // A chip that accepts the digits but reported another sum has not stored this image.
    const QString reply = ReplyText();
    if (reply.contains(ChecksumRegExp) && EchoedChecksum(reply) != sum && reply.contains(OkRegExp))
        RxBuffer.clear();
    return CheckOkReply();
}

int TelvaroKit::WriteImageTable()
{
    CopyTimeoutField();
    QTableWidget *table = ui.imgWriteTable;
    const QList<int> rows = FilledRows(table);
    if (rows.isEmpty()) {
        // Nothing written is no success.
        tools.PrintLog(ui, QStringLiteral("No image in the image table!"), ErrorColor);
        return 1;
    }
    for (int row : rows) {
        ShowImageFileSize(row);
        auto *type = qobject_cast<QComboBox *>(table->cellWidget(row, 0));
        const QString prefix = CorePrefix(type ? type->currentText() : QString());

        QFile file(ItemText(table->item(row, 1)));
        if (!file.exists()) {
            tools.PrintLogDefault(ui, QStringLiteral("File does not exist!"));
            return 1;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            tools.PrintLogDefault(ui, QStringLiteral("Can not open image file!"));
            return 1;
        }
        const quint64 flash = HexTextValue(ItemText(table->item(row, 3)));
        const quint64 size = HexTextValue(ItemText(table->item(row, 2)));
        const quint64 run = HexTextValue(ItemText(table->item(row, 4)));
        if (size == 0) {
            tools.PrintLogDefault(ui, QStringLiteral("Image file is empty!"));
            return 1;
        }

        const QList<ImagePiece> pieces = ImagePieces(flash, size);
        qDebug().noquote().nospace() << QString::number(flash, 16) << "\n-----------------";
        qDebug().noquote().nospace() << QString::number(flash & 0xFFFF, 16) << "\n-----------------";
        qDebug().noquote().nospace() << pieces.size() << "\n-----------------";

        const QString countName = prefix + QStringLiteral("num");
        const QString lineName = prefix + QStringLiteral("bin");
        RxBuffer.clear();
        if (SendCommandAndWait(CountCommand(prefix, pieces.size()), countName) != 0)
            return 1;
        for (int i = 0; i < pieces.size(); ++i) {
            if (CheckPrompt() != 0)
                return 1;
            const ImagePiece &piece = pieces.at(i);
            const QByteArray line = ImageBinCommand(prefix, i, piece.flash, piece.size, run);
            const QByteArray bytes = file.read(qint64(piece.size));
            RxBuffer.clear();
            if (SendCommandAndWait(line, lineName) != 0)
                return 1;
            if (SendImageChecksum(bytes) != 0)
                return 1;
        }
    }
    return 0;
}

int TelvaroKit::WriteHexTabImage()
{
    const QString path = ui.hexFileLineEdit->text();
    // Without a path the summary keeps the previous parts: never write those.
    if (path.isEmpty())
        hexPackList.clear();
    ui.hexParser->setText(ShowHexSummary(path));
    if (hexPackList.isEmpty()) {
        tools.PrintLog(ui, QStringLiteral("The HEX file is not valid."), InvalidFileColor);
        return 1;
    }
    CopyTimeoutField();
    const QString prefix = CorePrefix(ui.hexTypeBox->currentText());
    const HexPackList parts = hexPackList;
    const QList<quint64> flash = FlashLayout(HexTextValue(ui.startAddrLineEdit->text()), parts);
    const QString lineName = prefix + QStringLiteral("bin");

    // A reply left over from an earlier command must not be judged as this one's.
    RxBuffer.clear();
    if (SendCommandAndWait(CountCommand(prefix, parts.size()), prefix + QStringLiteral("num")) != 0)
        return 1;
    for (int k = 0; k < parts.size(); ++k) {
        if (CheckPrompt() != 0)
            return 1;
        if (SendCommandAndWait(HexBinCommand(prefix, k, flash.at(k), parts.at(k)), lineName) != 0)
            return 1;
        if (SendImageChecksum(PartBytes(parts.at(k).data())) != 0)
            return 1;
    }
    return 0;
}

RW_STATUS TelvaroKit::WriteHexFlash(const QString &path)
{
    if (path.isEmpty())
        hexPackList.clear();
    ui.hexParser->setText(GetHexFlashPack(path));
    if (hexPackList.isEmpty()) {
        tools.PrintLog(ui, QStringLiteral("The HEXF file is not valid."), InvalidFileColor);
        return RW_FAILED;
    }
    ReplyWaitFlag = true;
    rxAutoMode = false;
    CopyTimeoutField();
    const QString prefix = CorePrefix(ui.hexTypeBox->currentText());
    const HexPackList parts = hexPackList;
    const QString lineName = prefix + QStringLiteral("bin");

    RxBuffer.clear();
    if (SendCommandAndWait(CountCommand(prefix, parts.size()), prefix + QStringLiteral("num")) != 0)
        return RW_FAILED;
    for (int i = 0; i < parts.size(); ++i) {
        if (CheckPrompt() != 0)
            return RW_FAILED;
        tools.PrintLog(ui,
                       QStringLiteral("\n ============Write hexf File [%1/%2]============")
                           .arg(i + 1, 2, 10, QLatin1Char('0'))
                           .arg(parts.size(), 2, 10, QLatin1Char('0')),
                       SendColor);
        RxBuffer.clear();
        if (SendCommandAndWait(HexfBinCommand(prefix, i, parts.at(i)), lineName) != 0)
            return RW_FAILED;
        if (SendImageChecksum(PartBytes(parts.at(i).data())) != 0)
            return RW_FAILED;
    }
    return RW_DONE;
}
