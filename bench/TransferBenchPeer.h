#pragma once

#include "link/LumoFrame.h"
#include "link/LumoTransferCoordinator.h"

#include <QObject>
#include <QSslCertificate>
#include <QSslSocket>
#include <QThread>

#include <functional>
#include <memory>

namespace tavrel::bench {

// The phone's connection for the benchmark: a TLS client that pairs with the pairing server
// and then carries frames, on a thread of its own (as the pairing thread does on the
// computer's side). Call members on its thread.
class BenchPeerLink : public QObject {
public:
    BenchPeerLink();

    // `paired` runs on this object's thread once "pair.response" arrived; afterwards every
    // frame goes to `onFrame`, on this thread.
    void connectAndPair(quint16 port, const QSslCertificate& certificate, const QString& token,
                        std::function<void()> paired);
    void write(const LumoFrame& frame);

    std::function<void(LumoFrame)> onFrame;

private:
    void readFrames();

    QSslSocket* socket_;
    LumoFrameDecoder decoder_;
    std::function<void()> paired_;
    bool isPaired_ = false;
};

// The phone's transfer coordinator, on its link's thread: a phone has no window to keep
// responsive, and nothing there asks for a hop between threads per frame.
class TransferBenchPeer : public QObject {
public:
    // Call on the link's thread.
    TransferBenchPeer(BenchPeerLink* link, QString receiveFolder);

    LumoTransferCoordinator& coordinator() { return *coordinator_; }

private:
    BenchPeerLink* link_;
    QString receiveFolder_;
    std::unique_ptr<LumoTransferCoordinator> coordinator_;
};

// The phone's end of a benchmark: its link and its coordinator on a thread of their own, made,
// paired and deleted there.
class BenchPhone {
public:
    // `prepare` runs on the phone's thread once its coordinator exists, before any pairing.
    explicit BenchPhone(const QString& receiveFolder, const std::function<void(TransferBenchPeer&)>& prepare = {});
    ~BenchPhone();
    BenchPhone(const BenchPhone&) = delete;
    BenchPhone& operator=(const BenchPhone&) = delete;

    // Pairs with the computer's server; `paired` runs on the phone's thread once it has.
    void pair(quint16 port, const QSslCertificate& certificate, const QString& token, std::function<void()> paired);

    BenchPeerLink* link() const { return link_; }
    TransferBenchPeer* peer() const { return peer_; }

private:
    QThread thread_;
    BenchPeerLink* link_ = nullptr;
    TransferBenchPeer* peer_ = nullptr;
};

}  // namespace tavrel::bench
