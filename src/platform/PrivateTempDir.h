#pragma once

#include <QString>

namespace tavrel {

// A directory of the current user alone (mode 0700), named prefix + UUID string, by default
// under the system temporary directory. The directory and everything in it is removed when the
// object goes away, on every way out, unless release() handed it to someone else. Nothing is
// ever made anywhere but in the folder asked for.
class PrivateTempDir {
public:
    // In systemTemporaryDirectory(). Throws std::system_error with the errno of making the
    // directory there: a missing, unusable or unwritable temporary directory reports itself.
    static PrivateTempDir create(const QString& prefix);
    // The same inside a given parent folder (beside a destination, so that a final rename
    // stays on one file system); an empty parent names no folder and fails with ENOENT.
    static PrivateTempDir createIn(const QString& parent, const QString& prefix);

    // TMPDIR as an absolute path, or /tmp when it is unset or empty. Unlike QDir::tempPath(),
    // which turns a TMPDIR that does not resolve into an empty path (so that "" + "/" + name
    // lands at the root), a folder that cannot be used keeps its name here.
    static QString systemTemporaryDirectory();

    PrivateTempDir(PrivateTempDir&& other) noexcept;
    PrivateTempDir& operator=(PrivateTempDir&& other) noexcept;
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;
    ~PrivateTempDir();

    const QString& path() const { return path_; }
    QString filePath(const QString& name) const { return path_ + u'/' + name; }

    // Gives up ownership: the directory stays and the caller removes it (removeTree).
    QString release();

    // Removes a directory tree; quiet when it does not exist. An entry that another thread
    // deletes or adds meanwhile does not leave the tree behind.
    static void removeTree(const QString& path);
    // The same on the background pool, for a caller that must not wait for the disk: unlinking
    // a large file waits for its pages still being written out. The end of the program waits
    // for the pool, so nothing is left behind.
    static void removeTreeInBackground(QString path);

private:
    explicit PrivateTempDir(QString path) : path_(std::move(path)) {}
    QString path_;
};

}  // namespace tavrel
