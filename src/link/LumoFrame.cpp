/*
 * Packs a header and a payload into one length-prefixed frame, and cuts a byte stream back into
 * such frames. Encoding validates the header before writing it and puts both lengths in front.
 * Decoding fills the prefix, the header and the payload in turn: completePrefix() sizes the last
 * two, and completeFrame() parses the header and resets the state for the next frame. The first
 * LumoFrameError in decoding is kept in failure_ and ends the decoder's use.
 */
#include "link/LumoFrame.h"

#include "link/LumoHeaderFastPath.h"
#include "link/LumoJson.h"
#include "link/Utf8.h"

#include <QtEndian>

#include <cstring>

namespace tavrel {
namespace {

constexpr qint64 maxFieldLength = 128;
constexpr qint64 maxSequence = 4294967295LL;

// Counts UTF-8 bytes; an empty text is refused.
bool fieldLengthValid(const QString& text) {
    const qsizetype length = utf8Length(text);
    return length >= 1 && length <= maxFieldLength;
}

void appendBigEndian32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

}  // namespace

const char* LumoFrameError::what() const noexcept {
    // The number in each text is the value of the code in the enum.
    return code_ == invalidLength ? "未能完成该操作。（Tavrel.LumoFrameError 错误 0。）"
                                  : "未能完成该操作。（Tavrel.LumoFrameError 错误 1。）";
}

void LumoHeader::validate() const {
    // The optional fields may be absent, but a transferId that is present must not be empty. A
    // sequence must fit in 32 unsigned bits, though it is held in a qint64.
    const bool valid = version == 1 && fieldLengthValid(id) && fieldLengthValid(type) &&
                       (!transferId || fieldLengthValid(*transferId)) &&
                       (!sequence || (*sequence >= 0 && *sequence <= maxSequence));
    if (!valid) throw LumoFrameError(LumoFrameError::invalidHeader);
}

QJsonObject LumoHeader::toJson() const {
    QJsonObject object{{QStringLiteral("version"), version},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("type"), type}};
    json::putOptional(object, QStringLiteral("transferId"), transferId);
    json::putOptional(object, QStringLiteral("sequence"), sequence);
    return object;
}

LumoHeader LumoHeader::fromJson(const QJsonObject& object) {
    return LumoHeader(json::requiredInteger(object, u"version"), json::requiredString(object, u"id"),
                      json::requiredString(object, u"type"),
                      json::optionalString(object, u"transferId"),
                      json::optionalInteger(object, u"sequence"));
}

QByteArray LumoFrameCodec::encode(const LumoFrame& frame) {
    QByteArray out = encodeHead(frame);
    // Makes room for the whole frame at once, so that appending the payload does not have to grow
    // the buffer again.
    out.reserve(out.size() + frame.payload.size());
    out.append(frame.payload);
    return out;
}

QByteArray LumoFrameCodec::encodeHead(const LumoFrame& frame) {
    frame.header.validate();
    // Where the plain writer gives nothing, the general JSON writer takes the header.
    std::optional<QByteArray> plain = writePlainHeader(frame.header);
    const QByteArray header = plain ? std::move(*plain) : json::write(frame.header.toJson());
    // The same limits as in completePrefix(), so the decoder accepts the lengths written here.
    // They also keep both sizes well within the quint32 casts below.
    if (header.isEmpty() || header.size() > maxHeaderLength || frame.payload.size() > maxPayloadLength)
        throw LumoFrameError(LumoFrameError::invalidLength);

    QByteArray out;
    out.reserve(prefixLength + header.size());
    // A header of 50 bytes and a payload of 300 give the prefix 00 00 00 32 00 00 01 2C.
    appendBigEndian32(out, quint32(header.size()));
    appendBigEndian32(out, quint32(frame.payload.size()));
    out.append(header);
    return out;
}

namespace {

// Copies as much of the input as the region still lacks; returns the bytes taken.
qint64 fill(char* region, qint64 size, qint64& filled, const char* input, qint64 available) {
    const qint64 n = std::min(size - filled, available);
    std::memcpy(region + filled, input, size_t(n));
    filled += n;
    return n;
}

}  // namespace

std::vector<LumoFrame> LumoFrameDecoder::append(const QByteArray& data) {
    // After a failure an empty append still returns no frames instead of throwing.
    if (failure_) {
        if (data.isEmpty()) return {};
        throw *failure_;
    }
    std::vector<LumoFrame> frames;
    const char* input = data.constData();
    qint64 available = data.size();
    try {
        // Each pass takes at least one byte, because the region chosen still has room; that is
        // what ends the loop.
        while (available > 0) {
            qint64 taken;
            // An unset headerLength_ means that the prefix is still being collected.
            if (!headerLength_)
                taken = fill(prefix_, LumoFrameCodec::prefixLength, prefixFilled_, input, available);
            else if (headerFilled_ < header_.size())
                taken = fill(header_.data(), header_.size(), headerFilled_, input, available);
            else
                taken = fill(payload_.data(), payload_.size(), payloadFilled_, input, available);
            input += taken;
            available -= taken;
            // The target is 8 until the prefix is read, then 8 + h + p. With h = 50 and p = 0 it
            // is 58, so the frame is complete as soon as its header is, without a pass for the
            // payload.
            if (bufferedLength() < expectedLength_) continue;
            if (!headerLength_)
                completePrefix();
            else
                frames.push_back(completeFrame());
        }
    } catch (const LumoFrameError& error) {
        // Kept because the position in the stream is lost after a bad frame. The throw also ends
        // the call without returning frames completed earlier in it.
        failure_ = error;
        throw;
    }
    return frames;
}

void LumoFrameDecoder::completePrefix() {
    const auto* prefix = reinterpret_cast<const uchar*>(prefix_);
    // Widened to qint64, so a length with its top bit set stays a large positive number and fails
    // the limit check.
    const qint64 h = qFromBigEndian<quint32>(prefix);
    const qint64 p = qFromBigEndian<quint32>(prefix + 4);
    // Checked before the buffers are allocated, so a prefix cannot ask for more memory than the
    // two limits allow.
    if (h < 1 || h > LumoFrameCodec::maxHeaderLength || p > LumoFrameCodec::maxPayloadLength)
        throw LumoFrameError(LumoFrameError::invalidLength);
    headerLength_ = h;
    expectedLength_ = LumoFrameCodec::prefixLength + h + p;
    // Left uninitialized to save a pass over the memory; completeFrame() runs only once fill() has
    // written every byte of both buffers.
    header_ = QByteArray(h, Qt::Uninitialized);
    payload_ = QByteArray(p, Qt::Uninitialized);
}

LumoFrame LumoFrameDecoder::completeFrame() {
    std::optional<LumoHeader> header = readPlainHeader(header_);
    try {
        if (!header) header = LumoHeader::fromJson(json::parseObject(header_));
    } catch (const json::JsonError&) {
        // append() remembers only LumoFrameError, so a JSON failure has to become one to stop the
        // decoder for good.
        throw LumoFrameError(LumoFrameError::invalidHeader);
    }
    header->validate();

    LumoFrame frame(std::move(*header), std::move(payload_));
    // The counts, headerLength_ and expectedLength_ go back to their starting values together;
    // append() chooses the next region from them, and may go on with the next frame in the same
    // input.
    prefixFilled_ = headerFilled_ = payloadFilled_ = 0;
    header_ = QByteArray();
    payload_ = QByteArray();
    headerLength_.reset();
    expectedLength_ = LumoFrameCodec::prefixLength;
    return frame;
}

}  // namespace tavrel
