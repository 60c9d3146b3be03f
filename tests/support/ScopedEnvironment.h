#pragma once

#include <QByteArray>

#include <optional>

// Sets an environment variable (or, given no value, removes it) for the life of the object,
// then puts back what was there, also when a test leaves early.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<QByteArray>& value)
        : name_(name), hadValue_(qEnvironmentVariableIsSet(name)), previous_(qgetenv(name)) {
        set(value);
    }
    ~ScopedEnvironment() { set(hadValue_ ? std::optional(previous_) : std::nullopt); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void set(const std::optional<QByteArray>& value) const {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }
    const char* name_;
    bool hadValue_;
    QByteArray previous_;
};
