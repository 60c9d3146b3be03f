/*
 * Launches programs with posix_spawn and holds the process-wide flag that refuses further
 * launches. spawnChild() returns as soon as the child is started; reaping it and closing outputFd
 * stay with the caller.
 */
#include "platform/ChildProcess.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tavrel {
namespace {

std::atomic<bool> ending{false};

// C views of a list; posix_spawn only reads through them, so the const_cast is safe.
std::vector<char*> pointers(const QByteArrayList& list) {
    // The pointers are valid only while the list lives unchanged.
    std::vector<char*> out;
    out.reserve(size_t(list.size()) + 1);
    for (const QByteArray& item : list) out.push_back(const_cast<char*>(item.constData()));
    // argv and envp end with a null pointer, hence the extra slot reserved above.
    out.push_back(nullptr);
    return out;
}

}  // namespace

void endChildren() { ending = true; }
bool childrenEnding() { return ending; }

// The arguments must hold at least the program's path, which first() and argv.front() take; PATH
// is not searched.
pid_t spawnChild(const QByteArrayList& arguments, const QByteArrayList& environment, int outputFd) {
    if (ending) throw std::system_error(ECANCELED, std::generic_category(), arguments.first().toStdString());
    const std::vector<char*> argv = pointers(arguments);
    const std::vector<char*> envp = pointers(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 stay open across exec even when outputFd itself is close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals are inherited through exec, so without these resets a child
    // could start out deaf to SIGTERM.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int result = ::posix_spawn(&pid, argv.front(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error, ENOENT for example, rather than setting errno.
    if (result != 0) throw std::system_error(result, std::generic_category(), arguments.first().toStdString());
    return pid;
}

}  // namespace tavrel
