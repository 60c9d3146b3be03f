#pragma once

#include <QThreadPool>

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
// (BackgroundTask.h) and resumes on its own thread. A file's sender and receiver each queue
// their chunk work on a BackgroundLane, which runs it in order on one pool thread that stays
// for the next piece; BackgroundSequence (the chunk writes, and the pieces of
// BackgroundSha256) and ChunkReadAhead wait on the future of their one piece in flight.
// Nothing goes to Qt's global pool.
//
// It is not the global pool: that one has as many threads as cores, and a long file pull must
// never starve a short command behind it.
QThreadPool& backgroundPool();

}  // namespace tavrel
