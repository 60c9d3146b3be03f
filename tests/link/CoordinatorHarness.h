#pragma once

#include "TransferFiles.h"

#include "link/LumoError.h"
#include "link/LumoJson.h"
#include "link/LumoTransferCoordinator.h"
#include "platform/Log.h"
#include "platform/PrivateTempDir.h"
#include "../support/SettleBackground.h"
#include "../support/WaitFor.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tavrel::test {

// A coordinator wired to a scripted peer: every frame it sends is recorded (and its write
// can be made to fail), every callback is written into one event list in the order it fired,
// and the destination chooser is scripted.
class CoordinatorHarness {
public:
    explicit CoordinatorHarness(LumoTransferTimeouts timeouts = {}) {
        coordinator = std::make_unique<LumoTransferCoordinator>(
            [this](LumoFrame frame, LumoTransferCoordinator::SendCompletion completion) {
                std::exception_ptr error = failWrite ? failWrite(frame) : nullptr;
                sent.push_back(std::move(frame));
                if (holdCompletions) {
                    heldCompletions.push_back({std::move(completion), error});
                } else {
                    completion(error);
                    if (afterCompletion) afterCompletion(sent.back());
                }
            },
            [this](const LumoFileOffer& offer, LumoTransferCoordinator::DestinationCompletion completion) {
                chooserOffers.push_back(offer);
                if (answerAtOnce)
                    completion(answerAtOnce(offer));
                else
                    pendingChoice = std::move(completion);
            },
            timeouts);
        coordinator->onStatus = [this](const QString& text) { events.push_back("status " + text); };
        coordinator->onBusyChanged = [this](bool busy) { events.push_back(busy ? "busy true" : "busy false"); };
        coordinator->onReceivingChanged = [this](bool on) { events.push_back(on ? "receiving true" : "receiving false"); };
        coordinator->onIncomingEnded = [this](const LumoFileOffer& offer, bool ok) {
            events.push_back(QStringLiteral("ended %1 %2").arg(offer.name, ok ? "true" : "false"));
        };
        coordinator->onTooManyHeldFrames = [this] { events.push_back("too many held frames"); };
    }

    // The peer's side of the wire.
    static LumoFrame frame(const QString& type, const QString& id, QByteArray payload = {},
                           std::optional<QString> transferId = std::nullopt, std::optional<qint64> sequence = std::nullopt) {
        return LumoFrame(LumoHeader(1, id, type, std::move(transferId), sequence), std::move(payload));
    }
    static QByteArray body(const QJsonObject& object) { return json::write(object); }
    static QByteArray answer(bool ok) { return ok ? "{\"ok\":true}" : "{\"ok\":false}"; }
    static QString digestOf(const QByteArray& bytes) {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }

    // Delivers a frame and lets the disk work it starts end, with what follows from it.
    void deliver(LumoFrame frame) {
        deliverNow(std::move(frame));
        EXPECT_TRUE(settle()) << "the disk work did not end";
    }
    // Delivers a frame and returns at once, while its disk work may still run.
    void deliverNow(LumoFrame frame) { coordinator->receive(std::move(frame)); }
    static bool settle() { return settleBackgroundWork(); }
    // Gone, once what the coordinator removes on the background pool is done; false if it stays
    // past the deadline.
    static bool removed(const QString& path) {
        return waitFor([&] { return !QFileInfo::exists(path); });
    }
    void offer(const QString& id, const LumoFileOffer& offer) { deliver(frame("file.offer", id, body(offer.toJson()))); }
    void chunk(const QString& id, qint64 sequence, QByteArray bytes) {
        deliver(frame("file.chunk", id, std::move(bytes), id, sequence));
    }
    // Delivers the finish and runs the event loop until it is answered: a verified file is
    // committed on the pool, and the answer follows on a later turn.
    void finish(const QString& id, const QByteArray& bytes) {
        const std::size_t before = sent.size();
        deliver(frame("file.finish", id, body(LumoFileFinish(bytes.size(), digestOf(bytes)).toJson())));
        EXPECT_TRUE(waitFor([&] { return answered(before); })) << "the finish was never answered";
    }
    // Whether a "file.result" or "file.cancel" was sent after the first `before` frames.
    bool answered(std::size_t before) const {
        for (std::size_t i = before; i < sent.size(); ++i)
            if (sent[i].header.type == "file.result" || sent[i].header.type == "file.cancel") return true;
        return false;
    }
    void ack(const QString& id, qint64 sequence) { deliver(frame("file.chunk.ack", id, {}, id, sequence)); }

    // Answers the deferred destination question with a file in the scratch folder, and runs the
    // event loop until the offer is answered: the part file is made on the pool, and
    // "file.ready" (or "file.cancel") follows on a later turn.
    void choose(const QString& name) { choose(std::optional<QUrl>(QUrl::fromLocalFile(dir.filePath(name)))); }
    void choose(std::optional<QUrl> url) {
        const std::size_t before = sent.size();
        chooseNow(std::move(url));
        EXPECT_TRUE(waitFor([&] { return offerAnswered(before); })) << "the offer was never answered";
    }
    // Answers it and returns at once.
    void chooseNow(std::optional<QUrl> url) {
        ASSERT_TRUE(pendingChoice) << "no destination question is pending";
        auto completion = std::move(*pendingChoice);
        pendingChoice.reset();
        completion(std::move(url));
    }
    // Whether a "file.ready" or "file.cancel" was sent after the first `before` frames.
    bool offerAnswered(std::size_t before) const {
        for (std::size_t i = before; i < sent.size(); ++i)
            if (sent[i].header.type == "file.ready" || sent[i].header.type == "file.cancel") return true;
        return false;
    }

    // Sends `bytes` as the peer: offer, and after the destination the chunks and the finish.
    void sendWholeFile(const QString& id, const QString& name, const QByteArray& bytes) {
        offer(id, LumoFileOffer(name, bytes.size()));
        choose(name);
        for (qint64 at = 0, sequence = 0; at < bytes.size(); at += LumoFileTransfer::chunkSize, ++sequence)
            chunk(id, sequence, bytes.mid(at, LumoFileTransfer::chunkSize));
        finish(id, bytes);
    }

    const LumoFrame& last() const {
        static const LumoFrame nothing(LumoHeader(1, "-", "(nothing sent)", std::nullopt, std::nullopt), {});
        return sent.empty() ? nothing : sent.back();
    }
    QStringList sentTypes() const {
        QStringList types;
        for (const LumoFrame& f : sent) types << f.header.type;
        return types;
    }
    QString statuses() const {
        QStringList out;
        for (const QString& e : events)
            if (e.startsWith("status ")) out << e.mid(7);
        return out.join(u'|');
    }
    bool hasStatus(const QString& text) const { return std::count(events.begin(), events.end(), "status " + text) > 0; }
    // The identifier of the transfer that start() just offered.
    QString offeredId() const {
        for (const LumoFrame& f : sent)
            if (f.header.type == "file.offer") return f.header.id;
        return {};
    }
    // Runs the event loop until the status appears.
    bool waitForStatus(const QString& text) { return waitFor([&] { return hasStatus(text); }); }

    QString file(const QString& name, const QByteArray& bytes) const {
        writeFile(dir.filePath(name), bytes);
        return dir.filePath(name);
    }

    log::CaptureSink logs;
    PrivateTempDir dir = PrivateTempDir::create(QStringLiteral("tavrel-test-"));
    std::vector<LumoFrame> sent;
    std::vector<QString> events;
    std::vector<LumoFileOffer> chooserOffers;
    std::optional<LumoTransferCoordinator::DestinationCompletion> pendingChoice;
    std::function<std::optional<QUrl>(const LumoFileOffer&)> answerAtOnce;
    std::function<std::exception_ptr(const LumoFrame&)> failWrite;
    // Runs right after a frame's completion has returned, still inside the send.
    std::function<void(const LumoFrame&)> afterCompletion;
    bool holdCompletions = false;
    std::vector<std::pair<LumoTransferCoordinator::SendCompletion, std::exception_ptr>> heldCompletions;
    std::unique_ptr<LumoTransferCoordinator> coordinator;
};

inline LumoTransferTimeouts allTimeouts(std::chrono::milliseconds t) {
    return LumoTransferTimeouts{t, t, t, t, t, t};
}

inline std::exception_ptr brokenConnection() {
    return std::make_exception_ptr(LumoError::message(QStringLiteral("连接已断开")));
}

}  // namespace tavrel::test
