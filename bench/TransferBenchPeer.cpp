#include "TransferBenchPeer.h"

#include "link/LumoJson.h"

#include <QSslConfiguration>

namespace tavrel::bench {

TransferBenchPeer::TransferBenchPeer(QString receiveFolder)
    : receiveFolder_(std::move(receiveFolder)), socket_(new QSslSocket(this)) {
    coordinator_ = std::make_unique<LumoTransferCoordinator>(
        [this](LumoFrame frame, LumoTransferCoordinator::SendCompletion completion) {
            write(frame);
            completion(nullptr);
        },
        [this](const LumoFileOffer& offer, LumoTransferCoordinator::DestinationCompletion completion) {
            completion(QUrl::fromLocalFile(receiveFolder_ + u'/' + offer.name));
        });
    connect(socket_, &QSslSocket::readyRead, this, &TransferBenchPeer::readFrames);
}

void TransferBenchPeer::connectAndPair(quint16 port, const QSslCertificate& certificate, const QString& token,
                                       std::function<void()> paired) {
    paired_ = std::move(paired);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates({certificate});
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    socket_->setSslConfiguration(configuration);
    connect(socket_, &QSslSocket::encrypted, this, [this, token] {
        write(LumoFrame(LumoHeader(1, QStringLiteral("BENCH-PAIR"), QStringLiteral("pair.request"), std::nullopt,
                                   std::nullopt),
                        json::write({{QStringLiteral("token"), token}})));
    });
    socket_->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
}

void TransferBenchPeer::readFrames() {
    for (LumoFrame& frame : decoder_.append(socket_->readAll())) {
        if (!isPaired_) {
            isPaired_ = frame.header.type == u"pair.response";
            if (isPaired_ && paired_) paired_();
            continue;
        }
        coordinator_->receive(std::move(frame));
    }
}

// QSslSocket encrypts what was written only on its next event-loop turn; flushing at once
// sends the frame before the coordinator goes on to hash, as a phone's link would.
void TransferBenchPeer::write(const LumoFrame& frame) {
    socket_->write(LumoFrameCodec::encode(frame));
    socket_->flush();
}

}  // namespace tavrel::bench
