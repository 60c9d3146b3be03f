/*
 * Turns the clipboard into an image, a text or empty content, on a background task. The choice
 * between formats sees the owner only as a list of offered targets and a fetch callback, so the
 * same code serves another program's selection and this program's own content, which is taken
 * straight from memory. The display name is looked up in the calling thread, before the task
 * starts, and goes into the task by value with the limits.
 */
#include "platform/ClipboardReader.h"

#include "platform/BackgroundTask.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11OwnClipboard.h"
#include "platform/x11/X11SelectionFetch.h"

#include <QImageReader>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace tavrel {
namespace {

using platform::x11::SelectionFetch;

// The owner's data in a format; none when it refuses to give it.
using Fetch = std::function<std::optional<QByteArray>(const QByteArray& target)>;

bool offers(const std::vector<QByteArray>& offered, const QByteArray& target) {
    return std::find(offered.begin(), offered.end(), target) != offered.end();
}

// PNG first, as the best kept; then whatever else this program can decode.
std::optional<QByteArray> decodableImageTarget(const std::vector<QByteArray>& offered) {
    // Filled on the first call and kept; C++ lets one thread run this initialisation while others
    // wait, which matters as reads run in the background.
    static const QList<QByteArray> decodable = QImageReader::supportedMimeTypes();
    // PNG wins wherever it stands in the offer. Otherwise the owner's order decides: with
    // image/bmp before image/jpeg, both decodable, BMP is taken.
    if (offers(offered, "image/png")) return QByteArray("image/png");
    for (const QByteArray& name : offered)
        if (name.startsWith("image/") && decodable.contains(name)) return name;
    return std::nullopt;
}

// No result sends readFrom on to the text: no image is offered, none can be decoded, the owner
// refuses, or the bytes do not decode. With detect, a name starting with image/ is enough: nothing
// is fetched, and the content says image with a null picture.
std::optional<ClipboardContent> readImage(const Fetch& fetch, const std::vector<QByteArray>& offered,
                                          ClipboardImages images) {
    const bool any = std::any_of(offered.begin(), offered.end(),
                                 [](const QByteArray& name) { return name.startsWith("image/"); });
    if (!any) return std::nullopt;
    if (images == ClipboardImages::detect) return ClipboardContent{ClipboardContent::Kind::image, {}, {}};
    const std::optional<QByteArray> target = decodableImageTarget(offered);
    if (!target) return std::nullopt;
    std::optional<QByteArray> bytes;
    try {
        bytes = fetch(*target);
    } catch (const ClipboardReadError& failure) {
        // A failed fetch, unlike a refused one, leaves readFrom as an exception, so no text is
        // tried after it.
        throw ClipboardReadError(failure.what(), true);
    }
    if (!bytes) return std::nullopt;
    QImage image = QImage::fromData(*bytes);
    if (image.isNull()) return std::nullopt;
    return ClipboardContent{ClipboardContent::Kind::image, {}, std::move(image)};
}

ClipboardContent readText(const Fetch& fetch, const std::vector<QByteArray>& offered) {
    struct Encoding {
        const char* target;
        bool utf8;
    };
    // Tried in this order, whatever the owner's: an offer of STRING and UTF8_STRING is read as
    // UTF8_STRING. A target that is offered but then refused gives way to the next.
    static constexpr Encoding encodings[] = {
        {"UTF8_STRING", true}, {"text/plain;charset=utf-8", true}, {"text/plain", true}, {"STRING", false}};
    for (const Encoding& encoding : encodings) {
        if (!offers(offered, encoding.target)) continue;
        const std::optional<QByteArray> bytes = fetch(encoding.target);
        if (!bytes) continue;
        return {ClipboardContent::Kind::text, encoding.utf8 ? QString::fromUtf8(*bytes) : QString::fromLatin1(*bytes), {}};
    }
    return {};
}

ClipboardContent readFrom(const Fetch& fetch, const std::vector<QByteArray>& offered, ClipboardImages images) {
    if (std::optional<ClipboardContent> image = readImage(fetch, offered, images)) return *image;
    return readText(fetch, offered);
}

// The program's own content, as its owner would give it to another program.
ClipboardContent readOwn(const std::vector<std::pair<QByteArray, QByteArray>>& content, ClipboardImages images,
                         qsizetype sizeLimit) {
    std::vector<QByteArray> offered;
    for (const auto& format : content) offered.push_back(format.first);
    const Fetch fetch = [&](const QByteArray& target) -> std::optional<QByteArray> {
        for (const auto& [name, bytes] : content) {
            if (name != target) continue;
            // Exactly sizeLimit bytes still pass. The check applies to the requested format alone,
            // so a large image does not stop a detect read.
            if (bytes.size() > sizeLimit) throw platform::x11::clipboardTooLarge(sizeLimit);
            return bytes;
        }
        return std::nullopt;
    };
    return readFrom(fetch, offered, images);
}

ClipboardContent read(const QByteArray& display, ClipboardImages images, ClipboardReadLimits limits) {
    SelectionFetch selection(display, limits);
    if (!selection.findOwner()) return {};
    // Asking itself through the server would take a round trip to its own owner thread per
    // answer, with a wake of each thread.
    if (const auto own = platform::x11::ownClipboardContent(selection.owner())) return readOwn(*own, images, limits.size);
    const Fetch fetch = [&](const QByteArray& target) { return selection.fetch(target); };
    return readFrom(fetch, selection.targets(), images);
}

}  // namespace

QCoro::Task<ClipboardContent> readClipboard(ClipboardImages images, ClipboardReadLimits limits) {
    return runInBackground(
        [display = platform::x11::guiDisplayName(), images, limits] { return read(display, images, limits); });
}

void endClipboardReads() { platform::x11::endSelectionFetches(); }

}  // namespace tavrel
