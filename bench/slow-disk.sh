#!/usr/bin/env bash
# Receives a large file from the phone onto slow disks and onto memory (tmpfs) in one run
# (tavrel_bench_slow_disk), then runs the transfer benchmark with the same size for its figure
# from the phone onto memory. The slow disks are ext4 and NTFS, the latter through ntfs-3g (a
# FUSE daemon, as Debian's desktop mounts NTFS sticks), each on a loop device of its own whose
# writes the block cgroup throttles to RATE_MIBS MiB/s, write-back included. The benchmark and
# the ntfs-3g daemon run in a memory cgroup of their own, so that the dirty data it reports is
# theirs: ntfs-3g writes through the loop device's page cache, which counts for the daemon.
# Needs root and the cgroup v1 block controller; where either is missing, only memory is
# measured and the script says so. Needs ntfs-3g and mkntfs (Debian's ntfs-3g package), which
# it installs with apt-get where they are missing, or leaves NTFS out and says so. Everything
# it sets up goes on every way out. Not part of CI.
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

work= group= pid= ntfs_pid=
loops=() mounts=() throttled=()
cleanup() {
    set +e
    # First the throttles, so that a write or sync still under way ends soon.
    for device in "${throttled[@]}"; do echo "$device 0" >"$blkio/blkio.throttle.write_bps_device"; done
    if [ -n "$pid" ]; then
        # The benchmark and what it runs (dd), which may still be writing to the disks.
        kill -TERM -- "-$pid" 2>/dev/null
        for _ in $(seq 100); do kill -0 -- "-$pid" 2>/dev/null || break; sleep 0.1; done
    fi
    for mounted in "${mounts[@]}"; do
        rm -rf "${mounted:?}"/*
        umount "$mounted" 2>/dev/null || fusermount -u "$mounted" 2>/dev/null
    done
    if [ -n "$ntfs_pid" ]; then
        # Unmounted, the daemon ends by itself; one that does not is ended.
        for _ in $(seq 100); do kill -0 "$ntfs_pid" 2>/dev/null || break; sleep 0.1; done
        kill -TERM "$ntfs_pid" 2>/dev/null
        wait "$ntfs_pid" 2>/dev/null
    fi
    for device in "${loops[@]}"; do losetup -d "$device"; done
    # A cgroup goes once the last of its processes has.
    if [ -n "$group" ]; then
        for _ in $(seq 50); do rmdir "$group" 2>/dev/null && break; sleep 0.1; done
    fi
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

# A sparse backing file beside the system's disk, twice the size and some, on a loop device
# with direct I/O to it, so that the backing file's own page cache does not take the writes;
# its writes throttled. Leaves the device in $device.
throttled_loop() {
    truncate -s "$((size_mib * 2 + 256))M" "$work/$1.backing"
    device=$(losetup --find --show --direct-io=on "$work/$1.backing")
    loops+=("$device")
    local numbers
    numbers=$(lsblk -ndo MAJ:MIN "$device" | tr -d ' ')
    echo "$numbers $((rate_mibs << 20))" >"$blkio/blkio.throttle.write_bps_device"
    throttled+=("$numbers")
}

# ntfs-3g and mkntfs, installed where they are missing; false if they cannot be had.
have_ntfs() {
    command -v ntfs-3g >/dev/null && command -v mkntfs >/dev/null && return 0
    echo "ntfs-3g or mkntfs missing: installing Debian's ntfs-3g package"
    local install=(env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ntfs-3g)
    "${install[@]}" >/dev/null || { apt-get update >/dev/null && "${install[@]}" >/dev/null; } || return 1
    command -v ntfs-3g >/dev/null && command -v mkntfs >/dev/null
}

# Runs what follows it in the memory cgroup: the shell moves itself there and becomes it.
enter=()

status=0
if [ "$(id -u)" != 0 ]; then
    echo "not root: the loop devices, their throttles and the cgroups need it; memory only"
    run "$bench" --size-mib "$size_mib"
elif [ ! -w "$blkio/blkio.throttle.write_bps_device" ]; then
    echo "no cgroup v1 block controller at $blkio to throttle a disk with; memory only"
    run "$bench" --size-mib "$size_mib"
else
    work=$(mktemp -d /var/tmp/tavrel-slow-disk-XXXXXX)
    if [ -d "$memory" ]; then
        group=$memory/tavrel-slow-disk-$$
        mkdir "$group"
        enter=(sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' sh "$group")
    fi
    disks=()

    throttled_loop ext4
    mkfs.ext4 -q -F "$device"
    mkdir "$work/ext4"
    mount "$device" "$work/ext4"
    mounts+=("$work/ext4")
    disks+=(--disk "$work/ext4")
    echo "slow disk: ext4 on $device, writes throttled to $rate_mibs MiB/s by the block cgroup"

    if have_ntfs; then
        throttled_loop ntfs
        mkntfs -f -Q -q "$device" 2>/dev/null
        mkdir "$work/ntfs"
        # In the foreground of a process of its own, so that its id is known; in the memory
        # cgroup, as the data it leaves dirty is the transfer's.
        "${enter[@]}" ntfs-3g -o no_detach "$device" "$work/ntfs" >"$work/ntfs-3g.log" 2>&1 &
        ntfs_pid=$!
        for _ in $(seq 100); do mountpoint -q "$work/ntfs" && break; sleep 0.1; done
        if mountpoint -q "$work/ntfs"; then
            mounts+=("$work/ntfs")
            disks+=(--disk "$work/ntfs")
            echo "slow disk: NTFS through ntfs-3g (FUSE) on $device, writes throttled to $rate_mibs MiB/s"
        else
            echo "ntfs-3g did not mount $device: $(cat "$work/ntfs-3g.log")"
            status=1
        fi
    else
        echo "no ntfs-3g: NTFS left out"
        status=1
    fi
    echo "memory: tmpfs"
    run "${enter[@]}" "$bench" --size-mib "$size_mib" "${disks[@]}"
fi
echo "== the transfer benchmark, $size_mib MiB each way in memory"
"$build/bench/tavrel_bench_transfer" --size-mib "$size_mib" | grep -E '^(size|files|phone -> computer)' || true
exit $status
