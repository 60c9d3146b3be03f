#pragma once

#include "link/LumoFrame.h"
#include "link/LumoPairing.h"
#include "link/LumoTLSIdentity.h"

#include <QDeadlineTimer>
#include <QString>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

class QThread;
class QThreadPool;

namespace tavrel {

class LumoPairingListener;

// The computer's side of the companion link: a TLS listener (TLS 1.2 or later, presenting the
// pairing's identity, asking no client certificate) on its own thread "dev.tavrel.pairing",
// with one pairing session per accepted phone connection, at most four at once. A phone pairs
// by sending the offer's token in "pair.request"; the shared gate admits one token once, so at
// most one session of a server ever pairs.
//
// Use from the owner's (GUI) thread:
//
//     auto server = std::make_unique<LumoPairingServer>(identity, offer.gate());
//     server->onPaired = [guard = QPointer(this)](QUuid session) {
//         QMetaObject::invokeMethod(guard, [=] { if (guard) guard->paired(session); },
//                                   Qt::QueuedConnection);
//     };
//     ... the other four callbacks likewise ...
//     server->start();
//     server->send(frame, session, [](std::exception_ptr error) { ... });  // pairing thread
//     server->stop();
//     LumoPairingServer::retire(std::move(server));  // or server.reset(), which joins
//
// Install the callbacks before start(); start() hands copies of them to the pairing thread.
// Every callback and every send completion runs on the pairing thread, never on the caller's:
// move to your own thread yourself (QMetaObject::invokeMethod with Qt::QueuedConnection and a
// QPointer guard), and do not block the pairing thread. start(), stop() and send() return at
// once; their work happens on the pairing thread in the order they were called.
//
// stop() closes the listener and every open session, reporting onDisconnected once for each,
// and then the server is silent. The server is not restarted; a new pairing makes a new server.
//
// Two ways to drop a server, both on the thread that made it and never inside one of its
// callbacks. retire() returns at once: no callback or send completion runs once it has
// returned, the pairing thread tears down whatever is left (without reporting it) and ends
// itself, and joinRetired() waits for such threads at the end of the process. The destructor
// of a server not retired does the same teardown and joins the pairing thread before it returns.
class LumoPairingServer {
public:
    static constexpr quint16 defaultPort = 0;  // the system picks a free port
    static constexpr int maxSessions = 4;
    // A connection must have paired this long after it was accepted, or it is closed.
    static constexpr std::chrono::milliseconds defaultPairingTimeout = std::chrono::seconds(15);

    using Completion = std::function<void(std::exception_ptr)>;

    // Throws LumoError "无法创建 TLS 身份" when the identity lacks its key or certificate.
    LumoPairingServer(const LumoTLSIdentity& identity, std::shared_ptr<LumoPairingGate> gate,
                      quint16 port = defaultPort,
                      std::chrono::milliseconds pairingTimeout = defaultPairingTimeout);
    ~LumoPairingServer();
    LumoPairingServer(const LumoPairingServer&) = delete;
    LumoPairingServer& operator=(const LumoPairingServer&) = delete;

    // The listener is ready, with the bound port (after the info line "配套服务启动，端口：N").
    std::function<void(quint16 port)> onReady;
    // The listener failed, with the error's description; stop() follows.
    std::function<void(const QString& description)> onError;
    // The session's "pair.response" has been written (after the info line "设备配对成功").
    std::function<void(QUuid session)> onPaired;
    // A session closed, for whatever reason, paired or not, including the closes of stop().
    std::function<void(QUuid session)> onDisconnected;
    // A paired session decoded a frame; once per frame, in the order received.
    std::function<void(QUuid session, LumoFrame frame)> onFrame;

    void start();
    void stop();
    // The completion gets nullptr once the frame was handed to TLS, or the error: LumoError
    // "连接已断开" when no open session has that identifier, "设备尚未配对" before it paired,
    // the LumoFrameError of a frame beyond the limits (the session stays open), or the
    // connection's LumoConnectionError.
    void send(LumoFrame frame, QUuid session, Completion completion);

    static void retire(std::unique_ptr<LumoPairingServer> server);
    // Joins the pairing threads of retired servers that are still running, until the deadline;
    // true when none is left. Call on the thread that retired them.
    static bool joinRetired(QDeadlineTimer deadline);
    // A seam for tests: when set, runs on the pairing thread at the start of every teardown,
    // before the sessions close; it may take its time. Unset in the program.
    static void setTeardownHook(std::function<void()> hook);

    class CallbackGate;

private:
    // Hands the listener, its sessions and the checks to the pairing thread for their end; the
    // thread quits once they are gone.
    void tearDownOnPairingThread();

    std::shared_ptr<CallbackGate> callbackGate_;
    std::unique_ptr<QThread> thread_;
    // The sessions' token checks run here, off the pairing thread; the teardown waits for them
    // on the pairing thread, so no check outlives the listener.
    std::unique_ptr<QThreadPool> checks_;
    LumoPairingListener* listener_;  // lives on thread_, deleted there
};

}  // namespace tavrel
