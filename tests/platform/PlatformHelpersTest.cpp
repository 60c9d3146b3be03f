/*
 * Exercises four small helpers: UUID strings, the private temporary directory, error texts and the
 * log. The directory tests follow ownership: a directory goes away with its owning object, even
 * when an exception unwinds the scope, unless its path has been released first. The log tests read
 * back what a capture sink received while it was alive, so each sink is made before the lines it
 * should see.
 */
#include "platform/ErrorDescription.h"
#include "platform/Log.h"
#include "platform/PrivateTempDir.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

using namespace tavrel;

TEST(Uuid, FormsAreUpperCaseAndFresh) {
    const QRegularExpression full(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QRegularExpression bare(QStringLiteral("^[0-9A-F]{32}$"));
    const QString a = uuidString();
    EXPECT_TRUE(full.match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(bare.match(uuidStringWithoutHyphens()).hasMatch());
    EXPECT_NE(a, uuidString());
}

TEST(PrivateTempDir, MadePrivateAndRemovedOnEveryWayOut) {
    // Declared outside the try block so that the path can still be checked once the directory
    // object is gone.
    QString kept;
    try {
        auto dir = PrivateTempDir::create(QStringLiteral("tavrel-test-"));
        kept = dir.path();
        const QFileInfo info(kept);
        EXPECT_TRUE(info.isDir());
        EXPECT_EQ(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("tavrel-test-")));
        // The prefix has 12 characters and the rest is as long as a hyphenated UUID: 8 + 4 + 4 + 4
        // + 12 digits and 4 hyphens make 36.
        EXPECT_EQ(info.fileName().size(), 12 + 36);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Nested content makes the removal recursive, because a plain rmdir fails on a directory
        // that is not empty.
        QDir().mkpath(dir.filePath(QStringLiteral("nested/deeper")));
        QFile file(dir.filePath(QStringLiteral("nested/x.bin")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        throw std::runtime_error("leave by an exception");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(QFileInfo::exists(kept));
}

TEST(PrivateTempDir, ReleasedDirectoryStaysUntilRemoved) {
    QString path;
    {
        auto dir = PrivateTempDir::create(QStringLiteral("tavrel-test-"));
        auto moved = std::move(dir);
        // After the move and the release, neither object may delete the directory when the block
        // ends; the caller holding the path has to remove it.
        path = moved.release();
    }
    EXPECT_TRUE(QFileInfo(path).isDir());
    PrivateTempDir::removeTree(path);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(ErrorDescription, DescribesEveryKindOfException) {
    const std::system_error system(ENOENT, std::generic_category(), "open");
    EXPECT_EQ(errorDescription(system), QString::fromUtf8(system.what()));
    EXPECT_EQ(errorDescription(std::make_exception_ptr(std::runtime_error("坏了"))), QStringLiteral("坏了"));
    // A thrown int carries no what() text, so the fixed fallback is expected.
    EXPECT_EQ(errorDescription(std::make_exception_ptr(42)), QStringLiteral("未知错误"));
    try {
        throw std::runtime_error("x");
    } catch (...) {
        // Must be called inside the handler, while the exception is still the current one.
        EXPECT_EQ(currentErrorDescription(), QStringLiteral("x"));
    }
}

TEST(Log, CaptureSinkSeesLinesWithPrivateValuesHidden) {
    log::CaptureSink sink;
    const log::Logger logger(QStringLiteral("HDC"));
    logger.info(QStringLiteral("已连接 %1，输出 %2"),
                {log::publicValue(QStringLiteral("phone")), log::privateValue(QStringLiteral("secret-output"))});
    logger.error(QStringLiteral("失败"));
    // The %9 has no argument and becomes nothing, which leaves "other v " with its trailing space.
    log::Logger(QStringLiteral("文件传输")).info(QStringLiteral("other %1 %9"), {log::publicValue(QStringLiteral("v"))});

    const auto hdc = sink.entries(QStringLiteral("HDC"));
    ASSERT_EQ(hdc.size(), 2u);
    EXPECT_EQ(hdc[0].level, log::Level::info);
    EXPECT_EQ(hdc[0].message, QStringLiteral("已连接 phone，输出 <private>"));
    EXPECT_EQ(hdc[1].level, log::Level::error);
    EXPECT_FALSE(sink.contains(QStringLiteral("secret-output")));
    EXPECT_EQ(sink.entries(QStringLiteral("文件传输")).at(0).message, QStringLiteral("other v "));
}

TEST(Log, NothingCapturedAfterTheSinkIsGone) {
    { log::CaptureSink first; }
    log::CaptureSink second;
    log::Logger(QStringLiteral("x")).info(QStringLiteral("a"));
    EXPECT_EQ(second.entries().size(), 1u);
}
