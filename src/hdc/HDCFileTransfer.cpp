#include "hdc/HDCService.h"

#include "link/LumoError.h"
#include "platform/PrivateTempDir.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace tavrel {
namespace {

const QString confirmation = QStringLiteral("FileTransfer finish");

void checkPhonePath(const QString& remote) {
    if (!remote.startsWith(u'/') || remote.contains(u'\n'))
        throw LumoError::message(QStringLiteral("请输入有效的手机绝对路径"));
}

bool confirmed(const QString& output) {
    return output.contains(confirmation, Qt::CaseInsensitive);
}

// A regular file and not a symbolic link, looked at without following links; a path that
// cannot be examined is neither.
bool isPlainFile(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
    return S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode);
}

}  // namespace

QCoro::Task<void> HDCService::receiveFile(QString device, QString remote, QString local) const {
    checkPhonePath(remote);
    // Staged beside the destination, so that the final rename stays on one file system.
    const PrivateTempDir staging =
        PrivateTempDir::createIn(QFileInfo(local).path(), QStringLiteral(".tavrel-recv-"));
    const QString staged = staging.filePath(QStringLiteral("received"));
    // Brace lists stay outside co_await: GCC 12 miscompiles them inside it.
    QStringList arguments{QStringLiteral("-t"), device, QStringLiteral("file"), QStringLiteral("recv"), remote, staged};
    const QString output = co_await execute(std::move(arguments), timing_.transferTimeout);
    if (!confirmed(output) || !isPlainFile(staged))
        throw LumoError::message(output.isEmpty() ? QStringLiteral("文件接收未确认成功") : output);
    const QByteArray from = QFile::encodeName(staged);
    const QByteArray to = QFile::encodeName(local);
    if (::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        throw LumoError::message(QStringLiteral("保存文件失败（") + QString::number(error) + QStringLiteral("）"));
    }
    logger_.info(QStringLiteral("文件接收成功，设备：%1"), {log::publicValue(device)});
}

QCoro::Task<void> HDCService::sendFile(QString device, QString local, QString remote) const {
    checkPhonePath(remote);
    QStringList arguments{QStringLiteral("-t"), device, QStringLiteral("file"), QStringLiteral("send"), local, remote};
    const QString output = co_await execute(std::move(arguments), timing_.transferTimeout);
    if (!confirmed(output))
        throw LumoError::message(output.isEmpty() ? QStringLiteral("文件发送未确认成功") : output);
    logger_.info(QStringLiteral("文件发送成功，设备：%1"), {log::publicValue(device)});
}

}  // namespace tavrel
