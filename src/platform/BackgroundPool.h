#pragma once

#include <QThreadPool>

namespace tavrel {

// The pool for everything that blocks; docs/ARCHITECTURE.md maps the program's threads and
// every way work crosses between them. Its work is awaited (runInBackground(), or a
// BackgroundLane's tasks), never waited for on the GUI thread.
//
// It is not the global pool: that one has as many threads as cores, and a long file pull must
// never starve a short command behind it.
QThreadPool& backgroundPool();

}  // namespace tavrel
