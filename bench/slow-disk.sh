#!/usr/bin/env bash
# Receives a large file from the phone onto a slow disk and onto memory in one run
# (tavrel_bench_slow_disk), then runs the transfer benchmark with the same size for its
# figure from the phone onto memory. The slow disk is ext4 on a loop device whose writes the
# block cgroup throttles to RATE_MIBS MiB/s, write-back included; the benchmark runs in a
# memory cgroup of its own, so that the dirty data it reports is its own. Needs root and the
# cgroup v1 block controller; where either is missing, only memory is measured and the script
# says so. Everything it sets up goes on every way out. Not part of CI.
#
#   sudo bench/slow-disk.sh            SIZE_MIB=512 RATE_MIBS=8 by default
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAVREL_BUILD_DIR:-$root/build}
bench=$build/bench/tavrel_bench_slow_disk
size_mib=${SIZE_MIB:-512}
rate_mibs=${RATE_MIBS:-8}
blkio=/sys/fs/cgroup/blkio
memory=/sys/fs/cgroup/memory

[ -x "$bench" ] && [ -x "$build/bench/tavrel_bench_transfer" ] || "$root/scripts/build"

work= loop= mounted= throttled= group= pid=
cleanup() {
    set +e
    # First the throttle, so that a write or sync still under way ends soon.
    [ -z "$throttled" ] || echo "$throttled 0" >"$blkio/blkio.throttle.write_bps_device"
    if [ -n "$pid" ]; then
        # The benchmark and what it runs (dd), which may still be writing to the disk.
        kill -TERM -- "-$pid" 2>/dev/null
        for _ in $(seq 100); do kill -0 -- "-$pid" 2>/dev/null || break; sleep 0.1; done
    fi
    [ -z "$mounted" ] || { rm -rf "${mounted:?}"/*; umount "$mounted"; }
    [ -z "$loop" ] || losetup -d "$loop"
    [ -z "$group" ] || rmdir "$group"
    [ -z "$work" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# In the background and in a process group of its own, so that a signal to this script
# reaches the trap at once and the benchmark and its children are ended before what they use
# goes.
run() {
    setsid "$@" &
    pid=$!
    wait "$pid" || status=1
    pid=
}

status=0
if [ "$(id -u)" != 0 ]; then
    echo "not root: the loop device, its throttle and the cgroups need it; memory only"
    run "$bench" --size-mib "$size_mib"
elif [ ! -w "$blkio/blkio.throttle.write_bps_device" ]; then
    echo "no cgroup v1 block controller at $blkio to throttle a disk with; memory only"
    run "$bench" --size-mib "$size_mib"
else
    # Beside the system's disk, sparse, so that a disk of twice the size costs nothing.
    work=$(mktemp -d /var/tmp/tavrel-slow-disk-XXXXXX)
    truncate -s "$((size_mib * 2 + 256))M" "$work/backing"
    # Direct I/O to the backing file, so that its own page cache does not take the writes.
    loop=$(losetup --find --show --direct-io=on "$work/backing")
    mkfs.ext4 -q -F "$loop"
    mkdir "$work/disk"
    mount "$loop" "$work/disk"
    mounted=$work/disk
    throttled=$(lsblk -ndo MAJ:MIN "$loop" | tr -d ' ')
    echo "$throttled $((rate_mibs << 20))" >"$blkio/blkio.throttle.write_bps_device"
    echo "slow disk: ext4 on $loop, writes throttled to $rate_mibs MiB/s by the block cgroup"
    if [ -d "$memory" ]; then
        group=$memory/tavrel-slow-disk-$$
        mkdir "$group"
        # The shell moves itself into the cgroup and becomes the benchmark.
        run sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' sh "$group" \
            "$bench" --size-mib "$size_mib" --disk "$work/disk"
    else
        run "$bench" --size-mib "$size_mib" --disk "$work/disk"
    fi
fi
echo "== the transfer benchmark, $size_mib MiB each way in memory"
"$build/bench/tavrel_bench_transfer" --size-mib "$size_mib" | grep -E '^(size|files|phone -> computer)' || true
exit $status
