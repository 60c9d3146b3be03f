/*
 * Gives each hdc test a fake phone made of files in a private state folder, which the fake_hdc
 * program finds through FAKE_HDC_STATE. A test prepares the phone with writeState() and
 * setSwitch(), runs commands through service(), and then reads from calls.log how hdc was called.
 * TMPDIR points into the same folder, so TearDown() can see what the calls left there.
 */
#pragma once

#include "hdc/HDCService.h"
#include "platform/PrivateTempDir.h"
#include "support/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <optional>

namespace tavrel::test {

inline const QString fakeHdcPath = QStringLiteral(TAVREL_TEST_SUPPORT_DIR "/fake_hdc");
inline const QString fakeTarget = QStringLiteral("FAKE0001");

// Each test gets its own fake phone (tests/support/fake_hdc with a fresh state folder) and its
// own temporary directory, which must be empty again when the test ends: no call may leave
// a folder behind.
class FakeHdcTest : public testing::Test {
protected:
    void SetUp() override {
        QDir root(state_.path());
        ASSERT_TRUE(root.mkpath(QStringLiteral("phone/data/local/tmp")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("switches")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("tmp")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("mac")));
        writeState(QStringLiteral("targets"), fakeTarget.toUtf8() + '\n');
        QImage screen(64, 48, QImage::Format_RGB32);
        screen.fill(Qt::red);
        // Needs Qt's JPEG support; without it save() returns false and the test stops in SetUp().
        ASSERT_TRUE(screen.save(state_.filePath(QStringLiteral("screen.jpeg")), "JPEG"));
        // Both variables are set in the test's own process, from which the hdc child inherits
        // them.
        stateVariable_.emplace("FAKE_HDC_STATE", QFile::encodeName(state_.path()));
        tmpdir_.emplace("TMPDIR", QFile::encodeName(tempDir()));
    }

    void TearDown() override {
        // Hidden entries count as well, so a leftover dot file fails the test too.
        EXPECT_TRUE(QDir(tempDir()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << "a temporary folder was left behind";
        tmpdir_.reset();
        stateVariable_.reset();
    }

    HDCService service(double commandTimeout = 20, HDCTiming timing = {}) const {
        return HDCService(fakeHdcPath, commandTimeout, timing);
    }

    QString tempDir() const { return state_.filePath(QStringLiteral("tmp")); }
    // A folder on the computer's side for transfers.
    QString macPath(const QString& name) const { return state_.filePath(QStringLiteral("mac/") + name); }
    // The path is appended as it is and so must start with a slash: /data/local/tmp/a lies at
    // phone/data/local/tmp/a in the state folder.
    QString phonePath(const QString& path) const { return state_.filePath(QStringLiteral("phone") + path); }

    void writeState(const QString& name, const QByteArray& content) const { writeFile(state_.filePath(name), content); }
    // An empty value still creates the file, so a switch can consist of its presence alone.
    void setSwitch(const QString& name, const QByteArray& value = {}) const {
        writeState(QStringLiteral("switches/") + name, value);
    }

    static void writeFile(const QString& path, const QByteArray& content) {
        QFile file(path);
        // A failed ASSERT returns from this function only: the test is marked as failed, but its
        // caller goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(content);
    }
    static QByteArray readFile(const QString& path) {
        QFile file(path);
        // A file that cannot be opened reads as empty, so calls() gives an empty list before the
        // first run.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The argument lists of every hdc run so far, in order.
    std::vector<QStringList> calls() const {
        std::vector<QStringList> out;
        // The log holds one JSON array of strings for each run and line. The split leaves an empty
        // piece after the last line break, which is skipped.
        for (const QByteArray& line : readFile(state_.filePath(QStringLiteral("calls.log"))).split('\n')) {
            if (line.isEmpty()) continue;
            QStringList args;
            for (const QJsonValue& v : QJsonDocument::fromJson(line).array()) args.append(v.toString());
            out.push_back(args);
        }
        return out;
    }
    // How many shell runs had a command line starting with the prefix.
    int shellCallsStartingWith(const QString& prefix) const {
        // Counts runs of exactly four arguments, with "shell" third and the whole command line
        // fourth; the first two are not compared.
        int n = 0;
        for (const QStringList& c : calls())
            if (c.size() == 4 && c[2] == QLatin1String("shell") && c[3].startsWith(prefix)) ++n;
        return n;
    }

    PrivateTempDir state_ = PrivateTempDir::create(QStringLiteral("tavrel-fake-hdc-"));

private:
    std::optional<ScopedEnvironment> stateVariable_, tmpdir_;
};

}  // namespace tavrel::test
