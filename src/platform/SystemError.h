#pragma once

#include <stdexcept>

namespace tavrel {

// A failure reported by the window system or another platform service, carrying that
// service's own message.
class SystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tavrel
