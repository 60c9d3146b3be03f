#include "RawTlsEnd.h"

#include <QSslConfiguration>

namespace tavrel::bench {
namespace {

constexpr qint64 blockSize = 1 << 20;
constexpr qint64 maxQueued = 4 << 20;

}  // namespace

void RawTlsEnd::listen(const LumoTLSIdentity& identity, std::function<void(quint16)> ready) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(identity.identity().certificate);
    configuration.setPrivateKey(identity.identity().privateKey);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    server_ = new Listener;
    server_->setParent(this);
    server_->onIncoming = [this, configuration](qintptr descriptor) {
        socket_ = new QSslSocket(this);
        socket_->setSocketDescriptor(descriptor);
        socket_->setSslConfiguration(configuration);
        connect(socket_, &QSslSocket::readyRead, this, &RawTlsEnd::drain);
        connect(socket_, &QSslSocket::bytesWritten, this, &RawTlsEnd::fill);
        socket_->startServerEncryption();
    };
    server_->listen(QHostAddress::LocalHost, 0);
    ready(server_->serverPort());
}

void RawTlsEnd::connectTo(quint16 port, const QSslCertificate& certificate, std::function<void()> connected) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates({certificate});
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    socket_ = new QSslSocket(this);
    socket_->setSslConfiguration(configuration);
    connect(socket_, &QSslSocket::readyRead, this, &RawTlsEnd::drain);
    connect(socket_, &QSslSocket::bytesWritten, this, &RawTlsEnd::fill);
    connect(socket_, &QSslSocket::encrypted, this, std::move(connected));
    socket_->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
}

void RawTlsEnd::send(qint64 total) {
    if (block_.isEmpty()) block_ = QByteArray(blockSize, 'r');
    toSend_ = total;
    fill();
}

void RawTlsEnd::expect(qint64 total, std::function<void()> done) {
    toReceive_ = total;
    done_ = std::move(done);
    drain();
}

void RawTlsEnd::fill() {
    while (toSend_ > 0 && socket_->bytesToWrite() < maxQueued) {
        const qint64 n = std::min(toSend_, blockSize);
        socket_->write(block_.constData(), n);
        toSend_ -= n;
    }
}

void RawTlsEnd::drain() {
    if (!socket_) return;
    if (readBuffer_.isEmpty()) readBuffer_ = QByteArray(blockSize, Qt::Uninitialized);
    while (socket_->bytesAvailable() > 0) toReceive_ -= socket_->read(readBuffer_.data(), blockSize);
    if (toReceive_ <= 0 && done_) std::exchange(done_, nullptr)();
}

}  // namespace tavrel::bench
