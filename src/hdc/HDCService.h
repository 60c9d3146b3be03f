#pragma once

#include "platform/Log.h"

#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace tavrel {

class HDCServiceTestAccess;

inline constexpr double hdcRemovalTimeout = 5;       // seconds: the clean-up of a phone screenshot
inline constexpr double hdcTransferTimeout = 1800;   // seconds: file push and pull
inline constexpr std::chrono::milliseconds hdcTerminationGrace{500};  // from SIGTERM to SIGKILL

// The time-outs that the driver sets itself, apart from the command time-out.
struct HDCTiming {
    double removalTimeout = hdcRemovalTimeout;
    double transferTimeout = hdcTransferTimeout;
    std::chrono::milliseconds terminationGrace = hdcTerminationGrace;
};

// The driver of the hdc tool. Every command runs as a child process on a thread of
// backgroundPool(), so a long file pull never holds up a short command; the operations are
// coroutines that a GUI-thread caller awaits without blocking. The service keeps no state
// between calls, and the caller keeps it alive while it awaits.
class HDCService {
public:
    static inline const QString defaultExecutable = QStringLiteral("/usr/bin/env");
    static constexpr double defaultCommandTimeout = 60;

    using Timing = HDCTiming;

    explicit HDCService(QString executable = defaultExecutable, double commandTimeout = defaultCommandTimeout,
                        Timing timing = {});

    // Runs hdc with the arguments (without the word "hdc") and returns its output, stdout and
    // stderr together, trimmed of line breaks at both ends. No time-out means commandTimeout.
    QCoro::Task<QString> execute(QStringList arguments, std::optional<double> timeout = std::nullopt) const;

    // The target identifiers that hdc lists, in its order; its output is the error when it says
    // that it could not list them.
    QCoro::Task<QStringList> devices() const;

    // The phone's screen, decoded in memory; never a null image.
    QCoro::Task<QImage> screenshot(QString device) const;

    // The phone's clipboard text; never empty.
    QCoro::Task<QString> readText(QString device) const;
    static QString parseClipboardText(const QString& reply);
    QCoro::Task<void> sendText(QString device, QString text) const;

    // Pulls a phone file onto a local path through a staging folder beside it, or pushes a
    // local file to the phone; both count only when hdc confirms the transfer.
    QCoro::Task<void> receiveFile(QString device, QString remote, QString local) const;
    QCoro::Task<void> sendFile(QString device, QString local, QString remote) const;

private:
    friend class HDCServiceTestAccess;


    static QString shellQuote(const QString& text);
    // Runs a command line in the phone's shell and returns its output when its status is 0.
    // The command line goes in as it is: its arguments must be quoted with shellQuote.
    QCoro::Task<QString> shell(QString device, QString command, std::optional<double> timeout = std::nullopt) const;
    static QString parseShellOutput(const QString& output, const QString& marker);

    QCoro::Task<void> removeQuietly(QString device, QString remotePath) const;

    log::Logger logger_{QStringLiteral("HDC")};
    QString executable_;
    double commandTimeout_;
    Timing timing_;
};

}  // namespace tavrel
