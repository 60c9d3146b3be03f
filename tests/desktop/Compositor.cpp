#include "Compositor.h"

#include "platform/Compositing.h"
#include "support/WaitFor.h"

Compositor::Compositor() {
    process_.setProgram(QStringLiteral("xcompmgr"));
    process_.start();
}

// Gone once the selection is free again, so that the next test sees a display without it.
Compositor::~Compositor() {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished();
    tavrel::test::waitFor([] { return !tavrel::platform::compositingManagerRunning(); });
}

bool Compositor::waitUntilRunning() {
    return process_.waitForStarted() && tavrel::test::waitFor([] { return tavrel::platform::compositingManagerRunning(); });
}
