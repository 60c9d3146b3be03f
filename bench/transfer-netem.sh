#!/usr/bin/env bash
# Repeats the transfer benchmark with a round-trip time of 20 ms: the benchmark runs in a
# network namespace of its own whose loopback delays every packet by half the round trip
# (tc netem), and reports the slower direction against the stop-and-wait bound of one
# 256 KiB chunk per round trip (target: at least 0.9 of it). Needs root and the sch_netem
# queueing discipline; where either is missing, the benchmark makes the round trip itself
# with its delaying relay on loopback (--relay-rtt-ms) and the script says so. Not part of CI.
#
#   sudo bench/transfer-netem.sh            RTT_MS=20 SIZE_MIB=256 by default
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=${TAVREL_BUILD_DIR:-$root/build}/bench/tavrel_bench_transfer
rtt_ms=${RTT_MS:-20}
size_mib=${SIZE_MIB:-256}
ns=tavrel-netem-$$

[ -x "$bench" ] || "$root/scripts/build"

run_with_relay() {
    echo "tc netem unavailable ($1); falling back to the benchmark's relay on loopback," \
        "which delays each direction by half of $rtt_ms ms"
    "$bench" --size-mib "$size_mib" --relay-rtt-ms "$rtt_ms"
}

if [ "$(id -u)" != 0 ]; then
    run_with_relay "not root: ip netns and tc need it"
    exit
fi
ip netns add "$ns"
trap 'ip netns del "$ns"' EXIT
ip netns exec "$ns" ip link set lo up
if ! error=$(ip netns exec "$ns" tc qdisc add dev lo root netem delay "$((rtt_ms / 2))ms" limit 100000 2>&1); then
    run_with_relay "${error//$'\n'/ }"
    exit
fi
echo "tc netem on the loopback of network namespace $ns: each direction delayed by $((rtt_ms / 2)) ms"
ip netns exec "$ns" "$bench" --size-mib "$size_mib" --rtt-ms "$rtt_ms"
