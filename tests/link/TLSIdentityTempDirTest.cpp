#include "link/LumoTLSIdentity.h"
#include "support/BadTempDirs.h"
#include "support/ErrnoOf.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

using namespace tavrel;
using namespace tavrel::test;

// The identity's folder is made before openssl runs: an unusable temporary directory ends the
// pairing's preparation with the error of making it there, and nothing lands anywhere else.
TEST(LumoTLSIdentityTempDir, AnUnusableTemporaryDirectoryIsTheErrorOfMakingTheFolder) {
    BadTempDirs bad;
    const QStringList before = bad.contents();
    const QStringList atRoot = BadTempDirs::ofOursAtTheRoot();
    for (const BadTempDir& row : bad.rows) {
        const ScopedEnvironment tmpdir("TMPDIR", QFile::encodeName(row.path));
        EXPECT_EQ(errnoOf([] { (void)LumoTLSIdentity::generate(QStringLiteral("127.0.0.1")); }), row.error) << row.name;
    }
    EXPECT_EQ(bad.contents(), before) << "nothing was made or left in the unusable folders";
    EXPECT_EQ(BadTempDirs::ofOursAtTheRoot(), atRoot) << "nothing was made at the root";
}
