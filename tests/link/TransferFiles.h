#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include "support/QtPrinters.h"
#include "support/WaitFor.h"

#include <random>

namespace tavrel::test {

inline QByteArray randomBytes(qsizetype size, unsigned seed = 7) {
    std::mt19937 generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char(generator());
    return bytes;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
}

inline void appendFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::Append) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot append to test file");
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The part files that receivers left in a folder.
inline QStringList partFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".tavrel-*.part")}, QDir::Files | QDir::Hidden | QDir::System);
}

// Everything in a folder, hidden entries and sockets included.
inline QStringList everythingIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Runs the event loop until the folder holds exactly these entries (none unless told): a
// cancelled transfer's part file goes on a thread of the pool.
inline bool comesToHold(const QString& folder, const QStringList& entries = {}) {
    return waitFor([&] { return everythingIn(folder) == entries; });
}

}  // namespace tavrel::test
