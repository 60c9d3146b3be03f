#pragma once

#include <QString>
#include <QStringList>

namespace tavrel::test {

// zbarimg's arguments to read only QR codes off an image, as raw bytes. With every other
// symbology left on, it now and then also finds a linear barcode in a QR code's modules and
// prints its digits after the code's text.
inline QStringList zbarimgQrArguments(const QString& file) {
    return {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sdisable"),
            QStringLiteral("-Sqrcode.enable"), QStringLiteral("-Sqrcode.binary"), file};
}

}  // namespace tavrel::test
