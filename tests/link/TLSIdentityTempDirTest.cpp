#include "link/LumoTLSIdentity.h"
#include "support/BadTempDirs.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <system_error>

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
        int error = 0;
        try {
            (void)LumoTLSIdentity::generate(QStringLiteral("127.0.0.1"));
        } catch (const std::system_error& e) {
            error = e.code().value();
        }
        EXPECT_EQ(error, row.error) << row.name;
    }
    EXPECT_EQ(bad.contents(), before) << "nothing was made or left in the unusable folders";
    EXPECT_EQ(BadTempDirs::ofOursAtTheRoot(), atRoot) << "nothing was made at the root";
}
