#pragma once

#include "platform/SystemError.h"

#include <QCoroTask>
#include <QImage>
#include <QString>

#include <chrono>
#include <string>

namespace tavrel {

// What the desktop clipboard (X11 CLIPBOARD) offers, as a push to the phone needs it.
struct ClipboardContent {
    // nothing: the clipboard is empty, or holds neither text nor an image.
    enum class Kind { nothing, text, image };
    Kind kind = Kind::nothing;
    QString text;  // kind text: the clipboard's plain text (it may be empty)
    QImage image;  // kind image, when the read was asked to decode it
};

enum class ClipboardImages {
    decode,  // fetch and decode the image; one that does not decode counts as no image
    detect,  // only tell that one is offered: nothing of it is fetched
};

struct ClipboardReadLimits {
    // For each answer of the clipboard's owner: one that never answers ends the read this long
    // after the request.
    std::chrono::milliseconds step = std::chrono::seconds(3);
    std::chrono::milliseconds whole = std::chrono::seconds(30);
    // The most bytes taken of one format: the largest image the companion link carries.
    qsizetype size = qsizetype(64) * 1024 * 1024;
};

// A read that could not be completed; what() is the user-facing reason.
class ClipboardReadError : public SystemError {
public:
    explicit ClipboardReadError(const std::string& reason, bool image = false) : SystemError(reason), image_(image) {}
    // It failed while the image was fetched (rather than the list of formats or the text).
    bool readingImage() const { return image_; }

private:
    bool image_;
};

// Reads the clipboard without the calling thread waiting for its owner, which may be another
// program that answers slowly or never: the image is preferred to the text, as a push sends
// it. The owner is asked on an X connection of the read's own, on a pool thread, where the
// image is decoded as well. Throws ClipboardReadError.
QCoro::Task<ClipboardContent> readClipboard(ClipboardImages images, ClipboardReadLimits limits = {});

// From now on every clipboard read, running or to come, ends at once with an error: the end of
// the program waits for no owner.
void endClipboardReads();

}  // namespace tavrel
