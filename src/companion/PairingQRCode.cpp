#include "companion/PairingQRCode.h"

#include "link/LumoError.h"

#include <qrencode.h>

#include <cerrno>
#include <memory>

namespace tavrel {
namespace {

constexpr int quietZone = 4;

struct QRcodeFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

QImage makeQRCode(const QByteArray& message) {
    errno = 0;
    // Version 0: the smallest symbol that holds the message.
    std::unique_ptr<QRcode, QRcodeFree> code(QRcode_encodeData(
        int(message.size()), reinterpret_cast<const unsigned char*>(message.constData()), 0, QR_ECLEVEL_L));
    if (!code) {
        if (errno == ERANGE)
            throw LumoError::message(QStringLiteral("二维码数据过大（%1 字节）").arg(message.size()));
        throw LumoError::message(QStringLiteral("无法生成二维码"));
    }
    const int modules = code->width;
    const int side = modules + 2 * quietZone;
    QImage image(side, side, QImage::Format_Grayscale8);
    if (image.isNull()) throw LumoError::message(QStringLiteral("无法渲染二维码"));
    image.fill(0xff);
    for (int y = 0; y < modules; ++y) {
        uchar* line = image.scanLine(y + quietZone) + quietZone;
        const unsigned char* row = code->data + qsizetype(y) * modules;
        // The lowest bit of each byte is the module's colour; the others describe its role.
        for (int x = 0; x < modules; ++x)
            if (row[x] & 1) line[x] = 0;
    }
    return image;
}

}  // namespace tavrel
