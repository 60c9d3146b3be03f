#pragma once

#include "link/LumoFrame.h"
#include "link/LumoTransferCoordinator.h"

#include <QObject>
#include <QSslCertificate>
#include <QSslSocket>

#include <functional>
#include <memory>

namespace tavrel::bench {

// The phone's end for the benchmark: a TLS client that pairs with the pairing server and then
// runs a transfer coordinator of its own over the connection. Lives on its own thread; every
// member is called there.
class TransferBenchPeer : public QObject {
public:
    explicit TransferBenchPeer(QString receiveFolder);

    // `paired` runs on this object's thread once "pair.response" arrived.
    void connectAndPair(quint16 port, const QSslCertificate& certificate, const QString& token,
                        std::function<void()> paired);
    LumoTransferCoordinator& coordinator() { return *coordinator_; }

private:
    void readFrames();
    void write(const LumoFrame& frame);

    QString receiveFolder_;
    QSslSocket* socket_;
    LumoFrameDecoder decoder_;
    std::unique_ptr<LumoTransferCoordinator> coordinator_;
    std::function<void()> paired_;
    bool isPaired_ = false;
};

}  // namespace tavrel::bench
