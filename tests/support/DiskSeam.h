#pragma once

#include "platform/FileAccessHook.h"
#include "platform/WriteBehind.h"
#include "support/Gate.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tavrel::test {

// A disk under one folder that is slow, fills up or hangs, through the file layer's seam:
// only steps on files inside the folder are touched. Removes the seam when it goes,
// releasing a hung step first.
class DiskSeam {
public:
    struct Behaviour {
        std::chrono::milliseconds readDelay{0};
        std::chrono::milliseconds writeDelay{0};
        std::chrono::milliseconds removeDelay{0};
        // A disk that takes writes into its cache at once and writes them out at this much time
        // a MiB, as far as it is asked to: a sync of a file writes out all that is written to
        // it and not yet out, a wait for its write-back one slice of that.
        std::chrono::microseconds flushPerMiB{0};
        // The write with this index (counting from 0) and every later one fails with failErrno.
        int failFromWrite = -1;
        int failErrno = 0;
        // The write with this index blocks until release().
        int hangAtWrite = -1;
        // The first step of this kind blocks until release().
        std::optional<FileAccess> hangAt = std::nullopt;
        // Every step of this kind fails with failErrno.
        std::optional<FileAccess> failAt = std::nullopt;
        // The type of file system that the folder's files report (statfs's f_type).
        std::optional<unsigned long> fileSystemType = std::nullopt;
        // The write-back of ranges starts nothing and its waits write nothing out: only a sync
        // reaches the disk, as on FUSE, which keeps no pages of its own for a file.
        bool rangesWriteNothing = false;
        // Every step of this kind takes this long (a disk that has to spin up, a share that is
        // mounted on demand).
        std::optional<FileAccess> slowAt = std::nullopt;
        std::chrono::milliseconds slowFor{0};
        // Once a write has failed, every later step fails with failErrno too: a stick pulled out
        // (ntfs-3g's daemon gone) or remounted read-only, where a part file cannot be removed
        // either.
        bool goneOnceFailed = false;
    };

    // statfs's f_type of FUSE (ntfs-3g, exfat-fuse, sshfs).
    static constexpr unsigned long fuseType = 0x65735546;

    DiskSeam(const QString& folder, Behaviour behaviour) : state_(std::make_shared<State>()) {
        state_->folder = QFileInfo(folder).canonicalFilePath() + u'/';
        state_->behaviour = behaviour;
        setFileAccessHook([state = state_](FileAccess access, const QString& path) { return state->access(access, path); });
        setFileSystemTypeHook([state = state_](const QString& path) {
            return state->inFolder(path) ? state->behaviour.fileSystemType : std::nullopt;
        });
    }
    ~DiskSeam() {
        release();
        setFileAccessHook({});
        setFileSystemTypeHook({});
    }
    DiskSeam(const DiskSeam&) = delete;
    DiskSeam& operator=(const DiskSeam&) = delete;

    void release() { state_->released.open(); }
    int writes() const { return count(FileAccess::write); }
    // Writes that have come back from the disk, failed or not.
    int writesDone() const { return state_->writesDone; }
    int reads() const { return count(FileAccess::read); }
    // Steps of this kind that have begun.
    int count(FileAccess access) const { return state_->counts[std::size_t(access)]; }
    bool hanging() const { return state_->hanging; }
    // How long the write-back and sync steps have taken for the data they wrote out.
    std::chrono::milliseconds flushedFor() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(state_->flushedFor));
    }

private:
    struct State {
        QString folder;
        Behaviour behaviour;
        std::array<std::atomic<int>, std::size_t(FileAccess::decode) + 1> counts{};
        std::atomic<int> writesDone{0};
        std::atomic<bool> hanging{false};
        std::atomic<bool> gone{false};
        Gate released;
        std::mutex flushMutex;
        std::map<QString, qint64> flushed;
        std::atomic<qint64> flushedFor{0};

        // A file that is yet to be made counts by its folder, and a folder by itself.
        bool inFolder(const QString& path) const {
            const QFileInfo file(path);
            const QString parent =
                file.isDir() ? file.canonicalFilePath() : QFileInfo(file.absolutePath()).canonicalFilePath();
            return (parent + u'/').startsWith(folder);
        }

        void hang() {
            hanging = true;
            released.pass();
            hanging = false;
        }

        // Writes out up to `most` bytes of what was written to the file and is not out yet.
        void flush(const QString& path, qint64 most) {
            const qint64 size = QFileInfo(path).size();
            qint64 pending = 0;
            {
                const std::lock_guard lock(flushMutex);
                qint64& out = flushed[path];
                pending = std::clamp<qint64>(size - out, 0, most);
                out += pending;
            }
            const std::chrono::microseconds delay = behaviour.flushPerMiB * pending / (1 << 20);
            std::this_thread::sleep_for(delay);
            flushedFor += delay.count();
        }

        int access(FileAccess access, const QString& path) {
            if (!inFolder(path)) return 0;
            const int index = counts[std::size_t(access)]++;
            if (gone) return behaviour.failErrno;
            if (access == behaviour.hangAt && index == 0) hang();
            if (access == behaviour.slowAt) std::this_thread::sleep_for(behaviour.slowFor);
            const int failure = access == behaviour.failAt ? behaviour.failErrno : 0;
            if (access == FileAccess::read) {
                std::this_thread::sleep_for(behaviour.readDelay);
                return failure;
            }
            if (access == FileAccess::remove) std::this_thread::sleep_for(behaviour.removeDelay);
            if (access == FileAccess::awaitWriteBack && !failure && !behaviour.rangesWriteNothing)
                flush(path, WriteBehind::slice);
            if (access == FileAccess::sync && !failure) flush(path, std::numeric_limits<qint64>::max());
            if (access != FileAccess::write) return failure;
            if (index == behaviour.hangAtWrite) hang();
            std::this_thread::sleep_for(behaviour.writeDelay);
            ++writesDone;
            if (behaviour.failFromWrite >= 0 && index >= behaviour.failFromWrite) {
                gone = behaviour.goneOnceFailed;
                return behaviour.failErrno;
            }
            return failure;
        }
    };

    std::shared_ptr<State> state_;
};

}  // namespace tavrel::test
