#pragma once

#include <QPointer>

namespace tavrel {

class GlobalShortcutCoordinator;

// Holds the coordinator's hot keys released for as long as it lives (see
// GlobalShortcutCoordinator::suspendHotKeys). Moved, it hands the hold on; an empty one holds
// nothing. A coordinator that has gone first leaves nothing to give back.
class HotKeySuspension {
public:
    HotKeySuspension() = default;
    ~HotKeySuspension();
    HotKeySuspension(HotKeySuspension&& other) noexcept;
    HotKeySuspension& operator=(HotKeySuspension&& other) noexcept;
    HotKeySuspension(const HotKeySuspension&) = delete;
    HotKeySuspension& operator=(const HotKeySuspension&) = delete;

    bool holds() const { return !coordinator_.isNull(); }
    // Gives the hold back now.
    void end();

private:
    friend class GlobalShortcutCoordinator;
    explicit HotKeySuspension(GlobalShortcutCoordinator* coordinator);

    QPointer<GlobalShortcutCoordinator> coordinator_;
};

}  // namespace tavrel
