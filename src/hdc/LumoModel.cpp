/*
 * Keeps the controller's observable state and runs its user actions one at a time. A setter stores
 * the value and emits its signal only on a change. run() claims the busy flag and starts
 * runAction, which awaits the action, turns its result or error into the status line and then
 * releases the flag.
 */
#include "hdc/LumoModel.h"

#include "desktop/GlobalToastHUD.h"
#include "desktop/ToastHUDView.h"
#include "hdc/LumoModelGuard.h"
#include "link/LumoError.h"
#include "platform/ErrorDescription.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"

#include <QCoroTimer>
#include <QPointer>

namespace tavrel {

LumoModel::LumoModel(std::shared_ptr<const HDCService> lumo, CaptureScreen captureScreen,
                     std::shared_ptr<FileDialogs> dialogs, LumoModelEnvironment environment, QObject* parent)
    : QObject(parent),
      lumo_(lumo ? std::move(lumo) : std::make_shared<const HDCService>()),
      captureScreen_(captureScreen ? std::move(captureScreen) : CaptureScreen(&LumoScreenshot::capture)),
      dialogs_(dialogs ? std::move(dialogs) : makeQtFileDialogs()),
      environment_(std::move(environment)) {
    const auto defaults = openUserDefaults();
    // Written straight to the fields, so loading the stored settings emits no signal.
    deviceName_ = defaults->value(deviceNameDefaultsKey, QString()).toString();
    devicePort_ = defaults->value(devicePortDefaultsKey, hdcDefaultDevicePort).toString();
}

// The monitor goes first: its thread must not report to a controller that is half gone.
LumoModel::~LumoModel() {
    networkMonitor_.reset();
    retryTask_.reset();
}

namespace {

// True only when the value differed. The field is already updated when the caller emits, so a slot
// reads the new value, and setting an equal value emits nothing.
template <typename T>
bool assign(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}

}  // namespace

void LumoModel::setDevices(const QStringList& value) {
    if (assign(devices_, value)) emit devicesChanged();
}
void LumoModel::setSelected(const QString& value) {
    assertOwnThread(this);
    if (assign(selected_, value)) emit selectedChanged();
}
void LumoModel::setAddress(const QString& value) {
    assertOwnThread(this);
    if (assign(address_, value)) emit addressChanged();
}
void LumoModel::setDeviceName(const QString& value) {
    assertOwnThread(this);
    if (assign(deviceName_, value)) emit deviceNameChanged();
}
void LumoModel::setDevicePort(const QString& value) {
    assertOwnThread(this);
    if (assign(devicePort_, value)) emit devicePortChanged();
}
void LumoModel::setResolvedIP(const QString& value) {
    if (assign(resolvedIP_, value)) emit resolvedIPChanged();
}
void LumoModel::setResolvingDevice(bool value) {
    if (assign(resolvingDevice_, value)) emit resolvingDeviceChanged();
}
void LumoModel::setRemotePath(const QString& value) {
    assertOwnThread(this);
    if (assign(remotePath_, value)) emit remotePathChanged();
}
void LumoModel::setStatus(const QString& value) {
    if (assign(status_, value)) emit statusChanged();
}
void LumoModel::setBusy(bool value) {
    if (assign(busy_, value)) emit busyChanged();
}

void LumoModel::run(Action action) {
    assertOwnThread(this);
    // No co_await lies between this test and setBusy, so two calls on this thread cannot both get
    // through.
    if (busy_) return;
    setBusy(true);
    // Not awaited: the task ends by itself; nothing can cancel an accepted action.
    runAction(std::move(action));
}

// The action is a by-value parameter and so lives in the coroutine's frame: a lambda coroutine
// inside it can use its captures until it ends.
QCoro::Task<> LumoModel::runAction(Action action) {
    // The model may be destroyed while this task is suspended. The pointer then becomes null, so
    // it must be tested after each co_await before a member is touched.
    QPointer<LumoModel> self(this);
    // The action starts on a later turn of the event loop, so even one that could answer at
    // once ends after run() has returned.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self) co_return;
    // Set only when the action returned, so an empty text still counts as success and not as a
    // failure.
    std::optional<QString> text;
    QString failure;
    try {
        text = co_await action();
    } catch (const ControllerGone&) {
        // Leaves without touching a member or showing a toast.
        co_return;
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self) co_return;
    if (text) {
        setStatus(*text);
    } else {
        setStatus(QStringLiteral("操作失败：") + failure);
        GlobalToastHUD::shared().show(QStringLiteral("操作未完成"), failure, ToastType::error);
    }
    // Cleared last: a listener of busyChanged already finds the final status, and an action
    // started from statusChanged is still dropped.
    setBusy(false);
}

QString LumoModel::requireDevice() const {
    // Thrown inside an action, this message reaches the user through runAction as the failure
    // status and the toast.
    if (selected_.isEmpty()) throw LumoError::message(QStringLiteral("请先连接并选择设备"));
    return selected_;
}

}  // namespace tavrel
