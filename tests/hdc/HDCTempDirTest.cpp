#include "support/AwaitTask.h"
#include "support/BadTempDirs.h"
#include "support/ErrnoOf.h"
#include "FakeHdc.h"

using namespace tavrel;
using namespace tavrel::test;

namespace {

// The errno that the task ends with, or 0 when it succeeds.
template <typename T>
int errnoOf(QCoro::Task<T>&& task) {
    return test::errnoOf([&] { await(std::move(task)); });
}

class HDCTempDirTest : public FakeHdcTest {};

// A command needs its output folder and a screenshot its image folder before anything runs:
// with an unusable temporary directory both end with the error of making the folder there,
// and the fake phone is never asked. Where root may write anyway, the folders are made
// there and go again.
TEST_F(HDCTempDirTest, AnUnusableTemporaryDirectoryEndsTheCallBeforeHdcRuns) {
    BadTempDirs bad;
    const QStringList before = bad.contents();
    const QStringList atRoot = BadTempDirs::ofOursAtTheRoot();
    for (const BadTempDir& row : bad.rows) {
        const ScopedEnvironment tmpdir("TMPDIR", QFile::encodeName(row.path));
        EXPECT_EQ(errnoOf(service().execute({QStringLiteral("list"), QStringLiteral("targets")})), row.error)
            << row.name;
        EXPECT_EQ(errnoOf(service().screenshot(fakeTarget)), row.error) << row.name;
        if (row.error != 0) {
            EXPECT_TRUE(calls().empty()) << row.name;
        }
    }
    EXPECT_EQ(bad.contents(), before) << "nothing was made or left in the unusable folders";
    EXPECT_EQ(BadTempDirs::ofOursAtTheRoot(), atRoot) << "nothing was made at the root";
}

}  // namespace
