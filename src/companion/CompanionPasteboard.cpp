#include "companion/CompanionPasteboard.h"

#include <QStringDecoder>

namespace tavrel {

std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    // Stateless: a sequence cut off at the end is an error, not a state kept for more bytes.
    // An initial byte-order mark stays part of the text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

}  // namespace tavrel
