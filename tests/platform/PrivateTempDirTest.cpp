/*
 * Covers where private temporary directories are made, how creation fails and how a tree is
 * removed under interference. The first tests point TMPDIR at various folders, or pass an empty
 * parent, and compare directory listings taken before and after to show that nothing stray was
 * made. The last one races removeTree against a second thread that changes the same folder.
 */
#include "platform/PrivateTempDir.h"
#include "support/BadTempDirs.h"
#include "support/ErrnoOf.h"
#include "support/ScopedEnvironment.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include <unistd.h>

using namespace tavrel;
using namespace tavrel::test;

TEST(PrivateTempDir, AnUnusableTemporaryDirectoryFailsWithItsOwnError) {
    BadTempDirs bad;
    const QStringList before = bad.contents();
    const QStringList atRoot = BadTempDirs::ofOursAtTheRoot();
    for (const BadTempDir& row : bad.rows) {
        const ScopedEnvironment tmpdir("TMPDIR", QFile::encodeName(row.path));
        EXPECT_EQ(PrivateTempDir::systemTemporaryDirectory(), row.path) << row.name;
        try {
            const PrivateTempDir dir = PrivateTempDir::create(QStringLiteral("tavrel-test-"));
            // Reached only when create() did not throw, so the row must be one that expects no
            // error, marked by 0.
            EXPECT_EQ(row.error, 0) << row.name << ": made " << dir.path().toStdString();
            EXPECT_EQ(QFileInfo(dir.path()).path(), row.path) << row.name;
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), row.error) << row.name << ": " << error.what();
            EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(row.path + QStringLiteral("/tavrel-test-")))
                << row.name << ": the message names the folder it could not make: " << error.what();
        }
    }
    // This holds for rows that succeed too, because their directory object ends with the try
    // block, before the listing is compared.
    EXPECT_EQ(bad.contents(), before) << "nothing was made or left in the unusable folders";
    EXPECT_EQ(BadTempDirs::ofOursAtTheRoot(), atRoot) << "nothing was made at the root";
}

TEST(PrivateTempDir, TheTemporaryDirectoryIsTmpdirMadeAbsoluteOrTmp) {
    struct Row {
        const char* name;
        // No value means the variable is unset, which is a separate case from a value that is
        // empty.
        std::optional<QByteArray> tmpdir;
        QString expected;
    };
    const Row rows[] = {
        {"unset", std::nullopt, QStringLiteral("/tmp")},
        {"empty", QByteArray(), QStringLiteral("/tmp")},
        {"trailing slashes", QByteArray("/var/tmp//"), QStringLiteral("/var/tmp")},
        {"relative", QByteArray("some/where"), QDir::current().absoluteFilePath(QStringLiteral("some/where"))},
    };
    for (const Row& row : rows) {
        const ScopedEnvironment tmpdir("TMPDIR", row.tmpdir);
        EXPECT_EQ(PrivateTempDir::systemTemporaryDirectory(), row.expected) << row.name;
    }
}

TEST(PrivateTempDir, AnEmptyParentNamesNoFolder) {
    const QStringList atRoot = BadTempDirs::ofOursAtTheRoot();
    // Joining an empty parent and the name with a slash would give a path directly under the root,
    // hence the comparison of the root's listing below.
    EXPECT_EQ(errnoOf([] { PrivateTempDir::createIn(QString(), QStringLiteral(".tavrel-recv-")); }), ENOENT)
        << "an empty parent names no folder to make";
    EXPECT_EQ(BadTempDirs::ofOursAtTheRoot(), atRoot);
}

// A folder whose file another thread deletes at the same moment (a cancelled transfer's part
// file, deleted on the pool while companion mode removes the image's folder) is removed all
// the same, and so is one that gets a file meanwhile (the transfer's late rename).
TEST(PrivateTempDir, ATreeThatChangesWhileItIsRemovedIsRemoved) {
    enum class Change { fileDeleted, fileRenamedIn };
    for (const Change change : {Change::fileDeleted, Change::fileRenamedIn}) {
        SCOPED_TRACE(change == Change::fileDeleted ? "a file deleted" : "a file renamed in");
        int left = 0;
        // The outcome depends on how the two threads interleave, so many rounds are needed to hit
        // the narrow window between listing the folder and deleting it.
        for (int round = 0; round < 3000; ++round) {
            // Released at once, so that the removeTree() call below is the one removal under test
            // and no destructor repeats it.
            const QString folder = PrivateTempDir::create(QStringLiteral("tavrel-test-")).release();
            const QByteArray part = QFile::encodeName(folder + QStringLiteral("/.part"));
            const QByteArray image = QFile::encodeName(folder + QStringLiteral("/image.png"));
            QFile(QString::fromUtf8(part)).open(QIODevice::WriteOnly);
            std::atomic<bool> go{false};
            std::thread other([&] {
                // Spinning instead of blocking lets the thread act almost at the moment removal
                // starts. Both paths are encoded beforehand, leaving it a single system call to
                // make. That call may fail if removeTree() got to the file first, which is a
                // normal outcome here.
                while (!go) {
                }
                if (change == Change::fileDeleted)
                    ::unlink(part.constData());
                else
                    ::rename(part.constData(), image.constData());
            });
            go = true;
            PrivateTempDir::removeTree(folder);
            // The check must wait for the join, since until then the other thread could still be
            // changing the folder.
            other.join();
            if (QFileInfo::exists(folder)) {
                // Leftovers are counted and cleared away, so a failure gives one total per kind of
                // change.
                ++left;
                std::filesystem::remove_all(std::filesystem::path(folder.toStdString()));
            }
        }
        EXPECT_EQ(left, 0) << "of 3000 folders";
    }
}
