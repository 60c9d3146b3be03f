#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace tavrel {

// The desktop clipboard (X11 CLIPBOARD, not the selection) as companion mode uses it. Each
// write replaces everything on the clipboard and tells whether the clipboard took it.
bool writeClipboardText(const QString& text);
bool writeClipboardImage(const QImage& image);

// The clipboard's image, if it holds one (preferred to its text when pushing).
std::optional<QImage> clipboardImage();
QString clipboardText();

// UTF-8 bytes as text; none when they are not valid UTF-8 (empty bytes give the empty text).
std::optional<QString> decodeUtf8(const QByteArray& bytes);

}  // namespace tavrel
