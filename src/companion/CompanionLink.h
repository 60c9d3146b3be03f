#pragma once

#include "link/LumoFrame.h"
#include "link/LumoPairing.h"
#include "link/LumoPairingServer.h"
#include "link/LumoTLSIdentity.h"

#include <QObject>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>

namespace tavrel {

// The GUI thread's face of one pairing server: it owns the server and brings everything the
// server reports from its pairing thread back to the thread that made it, the one place where
// companion mode crosses threads. The five callbacks become signals; send completions run on
// this thread too. Nothing arrives once the link is gone.
//
// Destroying the link retires the server: it returns at once, the pairing thread ends on its
// own, and LumoPairingServer::joinRetired waits for it at the end. Release the link through
// `deleteLater` (see makeShared) so that it never dies inside one of its own signals.
class CompanionLink : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(std::exception_ptr)>;

    // Throws what the server's constructor throws.
    CompanionLink(const LumoTLSIdentity& identity, std::shared_ptr<LumoPairingGate> gate,
                  quint16 port = LumoPairingServer::defaultPort);
    ~CompanionLink() override;

    // A link shared by the controller and the transfer coordinator's send function, deleted
    // from the event loop once the last holder lets go.
    static std::shared_ptr<CompanionLink> makeShared(const LumoTLSIdentity& identity,
                                                     std::shared_ptr<LumoPairingGate> gate);

    void start();
    void stop();
    // The completion runs on this link's thread, with nullptr once the frame went to TLS.
    void send(LumoFrame frame, QUuid session, Completion completion);

signals:
    void ready(quint16 port);
    void failed(const QString& message);
    void paired(QUuid session);
    void disconnected(QUuid session);
    void frameReceived(QUuid session, const tavrel::LumoFrame& frame);

private:
    std::unique_ptr<LumoPairingServer> server_;
};

}  // namespace tavrel
