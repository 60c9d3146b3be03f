#pragma once

#include "platform/FileAccessHook.h"
#include "support/Gate.h"

#include <QFileInfo>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <unistd.h>

namespace tavrel::test {

// A disk under one folder that is slow, fills up or hangs, through the file layer's seam:
// only descriptors of files inside the folder are touched. Removes the seam when it goes,
// releasing a hung access first.
class DiskSeam {
public:
    struct Behaviour {
        std::chrono::milliseconds readDelay{0};
        std::chrono::milliseconds writeDelay{0};
        // The write with this index (counting from 0) and every later one fails with failErrno.
        int failFromWrite = -1;
        int failErrno = 0;
        // The write with this index blocks until release().
        int hangAtWrite = -1;
    };

    DiskSeam(const QString& folder, Behaviour behaviour) : state_(std::make_shared<State>()) {
        state_->folder = QFileInfo(folder).canonicalFilePath() + u'/';
        state_->behaviour = behaviour;
        setFileAccessHook([state = state_](FileAccess access, int fd) { return state->access(access, fd); });
    }
    ~DiskSeam() {
        release();
        setFileAccessHook({});
    }
    DiskSeam(const DiskSeam&) = delete;
    DiskSeam& operator=(const DiskSeam&) = delete;

    void release() { state_->released.open(); }
    int writes() const { return state_->writes; }
    // Writes that have come back from the disk, failed or not.
    int writesDone() const { return state_->writesDone; }
    int reads() const { return state_->reads; }
    bool hanging() const { return state_->hanging; }

private:
    struct State {
        QString folder;
        Behaviour behaviour;
        std::atomic<int> writes{0};
        std::atomic<int> writesDone{0};
        std::atomic<int> reads{0};
        std::atomic<bool> hanging{false};
        Gate released;

        bool inFolder(int fd) const {
            char target[4096];
            const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
            const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
            return n > 0 && QString::fromUtf8(target, n).startsWith(folder);
        }

        int access(FileAccess access, int fd) {
            if (!inFolder(fd)) return 0;
            if (access == FileAccess::read) {
                ++reads;
                std::this_thread::sleep_for(behaviour.readDelay);
                return 0;
            }
            const int index = writes++;
            if (index == behaviour.hangAtWrite) {
                hanging = true;
                released.pass();
                hanging = false;
            }
            std::this_thread::sleep_for(behaviour.writeDelay);
            ++writesDone;
            if (behaviour.failFromWrite >= 0 && index >= behaviour.failFromWrite) return behaviour.failErrno;
            return 0;
        }
    };

    std::shared_ptr<State> state_;
};

}  // namespace tavrel::test
