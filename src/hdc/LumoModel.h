#pragma once

#include "desktop/GlobalShortcutAction.h"
#include "desktop/LumoScreenshot.h"
#include "hdc/HDCService.h"
#include "hdc/LANDeviceResolver.h"
#include "platform/FileDialogs.h"
#include "platform/NetworkPathMonitor.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tavrel {

inline const QString hdcDefaultDevicePort = QStringLiteral("33273");
inline const QString hdcDefaultRemotePath = QStringLiteral("/data/local/tmp/");
// Discovery looks for the named phone again this often.
inline constexpr std::chrono::milliseconds hdcDiscoveryRetryInterval{60'000};
// The focused program gets this long to put its selection on the clipboard after our copy
// chord, before the clipboard is read.
inline constexpr std::chrono::milliseconds hdcCopySettleDelay{120};
inline constexpr double hdcPasteWarningDuration = 4.5;  // seconds

// What LumoModel uses besides the driver, the capture and the dialogs; tests shorten the
// periods and answer the name look-ups and the network changes themselves.
struct LumoModelEnvironment {
    std::chrono::milliseconds retryInterval = hdcDiscoveryRetryInterval;
    std::chrono::milliseconds copySettleDelay = hdcCopySettleDelay;
    // Blocking name look-up for LANDeviceResolver; empty means the system resolver.
    LANDeviceResolver::Lookup lookup;
    // Starts the network watch; empty means the netlink monitor of this system.
    std::function<std::unique_ptr<NetworkPathMonitor>(NetworkPathMonitor::Handler)> startNetworkMonitor;
};

// The controller of HDC developer mode: the hdc targets and the selected one, finding a phone
// by name on the local network, the phone path of transfers, the status line, and the user
// actions, which run one at a time through run(). Lives on the GUI thread; the hdc commands,
// look-ups and disk work it starts run elsewhere while it awaits them.
//
// Every action exists twice: the slot under the action's name starts it through run() (what a
// button or a hot key does), and the coroutine of the same name with "Async" appended is the
// action itself, returning its status text or throwing.
class LumoModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(QString selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(QString deviceName READ deviceName WRITE setDeviceName NOTIFY deviceNameChanged)
    Q_PROPERTY(QString devicePort READ devicePort WRITE setDevicePort NOTIFY devicePortChanged)
    Q_PROPERTY(QString resolvedIP READ resolvedIP NOTIFY resolvedIPChanged)
    Q_PROPERTY(bool resolvingDevice READ resolvingDevice NOTIFY resolvingDeviceChanged)
    Q_PROPERTY(QString remotePath READ remotePath WRITE setRemotePath NOTIFY remotePathChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    using CaptureScreen = std::function<QCoro::Task<LumoCapturedScreenshot>()>;
    using Action = std::function<QCoro::Task<QString>()>;

    static inline const QString deviceNameDefaultsKey = QStringLiteral("hdcDeviceName");
    static inline const QString devicePortDefaultsKey = QStringLiteral("hdcDevicePort");

    // Null or empty arguments take the defaults: a new HDCService, LumoScreenshot::capture and
    // Qt's file dialogs. Reads the stored device name and port; starts nothing.
    explicit LumoModel(std::shared_ptr<const HDCService> lumo = nullptr, CaptureScreen captureScreen = {},
                       std::shared_ptr<FileDialogs> dialogs = nullptr, LumoModelEnvironment environment = {},
                       QObject* parent = nullptr);
    ~LumoModel() override;

    const QStringList& devices() const { return devices_; }
    const QString& selected() const { return selected_; }
    const QString& address() const { return address_; }
    const QString& deviceName() const { return deviceName_; }
    const QString& devicePort() const { return devicePort_; }
    const QString& resolvedIP() const { return resolvedIP_; }
    bool resolvingDevice() const { return resolvingDevice_; }
    const QString& remotePath() const { return remotePath_; }
    const QString& status() const { return status_; }
    bool busy() const { return busy_; }

    void setSelected(const QString& value);
    void setAddress(const QString& value);
    void setDeviceName(const QString& value);
    void setDevicePort(const QString& value);
    void setRemotePath(const QString& value);

    // Runs one action at a time: while one runs, another is dropped without a trace. The
    // returned text becomes the status; an error becomes "操作失败：" + its description and an
    // error toast. busy is true from this call until the action has ended.
    void run(Action action);
    // The selected target; throws when none is selected.
    QString requireDevice() const;

    // The actions (see the class comment).
    QCoro::Task<QString> screenshotAsync();
    QCoro::Task<QString> screenshotAndPasteAsync();
    QCoro::Task<QString> readTextAsync();
    QCoro::Task<QString> readTextAndPasteAsync();
    QCoro::Task<QString> sendTextAsync();
    QCoro::Task<QString> sendMacScreenshotAsync();
    QCoro::Task<QString> sendFileAsync();
    QCoro::Task<QString> receiveFileAsync();
    QCoro::Task<QString> refreshAsync();
    QCoro::Task<QString> connectAsync();

public slots:
    void screenshotAndPaste();
    void readTextAndPaste();
    void sendText();
    void sendMacScreenshot();
    void sendFile();
    void receiveFile();
    void refresh();
    // Hides QObject::connect inside this class: the class's own code says QObject::connect.
    void connect();
    // A dropped file, sent to remotePath through run() without a dialog.
    void sendFileAt(const QUrl& file);
    void sendFileAt(const QString& path);
    void applyPresetPath(const QString& path);
    // A hot key routed to HDC mode: its information toast first, then the action through run().
    void handleGlobalShortcut(tavrel::GlobalShortcutAction action);

    // Discovery by name: the network watch and the periodic retry, made by the first call only.
    void startDeviceDiscovery();
    void networkDidChange();
    // Starts, restarts or clears the look-up of deviceName; its outcome arrives later.
    void resolveNamedDevice();
    void persistDeviceDiscoverySettings();

signals:
    void devicesChanged();
    void selectedChanged();
    void addressChanged();
    void deviceNameChanged();
    void devicePortChanged();
    void resolvedIPChanged();
    void resolvingDeviceChanged();
    void remotePathChanged();
    void statusChanged();
    void busyChanged();

private:
    QCoro::Task<> runAction(Action action);
    QCoro::Task<QString> copySelectionAndSendTextAsync();
    QCoro::Task<QString> sendFileToRemotePath(QString device, QString localPath);
    QCoro::Task<> resolveDevice(QString name, std::uint16_t port);
    QCoro::Task<> connectResolvedEndpoint(QString name, QString endpoint);
    struct PasteTexts;
    QCoro::Task<QString> pasteIntoFocusedApp(const PasteTexts& texts);

    void setDevices(const QStringList& value);
    void setResolvedIP(const QString& value);
    void setResolvingDevice(bool value);
    void setStatus(const QString& value);
    void setBusy(bool value);

    QStringList devices_;
    QString selected_;
    QString address_;
    QString deviceName_;
    QString devicePort_ = hdcDefaultDevicePort;
    QString resolvedIP_;
    bool resolvingDevice_ = false;
    QString remotePath_ = hdcDefaultRemotePath;
    QString status_ = QStringLiteral("请选择设备");
    bool busy_ = false;

    const std::shared_ptr<const HDCService> lumo_;
    const CaptureScreen captureScreen_;
    const std::shared_ptr<FileDialogs> dialogs_;
    const LumoModelEnvironment environment_;
    std::unique_ptr<NetworkPathMonitor> networkMonitor_;
    std::unique_ptr<QTimer> retryTask_;
    QString lastResolvedEndpoint_;
    QString resolvingName_;
};

}  // namespace tavrel
