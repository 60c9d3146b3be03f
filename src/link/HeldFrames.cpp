/*
 * Queues callbacks first in, first out, and keeps running totals for the frames among them.
 */
#include "link/HeldFrames.h"

namespace tavrel {
namespace {

// What a held frame keeps in memory: its payload and the texts of its header.
qint64 heldBytes(const LumoFrame& frame) {
    const LumoHeader& header = frame.header;
    // A payload of 1000 bytes with 40 header characters counts as 1000 + 40 * 2 = 1080.
    const qsizetype characters = header.id.size() + header.type.size() + header.transferId.value_or(QString()).size();
    return frame.payload.size() + qint64(characters) * qint64(sizeof(QChar));
}

}  // namespace

bool HeldFrames::hold(const LumoFrame& frame, std::function<void()> handling) {
    const qint64 bytes = heldBytes(frame);
    // Both limits are inclusive: the 256th frame fits, the 257th does not.
    if (frames_ + 1 > maxFrames || bytes_ + bytes > maxBytes) return false;
    held_.push_back({std::move(handling), true, bytes});
    ++frames_;
    bytes_ += bytes;
    return true;
}

void HeldFrames::holdStep(std::function<void()> step) {
    held_.push_back({std::move(step), false, 0});
}

std::function<void()> HeldFrames::takeFirst() {
    // The queue must not be empty. The entry is moved out before pop_front destroys it.
    Held first = std::move(held_.front());
    held_.pop_front();
    if (first.frame) {
        --frames_;
        bytes_ -= first.bytes;
    }
    return std::move(first.handling);
}

void HeldFrames::clear() {
    held_.clear();
    frames_ = 0;
    bytes_ = 0;
}

}  // namespace tavrel
