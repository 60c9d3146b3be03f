/*
 * Offers an image or a text to the clipboard and turns a failed encoding or offer into one
 * LumoError.
 */
#include "hdc/GeneralPasteboard.h"

#include "link/LumoError.h"
#include "platform/ClipboardWriter.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tavrel::pasteboard {
namespace {

LumoError cannotWrite() { return LumoError::message(QStringLiteral("无法写入 Mac 剪贴板")); }

}  // namespace

QCoro::Task<void> writeImage(QImage image) {
    const QByteArray png = co_await encodePngInBackground(std::move(image));
    if (png.isEmpty()) {
        // Without a PNG the clipboard is emptied, so that a paste does not bring up older content
        // in the image's place.
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
        throw cannotWrite();
    }
    if (!offerClipboardPng(png)) throw cannotWrite();
}

void writeText(const QString& text) {
    if (!offerClipboardText(text)) throw cannotWrite();
}

}  // namespace tavrel::pasteboard
