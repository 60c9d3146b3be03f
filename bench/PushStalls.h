#pragma once

namespace tavrel {
class CompanionModel;
}

namespace tavrel::bench {

// The GUI thread while a paired model pushes the clipboard that another program owns: a
// 34 MiB image that xclip offers (fetched, decoded and encoded again in the background), and an
// owner that lists text and never gives it (the read's limit ends the push). Each push is
// timed against the same span of time in which the GUI thread has nothing to do, taken in
// turns, so that a busy moment of the machine falls on both alike. Limit: the median of the
// pushes' longest stalls at most 20 ms on top of the median of the idle spans'. Prints the
// figures; true within the limit. Needs an X server.
bool measurePushStalls(CompanionModel& model);

}  // namespace tavrel::bench
