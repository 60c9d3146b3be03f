/*
 * Pulls and pushes single files through the service against a fake hdc, then compares the bytes
 * that arrived, the entries left in the computer-side folder and the arguments the tool was given.
 * The fixture puts one photo on the fake phone, which the successful pulls read. Switches set
 * before a call change what the fake prints or leaves behind, and they stay set until removed.
 * Expected failures are compared by their message or errno.
 */
#include "support/AwaitTask.h"
#include "support/ErrnoOf.h"
#include "FakeHdc.h"

#include "platform/Log.h"

#include <QFileInfo>

#include <cerrno>

using namespace tavrel;
using namespace tavrel::test;

namespace {

class HDCFileTransferTest : public FakeHdcTest {
protected:
    void SetUp() override {
        FakeHdcTest::SetUp();
        writeFile(phonePath(QStringLiteral("/data/local/tmp/photo.jpg")), "phone bytes");
    }
    // Everything in the computer-side folder: the destination, and any staging folder left.
    QStringList macEntries() const {
        // The staging folder's name starts with a dot, so without QDir::Hidden a leftover one
        // would go unseen and the clean-up checks would pass wrongly.
        return QDir(macPath({})).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }
    QCoro::Task<void> pull(const QString& remote, const QString& local) {
        return hdc_.receiveFile(fakeTarget, remote, local);
    }
    HDCService hdc_ = service();
};

TEST_F(HDCFileTransferTest, PullReplacesTheDestinationThroughOneRename) {
    // An old file must exist first, or the test would show a file being created and not one being
    // replaced.
    writeFile(macPath(QStringLiteral("photo.jpg")), "old");
    log::CaptureSink sink;
    await(pull(QStringLiteral("/data/local/tmp/photo.jpg"), macPath(QStringLiteral("photo.jpg"))));
    EXPECT_EQ(readFile(macPath(QStringLiteral("photo.jpg"))), QByteArray("phone bytes"));
    EXPECT_EQ(macEntries(), QStringList{QStringLiteral("photo.jpg")});
    EXPECT_TRUE(sink.contains(QStringLiteral("文件接收成功，设备：FAKE0001")));

    const QStringList call = calls().back();
    // An assertion, because call[5] below needs all six arguments.
    ASSERT_EQ(call.size(), 6);
    EXPECT_EQ(call.mid(0, 5), (QStringList{QStringLiteral("-t"), fakeTarget, QStringLiteral("file"),
                                           QStringLiteral("recv"), QStringLiteral("/data/local/tmp/photo.jpg")}));
    // The tool never gets the destination itself, only a path in a hidden folder next to it, named
    // with a 36-character UUID. A rename works only within one file system, which a sibling folder
    // normally shares with the destination.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/mac/\\.tavrel-recv-[0-9A-F-]{36}/received$")).match(call[5]).hasMatch())
        << call[5].toStdString();
}

TEST_F(HDCFileTransferTest, PhonePathMustBeAbsoluteWithoutLineFeed) {
    // Empty, relative, with a line feed inside, and with one at the end. The last would slip past
    // a regular expression ending in $, which also matches before a final line feed.
    for (const QString& remote : {QString(), QStringLiteral("data/local/tmp/photo.jpg"), QStringLiteral("/data/a\nb"),
                                 QStringLiteral("/data/local/tmp/photo.jpg\n")}) {
        SCOPED_TRACE(remote.toStdString());
        EXPECT_EQ(lumoErrorOf(pull(remote, macPath(QStringLiteral("x")))), QStringLiteral("请输入有效的手机绝对路径"));
        // The local file x does not exist either, so the expected message also shows that the
        // phone path is judged first.
        EXPECT_EQ(lumoErrorOf(hdc_.sendFile(fakeTarget, macPath(QStringLiteral("x")), remote)),
                  QStringLiteral("请输入有效的手机绝对路径"));
    }
    // A refused path must not even create the staging folder.
    EXPECT_TRUE(macEntries().isEmpty());
    EXPECT_TRUE(calls().empty()) << "hdc was run";
}

TEST_F(HDCFileTransferTest, PullConfirmationTable) {
    // The fake's usual confirmation line; 11 is the length of "phone bytes".
    const QString finish = QStringLiteral("FileTransfer finish, Size:11, File count = 1, time:1ms rate:11.00kB/s");
    struct Row {
        const char* name;
        // Null and empty differ here: {} leaves the switch unset, while "" sets it to print
        // nothing, as in the "no output" row.
        QByteArray transferOutput;  // null: the tool's own line
        QByteArray leave;           // what the tool leaves at the staged path
        std::optional<QString> error;
    };
    // The confirmation is recognised in any letter case. Without it the tool's output becomes the
    // error, or a fixed message if there was none. In the last two rows the tool confirms, but
    // what lies at the staged path is no regular file, so the pull still fails and reports the
    // confirmation line.
    const Row rows[] = {
        {"other letter case", "FILETRANSFER FINISH, Size:11\n", {}, std::nullopt},
        {"no confirmation", "[I] transfer ended\n", {}, QStringLiteral("[I] transfer ended")},
        {"no output", "", {}, QStringLiteral("文件接收未确认成功")},
        {"symbolic link", {}, "symlink", finish},
        {"folder", {}, "folder", finish},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Switches outlive a row. Without this, the empty output of "no output" would still apply
        // to "symbolic link", which sets none of its own, and that row would end with the wrong
        // error.
        QDir(state_.filePath(QStringLiteral("switches"))).removeRecursively();
        QDir().mkpath(state_.filePath(QStringLiteral("switches")));
        if (!row.transferOutput.isNull()) setSwitch(QStringLiteral("transfer-output"), row.transferOutput);
        if (!row.leave.isNull()) setSwitch(QStringLiteral("recv-leave"), row.leave);
        // Written anew for each row, since a successful pull replaces it with the phone's bytes.
        writeFile(macPath(QStringLiteral("keep.txt")), "untouched");

        const QString remote = QStringLiteral("/data/local/tmp/photo.jpg");
        if (row.error) {
            EXPECT_EQ(lumoErrorOf(pull(remote, macPath(QStringLiteral("keep.txt")))), *row.error);
            EXPECT_EQ(readFile(macPath(QStringLiteral("keep.txt"))), QByteArray("untouched"));
        } else {
            await(pull(remote, macPath(QStringLiteral("keep.txt"))));
            EXPECT_EQ(readFile(macPath(QStringLiteral("keep.txt"))), QByteArray("phone bytes"));
        }
        EXPECT_EQ(macEntries(), QStringList{QStringLiteral("keep.txt")});
    }
}

TEST_F(HDCFileTransferTest, PullFailuresLeaveNothingBehind) {
    // The tool's "[Fail]" line with exit status 0 is no confirmation.
    EXPECT_EQ(lumoErrorOf(pull(QStringLiteral("/data/none.jpg"), macPath(QStringLiteral("a")))),
              QStringLiteral("[Fail]Error opening file: no such file or directory, path:/data/none.jpg"));
    // The first line of the value is the exit status and the rest is the output, which comes back
    // as the error without its final line feed.
    setSwitch(QStringLiteral("exit"), "1\n[Fail][E001005] Device not found or connected\n");
    EXPECT_EQ(lumoErrorOf(pull(QStringLiteral("/data/local/tmp/photo.jpg"), macPath(QStringLiteral("a")))),
              QStringLiteral("[Fail][E001005] Device not found or connected"));
    EXPECT_TRUE(macEntries().isEmpty());
}

TEST_F(HDCFileTransferTest, PullIntoAMissingFolderFailsBeforeHdcRuns) {
    // The staging folder is made beside the destination, so a missing parent already fails there,
    // with a system error and not a message from the tool.
    EXPECT_EQ(errnoOf([&] {
                  await(pull(QStringLiteral("/data/local/tmp/photo.jpg"), macPath(QStringLiteral("missing/photo.jpg"))));
              }),
              ENOENT)
        << "the error of the missing folder";
    EXPECT_TRUE(calls().empty());
}

TEST_F(HDCFileTransferTest, PullOntoAFolderFailsAtTheRename) {
    // The transfer itself succeeds; only the last step fails, because a file cannot be renamed
    // onto a folder (EISDIR).
    ASSERT_TRUE(QDir().mkpath(macPath(QStringLiteral("photo.jpg"))));
    EXPECT_EQ(lumoErrorOf(pull(QStringLiteral("/data/local/tmp/photo.jpg"), macPath(QStringLiteral("photo.jpg")))),
              QStringLiteral("保存文件失败（%1）").arg(EISDIR));
    // The folder stays and the staging folder is gone, so clean-up also covers a failure after the
    // transfer.
    EXPECT_EQ(macEntries(), QStringList{QStringLiteral("photo.jpg")});
    EXPECT_TRUE(QFileInfo(macPath(QStringLiteral("photo.jpg"))).isDir());
}

TEST_F(HDCFileTransferTest, PushNeedsTheConfirmation) {
    writeFile(macPath(QStringLiteral("notes.txt")), "mac bytes");
    log::CaptureSink sink;
    await(hdc_.sendFile(fakeTarget, macPath(QStringLiteral("notes.txt")), QStringLiteral("/data/local/tmp/notes.txt")));
    EXPECT_EQ(readFile(phonePath(QStringLiteral("/data/local/tmp/notes.txt"))), QByteArray("mac bytes"));
    EXPECT_TRUE(sink.contains(QStringLiteral("文件发送成功，设备：FAKE0001")));
    // Unlike a pull, a push has no staging step: both paths go to the tool as given.
    EXPECT_EQ(calls().back(), (QStringList{QStringLiteral("-t"), fakeTarget, QStringLiteral("file"), QStringLiteral("send"),
                                           macPath(QStringLiteral("notes.txt")), QStringLiteral("/data/local/tmp/notes.txt")}));

    // As for a pull, exit status 0 alone is not success. Empty output gives the fixed message;
    // other output is passed on with its trailing CR LF removed.
    setSwitch(QStringLiteral("transfer-output"), "");
    EXPECT_EQ(lumoErrorOf(hdc_.sendFile(fakeTarget, macPath(QStringLiteral("notes.txt")), QStringLiteral("/data/n"))),
              QStringLiteral("文件发送未确认成功"));
    setSwitch(QStringLiteral("transfer-output"), "[Fail]Transfer Stop at:0/9(Bytes), Reason: cut\r\n");
    EXPECT_EQ(lumoErrorOf(hdc_.sendFile(fakeTarget, macPath(QStringLiteral("notes.txt")), QStringLiteral("/data/n"))),
              QStringLiteral("[Fail]Transfer Stop at:0/9(Bytes), Reason: cut"));
}

}  // namespace
