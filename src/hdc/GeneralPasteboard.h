#pragma once

#include <QCoroTask>
#include <QImage>
#include <QString>

namespace tavrel::pasteboard {

// The system clipboard (X11 CLIPBOARD) as HDC mode writes it. GUI thread only. Reading it for
// a push is platform/ClipboardReader's.

// Replaces the clipboard's content by the image as PNG ("image/png" alone, encoded on the
// background pool) or by the plain text. Both throw LumoError "无法写入 Mac 剪贴板" when the
// clipboard does not hold the new content afterwards.
QCoro::Task<void> writeImage(QImage image);
void writeText(const QString& text);

}  // namespace tavrel::pasteboard
