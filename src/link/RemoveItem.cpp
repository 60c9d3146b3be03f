#include "link/RemoveItem.h"

#include <QFile>

#include <filesystem>
#include <system_error>

namespace tavrel {

void removeItemQuietly(const QUrl& url) noexcept {
    if (!url.isLocalFile()) return;
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(url.toLocalFile()).toStdString()), ignored);
}

}  // namespace tavrel
