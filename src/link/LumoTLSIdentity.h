#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace tavrel {

// The self-signed TLS server identity of one pairing: an RSA-2048 key and a one-day
// certificate for the LAN address the user entered, made by two runs of the openssl tool in a
// private temporary directory and imported in memory. Nothing of it is stored anywhere.
class LumoTLSIdentity {
public:
    static constexpr const char* opensslProgram = "/usr/bin/openssl";
    // The PKCS#12 password reaches the child only through this variable of its environment.
    static constexpr const char* passwordVariable = "TAVREL_P12_PASSWORD";

    // The private key together with its certificate, as the TLS listener presents them.
    struct Identity {
        QSslKey privateKey;
        QSslCertificate certificate;
    };

    // Blocks for the two openssl runs: call it off the GUI thread. Throws LumoError with the
    // user's text for every failure it detects; errors of the file system and of starting the
    // child pass through unchanged (std::system_error). The temporary directory is gone when
    // this returns, whatever the outcome. `openssl` is the program to run; only tests change it.
    static LumoTLSIdentity generate(const QString& address,
                                    const QString& openssl = QString::fromLatin1(opensslProgram));

    LumoTLSIdentity(Identity identity, QSslCertificate certificate, QString certificatePEM)
        : identity_(std::move(identity)), certificate_(std::move(certificate)),
          certificatePEM_(std::move(certificatePEM)) {}

    const Identity& identity() const { return identity_; }
    const QSslCertificate& certificate() const { return certificate_; }
    // The certificate file's text exactly as openssl wrote it; it goes into the QR code.
    const QString& certificatePEM() const { return certificatePEM_; }

private:
    Identity identity_;
    QSslCertificate certificate_;
    QString certificatePEM_;
};

}  // namespace tavrel
