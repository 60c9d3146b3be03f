/*
 * Checks that error texts reach the user unchanged: a LumoError keeps its message, other
 * exceptions keep their own what() text, and presentError puts a prefix in front of either.
 */
#include "link/LumoError.h"
#include "link/LumoFrame.h"
#include "platform/ErrorDescription.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tavrel;

TEST(LumoError, DescriptionIsTheTextByteForByte) {
    const QString text = QStringLiteral("生成配对证书失败（3）：，。“”");
    const auto error = LumoError::message(text);
    EXPECT_EQ(error.description(), text);
    // what() holds the UTF-8 bytes of the same text, so Chinese punctuation must survive the
    // conversion.
    EXPECT_EQ(QByteArray(error.what()), text.toUtf8());
    EXPECT_EQ(errorDescription(error), text);
}

TEST(LumoError, StatusLineIsPrefixThenDescription) {
    const auto line = presentError(QStringLiteral("准备配对失败："), LumoError::message(QStringLiteral("请输入有效的 IP 地址")));
    EXPECT_EQ(line, QStringLiteral("准备配对失败：请输入有效的 IP 地址"));
}

TEST(LumoError, PlatformErrorsKeepTheirOwnDescription) {
    try {
        (void)std::filesystem::file_size("/nonexistent/tavrel-file");
        // Reached only if nothing was thrown. FAIL returns from the test and does not throw, so
        // the handler below cannot swallow it.
        FAIL() << "expected an error";
    } catch (const std::exception& e) {
        const QString line = presentError(QStringLiteral("发送文件失败："), e);
        EXPECT_EQ(line, QStringLiteral("发送文件失败：") + QString::fromUtf8(e.what()));
        EXPECT_TRUE(line.contains(QStringLiteral("No such file")));
    }
    const LumoFrameError frame(LumoFrameError::invalidLength);
    EXPECT_EQ(errorDescription(frame), QString::fromUtf8(frame.what()));
    EXPECT_NE(QByteArray(frame.what()), QByteArray(LumoFrameError(LumoFrameError::invalidHeader).what()));
}
