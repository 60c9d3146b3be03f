/*
 * Fetches the phone's screen and reads or sets its clipboard text, all through command lines given
 * to shell(). A screenshot passes through two files with the same random name: the phone writes
 * one under /data/local/tmp/, receiveFile pulls it into a private temporary folder, and a pool
 * thread reads and decodes that copy. Removal of the phone's file is attempted on success and on
 * failure. A clipboard read checks and strips the tool's reply; a write passes the text as one
 * quoted argument.
 */
#include "hdc/HDCService.h"

#include "platform/BackgroundTask.h"
#include "link/LumoError.h"
#include "platform/ErrorDescription.h"
#include "platform/PrivateTempDir.h"
#include "platform/Uuid.h"

#include <QFile>

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace tavrel {
namespace {

const QString clipboardPrefix = QStringLiteral("Pasteboard text: ");

QByteArray readWholeFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), native.toStdString());
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved before close(), which may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), native.toStdString());
        }
        if (n == 0) break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

// Reads and decodes the pulled screenshot; both are blocking work for a pool thread.
QImage loadScreenshot(const QString& path) {
    QImage image = QImage::fromData(readWholeFile(path));
    // QImage::fromData reports undecodable bytes only by a null image, so this check is what keeps
    // a null image from reaching the caller.
    if (image.isNull()) throw LumoError::message(QStringLiteral("设备返回的截图不是有效图片"));
    return image;
}

QCoro::Task<QImage> loadScreenshotInBackground(QString path) {
    return runInBackground([path = std::move(path)] { return loadScreenshot(path); });
}

}  // namespace

QCoro::Task<void> HDCService::removeQuietly(QString device, QString remotePath) const {
    try {
        // The -f makes a missing file no error, so this may run before the phone has written
        // anything or after an earlier removal.
        co_await shell(device, QStringLiteral("rm -f ") + shellQuote(remotePath), timing_.removalTimeout);
    } catch (...) {
        // The phone keeps a stray file at worst; the screenshot's own outcome stands.
    }
}

QCoro::Task<QImage> HDCService::screenshot(QString device) const {
    const QString name = QStringLiteral("tavrel-") + uuidString() + QStringLiteral(".jpeg");
    const QString remotePath = QStringLiteral("/data/local/tmp/") + name;
    const PrivateTempDir folder = PrivateTempDir::create(QStringLiteral("tavrel-image-"));
    const QString localPath = folder.filePath(name);

    // A handler cannot contain co_await, so the exception is kept here and the removal on the
    // phone runs after the try block.
    std::exception_ptr failure;
    try {
        co_await shell(device, QStringLiteral("snapshot_display -f ") + shellQuote(remotePath));
        co_await receiveFile(device, remotePath, localPath);
        // Removed before decoding, since only the local copy is needed from here on. If decoding
        // then fails, the removal below runs a second time, harmlessly.
        co_await removeQuietly(device, remotePath);
        QImage image = co_await loadScreenshotInBackground(localPath);
        logger_.info(QStringLiteral("截图成功，设备：%1"), {log::publicValue(device)});
        co_return image;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await removeQuietly(device, remotePath);
    logger_.error(QStringLiteral("截图失败，设备：%1，错误：%2"),
                  {log::publicValue(device), log::publicValue(errorDescription(failure))});
    std::rethrow_exception(failure);
}

QCoro::Task<QString> HDCService::readText(QString device) const {
    const QString reply = co_await shell(device, QStringLiteral("testhelper get-pastedata"));
    QString text = parseClipboardText(reply);
    logger_.info(QStringLiteral("已读取设备剪贴板，设备：%1"), {log::publicValue(device)});
    co_return text;
}

QString HDCService::parseClipboardText(const QString& reply) {
    // The reply's final line feed is still there, because shell() takes off only the one that its
    // own printf added.
    if (!reply.startsWith(clipboardPrefix) || !reply.endsWith(u'\n'))
        throw LumoError::message(QStringLiteral("设备返回了无法识别的剪贴板数据"));
    // Drops the prefix and that one line feed: "Pasteboard text: hi\n" has 20 characters, the
    // prefix 17, so mid(17, 2) gives "hi". Line breaks inside the text stay.
    const QString text = reply.mid(clipboardPrefix.size(), reply.size() - clipboardPrefix.size() - 1);
    if (text.isEmpty())
        throw LumoError::message(QStringLiteral("手机剪贴板没有文字；当前 HDC 方案无法读取图片剪贴板，请使用配套 App"));
    return text;
}

QCoro::Task<void> HDCService::sendText(QString device, QString text) const {
    co_await shell(device, QStringLiteral("testhelper set-pastedata ") + shellQuote(text));
    logger_.info(QStringLiteral("已发送文字剪贴板，设备：%1"), {log::publicValue(device)});
}

}  // namespace tavrel
