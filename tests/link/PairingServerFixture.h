/*
 * Runs a pairing server for a test, drives it with a fake phone, and collects what its callbacks
 * report. The callbacks append to a locked list from the server's thread, while the test thread
 * polls copies of that list until the expected event is there. startServer comes first, because it
 * creates server_ and learns port_, which connecting, pairing and sending depend on. Pairing then
 * presents the token of the same offer whose gate the server was given.
 */
#pragma once

#include "link/LumoPairing.h"
#include "link/LumoPairingServer.h"
#include "link/LumoTLSIdentity.h"
#include "platform/Log.h"
#include "support/FakePhone.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QThread>
#include <QUuid>

#include <mutex>
#include <optional>
#include <vector>

namespace tavrel::test {

// What the server reported, from its pairing thread, in order.
struct PairingEvents {
    struct Event {
        QString kind;  // "ready", "error", "paired", "disconnected", "frame"
        // Null for "ready" and "error", which belong to no session.
        QUuid session;
        std::optional<LumoFrame> frame;
        // The port in decimal for "ready", the message for "error", otherwise empty.
        QString text;
        QString thread;
    };

    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex;
    std::vector<Event> events;

    void add(Event event) {
        // Read on the reporting thread itself, and replaces whatever the caller put in this field.
        event.thread = QThread::currentThread()->objectName();
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    // Returns a copy, so callers can walk it without the lock while more events arrive.
    std::vector<Event> all() const {
        std::lock_guard lock(mutex);
        return events;
    }
    std::vector<Event> of(const QString& kind) const {
        std::vector<Event> out;
        for (const Event& e : all())
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    size_t count(const QString& kind) const { return of(kind).size(); }
};

// A started server on a system-chosen port with a fresh offer, its events, and a fake phone.
class PairingServerTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The identity is static and shared, so derived fixtures in the same program find it made
        // and do not run openssl again.
        if (!identity_) identity_.emplace(LumoTLSIdentity::generate(QStringLiteral("127.0.0.1")));
    }

    // Meant for one call per test: a second would still read the first "ready" event, and with it
    // the old port.
    void startServer(std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        server_ = makeServer(events_, offer_.gate(), 0, timeout);
        server_->start();
        ASSERT_TRUE(waitFor([&] { return events_.count("ready") == 1; }));
        port_ = quint16(events_.of("ready").front().text.toUInt());
        // toUInt gives 0 for text that is not a number, so this catches that as well.
        ASSERT_NE(port_, 0);
    }

    // The callbacks hold `events` by reference, so it must outlive the server. They are set before
    // the caller starts it, and the last field stays empty for add to fill.
    static std::unique_ptr<LumoPairingServer> makeServer(PairingEvents& events, std::shared_ptr<LumoPairingGate> gate,
                                                         quint16 port, std::chrono::milliseconds timeout) {
        auto server = std::make_unique<LumoPairingServer>(*identity_, std::move(gate), port, timeout);
        server->onReady = [&events](quint16 p) { events.add({"ready", {}, {}, QString::number(p), {}}); };
        server->onError = [&events](const QString& text) { events.add({"error", {}, {}, text, {}}); };
        server->onPaired = [&events](QUuid id) { events.add({"paired", id, {}, {}, {}}); };
        server->onDisconnected = [&events](QUuid id) { events.add({"disconnected", id, {}, {}, {}}); };
        server->onFrame = [&events](QUuid id, LumoFrame frame) { events.add({"frame", id, std::move(frame), {}, {}}); };
        return server;
    }

    QJsonObject connect(const QString& conn) { return phone_.connect(conn, port_, identity_->certificatePEM()); }

    // Connects and pairs; the session identifier from onPaired.
    QUuid pairPhone(const QString& conn) {
        // Counting from here lets a test pair several phones: with one already paired, the wait is
        // for 2, and the newest event is the one returned.
        const size_t before = events_.count("paired");
        EXPECT_TRUE(connect(conn).value("ok").toBool());
        const QJsonObject answer = phone_.pair(conn, offer_.token());
        EXPECT_TRUE(answer.contains("frame")) << QJsonDocument(answer).toJson().toStdString();
        EXPECT_TRUE(waitFor([&] { return events_.count("paired") == before + 1; }));
        return events_.of("paired").back().session;
    }

    // The outcome of a send, waited for; empty text for success.
    QString sendAndWait(LumoFrame frame, QUuid session) {
        // Shared with the completion, which may still run after the wait has given up and this
        // function has returned. The optional tells "not finished" from success, which is an empty
        // text.
        auto result = std::make_shared<std::optional<QString>>();
        auto mutex = std::make_shared<std::mutex>();
        server_->send(std::move(frame), session, [result, mutex](std::exception_ptr error) {
            std::lock_guard lock(*mutex);
            *result = error ? errorText(error) : QString();
        });
        EXPECT_TRUE(waitFor([&] {
            std::lock_guard lock(*mutex);
            return result->has_value();
        }));
        std::lock_guard lock(*mutex);
        return result->value_or(QStringLiteral("no completion"));
    }

    // Needs a non-null pointer; anything not derived from std::exception passes through to the
    // caller.
    static QString errorText(std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    }

    static LumoFrame frame(const QString& type, const QByteArray& payload, const QString& id = QStringLiteral("F-1")) {
        return LumoFrame(LumoHeader(1, id, type, std::nullopt, std::nullopt), payload);
    }

    static inline std::optional<LumoTLSIdentity> identity_;
    log::CaptureSink logs_;
    LumoPairingOffer offer_ = LumoPairingOffer::create();
    // Declared before server_, so it is destroyed after the server whose callbacks write to it.
    PairingEvents events_;
    std::unique_ptr<LumoPairingServer> server_;
    quint16 port_ = 0;
    FakePhone phone_;
};

}  // namespace tavrel::test
