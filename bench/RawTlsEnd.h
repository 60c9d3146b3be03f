#pragma once

#include "link/LumoTLSIdentity.h"

#include <QObject>
#include <QSslSocket>
#include <QTcpServer>

#include <functional>

namespace tavrel::bench {

// One end of a raw TLS byte stream, the limit a transfer is measured against: no frames, no
// acknowledgements, no files, no digests. Lives on its own thread; call members there.
class RawTlsEnd : public QObject {
public:
    // Server end: listens on 127.0.0.1 with the pairing identity, as the pairing server does.
    void listen(const LumoTLSIdentity& identity, std::function<void(quint16)> ready);
    // Client end: trusts exactly the given certificate.
    void connectTo(quint16 port, const QSslCertificate& certificate, std::function<void()> connected);

    // Writes `total` bytes, keeping at most a few MiB queued in the socket.
    void send(qint64 total);
    // Counts incoming bytes; `done` runs once `total` have arrived.
    void expect(qint64 total, std::function<void()> done);

private:
    void fill();
    void drain();

    class Listener : public QTcpServer {
    public:
        std::function<void(qintptr)> onIncoming;

    protected:
        void incomingConnection(qintptr descriptor) override { onIncoming(descriptor); }
    };

    Listener* server_ = nullptr;
    QSslSocket* socket_ = nullptr;
    QByteArray block_;
    QByteArray readBuffer_;
    qint64 toSend_ = 0;
    qint64 toReceive_ = 0;
    std::function<void()> done_;
};

}  // namespace tavrel::bench
