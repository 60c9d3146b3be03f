#pragma once

#include "link/LumoFrame.h"

#include <deque>
#include <functional>

namespace tavrel {

// The handling of the frames that wait behind a received image until it has been handed over,
// in their order, within a limit of number and bytes: a phone that keeps sending while one
// image is decoded is not waiting for the answers, and what it sends must not pile up.
class HeldFrames {
public:
    static constexpr qsizetype maxFrames = 256;
    static constexpr qint64 maxBytes = 16LL << 20;

    // Holds the handling of the frame; false, holding nothing, when the frame does not fit.
    [[nodiscard]] bool hold(const LumoFrame& frame, std::function<void()> handling);
    // Holds a step that waits with the frames (a time-out that fell due); counted against no limit.
    void holdStep(std::function<void()> step);
    bool empty() const { return held_.empty(); }
    // The first held handling, taken out.
    std::function<void()> takeFirst();
    void clear();

private:
    struct Held {
        std::function<void()> handling;
        // A frame's, counted against the limits; a step's counts nothing.
        bool frame = false;
        qint64 bytes = 0;
    };

    std::deque<Held> held_;
    qsizetype frames_ = 0;
    qint64 bytes_ = 0;
};

}  // namespace tavrel
