#include "RawTlsEnd.h"

#include "link/LumoPairingSession.h"
#include "link/TlsSliceWriter.h"

#include <QSslConfiguration>

#include <algorithm>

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
        // Both ends send at once, as the pairing session and the benchmark's phone do.
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket_->setSslConfiguration(configuration);
        connectSignals();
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
    connectSignals();
    connect(socket_, &QSslSocket::encrypted, this, [this, connected = std::move(connected)] {
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connected();
    });
    socket_->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
}

// Both ways bounded, as the pairing session's connection is: reading, the socket takes no
// more than the session lets it buffer (unbounded, a receiver that falls behind piles the
// backlog into OpenSSL's memory buffer, whose every append moves what is left in it).
void RawTlsEnd::connectSignals() {
    socket_->setReadBufferSize(LumoPairingSession::socketReadBufferSize);
    connect(socket_, &QSslSocket::readyRead, this, &RawTlsEnd::drain);
    connect(socket_, &QSslSocket::bytesWritten, this, &RawTlsEnd::fill);
    connect(socket_, &QSslSocket::encryptedBytesWritten, this, &RawTlsEnd::fill);
}

void RawTlsEnd::send(qint64 total) {
    if (block_.isEmpty()) block_ = QByteArray(blockSize, 'r');
    toSend_ = total;
    fill();
}

void RawTlsEnd::expect(qint64 total, std::function<void()> done) {
    mode_ = Mode::expecting;
    toReceive_ = total;
    done_ = std::move(done);
    drain();
}

void RawTlsEnd::sendInTurns(qint64 total, qint64 turn, qint64 answer, std::function<void()> done) {
    mode_ = Mode::sendingTurns;
    turn_ = turn;
    answer_ = answer;
    turnsLeft_ = total;
    done_ = std::move(done);
    nextTurn();
}

void RawTlsEnd::answerTurns(qint64 turn, qint64 answer) {
    mode_ = Mode::answering;
    turn_ = turn;
    answer_ = answer;
    sinceAnswer_ = 0;
}

void RawTlsEnd::nextTurn() {
    if (turnsLeft_ <= 0) {
        finish();
        return;
    }
    const qint64 n = std::min(turn_, turnsLeft_);
    turnsLeft_ -= n;
    awaited_ = answer_;
    writeNow(n);
}

void RawTlsEnd::writeNow(qint64 count) {
    if (block_.isEmpty()) block_ = QByteArray(blockSize, 'r');
    writeInSlices(*socket_, block_.constData(), count);
}

void RawTlsEnd::finish() {
    mode_ = Mode::idle;
    if (done_) std::exchange(done_, nullptr)();
}

// Counts the ciphertext too: QSslSocket encrypts its plain buffer at once into the connection's
// own buffer, which nothing bounds, and reports the bytes as written then. Left at that, the
// sender queued the whole stream and measured memmove instead of TLS.
qint64 RawTlsEnd::queued() const {
    return socket_->bytesToWrite() + socket_->encryptedBytesToWrite();
}

// Written the way the pairing session writes a frame's payload: in slices pushed through TLS
// at once.
void RawTlsEnd::fill() {
    while (toSend_ > 0 && queued() < maxQueued) {
        const qint64 n = std::min(toSend_, blockSize);
        toSend_ -= n;
        writeInSlices(*socket_, block_.constData(), n);
    }
}

void RawTlsEnd::drain() {
    if (!socket_) return;
    if (readBuffer_.isEmpty()) readBuffer_ = QByteArray(blockSize, Qt::Uninitialized);
    while (socket_->bytesAvailable() > 0) received(socket_->read(readBuffer_.data(), blockSize));
}

void RawTlsEnd::received(qint64 count) {
    switch (mode_) {
    case Mode::expecting:
        if ((toReceive_ -= count) <= 0) finish();
        break;
    case Mode::answering:
        for (sinceAnswer_ += count; sinceAnswer_ >= turn_; sinceAnswer_ -= turn_) writeNow(answer_);
        break;
    case Mode::sendingTurns:
        if ((awaited_ -= count) <= 0) nextTurn();
        break;
    case Mode::idle:
        break;
    }
}

}  // namespace tavrel::bench
