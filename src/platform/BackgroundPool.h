#pragma once

#include <QThreadPool>

namespace tavrel {

// The pool for blocking work (child processes, name look-ups). It is not the global pool:
// that one has as many threads as cores, and a long file pull must never starve a short
// command behind it.
QThreadPool& backgroundPool();

}  // namespace tavrel
