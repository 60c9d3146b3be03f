#pragma once

namespace tavrel::platform {

// Features that need a recent enough system elsewhere. The checks and their messages stay in
// the callers; this system has every feature.
enum class SystemFeature { temporaryCertificates, screenCapture };

bool systemSupports(SystemFeature feature);

}  // namespace tavrel::platform
