#pragma once

#include "desktop/GlobalShortcutAction.h"
#include "desktop/LumoScreenshot.h"
#include "link/LumoFileTransfer.h"
#include "link/LumoFrame.h"
#include "link/LumoTransferCoordinator.h"
#include "platform/FileDialogs.h"
#include "platform/Log.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

namespace tavrel {

class CompanionLink;
struct PairingMaterial;

namespace companionTimeout {
using namespace std::chrono_literals;
inline constexpr std::chrono::milliseconds pairingCode = 120s;      // the QR code on screen
inline constexpr std::chrono::milliseconds clipboardPush = 10s;     // "clipboard.text" to its ack
inline constexpr std::chrono::milliseconds clipboardRequest = 10s;  // "clipboard.request" to the text
inline constexpr std::chrono::milliseconds screenshotRequest = 120s;  // "screen.request" to the image
inline constexpr std::chrono::milliseconds copyBeforeSend = 120ms;  // the copy chord to the push
}  // namespace companionTimeout

struct CompanionTimeouts {
    std::chrono::milliseconds pairingCode = companionTimeout::pairingCode;
    std::chrono::milliseconds clipboardPush = companionTimeout::clipboardPush;
    std::chrono::milliseconds clipboardRequest = companionTimeout::clipboardRequest;
    std::chrono::milliseconds screenshotRequest = companionTimeout::screenshotRequest;
    std::chrono::milliseconds copyBeforeSend = companionTimeout::copyBeforeSend;
    LumoTransferTimeouts transfers;
};

// What companion mode uses of the desktop; tests replace single members.
struct CompanionDesktop {
    std::function<QCoro::Task<LumoCapturedScreenshot>()> captureScreen = &LumoScreenshot::capture;
    std::function<void()> pasteIntoFocusedApp;   // default: MacPasteboardActions
    std::function<void()> copyFromFocusedApp;    // default: MacPasteboardActions
};

// The controller of companion-app mode: pairs one phone over the TLS link (QR code), then moves
// clipboard text and images, screenshots and files between this computer and the phone. One
// instance lives as long as the application, on the GUI thread; the companion page observes
// its properties and calls its slots, and the shortcut coordinator calls handleGlobalShortcut
// while `connected`.
//
// Every continuation (server callbacks, send completions, time-outs, captures, image coding,
// dialogs) checks on arrival that it still belongs to the current companion period
// (`generation_`, replaced by every stop()), and where it serves one, to the paired session or
// the outstanding request; otherwise it does nothing.
//
// Members by file:
//   CompanionModel.cpp        state, stop(), the pairing life cycle and the QR code
//   CompanionClipboard.cpp    frame dispatch, clipboard exchange, global actions
//   CompanionTransfers.cpp    the transfer coordinator's wiring, file choosing and sending
//   CompanionScreenshots.cpp  screenshots both ways and received images
class CompanionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    // Null while no code is shown. One pixel per module; the page enlarges it.
    Q_PROPERTY(QImage pairingCode READ pairingCode NOTIFY pairingCodeChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool sendingFile READ sendingFile NOTIFY sendingFileChanged)
    Q_PROPERTY(bool choosingFile READ choosingFile NOTIFY choosingFileChanged)
    Q_PROPERTY(bool receivingFile READ receivingFile NOTIFY receivingFileChanged)
    Q_PROPERTY(bool requestingScreenshot READ requestingScreenshot NOTIFY requestingScreenshotChanged)
    // A screen capture of this computer runs (for the phone or for its clipboard).
    Q_PROPERTY(bool capturingScreenshot READ capturingScreenshot NOTIFY capturingScreenshotChanged)

public:
    explicit CompanionModel(std::shared_ptr<FileDialogs> dialogs = makeQtFileDialogs(),
                            CompanionTimeouts timeouts = {}, CompanionDesktop desktop = {},
                            QObject* parent = nullptr);
    ~CompanionModel() override;

    const QString& address() const { return address_; }
    void setAddress(const QString& address);
    const QString& status() const { return status_; }
    const QImage& pairingCode() const { return pairingCode_; }
    bool connected() const { return connected_; }
    bool busy() const { return busy_; }
    bool sendingFile() const { return sendingFile_; }
    bool choosingFile() const { return choosingFile_; }
    bool receivingFile() const { return receivingFile_; }
    bool requestingScreenshot() const { return requestingScreenshot_; }
    bool capturingScreenshot() const { return capturingScreen_; }

public slots:
    // Pairing (CompanionModel.cpp).
    void startPairing();
    void stop();

    // Clipboard and global actions (CompanionClipboard.cpp).
    void sendClipboard();
    void requestClipboardAndPasteToMac();
    void handleGlobalShortcut(tavrel::GlobalShortcutAction action);

    // Files (CompanionTransfers.cpp). sendFile takes the first file dropped on the page.
    void chooseFile();
    void sendFile(const QUrl& url);
    void cancelFile();

    // Screenshots (CompanionScreenshots.cpp).
    void requestScreenshotAndPasteToMac();
    void sendScreenshotToClipboard();

signals:
    void addressChanged();
    void statusChanged();
    void pairingCodeChanged();
    void connectedChanged();
    void busyChanged();
    void sendingFileChanged();
    void choosingFileChanged();
    void receivingFileChanged();
    void requestingScreenshotChanged();
    void capturingScreenshotChanged();

private:
    // Setters that tell the observers.
    void setFlag(bool& field, bool value, void (CompanionModel::*changed)());
    void setStatus(const QString& status);
    void setPairingCode(const QImage& code);
    void setConnected(bool value);
    void setBusy(bool value);
    void setSendingFile(bool value);
    void setChoosingFile(bool value);
    void setReceivingFile(bool value);
    void setRequestingScreenshot(bool value);
    void setCapturingScreen(bool value);

    // A cancellable one-shot time-out owned by the controller: cancelling it (or stop())
    // means it never runs.
    QPointer<QTimer> startTimeout(std::chrono::milliseconds delay, std::function<void()> work);
    static void cancel(QPointer<QTimer>& timer);

    // Pairing (CompanionModel.cpp).
    static QCoro::Task<> pairingTask(CompanionModel* self, QString host, QUuid generation);
    void installLinkCallbacks(CompanionLink* link, QUuid generation, QString host,
                              std::shared_ptr<const PairingMaterial> material);
    static QCoro::Task<> showPairingCode(QPointer<CompanionModel> self, quint16 port, QString host,
                                         std::shared_ptr<const PairingMaterial> material, QUuid generation);
    void recordPairing(QUuid session, const std::shared_ptr<CompanionLink>& link);
    void failPairing(const QString& prefix, const QString& description);

    // Frames and clipboard (CompanionClipboard.cpp).
    void handle(const LumoFrame& frame, QUuid from);
    // A frame of the companion messages, in its turn.
    void handleMessage(const LumoFrame& frame, QUuid from);
    // A clipboard time-out that fell due, in its turn among the frames: after those that wait
    // behind a received image, one of which may be its answer.
    void timeOutInOrder(std::function<void()> timedOut);
    void receiveClipboardText(const LumoFrame& frame, QUuid from);
    void receiveClipboardAck(const LumoFrame& frame);
    static QCoro::Task<> sendClipboardTask(QPointer<CompanionModel> self, QUuid generation);
    static QCoro::Task<> sendClipboardImage(QPointer<CompanionModel> self, QUuid generation, QImage image);
    void startClipboardImage(const QString& folder);
    void clipboardImageFailed(const QString& description);
    void clipboardReadFailed(std::exception_ptr error);
    void sendClipboardText(const QString& text);
    void requestClipboardAndPaste();
    void copySelectionThenSendClipboard();
    // Sends a frame to the given session through the current server; the completion, if any,
    // runs on the GUI thread.
    void sendFrame(LumoFrame frame, QUuid session, std::function<void(std::exception_ptr)> completion = {});
    void paste();
    void copy();

    // Files (CompanionTransfers.cpp).
    void configureTransfers(const std::shared_ptr<CompanionLink>& link, QUuid session);
    // An outgoing transfer runs, or a clipboard image is encoded for the one that follows.
    bool outgoingBusy() const;
    // Starts an outgoing transfer; throws what the coordinator's start throws, also while a
    // clipboard image is encoded, which holds the outgoing side as its transfer would.
    void startOutgoing(const QUrl& url, std::optional<QString> purpose = std::nullopt,
                       std::optional<QString> requestId = std::nullopt, std::optional<QUrl> cleanupURL = std::nullopt);
    static void chooseDestination(QPointer<CompanionModel> self, const std::shared_ptr<FileDialogs>& dialogs,
                                  const LumoFileOffer& offer, LumoTransferCoordinator::DestinationCompletion completion);
    static QCoro::Task<> acceptImage(QPointer<CompanionModel> self, QUuid generation, LumoFileOffer offer,
                                     LumoTransferCoordinator::DestinationCompletion completion);

    // Screenshots (CompanionScreenshots.cpp).
    void requestScreenshotAndPaste();
    void requestScreenshot();
    void finishScreenshotRequest(const QString& message);
    void captureForPhone(const QString& id, QUuid session);
    static QCoro::Task<> captureForPhoneTask(QPointer<CompanionModel> self, QUuid generation, QUuid session,
                                             QString id);
    static QCoro::Task<> captureForClipboardTask(QPointer<CompanionModel> self, QUuid generation);
    void sendScreenshotError(const QString& id, QUuid session, const QString& message);
    bool asksFor(const LumoFileOffer& offer) const;
    static QCoro::Task<> onScreenshot(QPointer<CompanionModel> self, LumoFileOffer offer, QUrl url);
    void takeImage(const QByteArray& png);
    void onIncomingEnded(const LumoFileOffer& offer, bool success);
    // Removes the received image's folder; only when it is a screenshot's, if so told.
    void removeReceivedImage(bool onlyScreenshot = false);

    // Published state.
    QString address_;
    QString status_;
    QImage pairingCode_;
    bool connected_ = false;
    bool busy_ = false;
    bool sendingFile_ = false;
    bool choosingFile_ = false;
    bool receivingFile_ = false;
    bool requestingScreenshot_ = false;

    // Private state.
    const log::Logger logger_{QStringLiteral("远程截图")};
    std::shared_ptr<CompanionLink> server_;
    std::optional<QUuid> session_;
    QUuid generation_;
    std::optional<QString> pendingText_;
    QPointer<QTimer> clipboardRequestTimer_;
    QPointer<QTimer> expiry_;
    std::unique_ptr<LumoTransferCoordinator> transfers_;
    std::optional<QString> screenshotRequest_;
    QPointer<QTimer> screenshotTimer_;
    // The folder of the image received last, as long as it is there. Its own: the end of a
    // screenshot request removes it only when it holds that screenshot.
    struct ReceivedImage {
        QString folder;
        bool screenshot = false;
    };
    std::optional<ReceivedImage> receivedImage_;
    bool capturingScreen_ = false;
    bool pasteAfterClipboard_ = false;
    // The clipboard is read, or its image encoded, for a push to the phone: from
    // sendClipboard() until the text goes out or the image's transfer starts, the push holds
    // the clipboard exchange and the outgoing side, as the image's transfer holds that side
    // once it starts. Cleared by stop().
    bool pushingClipboard_ = false;

    const std::shared_ptr<FileDialogs> dialogs_;
    const CompanionTimeouts timeouts_;
    const CompanionDesktop desktop_;
};

}  // namespace tavrel
