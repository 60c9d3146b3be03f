/*
 * Makes a short-lived TLS server identity by running the openssl tool twice and importing the
 * result. The first run writes a key and a self-signed certificate as PEM files, and the second
 * packs both into a PKCS#12 file, so their order is fixed. A random password links that second run
 * to the import: it protects the container on disk and is wiped from its buffer on every way out.
 * The files are read back while the temporary directory still exists.
 */
#include "link/LumoTLSIdentity.h"

#include "link/LumoError.h"
#include "platform/ChildProcess.h"
#include "platform/FileDescriptor.h"
#include "platform/PrivateTempDir.h"
#include "platform/SystemFeatures.h"

#include <QBuffer>
#include <QFile>
#include <QScopeGuard>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace tavrel {
namespace {

constexpr int passwordBytes = 32;

bool isIPAddress(const QString& address) {
    const QByteArray text = address.toUtf8();
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, text.constData(), buffer) == 1 ||
           inet_pton(AF_INET6, text.constData(), buffer) == 1;
}

// 64 lower-case hexadecimal digits from 32 secure random bytes.
QByteArray makePassword() {
    unsigned char random[passwordBytes];
    if (RAND_bytes(random, passwordBytes) != 1)
        throw LumoError::message(QStringLiteral("无法生成安全随机数"));
    // Hex keeps the password free of NUL bytes, which would cut an environment entry short.
    QByteArray password = QByteArray(reinterpret_cast<const char*>(random), passwordBytes).toHex();
    OPENSSL_cleanse(random, sizeof random);
    return password;
}

// The current environment without any inherited password, plus the password when given.
QByteArrayList childEnvironment(const QByteArray* password) {
    const QByteArray prefix = QByteArray(LumoTLSIdentity::passwordVariable) + '=';
    QByteArrayList entries;
    // The prefix ends in '=', so a variable whose name is merely longer, such as
    // TAVREL_P12_PASSWORD_OLD, is still inherited.
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, prefix.constData(), size_t(prefix.size())) != 0) entries.append(*entry);
    // Must stay the last entry: runOpenSSL wipes the list's last element after the launch.
    if (password) entries.append(prefix + *password);
    return entries;
}

int waitForExit(pid_t pid) {
    int status = 0;
    // A signal handled in this process can interrupt the wait, which is then repeated; giving up
    // would leave the child unreaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category());
    }
    // An exit with code 1 gives 1 and a death by SIGKILL gives 9, so zero means a normal,
    // successful exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
}

// Runs the tool directly (no shell), its output and errors to the null device, and waits.
void runOpenSSL(const QString& program, const QStringList& arguments, const QByteArray* password) {
    QByteArrayList argv{QFile::encodeName(program)};
    for (const QString& argument : arguments) argv.append(argument.toUtf8());
    QByteArrayList env = childEnvironment(password);

    const FileDescriptor null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!null.isOpen()) throw std::system_error(errno, std::generic_category(), "/dev/null");
    pid_t pid = 0;
    {
        // Our copy of the password goes as soon as the child has its own, however the launch ends.
        const auto forget = qScopeGuard([&] {
            if (password) OPENSSL_cleanse(env.last().data(), size_t(env.last().size()));
        });
        pid = spawnChild(argv, env, null.get());
    }

    const int status = waitForExit(pid);
    if (status != 0)
        throw LumoError::message(QStringLiteral("生成配对证书失败（%1）").arg(status));
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // Falls back to EIO when errno is zero, as the exception would otherwise describe a success.
    if (!file.open(QIODevice::ReadOnly))
        throw std::system_error(errno ? errno : EIO, std::generic_category(), QFile::encodeName(path).toStdString());
    return file.readAll();
}

LumoTLSIdentity::Identity importIdentity(const QByteArray& pkcs12, const QByteArray& password) {
    QBuffer buffer;
    buffer.setData(pkcs12);
    buffer.open(QIODevice::ReadOnly);
    LumoTLSIdentity::Identity identity;
    // Qt reports no status number: -1 stands for a refused import, 0 for one that yielded no
    // key and certificate.
    if (!QSslCertificate::importPkcs12(&buffer, &identity.privateKey, &identity.certificate, nullptr, password))
        throw LumoError::message(QStringLiteral("证书导入失败（-1）"));
    if (identity.privateKey.isNull()) throw LumoError::message(QStringLiteral("证书导入失败（0）"));
    if (identity.certificate.isNull()) throw LumoError::message(QStringLiteral("无法读取配对证书"));
    return identity;
}

}  // namespace

LumoTLSIdentity LumoTLSIdentity::generate(const QString& address, const QString& openssl) {
    if (!platform::systemSupports(platform::SystemFeature::temporaryCertificates))
        throw LumoError::message(QStringLiteral("配套模式的临时证书需要 macOS 15 或更新版本"));
    if (!isIPAddress(address)) throw LumoError::message(QStringLiteral("请输入有效的 IP 地址"));

    const PrivateTempDir directory = PrivateTempDir::create(QStringLiteral("tavrel-tls-"));
    const QString keyPath = directory.filePath(QStringLiteral("key.pem"));
    const QString certPath = directory.filePath(QStringLiteral("cert.pem"));
    const QString p12Path = directory.filePath(QStringLiteral("identity.p12"));
    QByteArray password = makePassword();
    // Declared after the password, so it is destroyed first and its reference is still valid, also
    // when a later step throws.
    struct Cleanse {
        QByteArray& bytes;
        ~Cleanse() { OPENSSL_cleanse(bytes.data(), size_t(bytes.size())); }
    } cleanse{password};

    runOpenSSL(openssl,
               {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keyPath, "-out", certPath, "-days",
                "1", "-subj", "/CN=Tavrel", "-addext", "subjectAltName=IP:" + address, "-addext",
                "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,digitalSignature,keyCertSign",
                "-addext", "extendedKeyUsage=serverAuth"},
               nullptr);
    // The argument list, which other processes may see, names only the variable; the value travels
    // in the environment.
    runOpenSSL(openssl,
               {"pkcs12", "-export", "-inkey", keyPath, "-in", certPath, "-out", p12Path, "-passout",
                QStringLiteral("env:") + QLatin1String(passwordVariable)},
               &password);

    QString pem = QString::fromUtf8(readFile(certPath));
    Identity identity = importIdentity(readFile(p12Path), password);
    // Copied before the return statement moves the identity away.
    QSslCertificate certificate = identity.certificate;
    return LumoTLSIdentity(std::move(identity), std::move(certificate), std::move(pem));
}

}  // namespace tavrel
