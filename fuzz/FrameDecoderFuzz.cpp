// Splits the input into pieces (the first byte of each piece gives its length) and feeds them
// to one decoder: any byte stream must end in frames or a LumoFrameError, never anything else,
// and the decoder never holds more than one frame.
#include "link/LumoFrame.h"
#include "link/LumoHeaderFastPath.h"
#include "link/LumoJson.h"

#include <cstdint>
#include <cstdlib>

using namespace tavrel;

// The quick header reader must never accept what the full reader refuses or reads otherwise.
static void compareHeaderReaders(const uint8_t* data, size_t size) {
    const QByteArray json(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto quick = readPlainHeader(json);
    if (!quick) return;
    try {
        if (!(LumoHeader::fromJson(json::parseObject(json)) == *quick)) std::abort();
    } catch (const json::JsonError&) {
        std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    compareHeaderReaders(data, size);
    constexpr qint64 largestFrame = LumoFrameCodec::prefixLength + LumoFrameCodec::maxHeaderLength +
                                    LumoFrameCodec::maxPayloadLength;
    LumoFrameDecoder decoder;
    bool failed = false;
    for (size_t at = 0; at < size;) {
        const size_t piece = std::min<size_t>(size - at - 1, data[at]);
        ++at;
        const QByteArray bytes(reinterpret_cast<const char*>(data + at), qsizetype(piece));
        at += piece;
        try {
            for (const LumoFrame& frame : decoder.append(bytes)) {
                frame.header.validate();
                if (frame.payload.size() > LumoFrameCodec::maxPayloadLength) std::abort();
                // A decoded frame encodes again, and the quick header writer writes what the
                // JSON writer writes.
                LumoFrameCodec::encode(frame);
                const auto quick = writePlainHeader(frame.header);
                if (quick && *quick != json::write(frame.header.toJson())) std::abort();
            }
            if (failed && !bytes.isEmpty()) std::abort();  // failure must stick
        } catch (const LumoFrameError&) {
            failed = true;
        }
        if (decoder.bufferedLength() > largestFrame) std::abort();
    }
    return 0;
}
