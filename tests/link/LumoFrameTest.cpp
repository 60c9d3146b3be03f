/*
 * Checks the bytes of a frame in both directions: two big-endian lengths of four bytes each, a
 * compact JSON header, then the payload. The header rules are tested first, then the encoder, then
 * a decoder that accepts the stream in pieces of any size, keeps an unfinished rest and returns
 * the frames each call completes. Helpers build frames by hand, so the decoder also meets bytes
 * the encoder refuses to write. Errors are told apart by code, invalidLength for a length out of
 * range and invalidHeader for bad header content, and a decoder that has failed stays failed.
 */
#include "link/LumoFrame.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <random>

using namespace tavrel;

namespace {

// Takes any two values, even ones outside the limits. prefix(1, 0), for example, gives the bytes
// 00 00 00 01 00 00 00 00.
QByteArray prefix(quint32 h, quint32 p) {
    QByteArray out(8, '\0');
    qToBigEndian(h, out.data());
    qToBigEndian(p, out.data() + 4);
    return out;
}

// The lengths match the content, so when a short frame built here is refused, the header text is
// the reason.
QByteArray rawFrame(const QByteArray& headerJson, const QByteArray& payload = {}) {
    return prefix(quint32(headerJson.size()), quint32(payload.size())) + headerJson + payload;
}

// The id is the same each time and the optional fields are absent, so two of these frames differ
// only in type and payload.
LumoFrame frame(const QString& type, const QByteArray& payload = {}) {
    return LumoFrame(LumoHeader(1, QStringLiteral("ID-1"), type, std::nullopt, std::nullopt), payload);
}

// Returns the code of the error that append throws. If nothing is thrown, the test is marked as
// failed and a code is returned just to satisfy the return type; it may happen to equal the
// expected one, but the recorded failure still stands.
LumoFrameError::Code decodeError(LumoFrameDecoder& decoder, const QByteArray& bytes) {
    try {
        decoder.append(bytes);
    } catch (const LumoFrameError& e) {
        return e.code();
    }
    ADD_FAILURE() << "append did not fail";
    return LumoFrameError::invalidLength;
}

}  // namespace

TEST(LumoHeader, ValidateTable) {
    // The limit counts UTF-8 bytes and not characters. Each of these characters takes three, so 43
    // are one byte too many while 42 make 126 and pass.
    const QString chinese43 = QString(43, QChar(0x4E2D));  // 129 bytes of UTF-8
    const QString ascii128(128, u'a');
    struct Row {
        const char* name;
        LumoHeader header;
        bool valid;
    };
    // The bounds are inclusive: 128 bytes pass and 129 do not. An absent transferId is fine, but
    // QString() is a value that is present and empty, and is refused. The sequence is wider than
    // 32 bits, so -1 and 4294967296 arrive as they are and can be refused instead of wrapping
    // round.
    const Row rows[] = {
        {"minimal", LumoHeader(1, "a", "t", std::nullopt, std::nullopt), true},
        {"version 2", LumoHeader(2, "a", "t", std::nullopt, std::nullopt), false},
        {"version 0", LumoHeader(0, "a", "t", std::nullopt, std::nullopt), false},
        {"empty id", LumoHeader(1, "", "t", std::nullopt, std::nullopt), false},
        {"id 128 bytes", LumoHeader(1, ascii128, "t", std::nullopt, std::nullopt), true},
        {"id 129 bytes", LumoHeader(1, ascii128 + u'a', "t", std::nullopt, std::nullopt), false},
        {"id 43 chinese = 129 bytes", LumoHeader(1, chinese43, "t", std::nullopt, std::nullopt), false},
        {"id 42 chinese = 126 bytes", LumoHeader(1, chinese43.left(42), "t", std::nullopt, std::nullopt), true},
        {"empty type", LumoHeader(1, "a", "", std::nullopt, std::nullopt), false},
        {"type 129 bytes", LumoHeader(1, "a", ascii128 + u'a', std::nullopt, std::nullopt), false},
        {"empty transferId", LumoHeader(1, "a", "t", QString(), std::nullopt), false},
        {"transferId 128", LumoHeader(1, "a", "t", ascii128, std::nullopt), true},
        {"transferId 129", LumoHeader(1, "a", "t", ascii128 + u'x', std::nullopt), false},
        {"sequence 0", LumoHeader(1, "a", "t", std::nullopt, 0), true},
        {"sequence -1", LumoHeader(1, "a", "t", std::nullopt, -1), false},
        {"sequence 4294967295", LumoHeader(1, "a", "t", std::nullopt, 4294967295LL), true},
        {"sequence 4294967296", LumoHeader(1, "a", "t", std::nullopt, 4294967296LL), false},
    };
    for (const Row& row : rows) {
        // Stays true unless validate throws a frame error. An exception of another type is not
        // caught here and fails the test.
        bool valid = true;
        try {
            row.header.validate();
        } catch (const LumoFrameError& e) {
            EXPECT_EQ(e.code(), LumoFrameError::invalidHeader) << row.name;
            valid = false;
        }
        EXPECT_EQ(valid, row.valid) << row.name;
    }
}

TEST(LumoFrameCodec, EncodesPrefixHeaderAndPayload) {
    const LumoFrame f(LumoHeader(1, "X", "file.chunk", QStringLiteral("T"), 7), QByteArray("abc"));
    const QByteArray bytes = LumoFrameCodec::encode(f);
    const quint32 h = qFromBigEndian<quint32>(bytes.constData());
    const quint32 p = qFromBigEndian<quint32>(bytes.constData() + 4);
    EXPECT_EQ(p, 3u);
    EXPECT_EQ(qsizetype(8 + h + p), bytes.size());
    const QByteArray json = bytes.mid(8, h);
    // None of the values contains a space, so a space could only come from the formatting.
    EXPECT_FALSE(json.contains(' ')) << "compact";
    // Each field is looked for on its own, so the order of the keys does not matter.
    for (const char* key : {"\"version\":1", "\"id\":\"X\"", "\"type\":\"file.chunk\"", "\"transferId\":\"T\"", "\"sequence\":7"})
        EXPECT_TRUE(json.contains(key)) << key << " in " << json.toStdString();
    EXPECT_EQ(bytes.right(3), QByteArray("abc"));

    const QByteArray plain = LumoFrameCodec::encode(frame("clipboard.request"));
    // Absent fields are left out of the JSON altogether. They are not written as null, though the
    // decoder would accept that.
    EXPECT_FALSE(plain.contains("transferId"));
    EXPECT_FALSE(plain.contains("sequence"));
    EXPECT_FALSE(plain.contains("null"));
}

// A head followed by the payload must give the same bytes as a full encode, so a caller can write
// the two separately. It is tried with a large payload and with none.
TEST(LumoFrameCodec, TheHeadIsTheEncodedFrameWithoutItsPayload) {
    const LumoFrame chunk(LumoHeader(1, "X", "file.chunk", QStringLiteral("X"), 3), QByteArray(70000, 'p'));
    for (const LumoFrame& f : {chunk, frame("clipboard.request")}) {
        const QByteArray head = LumoFrameCodec::encodeHead(f);
        EXPECT_EQ(head + f.payload, LumoFrameCodec::encode(f)) << f.header.type.toStdString();
        // The head has no payload bytes in it, but its prefix still announces how many follow.
        EXPECT_EQ(qFromBigEndian<quint32>(head.constData() + 4), quint32(f.payload.size()));
    }
}

TEST(LumoFrameCodec, EncodeRefusesBadFrames) {
    // Both functions have the same signature, so one loop can put them through the same checks.
    for (const auto encoder : {&LumoFrameCodec::encode, &LumoFrameCodec::encodeHead}) {
        try {
            encoder(LumoFrame(LumoHeader(1, "", "t", std::nullopt, std::nullopt), {}));
            // FAIL returns from the test and does not throw, so the catch below cannot swallow it.
            FAIL();
        } catch (const LumoFrameError& e) {
            EXPECT_EQ(e.code(), LumoFrameError::invalidHeader);
        }
        try {
            // One byte over the limit. encodeHead refuses it as well, although it would not write
            // the payload itself.
            encoder(frame("t", QByteArray(LumoFrameCodec::maxPayloadLength + 1, 'x')));
            FAIL();
        } catch (const LumoFrameError& e) {
            EXPECT_EQ(e.code(), LumoFrameError::invalidLength);
        }
        EXPECT_NO_THROW(encoder(frame("t", QByteArray(LumoFrameCodec::maxPayloadLength, 'x'))));
    }
}

TEST(LumoFrameDecoder, LengthLimitsCheckedAsSoonAsThePrefixIsIn) {
    struct Row {
        quint32 h, p;
        bool valid;
    };
    // A header needs 1 to 16384 bytes, while the payload may be empty and goes up to 1048576. The
    // rows with all bits set check that such a length is not taken for a small or negative number.
    const Row rows[] = {{0, 0, false},       {16385, 0, false}, {1, 1048577, false},
                        {0xFFFFFFFF, 0, false}, {1, 0xFFFFFFFF, false}, {16384, 1048576, true}, {1, 0, true}};
    for (const Row& row : rows) {
        LumoFrameDecoder decoder;
        if (row.valid) {
            // Only the prefix is given, so no frame can be complete, but both lengths are already
            // known.
            EXPECT_TRUE(decoder.append(prefix(row.h, row.p)).empty());
            // For the largest row this is 8 + 16384 + 1048576 = 1064968.
            EXPECT_EQ(decoder.expectedLength(), 8 + qint64(row.h) + qint64(row.p));
            EXPECT_EQ(decoder.headerLength(), qint64(row.h));
        } else {
            EXPECT_EQ(decodeError(decoder, prefix(row.h, row.p)), LumoFrameError::invalidLength) << row.h << "/" << row.p;
            // The eight bytes are still counted as buffered after the failure.
            EXPECT_EQ(decoder.bufferedLength(), 8);
        }
    }
}

TEST(LumoFrameDecoder, LargestFrameDecodes) {
    QByteArray json = R"({"version":1,"id":"a","type":"t","pad":")";
    // Fills the header up to exactly the limit. The 2 leaves room for the quote and brace that
    // close the JSON. The decoder ignores the unknown key "pad".
    json += QByteArray(LumoFrameCodec::maxHeaderLength - json.size() - 2, 'p') + "\"}";
    ASSERT_EQ(json.size(), LumoFrameCodec::maxHeaderLength);
    LumoFrameDecoder decoder;
    const auto frames = decoder.append(rawFrame(json, QByteArray(LumoFrameCodec::maxPayloadLength, 'z')));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload.size(), LumoFrameCodec::maxPayloadLength);
}

TEST(LumoFrameDecoder, HeaderReadingTable) {
    struct Row {
        const char* json;
        bool valid;
    };
    // Unknown keys and any key order are accepted. Null counts as absent for the two optional
    // fields but not for version. Types are strict: "1" is not a number, 1.5 is not a sequence,
    // and an array is not a header. The last row holds a byte that is not valid UTF-8, and it is
    // an ordinary literal because a raw one would not read the escape.
    const Row rows[] = {
        {R"({"version":1,"id":"a","type":"t"})", true},
        {R"({"type":"t","id":"a","version":1,"extra":{"x":[1,2]}})", true},
        {R"({"version":1,"id":"a","type":"t","transferId":null,"sequence":null})", true},
        {R"({"version":1,"id":"a","type":"t","sequence":4294967295})", true},
        {R"({})", false},
        {R"({"version":1,"id":"a"})", false},
        {R"({"version":"1","id":"a","type":"t"})", false},
        {R"({"version":1,"id":5,"type":"t"})", false},
        {R"({"version":1,"id":"a","type":"t","transferId":3})", false},
        {R"({"version":1,"id":"a","type":"t","sequence":1.5})", false},
        {R"({"version":1,"id":"a","type":"t","sequence":"1"})", false},
        {R"({"version":1,"id":"a","type":"t","sequence":-1})", false},
        {R"({"version":1,"id":"a","type":"t","sequence":4294967296})", false},
        {R"({"version":2,"id":"a","type":"t"})", false},
        {R"({"version":1,"id":"a","type":""})", false},
        {R"({"version":null,"id":"a","type":"t"})", false},
        {R"([1,2])", false},
        {R"(not json)", false},
        {"{\"version\":1,\"id\":\"\xff\",\"type\":\"t\"}", false},
    };
    for (const Row& row : rows) {
        LumoFrameDecoder decoder;
        const QByteArray bytes = rawFrame(QByteArray(row.json), "pp");
        if (row.valid) {
            const auto frames = decoder.append(bytes);
            ASSERT_EQ(frames.size(), 1u) << row.json;
            EXPECT_EQ(frames[0].payload, QByteArray("pp"));
        } else {
            EXPECT_EQ(decodeError(decoder, bytes), LumoFrameError::invalidHeader) << row.json;
        }
    }
    LumoFrameDecoder decoder;
    const auto frames = decoder.append(rawFrame(R"({"version":1,"id":"a","type":"t","transferId":null})"));
    ASSERT_EQ(frames.size(), 1u);
    // A transferId of null has to come back as no value, not as an empty string, which validation
    // would refuse.
    EXPECT_EQ(frames[0].header, LumoHeader(1, "a", "t", std::nullopt, std::nullopt));
}

TEST(LumoFrameDecoder, FramesSpreadOverCallsAndSeveralPerCall) {
    const QByteArray a = LumoFrameCodec::encode(frame("a", "1"));
    const QByteArray b = LumoFrameCodec::encode(frame("b"));
    const QByteArray c = LumoFrameCodec::encode(frame("c", "333"));
    LumoFrameDecoder decoder;

    // The length prefix alone completes nothing.
    EXPECT_TRUE(decoder.append(a.left(8)).empty());
    // The rest of the first frame, all of the second and three bytes of the third, which is less
    // than a prefix and stays in the buffer.
    auto frames = decoder.append(a.mid(8) + b + c.left(3));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].header.type, QStringLiteral("a"));
    EXPECT_EQ(frames[1].header.type, QStringLiteral("b"));
    EXPECT_EQ(decoder.bufferedLength(), 3);

    // An empty payload completes with the last header byte.
    EXPECT_TRUE(decoder.append(c.mid(3, c.size() - 4)).empty());
    // So far 3 + (size - 4) bytes of this frame have gone in, all but one, so this single byte
    // completes it.
    frames = decoder.append(c.right(1));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], frame("c", "333"));
    EXPECT_EQ(decoder.bufferedLength(), 0);
    // With nothing buffered, the decoder waits for the eight bytes of the next prefix.
    EXPECT_EQ(decoder.expectedLength(), 8);

    LumoFrameDecoder empty;
    const QByteArray e = LumoFrameCodec::encode(frame("e"));
    // This frame has no payload, so the byte held back is the last one of its header.
    EXPECT_TRUE(empty.append(e.chopped(1)).empty());
    EXPECT_EQ(empty.append(e.right(1)).size(), 1u);
}

TEST(LumoFrameDecoder, FailedCallReturnsNothingAndFailureSticks) {
    const QByteArray good = LumoFrameCodec::encode(frame("ok"));
    struct Row {
        QByteArray bad;
        LumoFrameError::Code code;
    };
    // The first row fails on the prefix itself. The second has valid lengths and fails only once
    // its header is read, as the required fields are not there.
    const Row rows[] = {{prefix(0, 0), LumoFrameError::invalidLength},
                        {rawFrame("{}"), LumoFrameError::invalidHeader}};
    for (const Row& row : rows) {
        LumoFrameDecoder decoder;
        // The good frame completed in the same call is not returned either.
        EXPECT_EQ(decodeError(decoder, good + row.bad + good), row.code);
        // An empty append is accepted even after a failure and returns nothing.
        EXPECT_TRUE(decoder.append(QByteArray()).empty());
        // A good frame does not revive the decoder: the first error comes back with the same code.
        EXPECT_EQ(decodeError(decoder, good), row.code);
        EXPECT_EQ(decodeError(decoder, QByteArray(1, 'x')), row.code);
    }
}

TEST(LumoFrameDecoder, RandomFramesAtRandomSplitPointsComeBackEqual) {
    // The fixed seed makes the engine give the same numbers on each run, so a failure can be
    // repeated.
    std::mt19937 random(20261216);
    // Lengths are counted in QChars, and characters are picked one QChar at a time. The emoji
    // takes two, so a text may hold only half of it.
    auto text = [&](int minimum, int maximum) {
        static const QString alphabet = QStringLiteral("abcXYZ019.-_中文传输🙂");
        const int length = std::uniform_int_distribution<int>(minimum, maximum)(random);
        QString out;
        while (out.size() < length) out += alphabet[std::uniform_int_distribution<int>(0, alphabet.size() - 1)(random)];
        return out.left(length);
    };
    std::vector<LumoFrame> sent;
    QByteArray stream;
    for (int i = 0; i < 200; ++i) {
        const bool chunk = random() % 2;
        // About half of the frames carry a transferId and a sequence together; the others carry
        // neither.
        LumoHeader header(1, text(1, 30), text(1, 20), chunk ? std::optional(text(1, 30)) : std::nullopt,
                          chunk ? std::optional<qint64>(random() % 4294967296LL) : std::nullopt);
        // Every tenth payload may reach 300000 bytes and the others 200, all below the payload
        // limit. The stream thus has runs of small frames between large ones.
        QByteArray payload(std::uniform_int_distribution<int>(0, i % 10 == 0 ? 300000 : 200)(random), '\0');
        for (char& byte : payload) byte = char(random());
        try {
            header.validate();
        } catch (const LumoFrameError&) {
            continue;  // a surrogate split by left() can push a field past its limit
        }
        sent.emplace_back(std::move(header), std::move(payload));
        // Encodes the stored frame, because header and payload have just been moved from.
        stream += LumoFrameCodec::encode(sent.back());
    }
    // Makes sure that the skipped frames did not leave too few to test with.
    ASSERT_GT(sent.size(), 150u);

    // Byte by byte; pieces shorter than the eight-byte prefix, so that the prefix itself gets
    // split; middling pieces; and pieces that can hold many frames at once.
    for (int maxPiece : {1, 7, 4096, 1 << 20}) {
        LumoFrameDecoder decoder;
        std::vector<LumoFrame> received;
        for (qsizetype at = 0; at < stream.size();) {
            // May be 0, which feeds the decoder an empty piece and leaves the position where it
            // is. For single bytes the length is fixed at 1.
            const qsizetype n = maxPiece == 1 ? 1 : std::uniform_int_distribution<qsizetype>(0, maxPiece)(random);
            for (auto& f : decoder.append(stream.mid(at, n))) received.push_back(std::move(f));
            // May step past the end on the last piece. mid has then returned only the bytes that
            // were left, and the loop stops.
            at += n;
        }
        ASSERT_EQ(received.size(), sent.size()) << "pieces up to " << maxPiece;
        // Compared as one condition, so a mismatch does not print every payload.
        EXPECT_TRUE(received == sent) << "pieces up to " << maxPiece;
        EXPECT_EQ(decoder.bufferedLength(), 0);
    }
}
