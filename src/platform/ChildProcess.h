#pragma once

#include <QByteArrayList>

#include <sys/types.h>

namespace tavrel {

// Starts arguments[0] directly (no shell) with exactly these arguments and this environment
// ("NAME=value" entries), outputFd as its standard output and error, default signal handling
// and an empty signal mask whatever the calling thread had. Throws std::system_error with the
// launch error, naming the program.
pid_t spawnChild(const QByteArrayList& arguments, const QByteArrayList& environment, int outputFd);

}  // namespace tavrel
