#pragma once

namespace tavrel {

// Frames and file chunks of up to 1 MiB are allocated and freed continuously during a
// transfer. With glibc's defaults each such block can be mapped fresh from the kernel (page
// faults and zeroing on every frame); keeping them on the heap lets the next frame reuse the
// same warm memory. Call once at process start.
void tuneAllocatorForFrames();

}  // namespace tavrel
