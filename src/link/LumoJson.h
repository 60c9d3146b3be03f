#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <stdexcept>

namespace tavrel::json {

// Reading and writing rules shared by every JSON body on the wire and in the settings:
// written compact, an absent optional is left out (never null); on reading, a missing or null
// optional is absent, a required field must be present with the right JSON type, key order
// means nothing and unknown keys are ignored.

// A body that cannot be read; its text is the description shown to the user.
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The top level must be an object.
QJsonObject parseObject(const QByteArray& bytes);
QByteArray write(const QJsonObject& object);

QString requiredString(const QJsonObject& object, QStringView key);
qint64 requiredInteger(const QJsonObject& object, QStringView key);
bool requiredBool(const QJsonObject& object, QStringView key);

std::optional<QString> optionalString(const QJsonObject& object, QStringView key);
std::optional<qint64> optionalInteger(const QJsonObject& object, QStringView key);
std::optional<bool> optionalBool(const QJsonObject& object, QStringView key);

template <typename T>
void putOptional(QJsonObject& object, const QString& key, const std::optional<T>& value) {
    if (value) object.insert(key, *value);
}

}  // namespace tavrel::json
