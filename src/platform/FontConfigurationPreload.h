#pragma once

#include <thread>

namespace tavrel::platform {

// Reads the system's font configuration (its rule files and font caches) on a thread of its own
// while the toolkit connects to the display, so that the first text the window measures finds
// it loaded instead of reading it on the GUI thread. Made once, early in main(); its thread has
// ended when the object goes.
class FontConfigurationPreload {
public:
    FontConfigurationPreload();
    ~FontConfigurationPreload();
    FontConfigurationPreload(const FontConfigurationPreload&) = delete;
    FontConfigurationPreload& operator=(const FontConfigurationPreload&) = delete;

private:
    std::thread loader_;
};

}  // namespace tavrel::platform
