/*
 * Checks the rules for a file offer and the JSON forms of the offer and the finish message, then
 * the transfer limits and the running digest. A table drives validate() through names, sizes,
 * purposes and request identifiers, mostly in pairs on either side of a limit. The JSON tests
 * write objects, read them back and feed in malformed text that must throw. The digest test reads
 * a hash midway and goes on feeding it.
 */
#include "link/LumoError.h"
#include "link/LumoFileTransfer.h"
#include "link/LumoJson.h"
#include "link/Sha256.h"

#include <gtest/gtest.h>

using namespace tavrel;

namespace {

// 64 MiB, 64 * 1024 * 1024: the largest size accepted for a screenshot or clipboard image.
// Ordinary files go up to LumoFileTransfer::maximumSize.
constexpr qint64 mib64 = 67108864;

// Turns the outcome of validate() into a bool and also checks the text of a refusal, so a row that
// expects false still fails if the message differs. An exception of another type is not caught
// here and fails the test.
bool valid(const LumoFileOffer& offer) {
    try {
        offer.validate();
        return true;
    } catch (const LumoError& e) {
        EXPECT_EQ(e.description(), QStringLiteral("文件信息无效"));
        return false;
    }
}

LumoFileOffer named(const QString& name) {
    return LumoFileOffer(name, 1);
}

}  // namespace

TEST(LumoFileOffer, ValidateTable) {
    const QString shot = QStringLiteral("screenshot");
    const QString clip = QStringLiteral("clipboard-image");
    // Each of these characters takes three bytes, so 85 of them fill the 255-byte limit exactly
    // and an 86th makes 258. The limit counts UTF-8 bytes, not characters.
    const QString chinese85(85, QChar(0x6587));  // 255 bytes of UTF-8
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    struct Row {
        const char* name;
        LumoFileOffer offer;
        bool valid;
    };
    // The purpose decides what else is allowed. A screenshot needs a request identifier of 1 to
    // 128 UTF-8 bytes: 127 letters and one two-byte character are 128 characters but 129 bytes,
    // and are refused. A clipboard image or an ordinary file must have none, and for a clipboard
    // image even an empty one is refused. Purposes are compared exactly, so a capital letter or an
    // empty string is invalid.
    const Row rows[] = {
        {"ordinary", named("report.pdf"), true},
        {"empty name", named(""), false},
        {"dot", named("."), false},
        {"dot dot", named(".."), false},
        {"three dots", named("..."), true},
        {"hidden name", named(".profile"), true},
        {"255 bytes", named(QString(255, u'a')), true},
        {"256 bytes", named(QString(256, u'a')), false},
        {"300 bytes", named(QString(300, u'a')), false},
        {"85 three-byte characters", named(chinese85), true},
        {"86 three-byte characters", named(chinese85 + QChar(0x6587)), false},
        {"slash", named("a/b"), false},
        {"parent path", named("../etc/passwd"), false},
        {"backslash", named("a\\b"), false},
        {"tab", named("a\tb"), false},
        {"newline", named("a\nb"), false},
        {"nul", named(QString(QChar(0)) + "a"), false},
        {"U+007F", named(QString("a") + QChar(0x7F)), false},
        {"U+0085", named(QString("a") + QChar(0x85)), false},
        {"U+200B", named(QString("a") + QChar(0x200B)), false},
        {"U+FEFF", named(QString(QChar(0xFEFF)) + "a"), false},
        {"U+202E right-to-left override", named(QString("a") + QChar(0x202E) + "fdp.exe"), false},
        {"lone surrogate", named(QString("a") + QChar(0xD800)), false},
        {"space colon emoji", named("a b:c" + emoji), true},
        {"size 0", LumoFileOffer("a", 0), true},
        {"size -1", LumoFileOffer("a", -1), false},
        {"maximum size", LumoFileOffer("a", LumoFileTransfer::maximumSize), true},
        {"maximum size + 1", LumoFileOffer("a", LumoFileTransfer::maximumSize + 1), false},
        {"screenshot", LumoFileOffer("s.png", 10, shot, QString("R1")), true},
        {"screenshot size 0", LumoFileOffer("s.png", 0, shot, QString("R1")), true},
        {"screenshot 64 MiB", LumoFileOffer("s.png", mib64, shot, QString("R1")), true},
        {"screenshot 64 MiB + 1", LumoFileOffer("s.png", mib64 + 1, shot, QString("R1")), false},
        {"screenshot requestId 128 bytes", LumoFileOffer("s.png", 1, shot, QString(128, u'r')), true},
        {"screenshot requestId 129 bytes in 128 characters", LumoFileOffer("s.png", 1, shot, QString(127, u'r') + QChar(0xE9)), false},
        {"screenshot empty requestId", LumoFileOffer("s.png", 1, shot, QString("")), false},
        {"screenshot no requestId", LumoFileOffer("s.png", 1, shot), false},
        {"clipboard image", LumoFileOffer("c.png", 0, clip), true},
        {"clipboard image 64 MiB", LumoFileOffer("c.png", mib64, clip), true},
        {"clipboard image 64 MiB + 1", LumoFileOffer("c.png", mib64 + 1, clip), false},
        {"clipboard image with requestId", LumoFileOffer("c.png", 1, clip, QString("R1")), false},
        {"clipboard image empty requestId", LumoFileOffer("c.png", 1, clip, QString("")), false},
        {"requestId without purpose", LumoFileOffer("a", 1, std::nullopt, QString("R1")), false},
        {"empty purpose", LumoFileOffer("a", 1, QString("")), false},
        {"Screenshot capitalised", LumoFileOffer("s.png", 1, QString("Screenshot"), QString("R1")), false},
        {"other purpose", LumoFileOffer("a", 1, QString("file")), false},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the row's name
    // tells which one failed.
    for (const Row& row : rows) EXPECT_EQ(valid(row.offer), row.valid) << row.name;
}

TEST(LumoFileOffer, ValidateChangesNothingAndRepeats) {
    const LumoFileOffer offer("a", 5, QStringLiteral("clipboard-image"));
    const LumoFileOffer copy = offer;
    EXPECT_TRUE(valid(offer));
    EXPECT_TRUE(valid(offer));
    EXPECT_EQ(offer, copy);
}

TEST(LumoFileOffer, JsonForm) {
    // Absent optional fields are left out altogether, not written as null.
    EXPECT_EQ(json::write(LumoFileOffer("a.txt", 3).toJson()), QByteArray(R"({"name":"a.txt","size":3})"));
    const LumoFileOffer shot("s.png", 7, QStringLiteral("screenshot"), QStringLiteral("R-1"));
    EXPECT_EQ(LumoFileOffer::fromJson(shot.toJson()), shot);
    // The maximum, 1099511627776, does not fit in 32 bits, so this catches a size narrowed on its
    // way through JSON.
    EXPECT_EQ(LumoFileOffer::fromJson(LumoFileOffer("big", LumoFileTransfer::maximumSize).toJson()).size,
              LumoFileTransfer::maximumSize);

    const auto read = [](const char* text) { return LumoFileOffer::fromJson(json::parseObject(text)); };
    // Reading is more lenient than writing: a null optional field counts as absent, unknown keys
    // are ignored and the order of keys is free.
    EXPECT_EQ(read(R"({"size":2,"purpose":null,"name":"x","extra":[1]})"), LumoFileOffer("x", 2));
    EXPECT_EQ(read(R"({"name":"x","size":2,"requestId":null})"), LumoFileOffer("x", 2));
    // Required fields may be neither missing nor null, and types are not converted: the string "1"
    // is no size, and neither is the fraction 1.5.
    for (const char* bad : {R"({"name":"x"})", R"({"size":1})", R"({"name":null,"size":1})",
                            R"({"name":"x","size":"1"})", R"({"name":"x","size":1.5})",
                            R"({"name":"x","size":1,"purpose":3})", R"({"name":3,"size":1})"})
        EXPECT_THROW(read(bad), json::JsonError) << bad;
}

TEST(LumoFileFinish, JsonForm) {
    const LumoFileFinish finish(4, QString(64, u'a'));
    // The written keys are in alphabetical order, sha256 before size, although the constructor
    // takes the size first.
    EXPECT_EQ(json::write(finish.toJson()), "{\"sha256\":\"" + QByteArray(64, 'a') + "\",\"size\":4}");
    EXPECT_EQ(LumoFileFinish::fromJson(finish.toJson()), finish);
    for (const char* bad : {R"({"size":1})", R"({"sha256":"x"})", R"({"size":1,"sha256":null})"})
        EXPECT_THROW(LumoFileFinish::fromJson(json::parseObject(bad)), json::JsonError) << bad;
}

TEST(LumoFileTransfer, DigestString) {
    // Four chunks make one MiB, so a file of the maximum size, 2^40 bytes, takes 4194304 chunks.
    EXPECT_EQ(LumoFileTransfer::chunkSize, 262144);
    EXPECT_EQ(LumoFileTransfer::maximumSize, qint64(1) << 40);
    // With nothing fed in, the result is the digest of empty input, not an error or an empty
    // string.
    Sha256 empty;
    EXPECT_EQ(LumoFileTransfer::digestString(empty.digest()),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    Sha256 abc;
    abc.update(QByteArray("a"));
    // Taking a digest midway must not close the running state: after "a" and then "bc" the result
    // has to equal the digest of "abc" in one piece.
    const QByteArray partial = abc.digest();
    abc.update(QByteArray("bc"));
    EXPECT_EQ(LumoFileTransfer::digestString(abc.digest()),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_NE(partial, abc.digest());
}
