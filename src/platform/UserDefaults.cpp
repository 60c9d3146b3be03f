/*
 * Makes a new QSettings object at each call, owned by the caller; nothing is cached.
 */
#include "platform/UserDefaults.h"

namespace tavrel {

std::unique_ptr<QSettings> openUserDefaults() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Tavrel"), QStringLiteral("Tavrel"));
}

}  // namespace tavrel
