#include "companion/CompanionPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringDecoder>

namespace tavrel {
namespace {

QClipboard* clipboard() { return QGuiApplication::clipboard(); }

// Hands the data to the clipboard. It took the data when the clipboard gives back this very
// object: on X11 that fails when this program cannot become the clipboard's owner, and the
// data is dropped.
bool write(QMimeData* data) {
    clipboard()->clear(QClipboard::Clipboard);
    clipboard()->setMimeData(data, QClipboard::Clipboard);
    return clipboard()->mimeData(QClipboard::Clipboard) == data;
}

}  // namespace

bool writeClipboardText(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    return write(data);
}

bool writeClipboardImage(const QImage& image) {
    auto* data = new QMimeData;
    data->setImageData(image);
    return write(data);
}

std::optional<QImage> clipboardImage() {
    const QMimeData* data = clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasImage()) return std::nullopt;
    QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) return std::nullopt;
    return image;
}

QString clipboardText() { return clipboard()->text(QClipboard::Clipboard); }

std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    // Stateless: a sequence cut off at the end is an error, not a state kept for more bytes.
    // An initial byte-order mark stays part of the text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

}  // namespace tavrel
