/*
 * Runs other programs as child processes that take, offer or read the clipboard, so that a test
 * meets it across a process boundary. Owners and readers end their process on destruction through
 * end(), while a fetch runs until xclip exits or finish() gives up on it. Most waits go through
 * waitFor with a deadline and also stop when the child exits; clipboardTargetsNow() blocks
 * instead.
 */
#include "support/OtherClipboardClients.h"

#include "support/WaitFor.h"

namespace tavrel::test {
namespace {

// Asks first and kills after 5 seconds, so a child that ignores the request holds up a destructor
// for a bounded time.
void end(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

}  // namespace

std::unique_ptr<OtherClipboardOwner> OtherClipboardOwner::xclip(const QString& file, const QString& target) {
    std::unique_ptr<OtherClipboardOwner> owner(new OtherClipboardOwner);
    // Read before xclip starts: taken later, it could already be xclip's own window, and the wait
    // below would never see a change.
    const unsigned long before = clipboardOwner();
    // -quiet keeps xclip in the foreground, where the test can end it.
    owner->process_.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                                    QStringLiteral("clipboard"), QStringLiteral("-t"), target,
                                                    QStringLiteral("-i"), file});
    owner->owns_ = owner->process_.waitForStarted() && waitFor([&] {
        const unsigned long now = clipboardOwner();
        // Zero means that nobody owns the clipboard, as may be so between two owners; only a new,
        // nonzero owner counts.
        return now != 0 && now != before;
    }, std::chrono::seconds(30));
    return owner;
}

// xclip has read the file once it owns the clipboard.
std::unique_ptr<OtherClipboardOwner> OtherClipboardOwner::xclipText(const QString& text) {
    QTemporaryFile file;
    // Returns an object that owns nothing rather than null, so callers can ask owns() in either
    // case.
    if (!file.open()) return std::unique_ptr<OtherClipboardOwner>(new OtherClipboardOwner);
    file.write(text.toUtf8());
    // Closing flushes the text to disk before xclip opens the file by name.
    file.close();
    return xclip(file.fileName(), QStringLiteral("UTF8_STRING"));
}

std::unique_ptr<OtherClipboardOwner> OtherClipboardOwner::peer(const QString& program, const QStringList& arguments) {
    std::unique_ptr<OtherClipboardOwner> owner(new OtherClipboardOwner);
    owner->process_.start(program, arguments);
    // The peer counts as owner only if its first line is "ready"; another line, or an exit without
    // one, leaves owns_ false.
    owner->owns_ = owner->process_.waitForStarted() &&
                   waitFor([&] { return owner->process_.canReadLine() || owner->process_.state() == QProcess::NotRunning; },
                           std::chrono::seconds(30)) &&
                   owner->process_.readLine().trimmed() == "ready";
    return owner;
}

OtherClipboardOwner::~OtherClipboardOwner() { end(process_); }

OtherClipboardReader::OtherClipboardReader(const QString& program, const QStringList& arguments) {
    process_.start(program, arguments);
}

OtherClipboardReader::~OtherClipboardReader() { end(process_); }

QByteArray OtherClipboardReader::nextLine(std::chrono::milliseconds deadline) {
    const bool said =
        waitFor([&] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; }, deadline);
    // Lines that the program wrote before it ended are still handed out, one a call.
    return said && process_.canReadLine() ? process_.readLine().trimmed() : QByteArray();
}

void OtherClipboardReader::write(const QByteArray& line) {
    process_.write(line);
    // Pushes the bytes out here, without relying on the event loop to run afterwards.
    process_.waitForBytesWritten(5000);
}

ClipboardFetch::ClipboardFetch(const QString& target) {
    // Into a file: through a pipe, 34 MiB would wait for the event loop a pipe buffer at a time.
    output_.open();
    // The name exists only once the temporary file has been opened.
    process_.setStandardOutputFile(output_.fileName());
    // Started before the process, so the measured time includes xclip's own start.
    clock_.start();
    process_.start(QStringLiteral("xclip"),
                   {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target,
                    QStringLiteral("-o")});
}

FetchedClipboard ClipboardFetch::finish(std::chrono::milliseconds deadline) {
    FetchedClipboard fetched;
    fetched.finished = waitFor([&] { return process_.state() == QProcess::NotRunning; }, deadline);
    fetched.milliseconds = clock_.elapsed();
    // Past the deadline the result keeps exitCode -1 and no bytes, even if part of the data had
    // reached the file.
    if (!fetched.finished) {
        process_.kill();
        process_.waitForFinished(5000);
        return fetched;
    }
    // A crash also reports -1, which tells it from an ordinary exit.
    fetched.exitCode = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    // This handle has its own read position, still at the start, whatever xclip wrote through the
    // other.
    fetched.bytes = output_.readAll();
    return fetched;
}

QList<QByteArray> clipboardTargetsNow() {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                          QStringLiteral("TARGETS"), QStringLiteral("-o")});
    if (!xclip.waitForFinished(10000)) {
        xclip.kill();
        xclip.waitForFinished(5000);
        return {};
    }
    // Output ending in a newline leaves an empty last entry: "A\nB\n" gives "A", "B" and "".
    return xclip.readAllStandardOutput().split('\n');
}

}  // namespace tavrel::test
