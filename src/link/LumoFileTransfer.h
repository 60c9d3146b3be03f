#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace tavrel {

// The body of "file.offer": a file announced before any byte of it travels.
struct LumoFileOffer {
    LumoFileOffer(QString name, qint64 size, std::optional<QString> purpose = std::nullopt,
                  std::optional<QString> requestId = std::nullopt)
        : name(std::move(name)), size(size), purpose(std::move(purpose)),
          requestId(std::move(requestId)) {}

    QString name;
    qint64 size;
    std::optional<QString> purpose;
    std::optional<QString> requestId;

    // The one rule book for offers; throws LumoError "文件信息无效" for every refusal, so a
    // peer cannot tell which rule failed.
    void validate() const;

    QJsonObject toJson() const;
    // Throws json::JsonError; does not validate.
    static LumoFileOffer fromJson(const QJsonObject& object);

    bool operator==(const LumoFileOffer&) const = default;
};

// The body of "file.finish": the bytes sent and their digest in digestString form.
struct LumoFileFinish {
    LumoFileFinish(qint64 size, QString sha256) : size(size), sha256(std::move(sha256)) {}

    qint64 size;
    QString sha256;

    QJsonObject toJson() const;
    static LumoFileFinish fromJson(const QJsonObject& object);

    bool operator==(const LumoFileFinish&) const = default;
};

struct LumoFileTransfer {
    static constexpr qint64 chunkSize = 262144;
    static constexpr qint64 maximumSize = 1099511627776LL;
    // The two image purposes end on a pasteboard and are held in memory there.
    static constexpr qint64 maximumImageSize = 67108864;

    static inline const QString screenshotPurpose = QStringLiteral("screenshot");
    static inline const QString clipboardImagePurpose = QStringLiteral("clipboard-image");

    // 64 lowercase hexadecimal digits of a 32-byte digest.
    static QString digestString(const QByteArray& digest);

    static bool isImagePurpose(const std::optional<QString>& purpose) {
        return purpose == screenshotPurpose || purpose == clipboardImagePurpose;
    }
};

}  // namespace tavrel
