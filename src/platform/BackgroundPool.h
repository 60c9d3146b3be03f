#pragma once

#include <QThreadPool>

#include <future>
#include <memory>
#include <type_traits>

namespace tavrel {

// The program's threads, and how work crosses between them. The GUI thread holds every
// controller, page and the toast, and runs the transfer coordinator and the hot-key events.
// "dev.tavrel.pairing" runs the pairing server, its sessions and TLS; its callbacks and send
// completions run there, and the GUI side hops back once, in one class, with a queued
// invokeMethod (the server's token checks take a one-thread pool of its own, which it waits
// for when it goes). "dev.tavrel.network-monitor" reads netlink and hands each change to the
// GUI thread. Everything that blocks runs on backgroundPool(): openssl and hdc child
// processes, name look-ups, the screen grab, image decoding, the SHA-256 of transfer chunks,
// the read of the next chunk to send, the write of each received chunk, and a received file's
// final sync and rename. A coroutine awaits such work through runInBackground()
// (BackgroundTask.h) and resumes on its own thread; BackgroundSequence (the chunk writes, and
// the pieces of BackgroundSha256) and ChunkReadAhead wait, through futureInBackground(), on
// the future of their one piece in flight. Nothing goes to Qt's global pool.
//
// It is not the global pool: that one has as many threads as cores, and a long file pull must
// never starve a short command behind it.
QThreadPool& backgroundPool();

// Runs `work` on backgroundPool(); its result, or what it threw, comes through the future.
template <typename Work>
std::future<std::invoke_result_t<Work>> futureInBackground(Work work) {
    auto job = std::make_shared<std::packaged_task<std::invoke_result_t<Work>()>>(std::move(work));
    std::future<std::invoke_result_t<Work>> result = job->get_future();
    backgroundPool().start([job] { (*job)(); });
    return result;
}

}  // namespace tavrel
