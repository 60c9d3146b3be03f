#pragma once

// A phone paired with the program, whose clipboard other programs on the display read or own.
#include "CompanionFixture.h"
#include "support/OtherClipboardClients.h"

#include "platform/AtomicFile.h"

#include <QFile>

namespace tavrel::test {

// A 4000 × 3000 photo's worth of pixels that PNG cannot compress: about 34 MiB, as a phone's
// camera picture is. Made once per run.
inline const QByteArray& largePng() {
    static const QByteArray bytes = png(noiseImage({4000, 3000}, QImage::Format_RGB32, 5));
    return bytes;
}

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline std::string describe(const FetchedClipboard& fetched) {
    return "finished " + std::to_string(fetched.finished) + ", exit " + std::to_string(fetched.exitCode) + ", " +
           std::to_string(fetched.bytes.size()) + " bytes in " + std::to_string(fetched.milliseconds) + " ms";
}

class OtherProgramsFixture : public CompanionTest {
protected:
    // The phone pushes the file as its clipboard image; true once it is on the clipboard.
    bool phonePushesImage(const QString& file) {
        const QJsonObject sent = phone_.command({{"cmd", "sendFile"}, {"conn", "phone"}, {"name", "photo.png"},
                                                 {"purpose", "clipboard-image"}, {"path", file}, {"timeout", 120}},
                                                120);
        EXPECT_TRUE(sent.value("ok").toBool()) << QJsonDocument(sent).toJson().toStdString();
        return waitFor([&] { return toasts().title() == "手机截图已就绪"; }, std::chrono::seconds(60));
    }

    // The phone pushes its clipboard's text; true once it is on the clipboard.
    bool phonePushesText(const QString& text) {
        const QJsonObject answer =
            phone_.command({{"cmd", "pushClipboard"}, {"conn", "phone"},
                            {"payloadBase64", QString::fromLatin1(text.toUtf8().toBase64())}},
                           60);
        EXPECT_TRUE(answer.value("ok").toBool()) << QJsonDocument(answer).toJson().toStdString();
        return answer.value("ack").toObject().value("ok").toBool();
    }

    QString writeScratch(const QString& name, const QByteArray& bytes) {
        const QString file = scratch_.filePath(name);
        writeFileAtomically(file, bytes);
        return file;
    }
};

}  // namespace tavrel::test
