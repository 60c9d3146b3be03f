/*
 * Parses and writes JSON objects through Qt's JSON classes and turns unreadable input into
 * JsonError. The typed getters share one path: present() folds a missing key and a null together,
 * the type is checked, and missing() or wrongType() throws with the key in the text. Required and
 * optional getters differ only when there is no value: the former throw, the latter return
 * nullopt.
 */
#include "link/LumoJson.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QVariant>

#include <cmath>

namespace tavrel::json {
namespace {

// Must not return: the required getters dereference their optional right after calling it.
[[noreturn]] void missing(QStringView key) {
    throw JsonError(QStringLiteral("未能读取数据，因为缺少“%1”。").arg(key).toStdString());
}

[[noreturn]] void wrongType(QStringView key) {
    throw JsonError(QStringLiteral("未能读取数据，因为“%1”的类型不正确。").arg(key).toStdString());
}

// Absent and null both mean "no value".
std::optional<QJsonValue> present(const QJsonObject& object, QStringView key) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    return value;
}

std::optional<qint64> integerOf(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    // Integers that fit are kept exact by the parser; other numbers arrive as doubles and
    // count only when they are whole and in range.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong) return variant.toLongLong();
    const double d = value.toDouble();
    // The bounds differ because -2^63 fits in a qint64 and 2^63 does not; casting a double outside
    // them is undefined. So 1e3 gives 1000, while 1.5 and 1e19 are refused.
    if (std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(d);
}

}  // namespace

QJsonObject parseObject(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON with another top level, such as [1], gets the same error as broken syntax.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw JsonError("未能读取数据，因为它的格式不正确。");
    return document.object();
}

QByteArray write(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString requiredString(const QJsonObject& object, QStringView key) {
    const auto value = present(object, key);
    if (!value) missing(key);
    if (!value->isString()) wrongType(key);
    return value->toString();
}

qint64 requiredInteger(const QJsonObject& object, QStringView key) {
    const auto value = present(object, key);
    if (!value) missing(key);
    const auto integer = integerOf(*value);
    if (!integer) wrongType(key);
    return *integer;
}

bool requiredBool(const QJsonObject& object, QStringView key) {
    const auto value = present(object, key);
    if (!value) missing(key);
    if (!value->isBool()) wrongType(key);
    return value->toBool();
}

std::optional<QString> optionalString(const QJsonObject& object, QStringView key) {
    const auto value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->isString()) wrongType(key);
    return value->toString();
}

// A value that is there but not a whole number, such as 1.5 or "7", throws, so nullopt only ever
// means missing or null.
std::optional<qint64> optionalInteger(const QJsonObject& object, QStringView key) {
    const auto value = present(object, key);
    if (!value) return std::nullopt;
    const auto integer = integerOf(*value);
    if (!integer) wrongType(key);
    return integer;
}

std::optional<bool> optionalBool(const QJsonObject& object, QStringView key) {
    const auto value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->isBool()) wrongType(key);
    return value->toBool();
}

}  // namespace tavrel::json
