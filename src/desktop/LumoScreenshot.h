#pragma once

#include <QString>

#include <QCoro/QCoroTask>

namespace tavrel {

// A captured screen: the PNG file "screenshot.png" and the private directory that holds it and
// nothing else. The receiver owns the directory and removes all of it when done.
struct LumoCapturedScreenshot {
    QString file;
    QString directory;
};

class LumoScreenshot {
public:
    LumoScreenshot() = delete;

    // Captures the primary screen at its pixel size, without the pointer, into a new 0700
    // directory "tavrel-screen-" + UUID under the temporary directory. Start it on the GUI
    // thread; the capture, the encoding and the writing run on the background pool. Throws
    // LumoError for the failures it detects itself; errors of the window system and the file
    // system pass through unchanged, and nothing is left on disk after a failure.
    static QCoro::Task<LumoCapturedScreenshot> capture();
};

}  // namespace tavrel
