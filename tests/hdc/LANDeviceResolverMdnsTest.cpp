#include "NamespaceChild.h"
#include "support/AwaitTask.h"

#include "hdc/LANDeviceResolver.h"
#include "platform/PrivateTempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// What went wrong running an administration command to its end; empty when it succeeded.
QString commandFailure(QStringList command) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(systemProgram(command.takeFirst()), command);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return command.join(u' ') + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll()) + process.errorString();
    return {};
}

// One mDNS responder: avahi-daemon announcing its host name on one interface. It uses no
// D-Bus, keeps root and needs no chroot, so nothing of the machine's but the program is used;
// it logs to its output.
class AvahiDaemon {
public:
    // The command runs avahi-daemon in another namespace; empty, in this one.
    AvahiDaemon(const PrivateTempDir& folder, const QString& hostName, const QString& interface, QStringList command) {
        const QString configuration = folder.filePath(hostName + QStringLiteral(".conf"));
        QFile file(configuration);
        if (file.open(QIODevice::WriteOnly))
            file.write(QStringLiteral("[server]\nhost-name=%1\nuse-ipv4=yes\nuse-ipv6=no\nenable-dbus=no\n"
                                      "allow-interfaces=%2\n[publish]\npublish-hinfo=no\npublish-workstation=no\n")
                           .arg(hostName, interface)
                           .toUtf8());
        file.close();
        command << systemProgram(QStringLiteral("avahi-daemon")) << QStringLiteral("-f") << configuration
                << QStringLiteral("--no-drop-root") << QStringLiteral("--no-chroot") << QStringLiteral("--no-rlimits");
        process_.setProcessChannelMode(QProcess::MergedChannels);
        const QString program = command.takeFirst();
        process_.start(program, command);
    }
    ~AvahiDaemon() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished();
    }
    AvahiDaemon(const AvahiDaemon&) = delete;
    AvahiDaemon& operator=(const AvahiDaemon&) = delete;

    // True once it has claimed its name and answers for it; false when it ended first.
    bool ready() {
        waitFor([&] { return announced() || process_.state() == QProcess::NotRunning; }, std::chrono::seconds(20));
        return announced();
    }
    std::string log() {
        output_ += process_.readAll();
        return output_.toStdString();
    }

private:
    bool announced() {
        output_ += process_.readAll();
        return output_.contains("Server startup complete");
    }

    QProcess process_;
    QByteArray output_;
};

// Runs inside network and mount namespaces of its own (see the next test). The phone is a
// second network namespace behind a virtual cable, with its own avahi-daemon announcing its
// name; the desktop's avahi-daemon answers the system resolver, as on a Debian desktop.
TEST(LANDeviceResolverMdnsChild, FindsThePhoneThatAvahiAnnouncesOnTheOtherEndOfTheCable) {
    if (!inNamespaceChild()) GTEST_SKIP() << "runs only inside its own namespaces";
    ASSERT_FALSE(systemProgram(QStringLiteral("avahi-daemon")).isEmpty()) << "scripts/setup installs avahi-daemon";
    // The daemons' sockets and pid files go to a /run of this namespace's own.
    ASSERT_EQ(commandFailure({QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"),
                              QStringLiteral("tmpfs"), QStringLiteral("/run")}),
              QString());
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("/run/avahi-daemon")));
    const std::vector<QStringList> network{
        {QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")},
        {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("add"), QStringLiteral("phone")},
        {QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("desk0"), QStringLiteral("type"),
         QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("phone0"),
         QStringLiteral("netns"), QStringLiteral("phone")},
        {QStringLiteral("ip"), QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.203.0.1/24"),
         QStringLiteral("dev"), QStringLiteral("desk0")},
        {QStringLiteral("ip"), QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("desk0"), QStringLiteral("up")},
        {QStringLiteral("ip"), QStringLiteral("-n"), QStringLiteral("phone"), QStringLiteral("addr"), QStringLiteral("add"),
         QStringLiteral("10.203.0.2/24"), QStringLiteral("dev"), QStringLiteral("phone0")},
        {QStringLiteral("ip"), QStringLiteral("-n"), QStringLiteral("phone"), QStringLiteral("link"), QStringLiteral("set"),
         QStringLiteral("phone0"), QStringLiteral("up")},
    };
    for (const QStringList& command : network) ASSERT_EQ(commandFailure(command), QString());

    const PrivateTempDir folder = PrivateTempDir::create(QStringLiteral("tavrel-mdns-"));
    // The phone's daemon gets a /run/avahi-daemon of its own, so the two do not meet there.
    AvahiDaemon phone(folder, QStringLiteral("tavrel-phone"), QStringLiteral("phone0"),
                      {systemProgram(QStringLiteral("ip")), QStringLiteral("netns"), QStringLiteral("exec"),
                       QStringLiteral("phone"), systemProgram(QStringLiteral("unshare")), QStringLiteral("-m"),
                       QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                       QStringLiteral("mount -t tmpfs tmpfs /run/avahi-daemon && exec \"$0\" \"$@\"")});
    AvahiDaemon desktop(folder, QStringLiteral("tavrel-desktop"), QStringLiteral("desk0"), {});
    ASSERT_TRUE(phone.ready()) << phone.log();
    ASSERT_TRUE(desktop.ready()) << desktop.log();

    QStringList found;
    try {
        found = await(LANDeviceResolver::resolve(QStringLiteral(" tavrel-phone \n")));
    } catch (const LumoError& error) {
        ADD_FAILURE() << error.description().toStdString()
                      << "\nthe system resolver asks mDNS (libnss-mdns) only where /etc/nsswitch.conf's hosts line names it\n"
                      << desktop.log();
    }
    EXPECT_EQ(found, QStringList{QStringLiteral("10.203.0.2")});
    EXPECT_EQ(lumoErrorOf(LANDeviceResolver::resolve(QStringLiteral("nobody-here"))),
              QStringLiteral("局域网内未找到手机：nobody-here"));
}

TEST(LANDeviceResolverMdnsTest, FindsAPhoneByNameThroughTheDesktopsMdnsDaemon) {
    const NamespaceChild child =
        runInNamespaces({QStringLiteral("-n"), QStringLiteral("-m")}, QStringLiteral("LANDeviceResolverMdnsChild.*"));
    if (child.skipped) GTEST_SKIP() << child.skipped->toStdString();
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains("[  PASSED  ] 1 test")) << child.output.toStdString();
}

}  // namespace
