#pragma once

#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <chrono>

namespace tavrel {

// Everything one hdc command needs, copied so that the command does not depend on the
// service that started it.
struct HDCCommand {
    QString executable;
    QStringList arguments;      // the child's arguments after its program name
    QByteArrayList environment; // "NAME=value" entries, handed to the child as they are
    double timeoutSeconds = 0;  // below 0 counts as 0
    std::chrono::milliseconds terminationGrace{500};
};

// The child's progress is checked this often; nothing else tells us that it ended.
inline constexpr std::chrono::milliseconds hdcPollInterval{100};

// Runs the command to its end or its deadline and returns its output, stdout and stderr
// interleaved, with line breaks trimmed at both ends. Blocks; call it from a pool thread.
// Throws LumoError for a time-out, a non-zero exit status or an output file that cannot be
// made, std::system_error for everything the system refuses.
QString runHDCCommand(const HDCCommand& command);

// The environment of this process with PATH extended by the SDK tool folder below the home.
QByteArrayList hdcChildEnvironment();

}  // namespace tavrel
