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

    // Writes `total` bytes, keeping at most a few MiB queued in the socket, plain and encrypted.
    void send(qint64 total);
    // Counts incoming bytes; `done` runs once `total` have arrived.
    void expect(qint64 total, std::function<void()> done);

    // Stop and wait over TLS alone, the least a chunked transfer can cost on this link: the
    // sender writes `turn` bytes (in slices pushed through TLS at once, as the pairing session
    // writes), then waits for `answer` bytes before the next turn; `done` runs once the answer
    // to the last turn has arrived. The other end answers each `turn` bytes it receives.
    void sendInTurns(qint64 total, qint64 turn, qint64 answer, std::function<void()> done);
    void answerTurns(qint64 turn, qint64 answer);

private:
    enum class Mode { idle, expecting, sendingTurns, answering };

    void connectSignals();
    qint64 queued() const;
    void fill();
    void drain();
    void received(qint64 count);
    void nextTurn();
    void writeNow(qint64 count);
    void finish();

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
    Mode mode_ = Mode::idle;
    qint64 toSend_ = 0;
    qint64 toReceive_ = 0;
    qint64 turn_ = 0;
    qint64 answer_ = 0;
    qint64 turnsLeft_ = 0;    // bytes still to send in turns
    qint64 awaited_ = 0;      // answer bytes still to come
    qint64 sinceAnswer_ = 0;  // bytes received since the last answer
    std::function<void()> done_;
};

}  // namespace tavrel::bench
