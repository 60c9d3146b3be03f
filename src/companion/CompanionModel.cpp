/*
 * Runs the life of one companion period, from generating the TLS identity through the QR code and
 * the paired session to the teardown. Slow work goes to the background pool, and each step that
 * resumes compares the generation it was started with against the current one before it touches
 * any state. The link's signals drive the rest: ready leads to the code and its expiry, paired to
 * the transfers, and frames of the paired session to the dispatcher. Failures, expiry and
 * disconnection all pass through stop(), which resets everything to idle, so their status text is
 * set after it.
 */
#include "companion/CompanionModel.h"

#include "companion/CompanionLink.h"
#include "companion/CompanionMessages.h"
#include "companion/LocalIPv4.h"
#include "companion/PairingQRCode.h"
#include "desktop/MacPasteboardActions.h"
#include "link/LumoPairing.h"
#include "link/LumoTLSIdentity.h"
#include "platform/BackgroundTask.h"
#include "platform/ErrorDescription.h"
#include "platform/PrivateTempDir.h"
#include "platform/ThreadCheck.h"

namespace tavrel {

// What the background preparation of a pairing makes: the TLS identity and the one-time offer.
struct PairingMaterial {
    // Shared as const by the link's callbacks and the code's coroutine. The server's gate and the
    // token in the QR code are both taken from this one offer.
    LumoTLSIdentity identity;
    LumoPairingOffer offer;
};

namespace {

const QString idleStatus = QStringLiteral("尚未连接");

// Fills only the empty members, so a caller that replaces one function keeps the real ones for the
// others.
CompanionDesktop withDefaults(CompanionDesktop desktop) {
    if (!desktop.captureScreen) desktop.captureScreen = &LumoScreenshot::capture;
    if (!desktop.pasteIntoFocusedApp) desktop.pasteIntoFocusedApp = &MacPasteboardActions::pasteIntoFocusedApp;
    if (!desktop.copyFromFocusedApp) desktop.copyFromFocusedApp = &MacPasteboardActions::copyFromFocusedApp;
    return desktop;
}

// Blocks while openssl runs, so it goes to the background pool. Not a coroutine itself (see
// runInBackground).
QCoro::Task<std::shared_ptr<const PairingMaterial>> preparePairing(const QString& host) {
    // The host is captured by value because the work runs on another thread and may outlast the
    // caller's reference.
    return runInBackground([host] {
        LumoTLSIdentity identity = LumoTLSIdentity::generate(host);
        return std::make_shared<const PairingMaterial>(PairingMaterial{std::move(identity), LumoPairingOffer::create()});
    });
}

// The encoder takes some milliseconds for a code of this size: kept off the GUI thread.
QCoro::Task<QImage> encodePairingCode(const PairingDetails& details) {
    // The JSON is built before the work is handed over, so the background closure holds its own
    // bytes and no reference to the details.
    return runInBackground([json = details.toJson()] { return makeQRCode(json); });
}

}  // namespace

CompanionModel::CompanionModel(std::shared_ptr<FileDialogs> dialogs, CompanionTimeouts timeouts,
                               CompanionDesktop desktop, QObject* parent)
    : QObject(parent),
      address_(localIPv4().value_or(QString())),
      status_(idleStatus),
      generation_(QUuid::createUuid()),
      dialogs_(std::move(dialogs)),
      timeouts_(timeouts),
      desktop_(withDefaults(std::move(desktop))) {}

CompanionModel::~CompanionModel() = default;

// An edit affects the next pairing only: startPairing() hands a trimmed copy to the running one.
void CompanionModel::setAddress(const QString& address) {
    assertOwnThread(this);
    if (address_ == address) return;
    address_ = address;
    emit addressChanged();
}

void CompanionModel::setStatus(const QString& status) {
    if (status_ == status) return;
    status_ = status;
    emit statusChanged();
}

// Only null after null counts as unchanged. Images are not compared, so setting any real code
// signals even if it equals the last.
void CompanionModel::setPairingCode(const QImage& code) {
    if (pairingCode_.isNull() && code.isNull()) return;
    pairingCode_ = code;
    emit pairingCodeChanged();
}

// The field is stored before the signal goes out, so a slot that reads the property sees the new
// value.
void CompanionModel::setFlag(bool& field, bool value, void (CompanionModel::*changed)()) {
    if (field == value) return;
    field = value;
    emit (this->*changed)();
}

void CompanionModel::setConnected(bool value) { setFlag(connected_, value, &CompanionModel::connectedChanged); }
void CompanionModel::setBusy(bool value) { setFlag(busy_, value, &CompanionModel::busyChanged); }
void CompanionModel::setSendingFile(bool value) { setFlag(sendingFile_, value, &CompanionModel::sendingFileChanged); }
void CompanionModel::setChoosingFile(bool value) { setFlag(choosingFile_, value, &CompanionModel::choosingFileChanged); }
void CompanionModel::setReceivingFile(bool value) {
    setFlag(receivingFile_, value, &CompanionModel::receivingFileChanged);
}
void CompanionModel::setRequestingScreenshot(bool value) {
    setFlag(requestingScreenshot_, value, &CompanionModel::requestingScreenshotChanged);
}
void CompanionModel::setCapturingScreen(bool value) {
    setFlag(capturingScreen_, value, &CompanionModel::capturingScreenshotChanged);
}

QPointer<QTimer> CompanionModel::startTimeout(std::chrono::milliseconds delay, std::function<void()> work) {
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [timer, work = std::move(work)] {
        // Deletion waits for the event loop, so the timer and this closure outlive work(), even
        // when work() calls stop() and cancels the same timer.
        timer->deleteLater();
        work();
    });
    timer->start(delay);
    return timer;
}

void CompanionModel::cancel(QPointer<QTimer>& timer) {
    if (timer) {
        timer->stop();
        timer->deleteLater();
    }
    timer = nullptr;
}

void CompanionModel::startPairing() {
    assertOwnThread(this);
    if (busy_) return;
    // Comes first because it replaces the generation passed on below and also clears the busy flag
    // and the status set next.
    stop();
    setBusy(true);
    setStatus(QStringLiteral("正在准备配对…"));
    // The task is dropped on purpose: a QCoro task starts at once and runs on without its holder.
    pairingTask(this, address_.trimmed(), generation_);
}

QCoro::Task<> CompanionModel::pairingTask(CompanionModel* controller, QString host, QUuid generation) {
    const QPointer<CompanionModel> self(controller);
    std::shared_ptr<const PairingMaterial> material;
    std::optional<QString> failure;
    try {
        material = co_await preparePairing(host);
    } catch (...) {
        // Kept rather than reported here, so that the check below can discard the failure of a
        // pairing that was stopped meanwhile.
        failure = currentErrorDescription();
    }
    if (!self || self->generation_ != generation) co_return;
    if (failure) {
        self->failPairing(QStringLiteral("准备配对失败："), *failure);
        co_return;
    }
    std::shared_ptr<CompanionLink> link;
    try {
        link = CompanionLink::makeShared(material->identity, material->offer.gate());
    } catch (...) {
        self->failPairing(QStringLiteral("准备配对失败："), currentErrorDescription());
        co_return;
    }
    // The order matters: the callbacks are connected and server_ is set before the start, so no
    // report is missed and the paired handler finds its link in server_.
    self->installLinkCallbacks(link.get(), generation, host, material);
    self->server_ = link;
    link->start();
}

void CompanionModel::installLinkCallbacks(CompanionLink* link, QUuid generation, QString host,
                                          std::shared_ptr<const PairingMaterial> material) {
    // Connected with the controller as context: once it is gone, nothing runs.
    connect(link, &CompanionLink::ready, this, [this, generation, host, material](quint16 port) {
        if (generation_ == generation) showPairingCode(this, port, host, material, generation);
    });
    connect(link, &CompanionLink::failed, this, [this, generation](const QString& message) {
        if (generation_ == generation) failPairing(QStringLiteral("连接失败："), message);
    });
    // The link is captured as a plain pointer, since a shared one stored in its own connection
    // would keep it alive for good.
    connect(link, &CompanionLink::paired, this, [this, generation, link](QUuid session) {
        // The link that reports is alive; it must still be this period's server.
        if (generation_ != generation || server_.get() != link) return;
        recordPairing(session, server_);
    });
    connect(link, &CompanionLink::disconnected, this, [this, generation](QUuid session) {
        // An empty session_ equals no session, so a disconnect reported before pairing is ignored
        // too.
        if (generation_ != generation || session_ != session) return;
        stop();
        setStatus(QStringLiteral("设备已断开，请重新配对"));
    });
    connect(link, &CompanionLink::frameReceived, this, [this, generation](QUuid session, const LumoFrame& frame) {
        if (generation_ != generation || session_ != session) return;
        handle(frame, session);
    });
}

QCoro::Task<> CompanionModel::showPairingCode(QPointer<CompanionModel> self, quint16 port, QString host,
                                              std::shared_ptr<const PairingMaterial> material, QUuid generation) {
    const PairingDetails details{host, port, material->identity.certificatePEM(), material->offer.token()};
    QImage code;
    std::optional<QString> failure;
    try {
        code = co_await encodePairingCode(details);
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self || self->generation_ != generation) co_return;
    if (failure) {
        self->failPairing(QStringLiteral("生成二维码失败："), *failure);
        co_return;
    }
    self->setPairingCode(code);
    self->setBusy(false);
    // The text names the default pairingCode time-out, 120 s, as 2 minutes; it does not follow a
    // changed time-out.
    self->setStatus(QStringLiteral("请使用鸿蒙 App 扫描二维码，配对码 2 分钟内有效"));
    // A second ready report starts a second expiry; the first one keeps running.
    CompanionModel* model = self.data();
    // The closure may hold a plain pointer because the timer is a child of the model and dies with
    // it.
    self->expiry_ = self->startTimeout(self->timeouts_.pairingCode, [model, generation] {
        if (model->generation_ != generation || model->connected_) return;
        model->stop();
        model->setStatus(QStringLiteral("配对码已过期，请重新生成"));
    });
}

// The transfers are set up before connected is signalled, so a slot reacting to the signal can
// already use them.
void CompanionModel::recordPairing(QUuid session, const std::shared_ptr<CompanionLink>& link) {
    session_ = session;
    configureTransfers(link, session);
    setConnected(true);
    setPairingCode(QImage());
    if (expiry_) expiry_->stop();
    setStatus(QStringLiteral("已连接鸿蒙设备"));
}

void CompanionModel::failPairing(const QString& prefix, const QString& description) {
    stop();
    setStatus(prefix + description);
}

void CompanionModel::stop() {
    assertOwnThread(this);
    // Replaced before anything is torn down, so whatever the steps below set off, or a coroutine
    // resumes later, no longer matches the current period.
    generation_ = QUuid::createUuid();
    cancel(expiry_);
    if (server_) {
        // Stopped explicitly because dropping server_ need not end the link: the transfers' send
        // function may still share it.
        server_->stop();
        server_.reset();
    }
    session_.reset();
    pendingText_.reset();
    cancel(clipboardRequestTimer_);
    cancel(screenshotTimer_);
    screenshotRequest_.reset();
    setRequestingScreenshot(false);
    setCapturingScreen(false);
    pasteAfterClipboard_ = false;
    pushingClipboard_ = false;
    if (transfers_) transfers_->cancelAll(false);
    removeReceivedImage();
    transfers_.reset();
    setSendingFile(false);
    setChoosingFile(false);
    setReceivingFile(false);
    setPairingCode(QImage());
    setConnected(false);
    setBusy(false);
    // Written last, so callers that want another message set it after stop() returns.
    setStatus(idleStatus);
}

// With onlyScreenshot, a clipboard image's folder stays and a screenshot's goes. The record is
// cleared at once while the folder is deleted in the background, so a repeated call does nothing.
void CompanionModel::removeReceivedImage(bool onlyScreenshot) {
    if (!receivedImage_ || (onlyScreenshot && !receivedImage_->screenshot)) return;
    PrivateTempDir::removeTreeInBackground(receivedImage_->folder);
    receivedImage_.reset();
}

}  // namespace tavrel
