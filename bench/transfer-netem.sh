#!/usr/bin/env bash
# Repeats the transfer benchmark with a round-trip time of 20 ms: the benchmark runs in a
# network namespace of its own whose loopback delays every packet by half the round trip
# (tc netem), and reports the slower direction against the stop-and-wait bound of one
# 256 KiB chunk per round trip (target: at least 0.9 of it). Needs root and the sch_netem
# queueing discipline; not part of CI.
#
#   sudo bench/transfer-netem.sh            RTT_MS=20 SIZE_MIB=256 by default
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=${TAVREL_BUILD_DIR:-$root/build}/bench/tavrel_bench_transfer
rtt_ms=${RTT_MS:-20}
size_mib=${SIZE_MIB:-256}
ns=tavrel-netem-$$

[ "$(id -u)" = 0 ] || { echo "needs root (ip netns, tc)" >&2; exit 1; }
[ -x "$bench" ] || "$root/scripts/build"

ip netns add "$ns"
trap 'ip netns del "$ns"' EXIT
ip netns exec "$ns" ip link set lo up
ip netns exec "$ns" tc qdisc add dev lo root netem delay "$((rtt_ms / 2))ms" limit 100000
ip netns exec "$ns" "$bench" --size-mib "$size_mib" --rtt-ms "$rtt_ms"
