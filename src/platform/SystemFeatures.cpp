/*
 * Answers yes for every feature without looking at its argument.
 */
#include "platform/SystemFeatures.h"

namespace tavrel::platform {

bool systemSupports(SystemFeature) { return true; }

}  // namespace tavrel::platform
