#include "platform/FontConfigurationPreload.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

namespace tavrel::platform {

// Fontconfig makes its default configuration once per process and is safe to enter from two
// threads at a time: the toolkit's own FcInit() takes the configuration loaded here, or, when it
// comes first, this one finds the toolkit's. Without a thread the toolkit loads it as before.
FontConfigurationPreload::FontConfigurationPreload() {
    try {
        loader_ = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
    }
}

FontConfigurationPreload::~FontConfigurationPreload() {
    if (loader_.joinable()) loader_.join();
}

}  // namespace tavrel::platform
