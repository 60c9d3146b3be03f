/*
 * Times one upload and one hash of the same file by driving external programs as child processes.
 * The certificate, key and nginx configuration must be on disk before the server starts, and the
 * server must accept connections before curl runs, so start-up stays out of the measurement. The
 * server is stopped before hashing begins, so it does not compete with openssl. Early exits put
 * their reason in `why`; a digest that fails or differs still yields times, with `intact` left
 * false.
 */
#include "UploadReference.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

namespace tavrel::bench {
namespace {

// Ten minutes, applied to each program run separately rather than to the whole measurement.
constexpr int runLimitMs = 600'000;

// /usr/sbin is searched second because an ordinary user's PATH often omits it, and nginx is
// commonly installed there. An empty result means neither search found the program.
QString findProgram(const QString& name) {
    const QString onPath = QStandardPaths::findExecutable(name);
    return onPath.isEmpty() ? QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin")}) : onPath;
}

bool writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A port that was free a moment ago; nginx reports no port of its own choosing.
quint16 freeLoopbackPort() {
    // The probe closes when it goes out of scope, which releases the port for nginx to bind. Zero
    // means that listening failed.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Each attempt uses a fresh socket, and a refused one fails at once, so the loop retries until 5
// seconds have passed. Only the TCP connection is tested, not the TLS handshake.
bool accepting(quint16 port) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200)) return true;
    }
    return false;
}

// Every path nginx writes to lies in `dir`: the configuration names them all, so nothing of
// the system's nginx (its logs, its temporary folders, its port) is touched.
QByteArray configuration(const QString& dir, quint16 port) {
    const QByteArray d = QFile::encodeName(dir);
    // With no daemon and no master process, the started process is itself the server, so
    // terminating it leaves no worker behind. A body size of 0 lifts nginx's upload limit, which
    // would otherwise reject large files.
    return "daemon off;\nmaster_process off;\nworker_processes 1;\n"
           "pid " + d + "/nginx.pid;\nerror_log " + d + "/error.log;\n"
           "events { worker_connections 16; }\n"
           "http {\n  access_log off;\n"
           "  client_body_temp_path " + d + "/body;\n  proxy_temp_path " + d + "/proxy;\n"
           "  fastcgi_temp_path " + d + "/fastcgi;\n  uwsgi_temp_path " + d + "/uwsgi;\n"
           "  scgi_temp_path " + d + "/scgi;\n"
           "  server {\n    listen 127.0.0.1:" + QByteArray::number(port) + " ssl;\n"
           "    ssl_certificate " + d + "/cert.pem;\n    ssl_certificate_key " + d + "/key.pem;\n"
           "    ssl_protocols TLSv1.2 TLSv1.3;\n"
           "    client_max_body_size 0;\n    root " + d + "/www;\n"
           "    location / { dav_methods PUT; }\n  }\n}\n";
}

// Runs a program to its end; its standard output, or no value when it failed.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // The wait also returns false when the program could not start, so a missing executable and a
    // timeout both end here. A crash is caught by the exit status, before the exit code is
    // considered.
    if (!process.waitForFinished(runLimitMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

}  // namespace

std::optional<UploadTimes> measureUpload(const QString& source, const QString& sourceDigest, const QString& folder,
                                         const LumoTLSIdentity& identity, QString& why) {
    const QString nginx = findProgram(QStringLiteral("nginx"));
    const QString curl = findProgram(QStringLiteral("curl"));
    const QString openssl = findProgram(QStringLiteral("openssl"));
    if (nginx.isEmpty() || curl.isEmpty() || openssl.isEmpty()) {
        why = QStringLiteral("nginx, curl or openssl is not installed (scripts/bench installs them)");
        return std::nullopt;
    }
    // The PUT goes directly into this folder, so it has to exist before the upload.
    QDir().mkpath(folder + QStringLiteral("/www"));
    const quint16 port = freeLoopbackPort();
    if (!writeText(folder + QStringLiteral("/cert.pem"), identity.certificate().toPem()) ||
        !writeText(folder + QStringLiteral("/key.pem"), identity.identity().privateKey.toPem()) ||
        !writeText(folder + QStringLiteral("/nginx.conf"), configuration(folder, port))) {
        why = QStringLiteral("cannot write the nginx configuration");
        return std::nullopt;
    }
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    // The error log is also given on the command line because nginx opens a log before it has read
    // the configuration.
    server.start(nginx, {QStringLiteral("-p"), folder, QStringLiteral("-c"), folder + QStringLiteral("/nginx.conf"),
                         QStringLiteral("-e"), folder + QStringLiteral("/error.log")});
    // Asks politely first and kills after 5 seconds; the last wait collects the killed process.
    const auto stop = [&server] {
        server.terminate();
        if (!server.waitForFinished(5000)) server.kill();
        server.waitForFinished(5000);
    };
    if (!server.waitForStarted(5000) || !accepting(port)) {
        why = QStringLiteral("nginx did not come up (see %1/error.log)").arg(folder);
        stop();
        return std::nullopt;
    }

    UploadTimes times;
    const QString received = folder + QStringLiteral("/www/upload.bin");
    QElapsedTimer timer;
    timer.start();
    // The server's own certificate serves as curl's trust root, so verification stays on. Without
    // --fail, an HTTP error status would still exit with 0 and count as an upload.
    const std::optional<QByteArray> status =
        run(curl, {QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--fail"),
                   QStringLiteral("--http1.1"), QStringLiteral("--cacert"), folder + QStringLiteral("/cert.pem"),
                   QStringLiteral("-T"), source, QStringLiteral("-o"), QStringLiteral("/dev/null"),
                   QStringLiteral("https://127.0.0.1:%1/upload.bin").arg(port)});
    // Read before stopping the server, so shutdown is not counted; curl's own start-up is.
    times.uploadSeconds = timer.nsecsElapsed() / 1e9;
    stop();
    if (!status) {
        why = QStringLiteral("the upload failed");
        return std::nullopt;
    }
    timer.restart();
    const std::optional<QByteArray> digest = run(openssl, {QStringLiteral("dgst"), QStringLiteral("-sha256"), received});
    times.hashSeconds = timer.nsecsElapsed() / 1e9;
    // openssl prints the path first and the digest last, as in "...(upload.bin)= ab12", so only
    // the end is compared, after the newline is trimmed. The comparison is case-sensitive and
    // openssl prints lowercase hex, so `sourceDigest` must be lowercase too.
    times.intact = digest && digest->trimmed().endsWith("= " + sourceDigest.toLatin1());
    QFile::remove(received);
    return times;
}

}  // namespace tavrel::bench
