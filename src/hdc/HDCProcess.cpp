#include "hdc/HDCProcess.h"

#include "platform/LineBreaks.h"
#include "link/LumoError.h"
#include "platform/BackgroundPool.h"
#include "platform/ChildProcess.h"
#include "platform/FileDescriptor.h"
#include "platform/PrivateTempDir.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QStringDecoder>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tavrel {
namespace {

const QString timeoutMessage = QStringLiteral("HDC 命令超时，请检查设备连接");
const QString endingMessage = QStringLiteral("程序正在退出，HDC 命令已停止");
// Where the command-line tools' SDK keeps hdc, below the folder they were unpacked into.
constexpr const char* sdkToolFolder = "/command-line-tools/sdk/default/openharmony/toolchains";

[[noreturn]] void throwSystemError(int error, const QString& context) {
    throw std::system_error(error, std::generic_category(), context.toStdString());
}

QByteArrayList childArguments(const HDCCommand& command) {
    QByteArrayList argv{QFile::encodeName(command.executable)};
    if (command.executable == QLatin1String("/usr/bin/env")) argv.append(QByteArrayLiteral("hdc"));
    for (const QString& argument : command.arguments) {
        // A NUL would silently cut the argument short in the child.
        if (argument.contains(QChar(0))) throw LumoError::message(QStringLiteral("HDC 命令参数不能包含空字符"));
        argv.append(argument.toUtf8());
    }
    return argv;
}

// True once the child has ended; its status is then in *status.
bool reaped(pid_t pid, int* status) {
    for (;;) {
        const pid_t result = ::waitpid(pid, status, WNOHANG);
        if (result == pid) return true;
        if (result == 0) return false;
        if (errno != EINTR) throwSystemError(errno, QStringLiteral("waitpid"));
    }
}

// SIGTERM, and SIGKILL for a child still there after the grace; the child is reaped either way.
[[noreturn]] void terminate(pid_t pid, std::chrono::milliseconds grace, const QString& message) {
    int status = 0;
    ::kill(pid, SIGTERM);
    std::this_thread::sleep_for(grace);
    if (!reaped(pid, &status)) {
        ::kill(pid, SIGKILL);
        // The call fails now; a pool thread collects the killed child so no zombie stays.
        backgroundPool().start([pid] {
            int ignored = 0;
            while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {}
        });
    }
    throw LumoError::message(message);
}

std::chrono::steady_clock::time_point deadlineAfter(double seconds) {
    // Not-a-number and negative time-outs both count as 0; a day is more than any caller asks.
    const double bounded = seconds > 0 ? std::min(seconds, 86400.0) : 0.0;
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(bounded));
}

int waitForExit(pid_t pid, const HDCCommand& command) {
    const auto deadline = deadlineAfter(command.timeoutSeconds);
    int status = 0;
    for (;;) {
        if (reaped(pid, &status)) break;
        if (std::chrono::steady_clock::now() >= deadline) terminate(pid, command.terminationGrace, timeoutMessage);
        if (childrenEnding()) terminate(pid, command.terminationGrace, endingMessage);
        std::this_thread::sleep_for(hdcPollInterval);
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? WTERMSIG(status) : status;
}

QByteArray readAll(int fd, const QString& path) {
    QByteArray bytes;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwSystemError(errno, path);
        if (n == 0) return bytes;
        bytes.append(buffer, n);
        offset += n;
    }
}

QString decodeOutput(const QByteArray& bytes, const QString& path) {
    // Stateless, so a sequence cut off at the end counts as an error instead of being dropped.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throwSystemError(EILSEQ, path);
    return text;
}

}  // namespace

QByteArrayList hdcChildEnvironment() {
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QByteArrayList env;
    for (const QString& name : system.keys()) {
        if (name == QLatin1String("PATH")) continue;
        env.append(QFile::encodeName(name) + '=' + QFile::encodeName(system.value(name)));
    }
    QByteArray path = system.contains(QStringLiteral("PATH")) ? QFile::encodeName(system.value(QStringLiteral("PATH")))
                                                               : QByteArrayLiteral("/usr/bin:/bin");
    // Without a home there is no unpacked SDK of the user's to look in.
    const QString home = system.value(QStringLiteral("HOME"));
    if (!home.isEmpty()) path += ':' + QFile::encodeName(home) + sdkToolFolder;
    env.append("PATH=" + path);
    return env;
}

QString runHDCCommand(const HDCCommand& command) {
    PrivateTempDir folder = PrivateTempDir::create(QStringLiteral("tavrel-hdc-"));
    const QString outputPath = folder.filePath(QStringLiteral("output"));
    const int fd = ::open(QFile::encodeName(outputPath).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw LumoError::message(QStringLiteral("无法创建 HDC 临时输出"));
    // Declared after the folder, so the file is closed before the folder goes.
    const FileDescriptor output(fd);
    ::fchmod(fd, 0600);

    const pid_t pid = spawnChild(childArguments(command), command.environment, fd);
    const int status = waitForExit(pid, command);
    const QString text = trimLineBreaks(decodeOutput(readAll(fd, outputPath), outputPath));
    if (status == 0) return text;
    if (!text.isEmpty()) throw LumoError::message(text);
    throw LumoError::message(QStringLiteral("hdc 退出状态 ") + QString::number(status));
}

}  // namespace tavrel
