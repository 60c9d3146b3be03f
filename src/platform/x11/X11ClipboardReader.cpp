#include "platform/ClipboardReader.h"

#include "platform/BackgroundTask.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11SelectionFetch.h"

#include <QImageReader>

#include <algorithm>
#include <optional>
#include <vector>

namespace tavrel {
namespace {

using platform::x11::SelectionFetch;

bool offers(const std::vector<QByteArray>& offered, const QByteArray& target) {
    return std::find(offered.begin(), offered.end(), target) != offered.end();
}

// PNG first, as the best kept; then whatever else this program can decode.
std::optional<QByteArray> decodableImageTarget(const std::vector<QByteArray>& offered) {
    static const QList<QByteArray> decodable = QImageReader::supportedMimeTypes();
    if (offers(offered, "image/png")) return QByteArray("image/png");
    for (const QByteArray& name : offered)
        if (name.startsWith("image/") && decodable.contains(name)) return name;
    return std::nullopt;
}

std::optional<ClipboardContent> readImage(SelectionFetch& fetch, const std::vector<QByteArray>& offered,
                                          ClipboardImages images) {
    const bool any = std::any_of(offered.begin(), offered.end(),
                                 [](const QByteArray& name) { return name.startsWith("image/"); });
    if (!any) return std::nullopt;
    if (images == ClipboardImages::detect) return ClipboardContent{ClipboardContent::Kind::image, {}, {}};
    const std::optional<QByteArray> target = decodableImageTarget(offered);
    if (!target) return std::nullopt;
    std::optional<QByteArray> bytes;
    try {
        bytes = fetch.fetch(*target);
    } catch (const ClipboardReadError& failure) {
        throw ClipboardReadError(failure.what(), true);
    }
    if (!bytes) return std::nullopt;
    QImage image = QImage::fromData(*bytes);
    if (image.isNull()) return std::nullopt;
    return ClipboardContent{ClipboardContent::Kind::image, {}, std::move(image)};
}

ClipboardContent readText(SelectionFetch& fetch, const std::vector<QByteArray>& offered) {
    struct Encoding {
        const char* target;
        bool utf8;
    };
    static constexpr Encoding encodings[] = {
        {"UTF8_STRING", true}, {"text/plain;charset=utf-8", true}, {"text/plain", true}, {"STRING", false}};
    for (const Encoding& encoding : encodings) {
        if (!offers(offered, encoding.target)) continue;
        const std::optional<QByteArray> bytes = fetch.fetch(encoding.target);
        if (!bytes) continue;
        return {ClipboardContent::Kind::text, encoding.utf8 ? QString::fromUtf8(*bytes) : QString::fromLatin1(*bytes), {}};
    }
    return {};
}

ClipboardContent read(const QByteArray& display, ClipboardImages images, ClipboardReadLimits limits) {
    SelectionFetch fetch(display, limits);
    if (!fetch.findOwner()) return {};
    const std::vector<QByteArray> offered = fetch.targets();
    if (std::optional<ClipboardContent> image = readImage(fetch, offered, images)) return *image;
    return readText(fetch, offered);
}

}  // namespace

QCoro::Task<ClipboardContent> readClipboard(ClipboardImages images, ClipboardReadLimits limits) {
    return runInBackground(
        [display = platform::x11::guiDisplayName(), images, limits] { return read(display, images, limits); });
}

void endClipboardReads() { platform::x11::endSelectionFetches(); }

}  // namespace tavrel
