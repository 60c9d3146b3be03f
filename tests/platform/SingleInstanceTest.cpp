#include "platform/PrivateTempDir.h"
#include "platform/SingleInstance.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::platform {
namespace {

mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 07777;
}

TEST(SingleInstance, TheDisplayKeyIsHostAndDisplayWithoutTheScreen) {
    const struct {
        const char* display;
        const char* key;
    } cases[] = {
        {":0", "%3A0"},
        {":0.1", "%3A0"},
        {":12", "%3A12"},
        {"localhost:10.0", "localhost%3A10"},
        {"host.example:3", "host.example%3A3"},
        {"/tmp/launch-x/org.xquartz:0", "%2Ftmp%2Flaunch-x%2Forg.xquartz%3A0"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SingleInstance::displayKey(QString::fromLatin1(c.display)), c.key) << c.display;
}

// The runtime folder holds the socket that a second start trusts: only a folder of this user's
// that nobody else may enter will do.
TEST(SingleInstance, TheRuntimeFolderIsAPrivateFolderOfThisUser) {
    const PrivateTempDir temp = PrivateTempDir::create(QStringLiteral("tavrel-runtime-test-"));
    const ScopedEnvironment tmpdir("TMPDIR", QFile::encodeName(temp.path()));
    const QString own = temp.filePath(QStringLiteral("tavrel-runtime-") + QString::number(::getuid()));
    const QString xdg = temp.filePath(QStringLiteral("xdg"));
    ASSERT_TRUE(QDir().mkdir(xdg));

    const auto folderWith = [](const std::optional<QByteArray>& runtimeDir) {
        const ScopedEnvironment variable("XDG_RUNTIME_DIR", runtimeDir);
        return SingleInstance::runtimeFolder();
    };

    ASSERT_EQ(::chmod(QFile::encodeName(xdg).constData(), 0700), 0);
    EXPECT_EQ(folderWith(QFile::encodeName(xdg)), xdg);
    EXPECT_FALSE(QFileInfo::exists(own)) << "a usable XDG_RUNTIME_DIR needs no folder of ours";

    // Open to others, relative or unset: a folder of ours in TMPDIR, made 0700.
    ASSERT_EQ(::chmod(QFile::encodeName(xdg).constData(), 0755), 0);
    for (const std::optional<QByteArray>& unusable :
         {std::optional(QFile::encodeName(xdg)), std::optional(QByteArray("relative/dir")),
          std::optional<QByteArray>()}) {
        EXPECT_EQ(folderWith(unusable), own) << unusable.value_or("unset").constData();
        EXPECT_EQ(modeOf(own), 0700u) << unusable.value_or("unset").constData();
    }

    // A folder of that name that others may enter, or a link in its place, is not used.
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0777), 0);
    EXPECT_EQ(folderWith(std::nullopt), QString());
    ASSERT_TRUE(QDir().rmdir(own));
    ASSERT_TRUE(QFile::link(xdg, own));
    EXPECT_EQ(folderWith(std::nullopt), QString());
}

}  // namespace
}  // namespace tavrel::platform
