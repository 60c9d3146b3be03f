/*
 * Raises two thresholds of glibc's malloc, measured in largest frames.
 */
#include "platform/AllocatorTuning.h"

#include <malloc.h>

namespace tavrel {

void tuneAllocatorForFrames() {
    constexpr int largestFrame = 8 + 16384 + 1048576;
    // largestFrame is 1064968, so this is 4259872 bytes; setting it also stops glibc from
    // adjusting it by itself.
    mallopt(M_MMAP_THRESHOLD, 4 * largestFrame);
    mallopt(M_TRIM_THRESHOLD, 8 * largestFrame);
}

}  // namespace tavrel
