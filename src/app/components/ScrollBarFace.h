#pragma once

class QScrollBar;

namespace tavrel::ui {

// Lets `bar` keep the last picture of itself and blit it while nothing it shows has changed:
// the groove's gradient and its translucent outlines are fills over every line of the bar, which
// the raster engine hands to its thread pool and waits for on each paint of a page. Done only
// under the Fusion style, which draws a bar from its style option alone; a style that animates
// its bars draws them itself on every paint as before.
void cacheScrollBarFace(QScrollBar* bar);

}  // namespace tavrel::ui
