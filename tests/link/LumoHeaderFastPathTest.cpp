/*
 * Holds the quick header reader and writer to the results of the full JSON route. The reading test
 * parses each row quickly and, when that gives a header, parses the same bytes again through the
 * JSON parser and compares the two. The writing test compares the quick output with the JSON
 * writer's and reads it back. Declining is allowed for any row when reading, but the writing test
 * also fixes which headers must be written and which must be declined.
 */
#include "link/LumoHeaderFastPath.h"
#include "link/LumoJson.h"

#include <gtest/gtest.h>

using namespace tavrel;

namespace {

// Turns a JsonError into an empty result, so malformed bytes and a rejected header look the same
// to the caller. Other exceptions pass through and fail the test.
std::optional<LumoHeader> fullReader(const QByteArray& json) {
    try {
        return LumoHeader::fromJson(json::parseObject(json));
    } catch (const json::JsonError&) {
        return std::nullopt;
    }
}

}  // namespace

// The quick reader may decline anything, but what it reads must equal what the full JSON
// reader makes of the same bytes.
TEST(LumoHeaderFastPath, AgreesWithTheFullReader) {
    const char* const rows[] = {
        R"({"version":1,"id":"a","type":"t"})",
        R"( { "type" : "t" , "id":"a","version" :1 } )",
        R"({"version":1,"id":"a","type":"t","transferId":"T","sequence":4294967295})",
        R"({"version":1,"id":"a","type":"t","transferId":null,"sequence":null,"x":true,"y":false,"z":-3})",
        R"({"version":-0,"id":"a","type":"t"})",
        R"({"version":1,"id":"a\"b","type":"t"})",
        R"({"version":1,"id":"中","type":"t"})",
        R"({"version":1.0,"id":"a","type":"t"})",
        R"({"version":1e0,"id":"a","type":"t"})",
        R"({"version":01,"id":"a","type":"t"})",
        R"({"version":1,"id":"a","type":"t","sequence":99999999999999999999})",
        R"({"version":1,"id":"a","type":"t","sequence":6666666666666666666666})",
        R"({"version":1,"id":"a","type":"t","sequence":999999999999999999})",
        R"({"version":1,"id":"a","id":"b","type":"t"})",
        R"({"version":1,"id":"a","type":"t","nested":{"a":[1]}})",
        R"({"version":1,"id":"a","type":"t"} x)",
        R"({"version":1,"id":"a","type":"t",})",
        R"({"version":1,"id":"a","type":"t")",
        R"({"version":1,"id":"a","type":null})",
        R"({"version":1,"id":"a"})",
        R"({"version":true,"id":"a","type":"t"})",
        R"({"version":1,"id":"a","type":"t","sequence":"1"})",
        R"({"version":1,"id":"a","type":"t","transferId":1})",
        R"({"version":1,"id":"tab	in","type":"t"})",
        R"({})",
        R"(nul)",
        "",
    };
    int readQuickly = 0;
    for (const char* row : rows) {
        const QByteArray json(row);
        const auto quick = readPlainHeader(json);
        // A declined row is no failure and gets no comparison, so the rows need no note of which
        // ones the quick reader should take.
        if (!quick) continue;
        ++readQuickly;
        const auto full = fullReader(json);
        // Stops here when the full reader refuses bytes the quick one accepted; the next line
        // dereferences both results.
        ASSERT_TRUE(full.has_value()) << row;
        EXPECT_EQ(*quick, *full) << row;
    }
    // Without this floor, a quick reader that declined everything would skip every comparison and
    // still pass.
    EXPECT_GE(readQuickly, 5);
}

// The quick writer may decline a header, but what it writes must be byte for byte what the
// JSON writer writes; the codec then sends the same frames either way.
TEST(LumoHeaderFastPath, WritesWhatTheJsonWriterWrites) {
    QString everyPrintable;
    // The range 0x20 to 0x7E holds 95 characters; leaving out the quote and the backslash, which
    // JSON must escape, keeps 93.
    for (char16_t c = 0x20; c < 0x7F; ++c)
        if (c != '"' && c != '\\') everyPrintable.append(QChar(c));
    const QString id = QStringLiteral("0F6C2A5E-8D1B-4E7A-9C3F-2B5D8A1E4F70");
    const LumoHeader rows[] = {
        LumoHeader(1, id, QStringLiteral("file.chunk"), id, 0),
        LumoHeader(1, id, QStringLiteral("file.chunk.ack"), id, 4294967295),
        LumoHeader(1, id, QStringLiteral("file.offer"), std::nullopt, std::nullopt),
        LumoHeader(1, QStringLiteral("a"), QStringLiteral("t"), std::nullopt, 7),
        LumoHeader(1, QStringLiteral("a"), QStringLiteral("t"), QStringLiteral("T"), std::nullopt),
        LumoHeader(1, everyPrintable, everyPrintable, everyPrintable, 12345),
    };
    for (const LumoHeader& header : rows) {
        const auto quick = writePlainHeader(header);
        ASSERT_TRUE(quick.has_value()) << header.id.toStdString();
        EXPECT_EQ(*quick, json::write(header.toJson()));
        // The round trip must be accepted as well as equal: an empty result from the reader does
        // not equal a header.
        EXPECT_EQ(readPlainHeader(*quick), header);
    }
    // Each text stands in the id, the type and the transferId in turn while the other fields stay
    // plain, so a missed check on one field shows up. The character 0x7F lies just past the range
    // accepted above.
    for (const QString& text : {QStringLiteral("a\"b"), QStringLiteral("a\\b"), QStringLiteral("中"),
                                QStringLiteral("tab\tin"), QStringLiteral("del\x7f")}) {
        EXPECT_FALSE(writePlainHeader(LumoHeader(1, text, QStringLiteral("t"), std::nullopt, std::nullopt)));
        EXPECT_FALSE(writePlainHeader(LumoHeader(1, QStringLiteral("a"), text, std::nullopt, std::nullopt)));
        EXPECT_FALSE(writePlainHeader(LumoHeader(1, QStringLiteral("a"), QStringLiteral("t"), text, 1)));
    }
}
