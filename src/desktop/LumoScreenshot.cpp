#include "desktop/LumoScreenshot.h"

#include "link/LumoError.h"
#include "platform/AtomicFile.h"
#include "platform/BackgroundTask.h"
#include "platform/PrivateTempDir.h"
#include "platform/ScreenGrab.h"
#include "platform/ScreenPixels.h"
#include "platform/SystemFeatures.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

namespace tavrel {
namespace {

// The primary screen in device pixels; empty when there is no screen. Where a scaled screen's
// size passes the display's edge by a pixel, the grab cuts it off.
QRect primaryScreenPixels() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? platform::screenPixels(*screen) : QRect();
}

QByteArray encodePng(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty())
        throw LumoError::message(QStringLiteral("无法编码截图"));
    return png;
}

LumoCapturedScreenshot captureArea(const QRect& area) {
    if (!platform::systemSupports(platform::SystemFeature::screenCapture))
        throw LumoError::message(QStringLiteral("远程截图需要 macOS 15 或更新版本"));
    if (!platform::screenCaptureAllowed() && !platform::requestScreenCaptureAccess())
        throw LumoError::message(QStringLiteral("未获得 Mac 屏幕录制权限"));
    const QImage image = area.isEmpty() ? QImage() : platform::grabDisplayPixels(area);
    if (image.isNull()) throw LumoError::message(QStringLiteral("找不到可截取的屏幕"));
    const QByteArray png = encodePng(image);
    // The directory removes itself if the write below throws.
    PrivateTempDir directory = PrivateTempDir::create(QStringLiteral("tavrel-screen-"));
    const QString file = directory.filePath(QStringLiteral("screenshot.png"));
    writeFileAtomically(file, png);
    return {file, directory.release()};
}

}  // namespace

QCoro::Task<LumoCapturedScreenshot> LumoScreenshot::capture() {
    // The screen's geometry is read here, on the GUI thread; only the grab and the file go to
    // the background.
    const QRect area = primaryScreenPixels();
    return runInBackground([area] { return captureArea(area); });
}

}  // namespace tavrel
