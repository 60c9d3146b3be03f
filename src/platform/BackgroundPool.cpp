/*
 * Creates the shared pool on first use: up to 64 threads, each ending after 30 seconds idle.
 */
#include "platform/BackgroundPool.h"

namespace tavrel {

QThreadPool& backgroundPool() {
    // Never deleted, as the destructor of QThreadPool would wait for running work at exit.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(64);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

}  // namespace tavrel
