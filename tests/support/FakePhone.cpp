/*
 * Runs a Python script as a child process and talks to it over its standard input and output, one
 * JSON object a line. The helpers only build request objects; command() adds the time limit,
 * writes the line and reads back one. Nothing in an answer is matched to its request, so the two
 * pair up by order alone.
 */
#include "support/FakePhone.h"

#include "support/WaitFor.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tavrel::test {

FakePhone::FakePhone(const QStringList& extensions) {
    QStringList arguments{QStringLiteral(TAVREL_TEST_SUPPORT_DIR "/fake_phone.py"), QStringLiteral("drive")};
    for (const QString& extension : extensions) arguments << QStringLiteral("--extension") << extension;
    // Only standard error is forwarded, so a Python traceback shows in the test's own output while
    // standard output carries the answers.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("python3"), arguments);
    EXPECT_TRUE(process_.waitForStarted()) << process_.errorString().toStdString();
}

FakePhone::~FakePhone() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.write("{\"cmd\":\"quit\"}\n");
    process_.closeWriteChannel();
    // Ten seconds to leave by itself, then a kill; the last wait collects the killed process
    // before the QProcess is destroyed.
    if (!process_.waitForFinished(10000)) process_.kill();
    process_.waitForFinished();
}

QJsonObject FakePhone::command(QJsonObject request, double seconds) {
    request.insert(QStringLiteral("timeout"), seconds);
    // Compact output holds no line breaks, so the newline added here is the only one and ends the
    // command.
    process_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    // The default 10 seconds give 10000 + 20000 = 30000 ms, so the phone's own time limit normally
    // runs out first and comes back as an answer.
    if (!awaitLine(std::chrono::milliseconds(qint64(seconds * 1000) + 20000))) {
        ADD_FAILURE() << "fake phone gave no answer to " << QJsonDocument(request).toJson().toStdString();
        return {{QStringLiteral("ok"), false}};
    }
    // A line that is no JSON object gives an empty object, in which "ok" reads as false.
    return QJsonDocument::fromJson(process_.readLine()).object();
}

// Keeps the event loop running while it waits; the command and the answer go through the pipes
// as the event loop finds them ready.
bool FakePhone::awaitLine(std::chrono::milliseconds limit) {
    // An exit ends the wait early; a last line left in the buffer still counts, hence the second
    // look below.
    waitFor([this] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; }, limit);
    return process_.canReadLine();
}

QJsonObject FakePhone::connect(const QString& conn, quint16 port, const QString& certificatePEM) {
    return command({{"cmd", "connect"}, {"conn", conn}, {"port", port}, {"certificate", certificatePEM}});
}

QJsonObject FakePhone::connectRaw(const QString& conn, quint16 port) {
    return command({{"cmd", "connect"}, {"conn", conn}, {"port", port}, {"raw", true}});
}

QJsonObject FakePhone::pair(const QString& conn, const QString& token, const QString& id) {
    QJsonObject request{{"cmd", "pair"}, {"conn", conn}, {"token", token}};
    if (!id.isEmpty()) request.insert(QStringLiteral("id"), id);
    return command(request);
}

QJsonObject FakePhone::send(const QString& conn, const QString& type, const QByteArray& payload, QJsonObject header) {
    // The header's fields share one flat object with the command's own, which are inserted last
    // and replace any of the same name.
    header.insert(QStringLiteral("cmd"), QStringLiteral("send"));
    header.insert(QStringLiteral("conn"), conn);
    header.insert(QStringLiteral("type"), type);
    header.insert(QStringLiteral("payloadBase64"), QString::fromLatin1(payload.toBase64()));
    return command(header);
}

QJsonObject FakePhone::sendRaw(const QString& conn, const QByteArray& bytes) {
    return command({{"cmd", "sendRaw"}, {"conn", conn}, {"base64", QString::fromLatin1(bytes.toBase64())}});
}

QJsonObject FakePhone::sendRawFile(const QString& conn, const QString& path) {
    return command({{"cmd", "sendRaw"}, {"conn", conn}, {"path", path}});
}

QJsonObject FakePhone::receive(const QString& conn, double seconds) {
    return command({{"cmd", "receive"}, {"conn", conn}}, seconds);
}

QJsonObject FakePhone::waitClosed(const QString& conn, double seconds) {
    return command({{"cmd", "waitClosed"}, {"conn", conn}}, seconds);
}

QJsonObject FakePhone::close(const QString& conn) {
    return command({{"cmd", "close"}, {"conn", conn}});
}

QByteArray FakePhone::payloadOf(const QJsonObject& answer) {
    // An answer without a frame yields empty bytes, as a frame with an empty payload does.
    const QJsonObject frame = answer.value(QStringLiteral("frame")).toObject();
    return QByteArray::fromBase64(frame.value(QStringLiteral("payloadBase64")).toString().toLatin1());
}

QJsonObject FakePhone::headerOf(const QJsonObject& answer) {
    return answer.value(QStringLiteral("frame")).toObject().value(QStringLiteral("header")).toObject();
}

}  // namespace tavrel::test
