/*
 * Ties one count in the coordinator to the lifetime of one object, so that each hold is given back
 * once.
 */
#include "desktop/HotKeySuspension.h"

#include "desktop/GlobalShortcutCoordinator.h"

#include <utility>

namespace tavrel {

HotKeySuspension::HotKeySuspension(GlobalShortcutCoordinator* coordinator) : coordinator_(coordinator) {}

HotKeySuspension::~HotKeySuspension() { end(); }

HotKeySuspension::HotKeySuspension(HotKeySuspension&& other) noexcept
    : coordinator_(std::exchange(other.coordinator_, nullptr)) {}

HotKeySuspension& HotKeySuspension::operator=(HotKeySuspension&& other) noexcept {
    if (this != &other) {
        // The hold already here goes back first, or its count would never drop.
        end();
        coordinator_ = std::exchange(other.coordinator_, nullptr);
    }
    return *this;
}

void HotKeySuspension::end() {
    // Clearing the pointer before the call makes a second end() do nothing.
    if (auto* coordinator = std::exchange(coordinator_, nullptr).data()) coordinator->endSuspension();
}

}  // namespace tavrel
