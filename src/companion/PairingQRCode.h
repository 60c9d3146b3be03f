#pragma once

#include <QByteArray>
#include <QImage>

namespace tavrel {

// The pairing QR code of a message: 8-bit mode, error correction level L, one pixel per
// module, black on white, with the standard quiet zone of four modules on every side so that
// cameras and decoders find it. Throws LumoError "二维码数据过大（N 字节）" when the message
// does not fit into a QR code at level L, and "无法生成二维码" for any other encoder failure.
QImage makeQRCode(const QByteArray& message);

}  // namespace tavrel
