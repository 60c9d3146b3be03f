#pragma once

#include "support/ClipboardOwnerWindow.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <chrono>
#include <memory>

namespace tavrel::test {

// Another program that owns the clipboard while it lives: xclip offering a file, or the
// tests' own peer that misbehaves (tests/support/ClipboardPeer.cpp).
class OtherClipboardOwner {
public:
    // xclip -i: offers the file's bytes as the target, and answers TARGETS.
    static std::unique_ptr<OtherClipboardOwner> xclip(const QString& file, const QString& target);
    // xclip -i offering the text as UTF8_STRING, as a user's copy in another program comes.
    static std::unique_ptr<OtherClipboardOwner> xclipText(const QString& text);
    // The peer program (its path in `program`) with the arguments.
    static std::unique_ptr<OtherClipboardOwner> peer(const QString& program, const QStringList& arguments);
    ~OtherClipboardOwner();

    // Started and owning the clipboard.
    bool owns() const { return owns_; }
    bool running() const { return process_.state() != QProcess::NotRunning; }

private:
    OtherClipboardOwner() = default;
    mutable QProcess process_;
    bool owns_ = false;
};

// What another program that asks for the clipboard (xclip -o) got, waited for with a deadline
// while the event loop runs.
struct FetchedClipboard {
    bool finished = false;
    int exitCode = -1;
    QByteArray bytes;
    qint64 milliseconds = 0;
};

// The tests' peer reading the clipboard as another program does (its fetch modes), what it
// says waited for with a deadline while the event loop runs. Ended with the object.
class OtherClipboardReader {
public:
    OtherClipboardReader(const QString& program, const QStringList& arguments);
    ~OtherClipboardReader();

    // The next line that it says, trimmed; empty when none comes in time or it ended first.
    QByteArray nextLine(std::chrono::milliseconds deadline = std::chrono::seconds(60));
    // Writes the line on its input.
    void write(const QByteArray& line);
    bool running() const { return process_.state() != QProcess::NotRunning; }

private:
    QProcess process_;
};

// Starts the fetch; the result comes with finish().
class ClipboardFetch {
public:
    explicit ClipboardFetch(const QString& target);
    FetchedClipboard finish(std::chrono::milliseconds deadline = std::chrono::seconds(60));

private:
    QTemporaryFile output_;
    QProcess process_;
    QElapsedTimer clock_;
};

// The clipboard's formats as another program sees them now; blocks the calling thread (xclip
// answers from its own process, this program's clipboard from its own thread).
QList<QByteArray> clipboardTargetsNow();

inline FetchedClipboard fetchClipboard(const QString& target,
                                       std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
    return ClipboardFetch(target).finish(deadline);
}

}  // namespace tavrel::test
