#include "hdc/GeneralPasteboard.h"

#include "link/LumoError.h"
#include "platform/BackgroundTask.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tavrel::pasteboard {
namespace {

const QString pngType = QStringLiteral("image/png");

LumoError cannotWrite() { return LumoError::message(QStringLiteral("无法写入 Mac 剪贴板")); }

QByteArray encodePng(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) png.clear();
    return png;
}

QCoro::Task<QByteArray> encodeInBackground(QImage image) {
    return runInBackground([image = std::move(image)] { return encodePng(image); });
}

// The content we set is read back from our own selection, without a round trip to the server.
const QMimeData* current() { return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard); }

}  // namespace

QCoro::Task<void> writeImage(QImage image) {
    const QByteArray png = co_await encodeInBackground(image);
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    if (png.isEmpty()) throw cannotWrite();
    auto* data = new QMimeData;
    data->setData(pngType, png);
    // Qt programs on the desktop ask for the image itself rather than one of its encodings.
    data->setImageData(image);
    clipboard->setMimeData(data, QClipboard::Clipboard);
    const QMimeData* now = current();
    if (!now || !now->hasFormat(pngType)) throw cannotWrite();
}

void writeText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(text, QClipboard::Clipboard);
    const QMimeData* now = current();
    if (!now || !now->hasText() || now->text() != text) throw cannotWrite();
}

bool holdsImage() {
    const QMimeData* data = current();
    if (!data) return false;
    if (data->hasImage()) return true;
    const QStringList formats = data->formats();
    return std::any_of(formats.begin(), formats.end(),
                       [](const QString& format) { return format.startsWith(QLatin1String("image/")); });
}

QString plainText() {
    const QMimeData* data = current();
    return data && data->hasText() ? data->text() : QString();
}

}  // namespace tavrel::pasteboard
