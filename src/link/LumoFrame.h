#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <exception>
#include <optional>
#include <vector>

namespace tavrel {

class LumoFrameError : public std::exception {
public:
    enum Code { invalidLength, invalidHeader };

    explicit LumoFrameError(Code code) : code_(code) {}
    Code code() const { return code_; }
    const char* what() const noexcept override;
    bool operator==(const LumoFrameError& other) const { return code_ == other.code_; }

private:
    Code code_;
};

struct LumoHeader {
    LumoHeader(qint64 version, QString id, QString type, std::optional<QString> transferId,
               std::optional<qint64> sequence)
        : version(version), id(std::move(id)), type(std::move(type)),
          transferId(std::move(transferId)), sequence(sequence) {}

    qint64 version;
    QString id;
    QString type;
    std::optional<QString> transferId;
    std::optional<qint64> sequence;

    // Throws LumoFrameError(invalidHeader); checks version, id, type, transferId, sequence.
    void validate() const;

    QJsonObject toJson() const;
    // Throws json::JsonError when a required key is missing or of the wrong kind.
    static LumoHeader fromJson(const QJsonObject& object);

    bool operator==(const LumoHeader&) const = default;
};

struct LumoFrame {
    LumoFrame(LumoHeader header, QByteArray payload)
        : header(std::move(header)), payload(std::move(payload)) {}

    LumoHeader header;
    QByteArray payload;

    bool operator==(const LumoFrame&) const = default;
};

struct LumoFrameCodec {
    static constexpr qint64 maxHeaderLength = 16384;
    static constexpr qint64 maxPayloadLength = 1048576;
    static constexpr qint64 prefixLength = 8;

    // Header length and payload length, 4 bytes each, big-endian, then header JSON and payload.
    static QByteArray encode(const LumoFrame& frame);
    // The same bytes without the payload, for writers that send the payload from where it is.
    static QByteArray encodeHead(const LumoFrame& frame);
};

// Turns a byte stream that arrives in pieces of any size back into frames. Holds at most one
// frame and copies each byte once. After the first failure every non-empty append fails
// again with the same error.
class LumoFrameDecoder {
public:
    LumoFrameDecoder() = default;

    std::vector<LumoFrame> append(const QByteArray& data);

    qint64 expectedLength() const { return expectedLength_; }
    std::optional<qint64> headerLength() const { return headerLength_; }
    qint64 bufferedLength() const { return prefixFilled_ + headerFilled_ + payloadFilled_; }

private:
    void completePrefix();
    LumoFrame completeFrame();

    // The frame being assembled, in three parts sized as soon as the prefix is known, so each
    // byte is copied once and the finished frame takes its payload without another copy.
    char prefix_[LumoFrameCodec::prefixLength] = {};
    qint64 prefixFilled_ = 0;
    QByteArray header_;
    qint64 headerFilled_ = 0;
    QByteArray payload_;
    qint64 payloadFilled_ = 0;
    qint64 expectedLength_ = LumoFrameCodec::prefixLength;
    std::optional<qint64> headerLength_;
    std::optional<LumoFrameError> failure_;
};

}  // namespace tavrel
