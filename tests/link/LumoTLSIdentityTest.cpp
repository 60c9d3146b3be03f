/*
 * Checks how a TLS identity is generated through the openssl command line: what comes out, what
 * the tool is told, and what stays on disk afterwards. A test writes a script, hands its path to
 * generate, and reads calls.log back through helpers that pick out one call's arguments or
 * environment. The log and the certificate copy lie beside the script in root_, outside the folder
 * TMPDIR names, so they don't count as leftovers. The failure tests append shell lines that change
 * the exit status or the files, then compare the error text or errno.
 */
#include "link/LumoTLSIdentity.h"
#include "platform/PrivateTempDir.h"
#include "support/ErrnoOf.h"
#include "support/LumoErrorOf.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSslKey>

#include <cerrno>

using namespace tavrel;

namespace {

// Runs every test with its own system temporary directory, so leftovers are seen exactly, and
// offers a stand-in for openssl that records each call and then runs the real tool.
class LumoTLSIdentityTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkdir(tmp_));
        // Without this match, leftovers() would search a folder that generate does not use and
        // find nothing there.
        ASSERT_EQ(QDir::tempPath(), tmp_);
    }

    // A recording stand-in; `extra` runs after the real tool, with its status in $status.
    QString recordingOpenSSL(const QByteArray& extra = {}) {
        const QString path = root_.filePath(QStringLiteral("openssl"));
        QFile script(path);
        // WriteOnly truncates, so a second call in one test replaces the script, while calls.log
        // beside it keeps growing.
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // ${VAR-<unset>} without a colon tells an unset variable from an empty one. In the req
        // call $9 is the value of -out, so the certificate is copied before generate can remove
        // its folder.
        script.write("#!/bin/sh\n"
                     "dir=$(dirname \"$0\")\n"
                     "{ echo \"call $#\"; for a in \"$@\"; do echo \"arg $a\"; done;\n"
                     "  echo \"env ${TAVREL_P12_PASSWORD-<unset>}\"; } >> \"$dir/calls.log\"\n"
                     "/usr/bin/openssl \"$@\"; status=$?\n"
                     "[ \"$1\" = req ] && cp \"$9\" \"$dir/cert-copy.pem\"\n");
        // The real tool's status is already saved, so a condition in `extra` that is false does
        // not change the result; only an explicit exit there does.
        script.write(extra);
        script.write("exit $status\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    QStringList calls() const {
        QFile log(root_.filePath(QStringLiteral("calls.log")));
        // No log means that the script has not run, which the test of refused addresses relies on.
        if (!log.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QStringList leftovers() const {
        return QDir(tmp_).entryList({QStringLiteral("tavrel-tls-*")}, QDir::AllEntries | QDir::Hidden);
    }

    static QString failureOf(const QString& address, const QString& openssl) {
        return test::lumoErrorOf([&] { (void)LumoTLSIdentity::generate(address, openssl); });
    }

    // Each member is built from the one above it, so the declaration order matters: tmp_ needs
    // root_, and tmpdir_ needs tmp_.
    PrivateTempDir root_ = PrivateTempDir::create(QStringLiteral("tavrel-identity-test-"));
    QString tmp_ = root_.filePath(QStringLiteral("tmp"));
    ScopedEnvironment tmpdir_{"TMPDIR", QFile::encodeName(tmp_)};
};

// Calls count from 0: `seen` starts at -1 and the first "call " line raises it to 0. A call that
// was not logged gives an empty list.
QStringList argumentsOfCall(const QStringList& log, int call) {
    QStringList out;
    int seen = -1;
    for (const QString& line : log) {
        if (line.startsWith(QStringLiteral("call "))) ++seen;
        else if (seen == call && line.startsWith(QStringLiteral("arg "))) out << line.mid(4);
    }
    return out;
}

// Gives "<unset>" when the variable was absent, and a null string when there was no such call.
QString environmentOfCall(const QStringList& log, int call) {
    int seen = -1;
    for (const QString& line : log) {
        if (line.startsWith(QStringLiteral("call "))) ++seen;
        else if (seen == call && line.startsWith(QStringLiteral("env "))) return line.mid(4);
    }
    return {};
}

}  // namespace

TEST_F(LumoTLSIdentityTest, MakesAKeyAndCertificateForTheAddress) {
    const QString openssl = recordingOpenSSL();
    const LumoTLSIdentity identity = LumoTLSIdentity::generate(QStringLiteral("127.0.0.1"), openssl);

    EXPECT_EQ(identity.identity().privateKey.algorithm(), QSsl::Rsa);
    EXPECT_EQ(identity.identity().privateKey.length(), 2048);
    EXPECT_EQ(identity.certificate(), identity.identity().certificate);
    EXPECT_EQ(identity.certificate().subjectInfo(QSslCertificate::CommonName), QStringList{"Tavrel"});
    EXPECT_TRUE(identity.certificate().subjectAlternativeNames().values(QSsl::IpAddressEntry).contains("127.0.0.1"));
    const auto lifetime = identity.certificate().effectiveDate().secsTo(identity.certificate().expiryDate());
    // One day, as asked for with "-days 1": 86400 seconds.
    EXPECT_EQ(lifetime, 24 * 3600);

    QFile copy(root_.filePath(QStringLiteral("cert-copy.pem")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    const QByteArray written = copy.readAll();
    // Compared with the script's copy byte for byte, so a PEM text that was encoded anew with
    // other line breaks would fail.
    EXPECT_EQ(identity.certificatePEM().toUtf8(), written);
    EXPECT_TRUE(written.startsWith("-----BEGIN CERTIFICATE-----\n"));
    EXPECT_TRUE(written.endsWith("-----END CERTIFICATE-----\n"));
    EXPECT_EQ(QSslCertificate(written), identity.certificate());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u' ').toStdString();
}

TEST_F(LumoTLSIdentityTest, RunsOpenSSLTwiceWithThePasswordOnlyInTheEnvironment) {
    const QString openssl = recordingOpenSSL();
    (void)LumoTLSIdentity::generate(QStringLiteral("fe80::1"), openssl);
    const QStringList log = calls();

    const QStringList first = argumentsOfCall(log, 0);
    // Fatal, because first[6] is read next; it is the value of -keyout and reveals the folder's
    // name, which differs from run to run.
    ASSERT_EQ(first.size(), 21);
    const QString dir = QFileInfo(first[6]).path();
    EXPECT_TRUE(QFileInfo(dir).fileName().startsWith(QStringLiteral("tavrel-tls-")));
    // The prefix has 11 characters, which leaves 36 for the part that varies.
    EXPECT_EQ(QFileInfo(dir).fileName().size(), 11 + 36);
    EXPECT_EQ(QFileInfo(dir).path(), tmp_);
    // The order matters to the recording script as well, which finds files by position: cert.pem
    // is $9 here, and in the second call cert.pem is $6 and identity.p12 is $8.
    const QStringList expectedFirst{"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "/key.pem",
                                    "-out", dir + "/cert.pem", "-days", "1", "-subj", "/CN=Tavrel", "-addext",
                                    "subjectAltName=IP:fe80::1", "-addext", "basicConstraints=critical,CA:TRUE",
                                    "-addext", "keyUsage=critical,digitalSignature,keyCertSign", "-addext",
                                    "extendedKeyUsage=serverAuth"};
    EXPECT_EQ(first, expectedFirst);
    EXPECT_EQ(environmentOfCall(log, 0), QStringLiteral("<unset>"));

    const QStringList second = argumentsOfCall(log, 1);
    const QStringList expectedSecond{"pkcs12", "-export", "-inkey", dir + "/key.pem", "-in", dir + "/cert.pem",
                                     "-out", dir + "/identity.p12", "-passout", "env:TAVREL_P12_PASSWORD"};
    EXPECT_EQ(second, expectedSecond);
    const QString password = environmentOfCall(log, 1);
    // 64 lowercase hex digits carry 32 bytes.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(password).hasMatch()) << password.toStdString();
    // Command lines show up in the system's process list, so neither call may carry the password
    // as an argument.
    for (const QString& argument : first + second) EXPECT_FALSE(argument.contains(password));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(LumoTLSIdentityTest, AnInheritedPasswordVariableIsNotPassedOn) {
    {
        const ScopedEnvironment inherited("TAVREL_P12_PASSWORD", "inherited");
        const QString openssl = recordingOpenSSL();
        (void)LumoTLSIdentity::generate(QStringLiteral("10.0.0.2"), openssl);
    }
    // The variable is set in this process, so a child would inherit it unless generate took it out
    // of the environment.
    EXPECT_EQ(environmentOfCall(calls(), 0), QStringLiteral("<unset>"));
    // The length tells the generated password from the inherited value, which has 9 characters.
    EXPECT_EQ(environmentOfCall(calls(), 1).size(), 64);
}

TEST_F(LumoTLSIdentityTest, InvalidAddressesAreRefusedBeforeAnythingIsMade) {
    const QString openssl = recordingOpenSSL();
    for (const char* address : {"tavrel.local", "256.1.1.1", "", " 10.0.0.1", "10.0.0.1 ", "1.2.3.4,DNS:evil",
                                "fe80::1%eth0", "1.2.3", "::ffff:1.2.3.4.5"}) {
        EXPECT_EQ(failureOf(QString::fromUtf8(address), openssl), QStringLiteral("请输入有效的 IP 地址")) << address;
    }
    EXPECT_TRUE(calls().isEmpty());
    // Wider than leftovers(), which looks only for names with the tavrel-tls- prefix.
    EXPECT_TRUE(QDir(tmp_).isEmpty());
}

// The added lines run after the real tool, so its output files already exist when the failure is
// reported and there is something to clean up. In the last row the script still exits with 0, so
// the error comes from the import and not from the tool's status.
TEST_F(LumoTLSIdentityTest, FailuresOfTheToolReportItsStatusAndLeaveNothing) {
    const struct {
        QByteArray extra;
        const char* expected;
    } cases[] = {
        {"[ \"$1\" = req ] && exit 3\n", "生成配对证书失败（3）"},
        {"[ \"$1\" = pkcs12 ] && exit 7\n", "生成配对证书失败（7）"},
        // The tool succeeds but leaves a PKCS#12 file that is not one.
        {"[ \"$1\" = pkcs12 ] && echo broken > \"$8\"\n", "证书导入失败（-1）"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf(QStringLiteral("192.168.1.20"), recordingOpenSSL(c.extra)), QString::fromUtf8(c.expected));
        EXPECT_TRUE(leftovers().isEmpty()) << c.expected;
    }
}

TEST_F(LumoTLSIdentityTest, AMissingCertificateFileIsTheReadError) {
    // In the pkcs12 call $6 is cert.pem. It goes only after the export has read it, so both calls
    // succeed and the failure arises when generate reads the certificate itself.
    const QString openssl = recordingOpenSSL("[ \"$1\" = pkcs12 ] && rm \"$6\"\n");
    EXPECT_EQ(test::errnoOf([&] { (void)LumoTLSIdentity::generate(QStringLiteral("192.168.1.20"), openssl); }), ENOENT)
        << "the read error";
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(LumoTLSIdentityTest, AToolThatCannotStartIsTheLaunchError) {
    EXPECT_EQ(test::errnoOf([&] {
                  (void)LumoTLSIdentity::generate(QStringLiteral("192.168.1.20"), root_.filePath(QStringLiteral("missing")));
              }),
              ENOENT)
        << "the launch error";
    // The folder is made before the tool is launched, so a failed launch has to remove it too.
    EXPECT_TRUE(leftovers().isEmpty());
}
