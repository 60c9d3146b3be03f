#pragma once

#include <QByteArray>
#include <QString>

// Helper programs run the program's own code under an application whose screens differ from
// the suite's: on a private X server, with another scale factor or on the offscreen platform.

// Writes, into the directory, two screens of 960 × 600 pixels at 200 % side by side for the
// offscreen platform, the primary one on the left or on the right, and gives the platform's
// QT_QPA_PLATFORM value for them.
QString sideBySideScreens(const QString& directory, bool primaryOnTheRight);

// Runs the program on the display and the platform, and perhaps a scale factor, with a
// deadline; its output, trimmed, or an empty text when it did not end.
QString runHelper(const QString& program, const QByteArray& display, const QString& platform,
                  const QString& scaleFactor = {});
