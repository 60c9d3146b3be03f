#pragma once

#include <QByteArrayList>

#include <sys/types.h>

namespace tavrel {

// Starts arguments[0] directly (no shell) with exactly these arguments and this environment
// ("NAME=value" entries), outputFd as its standard output and error, default signal handling
// and an empty signal mask whatever the calling thread had. Throws std::system_error with the
// launch error, naming the program.
// Throws ECANCELED once the program's end has begun (endChildren()).
pid_t spawnChild(const QByteArrayList& arguments, const QByteArrayList& environment, int outputFd);

// The program's end has begun: no child starts any more, and whoever watches a child still
// running stops it now (SIGTERM, then SIGKILL after a grace) and reaps it. For the rest of the
// process; any thread.
void endChildren();
bool childrenEnding();

}  // namespace tavrel
