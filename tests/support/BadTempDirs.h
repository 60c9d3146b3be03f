#pragma once

#include "platform/PrivateTempDir.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace tavrel::test {

// A temporary directory that cannot take a new folder, and the errno of trying.
struct BadTempDir {
    const char* name;
    QString path;
    // 0 where the folder is made anyway: root writes into a folder without write permission.
    int error;
};

// The unusable temporary directories, in a scratch folder of their own: a missing folder, a
// plain file, and a folder without write permission.
class BadTempDirs {
public:
    BadTempDirs() {
        QFile file(scratch_.filePath(QStringLiteral("file")));
        if (file.open(QIODevice::WriteOnly)) file.write("not a folder");
        QDir().mkdir(locked());
        ::chmod(QFile::encodeName(locked()).constData(), 0500);
        rows = {{"missing folder", scratch_.filePath(QStringLiteral("missing")), ENOENT},
                {"plain file", scratch_.filePath(QStringLiteral("file")), ENOTDIR},
                {"folder without write permission", locked(), ::geteuid() == 0 ? 0 : EACCES}};
    }
    ~BadTempDirs() { ::chmod(QFile::encodeName(locked()).constData(), 0700); }
    BadTempDirs(const BadTempDirs&) = delete;
    BadTempDirs& operator=(const BadTempDirs&) = delete;

    // Everything in the scratch folder, one level down: a call must not add to it, apart
    // from what root makes in the locked folder and removes again.
    QStringList contents() const {
        QStringList out;
        for (const QString& entry : QDir(scratch_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            out << entry;
            for (const QString& inner : QDir(scratch_.filePath(entry)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                out << entry + u'/' + inner;
        }
        return out;
    }

    // The program's folders at the root of the file system; no call may ever add one.
    static QStringList ofOursAtTheRoot() {
        return QDir(QStringLiteral("/")).entryList({QStringLiteral("tavrel-*"), QStringLiteral(".tavrel-*")},
                                                   QDir::AllEntries | QDir::Hidden);
    }

    std::vector<BadTempDir> rows;

private:
    QString locked() const { return scratch_.filePath(QStringLiteral("locked")); }

    PrivateTempDir scratch_ = PrivateTempDir::create(QStringLiteral("tavrel-bad-tmpdir-"));
};

}  // namespace tavrel::test
