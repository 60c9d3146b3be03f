/*
 * Carries a signal out of its handler to the GUI thread through a pipe: forwardSignal writes the
 * signal's number as one byte, and a notifier on the read end has readPending emit it. The two
 * descriptors belong to the process, so catchEarly makes the pipe only when none is open, and the
 * destructor restores the default actions before it closes them.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace tavrel::platform {
namespace {

constexpr std::array<int, 3> handledSignals{SIGTERM, SIGINT, SIGHUP};

// Written by the handler, read on the GUI thread: a pipe write is one of the few things a
// signal handler may do.
int readEnd = -1;
int writeEnd = -1;

extern "C" void forwardSignal(int number) {
    // The write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = saved;
}

void setAction(int number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(number, &action, nullptr);
}

}  // namespace

void TerminationSignals::catchEarly() {
    if (writeEnd >= 0) return;
    int fds[2];
    // Non-blocking, so that a full pipe cannot hang the handler and readPending's loop ends once
    // the pipe is empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    readEnd = fds[0];
    writeEnd = fds[1];
    // Only now, since a handler running before writeEnd is set would lose its signal.
    for (int number : handledSignals) setAction(number, forwardSignal);
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    catchEarly();
    auto* notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
}

TerminationSignals::~TerminationSignals() {
    for (int number : handledSignals) setAction(number, SIG_DFL);
    ::close(writeEnd);
    ::close(readEnd);
    writeEnd = -1;
    readEnd = -1;
}

void TerminationSignals::readPending() {
    unsigned char byte = 0;
    while (::read(readEnd, &byte, 1) == 1) {
        requested_ = true;
        emit received(byte);
    }
}

}  // namespace tavrel::platform
