#pragma once

#include <QString>

namespace tavrel {

// A private folder (mode 0700) named prefix + UUID string inside a given parent folder,
// removed with its contents when the object goes away. A pull stages its file here, beside
// the destination, so that the final rename stays on one file system.
class StagingFolder {
public:
    // Throws std::system_error when the folder cannot be made (parent missing, not writable).
    static StagingFolder createIn(const QString& parent, const QString& prefix);

    StagingFolder(StagingFolder&& other) noexcept;
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    StagingFolder& operator=(StagingFolder&&) = delete;
    ~StagingFolder();

    QString filePath(const QString& name) const { return path_ + u'/' + name; }

private:
    explicit StagingFolder(QString path) : path_(std::move(path)) {}
    QString path_;
};

}  // namespace tavrel
