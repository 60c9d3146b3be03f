/*
 * Feeds typed phone names to LANDeviceResolver::resolve and compares both the addresses that come
 * back and the exact hosts that were looked up. A ScriptedLookup supplies the look-up function;
 * the test awaits the task and then reads the record that function left behind through shared
 * pointers. The tables fix the candidate order, the trimming, the length limit and the error
 * texts. The last test brings in the system resolver, on local names.
 */
#include "support/AwaitTask.h"
#include "HDCServiceTestAccess.h"

#include <QThread>

#include <mutex>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// A resolver that answers from a table and records what it was asked, and on which thread.
struct ScriptedLookup {
    std::map<QString, QStringList> answers;
    // Shared pointers, so that the function handed to the resolver and the test look at the same
    // record, however often the function is copied.
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<QStringList> asked = std::make_shared<QStringList>();
    // Starts true and is only ever cleared: one look-up on the thread that called lookup() fails
    // the check, while no look-up at all leaves it true.
    std::shared_ptr<bool> offMainThread = std::make_shared<bool>(true);

    // Call it on the test's thread, because that thread is captured as the one look-ups must
    // avoid. The function holds copies and no reference to this struct.
    LANDeviceResolver::Lookup lookup() const {
        return [answers = answers, mutex = mutex, asked = asked, off = offMainThread, main = QThread::currentThread()](
                   const QString& host) {
            std::lock_guard lock(*mutex);
            asked->append(host);
            if (QThread::currentThread() == main) *off = false;
            const auto it = answers.find(host);
            return it == answers.end() ? QStringList() : it->second;
        };
    }
};

// A name without a dot is asked as "phone.local" first, and the bare "phone" follows only when
// that gives nothing. Text that has a dot is asked once, as it stands. Repeated addresses keep
// their first place: .2, .1, .2, .1 becomes .2, .1.
TEST(LANDeviceResolverTest, CandidatesOrderAndDuplicates) {
    struct Row {
        QString typed;
        std::map<QString, QStringList> answers;
        QStringList asked;
        QStringList result;
    };
    const Row rows[] = {
        {QStringLiteral("  phone \n"), {{"phone.local", {"192.168.1.7"}}, {"phone", {"10.0.0.9"}}},
         {"phone.local"}, {"192.168.1.7"}},
        {QStringLiteral("phone"), {{"phone", {"10.0.0.9"}}}, {"phone.local", "phone"}, {"10.0.0.9"}},
        {QStringLiteral("phone.lan"), {{"phone.lan", {"10.0.0.3"}}}, {"phone.lan"}, {"10.0.0.3"}},
        {QStringLiteral("192.168.1.20"), {{"192.168.1.20", {"192.168.1.20"}}}, {"192.168.1.20"}, {"192.168.1.20"}},
        {QStringLiteral("p"), {{"p.local", {"10.0.0.2", "10.0.0.1", "10.0.0.2", "10.0.0.1"}}}, {"p.local"},
         {"10.0.0.2", "10.0.0.1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        ScriptedLookup scripted{row.answers};
        EXPECT_EQ(await(LANDeviceResolver::resolve(row.typed, scripted.lookup())), row.result);
        EXPECT_EQ(*scripted.asked, row.asked);
        EXPECT_TRUE(*scripted.offMainThread);
    }
}

TEST(LANDeviceResolverTest, InvalidNamesAreRefusedWithoutALookUp) {
    const QString accented = QStringLiteral("e\u0301");  // two code points, one character
    // The limit counts characters, not QChars: 254 accented letters are refused here, while 253 of
    // them, 506 QChars long, pass below.
    for (const QString& name : {QString(), QStringLiteral(" \t\n "), QStringLiteral("a/b"), QStringLiteral("a").repeated(254),
                               accented.repeated(254)}) {
        SCOPED_TRACE(name.left(20).toStdString());
        ScriptedLookup scripted;
        EXPECT_EQ(lumoErrorOf(LANDeviceResolver::resolve(name, scripted.lookup())), QStringLiteral("手机名称无效"));
        EXPECT_TRUE(scripted.asked->isEmpty());
    }
    for (const QString& name : {QStringLiteral("a").repeated(253), accented.repeated(253)}) {
        ScriptedLookup scripted{{{name + QStringLiteral(".local"), {"10.0.0.5"}}}};
        EXPECT_EQ(await(LANDeviceResolver::resolve(name, scripted.lookup())), QStringList{QStringLiteral("10.0.0.5")});
    }
}

TEST(LANDeviceResolverTest, UnknownNameErrorNamesTheTrimmedName) {
    ScriptedLookup scripted;
    EXPECT_EQ(lumoErrorOf(LANDeviceResolver::resolve(QStringLiteral("  my phone\n"), scripted.lookup())),
              QStringLiteral("局域网内未找到手机：my phone"));
    // The blank inside the name stays, and both candidates are tried before the error.
    EXPECT_EQ(*scripted.asked, (QStringList{QStringLiteral("my phone.local"), QStringLiteral("my phone")}));
}

// The system resolver itself, on names that never leave this machine: a dotted address is
// parsed, and "localhost" is in the hosts file. The ".local" form would go out to the DNS
// server, so the test answers that candidate itself with nothing.
TEST(LANDeviceResolverTest, SystemResolverOnLocalNames) {
    EXPECT_EQ(await(LANDeviceResolver::resolve(QStringLiteral(" 127.0.0.1 "))), QStringList{QStringLiteral("127.0.0.1")});
    EXPECT_EQ(LANDeviceResolverTestAccess::resolveIPv4(QStringLiteral("127.0.0.1")), QStringList{QStringLiteral("127.0.0.1")});

    auto asked = std::make_shared<QStringList>();
    const LANDeviceResolver::Lookup lookup = [asked](const QString& host) {
        asked->append(host);
        return host.endsWith(QLatin1String(".local")) ? QStringList() : LANDeviceResolverTestAccess::resolveIPv4(host);
    };
    const QStringList addresses = await(LANDeviceResolver::resolve(QStringLiteral("localhost"), lookup));
    EXPECT_EQ(*asked, (QStringList{QStringLiteral("localhost.local"), QStringLiteral("localhost")}));
    EXPECT_TRUE(addresses.contains(QStringLiteral("127.0.0.1"))) << addresses.join(u',').toStdString();
    // A set drops duplicates, so equal sizes mean that no address is listed twice.
    EXPECT_EQ(addresses.size(), QSet<QString>(addresses.begin(), addresses.end()).size());
}

}  // namespace
