#include "link/LumoPairingServer.h"

#include "link/LumoError.h"
#include "link/LumoPairingSession.h"
#include "platform/Log.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QThreadPool>

#include <map>
#include <mutex>
#include <set>
#include <unistd.h>

namespace tavrel {

// Lets the server's callbacks run until the server is dropped: once close() has returned, none
// runs and none is still running. A callback only queues a call (see the header), so the owner
// waits at most that long.
class LumoPairingServer::CallbackGate {
public:
    template <typename Callback, typename... Args>
    void call(const Callback& callback, Args&&... args) {
        const std::lock_guard lock(mutex_);
        if (open_) callback(std::forward<Args>(args)...);
    }
    void close() {
        const std::lock_guard lock(mutex_);
        open_ = false;
    }

private:
    std::mutex mutex_;
    bool open_ = true;
};

namespace {

template <typename... Args>
std::function<void(Args...)> guarded(std::shared_ptr<LumoPairingServer::CallbackGate> gate,
                                     std::function<void(Args...)> callback) {
    if (!callback) return {};
    return [gate = std::move(gate), callback = std::move(callback)](Args... args) {
        gate->call(callback, std::forward<Args>(args)...);
    };
}

std::mutex teardownHookMutex;
std::function<void()> teardownHook;

void runTeardownHook() {
    std::function<void()> hook;
    {
        const std::lock_guard lock(teardownHookMutex);
        hook = teardownHook;
    }
    if (hook) hook();
}

// The pairing threads of retired servers that have not ended yet; touched only on the thread
// that retires servers.
std::set<QThread*>& retiredThreads() {
    static std::set<QThread*> threads;
    return threads;
}

struct PairingCallbacks {
    std::function<void(quint16)> onReady;
    std::function<void(const QString&)> onError;
    std::function<void(QUuid)> onPaired;
    std::function<void(QUuid)> onDisconnected;
    std::function<void(QUuid, LumoFrame)> onFrame;
};

}  // namespace

// Everything of the server that lives on the pairing thread: the listening socket, the
// session table and the callbacks. Touched only on that thread.
class LumoPairingListener : public QTcpServer {
public:
    LumoPairingListener(QSslConfiguration configuration, std::shared_ptr<LumoPairingGate> gate, quint16 port,
                        std::chrono::milliseconds pairingTimeout, QThreadPool& checks)
        : configuration_(std::move(configuration)), gate_(std::move(gate)), port_(port),
          pairingTimeout_(pairingTimeout), checks_(checks) {}

    void begin(PairingCallbacks callbacks);
    void end();
    void send(const LumoFrame& frame, QUuid id, const LumoPairingServer::Completion& completion);
    // Closes everything without reporting it: the owner is going away.
    void tearDown();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void accept(qintptr descriptor);
    void fail(const QString& description);

    const QSslConfiguration configuration_;
    const std::shared_ptr<LumoPairingGate> gate_;
    const quint16 port_;
    const std::chrono::milliseconds pairingTimeout_;
    QThreadPool& checks_;
    const log::Logger logger_{QStringLiteral("配套连接")};
    PairingCallbacks callbacks_;
    std::map<QUuid, std::shared_ptr<LumoPairingSession>> sessions_;
    bool started_ = false;
    bool ended_ = false;
};

void LumoPairingListener::begin(PairingCallbacks callbacks) {
    if (started_ || ended_) return;
    started_ = true;
    callbacks_ = std::move(callbacks);
    // Qt stops accepting after an error that is not temporary: the listener has failed.
    connect(this, &QTcpServer::acceptError, this, [this] {
        if (!ended_) fail(errorString());
    });
    if (listen(QHostAddress::Any, port_)) {
        logger_.info(QStringLiteral("配套服务启动，端口：%1"), {log::publicValue(QString::number(serverPort()))});
        if (callbacks_.onReady) callbacks_.onReady(serverPort());
        return;
    }
    fail(errorString());
}

void LumoPairingListener::fail(const QString& description) {
    logger_.error(QStringLiteral("配套服务失败：%1"), {log::publicValue(description)});
    if (callbacks_.onError) callbacks_.onError(description);
    end();
}

void LumoPairingListener::end() {
    ended_ = true;
    close();
    auto open = std::move(sessions_);
    sessions_.clear();
    for (auto& [id, session] : open) session->close();
}

void LumoPairingListener::tearDown() {
    callbacks_ = {};
    end();
}

void LumoPairingListener::send(const LumoFrame& frame, QUuid id, const LumoPairingServer::Completion& completion) {
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) {
        if (completion) completion(std::make_exception_ptr(LumoError::message(QStringLiteral("连接已断开"))));
        return;
    }
    found->second->send(frame, completion);
}

void LumoPairingListener::incomingConnection(qintptr descriptor) {
    // Turned away before any TLS byte: the phone sees only a closed connection.
    if (ended_ || sessions_.size() >= size_t(LumoPairingServer::maxSessions)) {
        ::close(int(descriptor));
        return;
    }
    accept(descriptor);
}

void LumoPairingListener::accept(qintptr descriptor) {
    auto* socket = new QSslSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        return;
    }
    socket->setSslConfiguration(configuration_);
    // Frames are often small (clipboard, acknowledgements); without this a small write can
    // wait for the phone's delayed acknowledgement, 40 ms on Linux.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QUuid id = QUuid::createUuid();
    auto session = LumoPairingSession::create(socket, gate_, pairingTimeout_, checks_);
    sessions_.emplace(id, session);
    session->onClose = [this, id] {
        sessions_.erase(id);
        if (callbacks_.onDisconnected) callbacks_.onDisconnected(id);
    };
    session->onPaired = [this, id] {
        logger_.info(QStringLiteral("设备配对成功"));
        if (callbacks_.onPaired) callbacks_.onPaired(id);
    };
    session->onFrame = [this, id](LumoFrame frame) {
        if (callbacks_.onFrame) callbacks_.onFrame(id, std::move(frame));
    };
    session->start();
}

namespace {

QSslConfiguration serverConfiguration(const LumoTLSIdentity& identity) {
    const auto& [key, certificate] = identity.identity();
    if (key.isNull() || certificate.isNull())
        throw LumoError::message(QStringLiteral("无法创建 TLS 身份"));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    // The phone proves itself with the pairing token, not with a certificate.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

}  // namespace

LumoPairingServer::LumoPairingServer(const LumoTLSIdentity& identity, std::shared_ptr<LumoPairingGate> gate,
                                     quint16 port, std::chrono::milliseconds pairingTimeout)
    : callbackGate_(std::make_shared<CallbackGate>()), thread_(std::make_unique<QThread>()),
      checks_(std::make_unique<QThreadPool>()),
      listener_(new LumoPairingListener(serverConfiguration(identity), std::move(gate), port, pairingTimeout, *checks_)) {
    // The gate answers one check at a time anyway.
    checks_->setMaxThreadCount(1);
    thread_->setObjectName(QStringLiteral("dev.tavrel.pairing"));
    listener_->moveToThread(thread_.get());
    thread_->start();
}

LumoPairingServer::~LumoPairingServer() {
    if (!listener_) return;
    tearDownOnPairingThread();
    thread_->wait();
}

void LumoPairingServer::tearDownOnPairingThread() {
    callbackGate_->close();
    QThreadPool* checks = checks_.release();
    QThread* thread = thread_.get();
    // Runs after every start, stop and send already handed over, in order.
    QMetaObject::invokeMethod(
        listener_,
        [listener = listener_, checks, thread] {
            runTeardownHook();
            listener->tearDown();
            // A token check still running keeps its session until the check's answer has run on
            // this thread; once the check is done, that answer is queued ahead of the deletion.
            checks->waitForDone();
            delete checks;
            QObject::connect(listener, &QObject::destroyed, thread, &QThread::quit, Qt::DirectConnection);
            listener->deleteLater();
        },
        Qt::QueuedConnection);
    listener_ = nullptr;
}

void LumoPairingServer::retire(std::unique_ptr<LumoPairingServer> server) {
    if (!server || !server->listener_) return;
    QThread* thread = server->thread_.get();
    retiredThreads().insert(thread);
    // Connected before the teardown is handed over, so that the end cannot come first.
    QObject::connect(thread, &QThread::finished, thread, [thread] {
        retiredThreads().erase(thread);
        thread->deleteLater();
    });
    server->tearDownOnPairingThread();
    (void)server->thread_.release();
}

bool LumoPairingServer::joinRetired(QDeadlineTimer deadline) {
    auto& threads = retiredThreads();
    while (!threads.empty()) {
        QThread* thread = *threads.begin();
        if (!thread->wait(deadline)) return false;
        threads.erase(threads.begin());
        delete thread;
    }
    return true;
}

void LumoPairingServer::setTeardownHook(std::function<void()> hook) {
    const std::lock_guard lock(teardownHookMutex);
    teardownHook = std::move(hook);
}

void LumoPairingServer::start() {
    PairingCallbacks callbacks{guarded(callbackGate_, onReady), guarded(callbackGate_, onError),
                               guarded(callbackGate_, onPaired), guarded(callbackGate_, onDisconnected),
                               guarded(callbackGate_, onFrame)};
    QMetaObject::invokeMethod(
        listener_, [listener = listener_, callbacks = std::move(callbacks)]() mutable {
            listener->begin(std::move(callbacks));
        }, Qt::QueuedConnection);
}

void LumoPairingServer::stop() {
    QMetaObject::invokeMethod(listener_, [listener = listener_] { listener->end(); }, Qt::QueuedConnection);
}

void LumoPairingServer::send(LumoFrame frame, QUuid session, Completion completion) {
    QMetaObject::invokeMethod(
        listener_,
        [listener = listener_, frame = std::move(frame), session,
         completion = guarded(callbackGate_, std::move(completion))] {
            listener->send(frame, session, completion);
        },
        Qt::QueuedConnection);
}

}  // namespace tavrel
