#pragma once

#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <chrono>
#include <optional>

#include <unistd.h>

namespace tavrel::test {

// A program by name, also in the administration folders that Debian keeps off a user's path.
inline QString systemProgram(const QString& name) {
    static const QStringList folders{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
                                     QStringLiteral("/bin")};
    return QStandardPaths::findExecutable(name, folders);
}

// True in the child process that runInNamespaces starts; its tests skip anywhere else.
inline bool inNamespaceChild() { return !qEnvironmentVariableIsEmpty("TAVREL_NAMESPACE_CHILD"); }

struct NamespaceChild {
    std::optional<QString> skipped;  // why the child could not run here
    int exitCode = -1;
    QByteArray output;

    static NamespaceChild skip(QString why) {
        NamespaceChild child;
        child.skipped = std::move(why);
        return child;
    }
    static NamespaceChild ended(int exitCode, QByteArray output) {
        NamespaceChild child;
        child.exitCode = exitCode;
        child.output = std::move(output);
        return child;
    }
};

// Runs the tests of this binary that the filter names in a child process inside namespaces of
// its own (unshare's options: "-n" a network, "-m" mounts), which needs root and the programs.
inline NamespaceChild runInNamespaces(const QStringList& unshareOptions, const QString& filter,
                                      const QStringList& programs = {}) {
    if (::geteuid() != 0) return NamespaceChild::skip(QStringLiteral("needs root to make namespaces"));
    for (const QString& program : QStringList{QStringLiteral("unshare"), QStringLiteral("ip")} + programs)
        if (systemProgram(program).isEmpty()) return NamespaceChild::skip(QStringLiteral("needs ") + program);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVREL_NAMESPACE_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("PATH"), environment.value(QStringLiteral("PATH")) + QStringLiteral(":/usr/sbin:/sbin"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(systemProgram(QStringLiteral("unshare")),
                unshareOptions + QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=") + filter});
    if (!child.waitForStarted()) return NamespaceChild::ended(-1, child.errorString().toUtf8());
    if (!waitFor([&] { return child.state() == QProcess::NotRunning; }, std::chrono::seconds(90))) {
        child.kill();
        child.waitForFinished();
        return NamespaceChild::ended(-1, child.readAll() + "\n(the child did not end in time)");
    }
    const QByteArray output = child.readAll();
    if (child.exitCode() != 0 && output.contains("unshare failed")) return NamespaceChild::skip(QString::fromLocal8Bit(output));
    return NamespaceChild::ended(child.exitCode(), output);
}

}  // namespace tavrel::test
