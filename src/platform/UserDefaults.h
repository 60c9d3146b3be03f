#pragma once

#include <QSettings>

#include <memory>

namespace tavrel {

// The application's stored settings: native format, organisation and application "Tavrel".
// Opened on demand; every stored key of the program lives here.
std::unique_ptr<QSettings> openUserDefaults();

}  // namespace tavrel
