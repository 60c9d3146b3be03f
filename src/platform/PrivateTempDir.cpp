#include "platform/PrivateTempDir.h"

#include "platform/BackgroundPool.h"
#include "platform/FileAccessHook.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace tavrel {

PrivateTempDir PrivateTempDir::create(const QString& prefix) {
    return createIn(systemTemporaryDirectory(), prefix);
}

PrivateTempDir PrivateTempDir::createIn(const QString& parent, const QString& prefix) {
    if (parent.isEmpty()) throw std::system_error(ENOENT, std::generic_category(), prefix.toStdString());
    const QString path = QDir::cleanPath(parent + u'/' + prefix + uuidString());
    const QByteArray native = QFile::encodeName(path);
    if (const int error = runFileAccessHook(FileAccess::makeFolder, path))
        throw std::system_error(error, std::generic_category(), native.toStdString());
    if (::mkdir(native.constData(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), native.toStdString());
    // mkdir honours the umask, which can only narrow 0700; chmod makes the mode exact.
    if (::chmod(native.constData(), 0700) != 0) {
        const int error = errno;
        removeTree(path);
        throw std::system_error(error, std::generic_category(), native.toStdString());
    }
    return PrivateTempDir(path);
}

QString PrivateTempDir::systemTemporaryDirectory() {
    const QString variable = qEnvironmentVariable("TMPDIR");
    if (variable.isEmpty()) return QStringLiteral("/tmp");
    return QDir::cleanPath(QFileInfo(variable).absoluteFilePath());
}

PrivateTempDir::PrivateTempDir(PrivateTempDir&& other) noexcept : path_(other.release()) {}

PrivateTempDir& PrivateTempDir::operator=(PrivateTempDir&& other) noexcept {
    if (this != &other) {
        if (!path_.isEmpty()) removeTree(path_);
        path_ = other.release();
    }
    return *this;
}

PrivateTempDir::~PrivateTempDir() {
    if (!path_.isEmpty()) removeTree(path_);
}

QString PrivateTempDir::release() {
    return std::exchange(path_, QString());
}

void PrivateTempDir::removeTree(const QString& path) {
    const std::filesystem::path tree(QFile::encodeName(path).toStdString());
    // remove_all gives up at an entry that vanished after it was listed, and at a folder that
    // got an entry meanwhile; each such change of another thread's comes once, so a few passes
    // remove the tree.
    for (int pass = 0; pass < 4; ++pass) {
        std::error_code error;
        std::filesystem::remove_all(tree, error);
        if (!error) return;
    }
}

void PrivateTempDir::removeTreeInBackground(QString path) {
    backgroundPool().start([path = std::move(path)] { removeTree(path); });
}

}  // namespace tavrel
