/*
 * Holds the rules for file offers and converts offers and finish records to and from JSON.
 * validate() joins the checks of name, size and purpose into a single refusal. fromJson() applies
 * none of these rules, so a parsed offer is unchecked until validate() is called on it.
 */
#include "link/LumoFileTransfer.h"

#include "link/LumoError.h"
#include "link/LumoJson.h"
#include "link/Utf8.h"

namespace tavrel {
namespace {

// Both limits count UTF-8 bytes, not QChars: 85 Chinese characters of 3 bytes each fill the 255,
// and one more is refused.
constexpr qsizetype maxNameLength = 255;
constexpr qsizetype maxRequestIdLength = 128;

// Cc and Cf (format characters such as U+200B and U+FEFF) and the two path separators. A
// lone surrogate is no Unicode scalar at all and has no UTF-8 form, so it cannot name a file
// either.
bool nameCharactersValid(const QString& name) {
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
        // A pair is joined so that the category is looked up for the whole code point: DB40 DC01
        // becomes U+E0001, a format character, and is refused. The extra step of i skips the low
        // half, which would otherwise be refused as a lone surrogate.
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name[i], name[i + 1]);
            ++i;
        } else if (QChar::isSurrogate(c))
            return false;
        if (c == u'/' || c == u'\\') return false;
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format) return false;
    }
    return true;
}

bool nameValid(const QString& name) {
    // Only the exact names "." and ".." are refused for their dots; ".profile" passes.
    return !name.isEmpty() && name != u"." && name != u".." && utf8Length(name) <= maxNameLength &&
           nameCharactersValid(name);
}

bool kindValid(const LumoFileOffer& offer) {
    // A request id is tied to the screenshot purpose: required there, and refused with a clipboard
    // image or with no purpose.
    if (!offer.purpose) return !offer.requestId;
    if (*offer.purpose == LumoFileTransfer::screenshotPurpose)
        return offer.requestId && !offer.requestId->isEmpty() &&
               utf8Length(*offer.requestId) <= maxRequestIdLength &&
               offer.size <= LumoFileTransfer::maximumImageSize;
    if (*offer.purpose == LumoFileTransfer::clipboardImagePurpose)
        return !offer.requestId && offer.size <= LumoFileTransfer::maximumImageSize;
    // An unknown purpose is refused rather than treated as a plain file, so a new purpose needs
    // its own branch here.
    return false;
}

}  // namespace

void LumoFileOffer::validate() const {
    // Both ends are inclusive, so an empty file is a valid offer.
    const bool valid = nameValid(name) && size >= 0 && size <= LumoFileTransfer::maximumSize && kindValid(*this);
    if (!valid) throw LumoError::message(QStringLiteral("文件信息无效"));
}

QJsonObject LumoFileOffer::toJson() const {
    QJsonObject object{{QStringLiteral("name"), name}, {QStringLiteral("size"), size}};
    json::putOptional(object, QStringLiteral("purpose"), purpose);
    json::putOptional(object, QStringLiteral("requestId"), requestId);
    return object;
}

LumoFileOffer LumoFileOffer::fromJson(const QJsonObject& object) {
    return LumoFileOffer(json::requiredString(object, u"name"), json::requiredInteger(object, u"size"),
                         json::optionalString(object, u"purpose"),
                         json::optionalString(object, u"requestId"));
}

QJsonObject LumoFileFinish::toJson() const {
    return QJsonObject{{QStringLiteral("size"), size}, {QStringLiteral("sha256"), sha256}};
}

LumoFileFinish LumoFileFinish::fromJson(const QJsonObject& object) {
    return LumoFileFinish(json::requiredInteger(object, u"size"), json::requiredString(object, u"sha256"));
}

QString LumoFileTransfer::digestString(const QByteArray& digest) {
    // toHex() writes two lowercase digits per byte, leading zero included: 0x0A becomes "0a".
    return QString::fromLatin1(digest.toHex());
}

}  // namespace tavrel
