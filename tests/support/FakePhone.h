#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

namespace tavrel::test {

// Drives tests/support/fake_phone.py ("drive" mode) from a C++ test: each call sends one JSON
// command and waits, running the event loop, for its one-line answer. Connections are named
// by `conn`, so one phone process can hold several at once. Every answer has "ok" (and
// "error" when false); see fake_phone.py for the commands and their answers.
class FakePhone {
public:
    // `extensions` are Python modules that add commands (loaded with --extension).
    explicit FakePhone(const QStringList& extensions = {});
    ~FakePhone();
    FakePhone(const FakePhone&) = delete;
    FakePhone& operator=(const FakePhone&) = delete;

    // `seconds` is the phone's own time limit for the command; the answer is awaited a little
    // longer. A missing answer fails the test and returns {"ok": false}.
    QJsonObject command(QJsonObject request, double seconds = 10);

    QJsonObject connect(const QString& conn, quint16 port, const QString& certificatePEM);
    QJsonObject connectRaw(const QString& conn, quint16 port);
    QJsonObject pair(const QString& conn, const QString& token, const QString& id = {});
    QJsonObject send(const QString& conn, const QString& type, const QByteArray& payload, QJsonObject header = {});
    QJsonObject sendRaw(const QString& conn, const QByteArray& bytes);
    // The file's bytes as they are: a command of a few bytes, where a large sendRaw takes the
    // calling thread a while to encode.
    QJsonObject sendRawFile(const QString& conn, const QString& path);
    QJsonObject receive(const QString& conn, double seconds = 10);
    QJsonObject waitClosed(const QString& conn, double seconds = 10);
    QJsonObject close(const QString& conn);

    // The payload of a frame in an answer ({"frame": {"header", "payloadBase64"}}).
    static QByteArray payloadOf(const QJsonObject& answer);
    static QJsonObject headerOf(const QJsonObject& answer);

private:
    bool awaitLine(std::chrono::milliseconds limit);

    QProcess process_;
};

}  // namespace tavrel::test
