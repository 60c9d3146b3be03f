#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tavrel {

// UTF-8 bytes of a "clipboard.text" payload as text; none when they are not valid UTF-8 (empty
// bytes give the empty text).
std::optional<QString> decodeUtf8(const QByteArray& bytes);

}  // namespace tavrel
