#include "link/LumoPairingSession.h"

#include "link/LumoError.h"
#include "link/LumoJson.h"
#include "link/TlsSliceWriter.h"

namespace tavrel {
namespace {

const QString requestType = QStringLiteral("pair.request");
const QString responseType = QStringLiteral("pair.response");

// The token of a "pair.request" body; throws json::JsonError when it has none.
QString requestToken(const QByteArray& payload) {
    return json::requiredString(json::parseObject(payload), u"token");
}

}  // namespace

std::shared_ptr<LumoPairingSession> LumoPairingSession::create(QSslSocket* socket,
                                                               std::shared_ptr<LumoPairingGate> gate,
                                                               std::chrono::milliseconds pairingTimeout,
                                                               QThreadPool& checks) {
    return std::shared_ptr<LumoPairingSession>(new LumoPairingSession(socket, std::move(gate), pairingTimeout, checks),
                                               [](LumoPairingSession* session) { session->deleteLater(); });
}

LumoPairingSession::LumoPairingSession(QSslSocket* socket, std::shared_ptr<LumoPairingGate> gate,
                                       std::chrono::milliseconds pairingTimeout, QThreadPool& checks)
    : socket_(socket), gate_(std::move(gate)), checks_(checks) {
    socket_->setParent(this);
    timeout_.setParent(this);
    timeout_.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the phone gets the whole time.
    timeout_.setTimerType(Qt::PreciseTimer);
    timeout_.setInterval(pairingTimeout);
}

void LumoPairingSession::start() {
    // The clock runs from acceptance: handshake, request, check and reply all fit in it.
    connect(&timeout_, &QTimer::timeout, this, [this] {
        if (state_ != State::paired) close();
    });
    timeout_.start();
    connect(socket_, &QSslSocket::encrypted, this, &LumoPairingSession::receive);
    connect(socket_, &QSslSocket::readyRead, this, &LumoPairingSession::receive);
    connect(socket_, &QSslSocket::bytesWritten, this, &LumoPairingSession::bytesWritten);
    connect(socket_, &QSslSocket::errorOccurred, this, &LumoPairingSession::socketError);
    connect(socket_, &QSslSocket::disconnected, this, &LumoPairingSession::peerClosed);
    socket_->setReadBufferSize(socketReadBufferSize);
    socket_->startServerEncryption();
}

// One read of at most 64 KiB at a time, and none while the token is being checked: what the
// phone sends meanwhile waits in the connection and is read once paired.
void LumoPairingSession::receive() {
    while ((state_ == State::waiting || state_ == State::paired) && socket_->isEncrypted() &&
           socket_->bytesAvailable() > 0) {
        if (!handleRead(socket_->read(maxReadLength))) return;
    }
}

bool LumoPairingSession::handleRead(const QByteArray& bytes) {
    std::vector<LumoFrame> frames;
    try {
        frames = decoder_.append(bytes);
    } catch (const LumoFrameError&) {
        close();
        return false;
    }
    if (state_ == State::waiting) {
        // The read that completes the first frame must complete no other.
        if (frames.size() >= 2) {
            close();
            return false;
        }
        if (frames.size() == 1) {
            authenticate(frames.front());
            return false;
        }
        return true;
    }
    for (LumoFrame& frame : frames) {
        if (state_ != State::paired) return false;
        if (onFrame) onFrame(std::move(frame));
    }
    return true;
}

void LumoPairingSession::authenticate(const LumoFrame& request) {
    const LumoHeader& header = request.header;
    if (state_ != State::waiting || header.type != requestType || header.transferId || header.sequence ||
        request.payload.size() > maxRequestPayloadLength) {
        close();
        return;
    }
    QString token;
    try {
        token = requestToken(request.payload);
    } catch (const json::JsonError&) {
        close();
        return;
    }
    state_ = State::checking;
    // The gate is shared by all sessions and may be busy: check off the pairing thread and
    // come back with the answer. The task keeps the session alive until it is back.
    checks_.start([self = shared_from_this(), gate = gate_, token, id = header.id] {
        const bool admitted = gate->consume(token, PairingClock::now());
        QMetaObject::invokeMethod(
            self.get(), [self, admitted, id] { self->answerGate(admitted, id); }, Qt::QueuedConnection);
    });
}

void LumoPairingSession::answerGate(bool admitted, const QString& requestId) {
    // Closed meanwhile (time-out, connection error, stop): a late admission does nothing, and
    // the token stays used up.
    if (state_ != State::checking) return;
    if (!admitted) {
        close();
        return;
    }
    LumoFrame reply(LumoHeader(1, requestId, responseType, std::nullopt, std::nullopt), QByteArray());
    QByteArray head;
    try {
        reply.payload = json::write({{QStringLiteral("paired"), true}});
        head = LumoFrameCodec::encodeHead(reply);
    } catch (const std::exception&) {
        close();
        return;
    }
    write(head, reply.payload, [self = shared_from_this()](std::exception_ptr error) {
        if (self->state_ != State::checking) return;
        if (error) {
            self->close();
            return;
        }
        self->state_ = State::paired;
        self->timeout_.stop();
        if (self->onPaired) self->onPaired();
        self->receive();
    });
}

void LumoPairingSession::send(const LumoFrame& frame, Completion completion) {
    if (!completion) completion = [](std::exception_ptr) {};
    if (state_ != State::paired) {
        completion(std::make_exception_ptr(LumoError::message(QStringLiteral("设备尚未配对"))));
        return;
    }
    QByteArray head;
    try {
        head = LumoFrameCodec::encodeHead(frame);
    } catch (const LumoFrameError&) {
        completion(std::current_exception());
        return;
    }
    write(head, frame.payload, std::move(completion));
}

void LumoPairingSession::write(const QByteArray& head, const QByteArray& payload, Completion completion) {
    if (socket_->write(head) != head.size()) {
        completion(std::make_exception_ptr(LumoConnectionError(socket_->errorString().toStdString())));
        return;
    }
    // Recorded before the first flush, which may already report the bytes as written.
    queuedBytes_ += head.size() + payload.size();
    pendingWrites_.push_back({queuedBytes_, std::move(completion)});
    writeInSlices(*socket_, payload.constData(), payload.size());
}

void LumoPairingSession::bytesWritten(qint64 count) {
    writtenBytes_ += count;
    while (!pendingWrites_.empty() && pendingWrites_.front().end <= writtenBytes_) {
        Completion completion = std::move(pendingWrites_.front().completion);
        pendingWrites_.pop_front();
        completion(nullptr);
    }
}

void LumoPairingSession::socketError(QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::RemoteHostClosedError)
        peerClosed();
    else
        close();
}

// The phone's last bytes are handed on before the session closes.
void LumoPairingSession::peerClosed() {
    receive();
    close();
}

void LumoPairingSession::failPendingWrites() {
    const QString reason = socket_->error() == QAbstractSocket::UnknownSocketError
                               ? QStringLiteral("连接已断开")
                               : socket_->errorString();
    auto pending = std::move(pendingWrites_);
    pendingWrites_.clear();
    for (PendingWrite& write : pending)
        write.completion(std::make_exception_ptr(LumoConnectionError(reason.toStdString())));
}

void LumoPairingSession::close() {
    if (state_ == State::closed) return;
    state_ = State::closed;
    timeout_.stop();
    failPendingWrites();
    socket_->abort();
    if (onClose) onClose();
}

}  // namespace tavrel
