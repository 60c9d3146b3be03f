#include "platform/SingleInstance.h"

#include "platform/PrivateTempDir.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::platform {
namespace {

const QByteArray request = QByteArrayLiteral("activate\n");
const QByteArray reply = QByteArrayLiteral("activated\n");
// Longer than any line of the exchange: a client that sends more is not one of ours.
constexpr qint64 maxLine = 64;
constexpr std::chrono::milliseconds retryInterval{50};
constexpr std::chrono::milliseconds clientLimit{5000};

// A folder of this user's that nobody else may enter: a name in a shared folder (TMPDIR) can
// be made first by anyone.
bool isPrivateFolderOfOurs(const QByteArray& path) {
    struct stat status {};
    return ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
           (status.st_mode & 077) == 0;
}

enum class PathKind { missing, socket, other };

PathKind kindOf(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return PathKind::missing;
    return S_ISSOCK(status.st_mode) ? PathKind::socket : PathKind::other;
}

std::chrono::milliseconds remaining(const QDeadlineTimer& deadline) {
    return std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
}

}  // namespace

SingleInstance::SingleInstance(const QString& display, QObject* parent) : QObject(parent) {
    const QString folder = runtimeFolder();
    if (folder.isEmpty()) return;
    const QString base = folder + QStringLiteral("/tavrel-") + displayKey(display);
    lockPath_ = base + QStringLiteral(".lock");
    socketPath_ = base + QStringLiteral(".socket");
}

SingleInstance::~SingleInstance() {
    stopAnswering();
    if (lockFd_ < 0) return;
    // Unlinked while still locked: a start that opened the old file finds it gone (tryLock).
    ::unlink(QFile::encodeName(lockPath_).constData());
    ::close(lockFd_);
}

void SingleInstance::stopAnswering() {
    if (server_) server_->close();
}

QString SingleInstance::runtimeFolder() {
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (xdg.startsWith('/') && isPrivateFolderOfOurs(xdg)) return QFile::decodeName(xdg);
    const QString own = PrivateTempDir::systemTemporaryDirectory() + QStringLiteral("/tavrel-runtime-") +
                        QString::number(::getuid());
    const QByteArray native = QFile::encodeName(own);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return {};
    return isPrivateFolderOfOurs(native) ? own : QString();
}

QString SingleInstance::displayKey(const QString& display) {
    QString key = display;
    const qsizetype colon = key.lastIndexOf(u':');
    const qsizetype screen = key.indexOf(u'.', colon + 1);
    if (colon >= 0 && screen > colon) key.truncate(screen);
    return QString::fromLatin1(QUrl::toPercentEncoding(key));
}

SingleInstance::Role SingleInstance::claim(std::chrono::milliseconds patience) {
    if (lockPath_.isEmpty()) {
        problem_ = QStringLiteral("找不到可用的运行时文件夹，无法确保只运行一个 Tavrel");
        return Role::primary;
    }
    const QDeadlineTimer deadline(patience);
    for (;;) {
        if (tryLock()) {
            listen();
            return Role::primary;
        }
        if (!problem_.isEmpty()) return Role::primary;
        if (kindOf(socketPath_) == PathKind::other) {
            problem_ = QStringLiteral("另一个 Tavrel 正在运行，但 %1 不是套接字，无法联系它").arg(socketPath_);
            return Role::unreachable;
        }
        if (askHolder(remaining(deadline))) return Role::handedOver;
        if (deadline.hasExpired()) {
            problem_ = QStringLiteral("另一个 Tavrel 正在运行，但它没有应答");
            return Role::unreachable;
        }
        QThread::msleep(retryInterval.count());
    }
}

// False while another process holds the lock; a lock file that cannot be opened at all is a
// problem, and this process runs without the guard.
bool SingleInstance::tryLock() {
    const QByteArray path = QFile::encodeName(lockPath_);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        problem_ = QStringLiteral("无法打开 %1：%2，无法确保只运行一个 Tavrel")
                       .arg(lockPath_, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat opened {}, named {};
    // The holder unlinks the file before it lets go: a lock on a file no longer at the path
    // guards nothing.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0 || ::stat(path.constData(), &named) != 0 ||
        opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    return true;
}

bool SingleInstance::askHolder(std::chrono::milliseconds patience) {
    const QDeadlineTimer deadline(patience);
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(int(remaining(deadline).count()))) return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(int(remaining(deadline).count()))) return false;
    // The holder answers once its event loop runs, which may be a while after it started.
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || socket.bytesAvailable() > maxLine) return false;
        if (!socket.waitForReadyRead(int(remaining(deadline).count()))) return false;
    }
    return socket.readLine() == reply;
}

void SingleInstance::listen() {
    if (kindOf(socketPath_) == PathKind::other) {
        problem_ = QStringLiteral("%1 已存在且不是套接字，再次启动 Tavrel 时无法把这个窗口带到前面").arg(socketPath_);
        return;
    }
    // The lock was free, so no process listens there: a socket left by one that was killed.
    ::unlink(QFile::encodeName(socketPath_).constData());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        problem_ = QStringLiteral("无法监听 %1：%2").arg(socketPath_, server_->errorString());
        delete std::exchange(server_, nullptr);
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::answer);
}

void SingleInstance::answer() {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] {
            if (!client->canReadLine()) {
                if (client->bytesAvailable() > maxLine) client->abort();
                return;
            }
            if (client->readLine(maxLine) != request) {
                client->abort();
                return;
            }
            emit activationRequested();
            client->write(reply);
            client->disconnectFromServer();
        });
        // A client that says nothing is not left holding a connection.
        QTimer::singleShot(clientLimit, client, [client] { client->abort(); });
    }
}

}  // namespace tavrel::platform
