/*
 * Keeps the list of devices and the selection current, and finds a phone by its name on the
 * network. startDeviceDiscovery sets up a timer and a network monitor, which both lead to
 * resolveNamedDevice; that starts resolveDevice, and a new endpoint goes on to
 * connectResolvedEndpoint. resolvingDevice_ and resolvingName_ tell which look-up is current, and
 * lastResolvedEndpoint_ keeps the same answer from starting another connection. The actions
 * started by the user report failures by throwing, while discovery runs unattended and reports
 * through the status.
 */
#include "hdc/LumoModel.h"

#include "hdc/LumoModelGuard.h"
#include "link/LumoError.h"
#include "platform/ErrorDescription.h"
#include "platform/Log.h"
#include "platform/SettingsWriter.h"
#include "platform/ThreadCheck.h"

#include <QCoroTimer>
#include <QPointer>

#include <exception>
#include <optional>

namespace tavrel {
namespace {

const QString connectedMarker = QStringLiteral("connect ok");
// hdc's answer for a target it already holds (its server outlives this program, so a phone
// connected in an earlier run answers so): the phone is connected all the same.
const QString alreadyConnectedMarker = QStringLiteral("target is connected");

bool reportsConnected(const QString& output) {
    return output.contains(connectedMarker, Qt::CaseInsensitive) ||
           output.contains(alreadyConnectedMarker, Qt::CaseInsensitive);
}

// A decimal port from 1 to 65535; leading zeros are allowed and dropped.
std::optional<std::uint16_t> parsePort(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    unsigned value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + unsigned(c.unicode() - u'0');
        // Tested after every digit, which also keeps value far from overflowing: it is at most
        // 65535 before the next digit is added. "70000" fails at its fifth digit, "00080" gives
        // 80, and "0" is refused after the loop.
        if (value > 65535) return std::nullopt;
    }
    if (value == 0) return std::nullopt;
    return std::uint16_t(value);
}

}  // namespace

QCoro::Task<QString> LumoModel::refreshAsync() {
    QPointer<LumoModel> self(this);
    const auto lumo = lumo_;
    const QStringList listed = co_await lumo->devices();
    ensureAlive(self);
    setDevices(listed);
    // A selection that is still listed is kept. Otherwise the first device takes its place, or the
    // empty string when the list is empty.
    if (!devices_.contains(selected_)) setSelected(devices_.isEmpty() ? QString() : devices_.first());
    if (devices_.isEmpty()) co_return QStringLiteral("没有连接的设备");
    co_return QStringLiteral("已发现 ") + QString::number(devices_.size()) + QStringLiteral(" 台设备");
}

QCoro::Task<QString> LumoModel::connectAsync() {
    QPointer<LumoModel> self(this);
    const QString target = address_.trimmed();
    if (target.isEmpty()) throw LumoError::message(QStringLiteral("请输入设备地址"));
    const auto lumo = lumo_;
    const QStringList arguments{QStringLiteral("tconn"), target};
    const QString output = co_await lumo->execute(arguments);
    ensureAlive(self);
    // The command's output decides whether the connection stands, and without a known marker that
    // output itself becomes the error text.
    if (!reportsConnected(output)) throw LumoError::message(output);
    co_await refreshAsync();
    ensureAlive(self);
    // The refresh keeps an older selection if that device is still listed, so the newly connected
    // target has to be selected explicitly afterwards.
    if (devices_.contains(target)) setSelected(target);
    co_return QStringLiteral("连接成功：") + target;
}

void LumoModel::refresh() { run([this] { return refreshAsync(); }); }
void LumoModel::connect() { run([this] { return connectAsync(); }); }

void LumoModel::startDeviceDiscovery() {
    assertOwnThread(this);
    // The timer doubles as the mark that discovery has started, so a second call changes nothing.
    if (retryTask_) return;
    const auto start = environment_.startNetworkMonitor ? environment_.startNetworkMonitor : &startNetworkPathMonitor;
    try {
        // The monitor's thread only posts; the destructor stops that thread before anything else.
        networkMonitor_ = start([this] {
            // The queued call runs networkDidChange on the model's own thread, where the discovery
            // state is used without a lock.
            QMetaObject::invokeMethod(this, [this] { networkDidChange(); }, Qt::QueuedConnection);
        });
    } catch (const std::exception& error) {
        log::Logger(QStringLiteral("HDC")).error(QStringLiteral("无法监视网络变化：%1"),
                                                 {log::publicValue(errorDescription(error))});
    }
    // Set up even when the monitor could not start: discovery then relies on the timer alone.
    retryTask_ = std::make_unique<QTimer>();
    retryTask_->setInterval(environment_.retryInterval);
    QObject::connect(retryTask_.get(), &QTimer::timeout, this, &LumoModel::resolveNamedDevice);
    retryTask_->start();
    // The first look-up starts at once instead of after a whole interval.
    resolveNamedDevice();
}

void LumoModel::networkDidChange() {
    if (deviceName_.trimmed().isEmpty()) return;
    // Clearing the mark makes resolveNamedDevice start anew. Otherwise it would return early for a
    // look-up of the same name that began on the old network.
    setResolvingDevice(false);
    resolvingName_.clear();
    resolveNamedDevice();
}

void LumoModel::resolveNamedDevice() {
    const QString name = deviceName_.trimmed();
    if (name.isEmpty()) {
        setResolvingDevice(false);
        setResolvedIP(QString());
        lastResolvedEndpoint_.clear();
        resolvingName_.clear();
        return;
    }
    if (resolvingDevice_) {
        // A timer tick during a look-up of the same name leaves it running; a changed name
        // replaces it.
        if (resolvingName_ == name) return;
        setResolvingDevice(false);
        resolvingName_.clear();
    }
    const std::optional<std::uint16_t> port = parsePort(devicePort_.trimmed());
    if (!port) {
        setStatus(QStringLiteral("手机端口无效"));
        return;
    }
    // The mark and the name are set before the coroutine starts, because it uses them later to
    // tell whether it is still the current look-up.
    setResolvingDevice(true);
    resolvingName_ = name;
    resolveDevice(name, *port);
}

// A restarted look-up is not stopped: it runs to its end, and the current-name check decides
// whether its answer still counts.
QCoro::Task<> LumoModel::resolveDevice(QString name, std::uint16_t port) {
    QPointer<LumoModel> self(this);
    // Gives control back to the event loop, so the look-up begins after resolveNamedDevice has
    // returned. Nobody awaits this task, so when the model is gone it simply returns instead of
    // throwing ControllerGone.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self) co_return;
    std::optional<QStringList> addresses;
    try {
        addresses = co_await LANDeviceResolver::resolve(name, environment_.lookup);
    } catch (const std::exception&) {
        // Every failure of the look-up reads the same: not found, try again later.
    }
    if (!self) co_return;
    if (deviceName_.trimmed() != name) {
        // If the name went from A to B and B is already being looked up, resolvingName_ is B, and
        // the late answer for A must leave B's mark alone.
        if (resolvingName_ == name) setResolvingDevice(false);
        co_return;
    }
    if (!addresses) {
        setResolvedIP(QString());
        setResolvingDevice(false);
        resolvingName_.clear();
        setStatus(QStringLiteral("未找到手机 ") + name + QStringLiteral("，将在 1 分钟后重试"));
        co_return;
    }
    const QString endpoint = addresses->first() + u':' + QString::number(port);
    // Compared before lastResolvedEndpoint_ is overwritten below. The port is part of the text, so
    // a changed port alone also leads to a new connection.
    const bool sameEndpoint = endpoint == lastResolvedEndpoint_;
    setResolvedIP(addresses->first());
    setAddress(endpoint);
    lastResolvedEndpoint_ = endpoint;
    setResolvingDevice(false);
    resolvingName_.clear();
    if (!sameEndpoint) {
        co_await connectResolvedEndpoint(name, endpoint);
    } else if (selected_.isEmpty()) {
        try {
            co_await refreshAsync();
        } catch (...) {
            // The list stays as it was; discovery reports nothing for a refresh of its own.
        }
    }
}

QCoro::Task<> LumoModel::connectResolvedEndpoint(QString name, QString endpoint) {
    QPointer<LumoModel> self(this);
    setStatus(QStringLiteral("已找到手机 ") + name + QStringLiteral("：") + endpoint + QStringLiteral("，正在连接…"));
    const auto lumo = lumo_;
    QString failure;
    try {
        const QStringList arguments{QStringLiteral("tconn"), endpoint};
        const QString output = co_await lumo->execute(arguments);
        ensureAlive(self);
        if (reportsConnected(output)) {
            co_await refreshAsync();
            ensureAlive(self);
            if (devices_.contains(endpoint)) setSelected(endpoint);
            setStatus(QStringLiteral("已连接手机：") + endpoint);
            co_return;
        }
        failure = output;
    } catch (const ControllerGone&) {
        co_return;
    } catch (...) {
        failure = currentErrorDescription();
    }
    // The command itself may have failed after the model was destroyed, and that path has not
    // passed ensureAlive.
    if (!self) co_return;
    setStatus(QStringLiteral("已找到手机 ") + name + QStringLiteral("，连接失败：") + failure);
}

void LumoModel::persistDeviceDiscoverySettings() {
    // Both values go in one call, because storeSettings drops an overtaken call as a whole.
    storeSettings({{deviceNameDefaultsKey, deviceName_.trimmed()}, {devicePortDefaultsKey, devicePort_.trimmed()}});
}

}  // namespace tavrel
