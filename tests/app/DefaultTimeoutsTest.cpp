// The tests inject short time-outs everywhere; this table pins what a user waits by default.
#include "companion/CompanionModel.h"
#include "hdc/HDCService.h"
#include "hdc/LumoModel.h"
#include "link/LumoPairing.h"
#include "link/LumoPairingServer.h"
#include "link/LumoTransferCoordinator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace tavrel;
using namespace std::chrono_literals;

namespace {

using Seconds = std::chrono::duration<double>;

// Builds each settings object with its defaults and compares every wait with a literal in the
// table. Changing a default on purpose means changing its row here too.
TEST(DefaultTimeouts, EachWaitLastsItsDefinedTime) {
    const PairingClock::time_point now = PairingClock::now();
    // The offer is created from the same time point that is subtracted from its expiry below, so
    // the difference is the bare lifetime and the test's own running time does not enter it.
    const LumoPairingOffer offer = LumoPairingOffer::create(now);
    const CompanionTimeouts companion;
    const LumoTransferTimeouts transfer;
    struct Case {
        std::string wait;
        // A duration counted in double takes any unit without a cast and without rounding: 1500 ms
        // would arrive as 1.5 and not as 1.
        Seconds actual;
        Seconds expected;
    };
    const Case cases[] = {
        {"pairing code on screen", companion.pairingCode, 120s},
        {"pairing offer's lifetime", offer.expiresAt() - now, 120s},
        {"pair.request after accepting", LumoPairingServer::defaultPairingTimeout, 15s},
        {"clipboard.ack after clipboard.text", companion.clipboardPush, 10s},
        {"clipboard.text after clipboard.request", companion.clipboardRequest, 10s},
        {"screen image after screen.request", companion.screenshotRequest, 120s},
        {"file.ready after file.offer", transfer.offerAnswer, 120s},
        {"destination chosen for an offer", transfer.destination, 120s},
        {"file.chunk.ack after file.chunk", transfer.chunkAck, 30s},
        {"first file.chunk after file.ready", transfer.firstChunk, 30s},
        {"next file.chunk after file.chunk.ack", transfer.nextChunk, 30s},
        {"file.result after file.finish", transfer.result, 1800s},
        {"hdc command", Seconds(HDCService::defaultCommandTimeout), 60s},
        {"discovery retry", LumoModelEnvironment{}.retryInterval, 60s},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports every wrong row by its name.
    for (const Case& c : cases) EXPECT_EQ(c.actual.count(), c.expected.count()) << c.wait;
}

}  // namespace
