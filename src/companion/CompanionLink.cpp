/*
 * Carries reports from the pairing server's callbacks to slots on the link's own thread, by
 * posting each one as a queued call that then emits the matching signal. Calls in the other
 * direction go straight to the server, and only a send's completion comes back by the queued
 * route.
 */
#include "companion/CompanionLink.h"

namespace tavrel {
namespace {

// Runs `work` on the link's thread; Qt drops it if the link is deleted first. Called only from
// the server's callbacks, and none runs once the link's destructor has retired the server, so
// the pointer is valid whenever this runs.
template <typename Work>
void onLinkThread(CompanionLink* link, Work work) {
    QMetaObject::invokeMethod(link, [link, work = std::move(work)]() mutable { work(link); }, Qt::QueuedConnection);
}

}  // namespace

CompanionLink::CompanionLink(const LumoTLSIdentity& identity, std::shared_ptr<LumoPairingGate> gate, quint16 port)
    : server_(std::make_unique<LumoPairingServer>(identity, std::move(gate), port)) {
    CompanionLink* self = this;
    server_->onReady = [self](quint16 port) { onLinkThread(self, [port](CompanionLink* l) { emit l->ready(port); }); };
    server_->onError = [self](const QString& message) {
        onLinkThread(self, [message](CompanionLink* l) { emit l->failed(message); });
    };
    server_->onPaired = [self](QUuid session) {
        onLinkThread(self, [session](CompanionLink* l) { emit l->paired(session); });
    };
    server_->onDisconnected = [self](QUuid session) {
        onLinkThread(self, [session](CompanionLink* l) { emit l->disconnected(session); });
    };
    server_->onFrame = [self](QUuid session, LumoFrame frame) {
        // The posted closure owns the frame, so the reference handed to directly connected slots
        // stays valid until the emit returns.
        onLinkThread(self, [session, frame = std::move(frame)](CompanionLink* l) { emit l->frameReceived(session, frame); });
    };
}

CompanionLink::~CompanionLink() { LumoPairingServer::retire(std::move(server_)); }

std::shared_ptr<CompanionLink> CompanionLink::makeShared(const LumoTLSIdentity& identity,
                                                         std::shared_ptr<LumoPairingGate> gate) {
    // The last holder may let go inside one of the link's signals, so the deleter only schedules
    // the deletion and the emitting call can finish first.
    return std::shared_ptr<CompanionLink>(new CompanionLink(identity, std::move(gate)),
                                          [](CompanionLink* link) { link->deleteLater(); });
}

void CompanionLink::start() { server_->start(); }

void CompanionLink::stop() { server_->stop(); }

void CompanionLink::send(LumoFrame frame, QUuid session, Completion completion) {
    CompanionLink* self = this;
    server_->send(std::move(frame), session, [self, completion = std::move(completion)](std::exception_ptr error) {
        // An empty completion is dropped here, since calling an empty std::function would throw
        // later on the link's thread.
        if (!completion) return;
        onLinkThread(self, [completion, error](CompanionLink*) { completion(error); });
    });
}

}  // namespace tavrel
