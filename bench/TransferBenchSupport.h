#pragma once

#include "link/LumoFileTransfer.h"
#include "link/Sha256.h"
#include "platform/PrivateTempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace tavrel::bench {

// What the transfer benchmarks share: their files, their waits and the end of a transfer.

constexpr double mib = 1024.0 * 1024.0;

// MiB a second.
inline double rate(qint64 size, double seconds) { return seconds > 0 ? size / mib / seconds : 0; }

// /dev/shm where it exists, so that storage is not part of a figure.
inline QString memoryBackedFolder() {
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    return shm.isDir() && shm.isWritable() ? shm.filePath() : PrivateTempDir::systemTemporaryDirectory();
}

// Runs the event loop until the condition holds; false after the deadline. The thread sleeps
// between events, as the application's GUI thread does; the heartbeat only bounds the wait.
inline bool waitUntil(const std::function<bool()>& condition, int seconds = 600) {
    QElapsedTimer timer;
    timer.start();
    QTimer heartbeat;
    heartbeat.start(100);
    while (!condition()) {
        if (timer.elapsed() > seconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline void runOn(QObject* context, const std::function<void()>& work) {
    QMetaObject::invokeMethod(context, work, Qt::BlockingQueuedConnection);
}

// Writes `size` random bytes; returns their digest as a finish record carries it.
inline QString writeSource(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the source file");
    QByteArray block(1 << 20, Qt::Uninitialized);
    Sha256 hash;
    for (qint64 written = 0; written < size; written += block.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        const QByteArray piece = block.first(std::min<qint64>(block.size(), size - written));
        file.write(piece);
        hash.update(piece);
    }
    return LumoFileTransfer::digestString(hash.digest());
}

inline QString digestOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("(unreadable)");
    Sha256 hash;
    while (!file.atEnd()) hash.update(file.read(1 << 20));
    return LumoFileTransfer::digestString(hash.digest());
}

// Whether a coordinator's status is the end of its transfer, not its progress.
inline bool isFinal(const QString& status) {
    return !status.startsWith(u"等待对方接收文件：") && !status.startsWith(u"正在接收文件：");
}

}  // namespace tavrel::bench
