#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tavrel::test {

// What zbarimg read off an image file, and how it ended.
struct ZbarReading {
    bool finished = false;  // within its deadline
    bool crashed = false;
    int exitCode = -1;
    QByteArray text;  // without the line break zbarimg ends its output with
    QByteArray errors;
};

// Reads the QR codes of an image file, as raw bytes, with zbarimg (an independent decoder).
// Only its QR decoder is on: with every other symbology left on, it now and then also finds a
// linear barcode in a QR code's modules and prints its digits after the code's text.
inline ZbarReading readQrCodes(const QString& file) {
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sdisable"),
                                          QStringLiteral("-Sqrcode.enable"), QStringLiteral("-Sqrcode.binary"), file});
    ZbarReading reading;
    reading.finished = zbar.waitForFinished(30000);
    reading.crashed = zbar.exitStatus() != QProcess::NormalExit;
    reading.exitCode = zbar.exitCode();
    reading.text = zbar.readAllStandardOutput();
    if (reading.text.endsWith('\n')) reading.text.chop(1);
    reading.errors = zbar.readAllStandardError();
    return reading;
}

}  // namespace tavrel::test
