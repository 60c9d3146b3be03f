/*
 * Drives a drag helper in a child process: the pointer makes the gestures, and the helper's
 * standard output, read line by line, tells how far the drag has come. The calls go start, pickUp,
 * moveTo, drop, as each relies on the state the one before left. Lines read are kept, so one that
 * came early is still found by a later wait.
 */
#include "XdndDragSource.h"

#include "support/WaitFor.h"

namespace tavrel::test {

XdndDragSource::XdndDragSource(QStringList data) : data_(std::move(data)) {}

XdndDragSource::~XdndDragSource() {
    if (process_.state() == QProcess::NotRunning) return;
    // The helper serves its data until its input closes.
    process_.closeWriteChannel();
    // The last wait lets a killed helper end before process_ is destroyed.
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished();
}

bool XdndDragSource::start() {
    process_.setProgram(QStringLiteral(TAVREL_DRAG_SOURCE));
    process_.setArguments(QStringList{QStringLiteral("--at"),
                                      QStringLiteral("%1,%2").arg(window.x()).arg(window.y())} + data_);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A client of the desktop, outside the private temporary folder that a test watches.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TMPDIR"));
    process_.setProcessEnvironment(environment);
    process_.start();
    return pointer_.isOpen() && process_.waitForStarted() && waitForLine("ready");
}

bool XdndDragSource::pickUp() {
    pointer_.moveTo(window.center().x(), window.center().y());
    pointer_.pressButton();
    return waitForLine("started");
}

void XdndDragSource::moveTo(QPoint global) { pointer_.moveTo(global.x(), global.y()); }

std::string XdndDragSource::drop() {
    pointer_.releaseButton();
    QByteArray outcome;
    waitFor([&] {
        // The last result line wins: "result copy" loses its 7-character prefix and gives "copy".
        for (const QByteArray& line : lines())
            if (line.startsWith("result ")) outcome = line.mid(7);
        return !outcome.isEmpty();
    });
    return outcome.toStdString();
}

bool XdndDragSource::said(const QByteArray& line) { return lines().contains(line); }

QByteArrayList XdndDragSource::lines() {
    while (process_.canReadLine()) lines_ << process_.readLine().trimmed();
    return lines_;
}

bool XdndDragSource::waitForLine(const QByteArray& line) {
    // A helper that exits ends the wait early; the second said() then decides the answer.
    return waitFor([&] { return said(line) || process_.state() == QProcess::NotRunning; }) && said(line);
}

}  // namespace tavrel::test
