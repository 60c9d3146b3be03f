/*
 * Turns exceptions into text; a stored one is rethrown to find out its type.
 */
#include "platform/ErrorDescription.h"

#include <system_error>

namespace tavrel {

QString errorDescription(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// The pointer must not be null, which rethrow_exception() does not accept.
QString errorDescription(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorDescription(e);
    } catch (...) {
        // Reached when the thrown value does not derive from std::exception, an int for example.
        return QStringLiteral("未知错误");
    }
}

QString currentErrorDescription() {
    // Call it only while an exception is being handled; elsewhere current_exception() is null.
    return errorDescription(std::current_exception());
}

}  // namespace tavrel
