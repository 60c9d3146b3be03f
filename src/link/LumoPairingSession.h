#pragma once

#include "link/LumoFrame.h"
#include "link/LumoPairing.h"

#include <QObject>
#include <QSslSocket>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

namespace tavrel {

// A write that the connection could not complete; its text is the socket's description.
class LumoConnectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One accepted phone connection, made and driven only by LumoPairingServer on its pairing
// thread. The phone's first frame must be a "pair.request" whose token the gate admits; the
// session then answers "pair.response" and from there on hands every decoded frame on and
// writes the frames it is given. It closes on every protocol violation, a refused token, a
// connection error, the end of the phone's input, and when pairing has not completed within
// the time-out counted from acceptance. There is no negative reply.
//
// Owned through a shared_ptr whose deleter calls deleteLater(), so the gate check running on
// another thread can keep it alive and still have it destroyed on its own thread.
class LumoPairingSession : public QObject, public std::enable_shared_from_this<LumoPairingSession> {
public:
    enum class State { waiting, checking, paired, closed };
    using Completion = std::function<void(std::exception_ptr)>;

    static constexpr qint64 maxReadLength = 65536;
    static constexpr qint64 maxRequestPayloadLength = 1024;
    // Bounds what the TLS socket buffers ahead of us, e.g. while the token is being checked.
    static constexpr qint64 socketReadBufferSize = 4 * maxReadLength;

    // Takes ownership of the socket, which carries the accepted connection unencrypted. The
    // token is checked on `checks`, which must outlive the session's pending check.
    static std::shared_ptr<LumoPairingSession> create(QSslSocket* socket, std::shared_ptr<LumoPairingGate> gate,
                                                      std::chrono::milliseconds pairingTimeout, QThreadPool& checks);

    std::function<void()> onClose;
    std::function<void()> onPaired;
    std::function<void(LumoFrame)> onFrame;

    // Arms the pairing time-out and starts the TLS handshake.
    void start();
    // The completion gets nullptr once the bytes were handed to TLS, else the error: LumoError
    // "设备尚未配对" unless paired, the LumoFrameError of a frame beyond the limits, or the
    // connection's error. Always called on the pairing thread, possibly before send returns.
    void send(const LumoFrame& frame, Completion completion);
    // Idempotent; onClose fires once.
    void close();

    State state() const { return state_; }

private:
    LumoPairingSession(QSslSocket* socket, std::shared_ptr<LumoPairingGate> gate,
                       std::chrono::milliseconds pairingTimeout, QThreadPool& checks);

    void receive();
    bool handleRead(const QByteArray& bytes);
    void authenticate(const LumoFrame& request);
    void answerGate(bool admitted, const QString& requestId);
    void write(const QByteArray& head, const QByteArray& payload, Completion completion);
    void bytesWritten(qint64 count);
    void socketError(QAbstractSocket::SocketError error);
    void peerClosed();
    void failPendingWrites();

    struct PendingWrite {
        qint64 end;  // the total of bytes written once this one is done
        Completion completion;
    };

    QSslSocket* socket_;
    std::shared_ptr<LumoPairingGate> gate_;
    QThreadPool& checks_;
    State state_ = State::waiting;
    LumoFrameDecoder decoder_;
    QTimer timeout_;
    std::deque<PendingWrite> pendingWrites_;
    qint64 queuedBytes_ = 0;
    qint64 writtenBytes_ = 0;
};

}  // namespace tavrel
