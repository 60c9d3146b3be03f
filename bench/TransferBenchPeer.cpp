#include "TransferBenchPeer.h"

#include "TransferBenchSupport.h"

#include "link/LumoJson.h"
#include "link/LumoPairingSession.h"
#include "link/TlsSliceWriter.h"

#include <QSslConfiguration>

namespace tavrel::bench {

BenchPeerLink::BenchPeerLink() : socket_(new QSslSocket(this)) {
    // Bounded as the computer's session is, so a phone that falls behind leaves the backlog in
    // the connection, not in the socket. Either way Qt hands decrypted bytes over 4 KiB at a
    // time, each piece with its own readyRead.
    socket_->setReadBufferSize(LumoPairingSession::socketReadBufferSize);
    connect(socket_, &QSslSocket::readyRead, this, &BenchPeerLink::readFrames);
}

void BenchPeerLink::connectAndPair(quint16 port, const QSslCertificate& certificate, const QString& token,
                                   std::function<void()> paired) {
    paired_ = std::move(paired);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates({certificate});
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    socket_->setSslConfiguration(configuration);
    connect(socket_, &QSslSocket::encrypted, this, [this, token] {
        // As on the computer's side: small frames must not wait for a delayed acknowledgement.
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        write(LumoFrame(LumoHeader(1, QStringLiteral("BENCH-PAIR"), QStringLiteral("pair.request"), std::nullopt,
                                   std::nullopt),
                        json::write({{QStringLiteral("token"), token}})));
    });
    socket_->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
}

void BenchPeerLink::readFrames() {
    for (LumoFrame& frame : decoder_.append(socket_->readAll())) {
        if (!isPaired_) {
            isPaired_ = frame.header.type == u"pair.response";
            if (isPaired_ && paired_) paired_();
            continue;
        }
        if (onFrame) onFrame(std::move(frame));
    }
}

// Sends like the pairing session: the payload in slices, each pushed through TLS at once.
void BenchPeerLink::write(const LumoFrame& frame) {
    socket_->write(LumoFrameCodec::encodeHead(frame));
    writeInSlices(*socket_, frame.payload.constData(), frame.payload.size());
}

TransferBenchPeer::TransferBenchPeer(BenchPeerLink* link, QString receiveFolder)
    : link_(link), receiveFolder_(std::move(receiveFolder)) {
    coordinator_ = std::make_unique<LumoTransferCoordinator>(
        [this](LumoFrame frame, LumoTransferCoordinator::SendCompletion completion) {
            link_->write(frame);
            completion(nullptr);
        },
        [this](const LumoFileOffer& offer, LumoTransferCoordinator::DestinationCompletion completion) {
            completion(QUrl::fromLocalFile(receiveFolder_ + u'/' + offer.name));
        });
    // Posted, never handled inside a write: flushing a write may decrypt what has arrived and
    // hand it on at once, which would enter the coordinator again in the middle of its step.
    link_->onFrame = [this](LumoFrame frame) {
        QMetaObject::invokeMethod(
            this, [this, frame = std::move(frame)]() mutable { coordinator_->receive(std::move(frame)); },
            Qt::QueuedConnection);
    };
}

BenchPhone::BenchPhone(const QString& receiveFolder, const std::function<void(TransferBenchPeer&)>& prepare) {
    thread_.setObjectName(QStringLiteral("bench-peer-link"));
    thread_.start();
    link_ = new BenchPeerLink;
    link_->moveToThread(&thread_);
    runOn(link_, [&] {
        peer_ = new TransferBenchPeer(link_, receiveFolder);
        if (prepare) prepare(*peer_);
    });
}

BenchPhone::~BenchPhone() {
    runOn(link_, [this] {
        delete peer_;
        delete link_;
    });
    thread_.quit();
    thread_.wait();
}

void BenchPhone::pair(quint16 port, const QSslCertificate& certificate, const QString& token,
                      std::function<void()> paired) {
    runOn(link_, [&] { link_->connectAndPair(port, certificate, token, std::move(paired)); });
}

}  // namespace tavrel::bench
