#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace tavrel {

// The error of every failure that the program detects and describes itself. It carries the
// complete sentence for the user and nothing else.
class LumoError : public std::exception {
public:
    static LumoError message(const QString& text) { return LumoError(text); }

    const QString& description() const { return text_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    explicit LumoError(const QString& text) : text_(text), utf8_(text.toUtf8()) {}
    QString text_;
    QByteArray utf8_;
};

}  // namespace tavrel
