#!/bin/sh
# Database mode of the converter beside TagLib's own per-track work (the
# floor) on the same generated library, in one run:
#
#   bench/compare_with_floor.sh [--drive DIR] [--flush] [--big] BUILD_DIR N [N ...]
#
# For each N: a library of N small MP3s with markers, listed in a "database
# V2", with 20 crates (make_library.py); the converter's first conversion
# (every tag grows) and second (in place), and the floor's first and second
# write on a copy of the same files. Wall time and peak memory of each whole
# process, tracks per second, and the converter's time over the floor's.
#
# --drive DIR makes the libraries in DIR, on the drive that holds it (a drive
# of its own, such as a loop-mounted image, gives the real volume mapping and
# flushes that touch nothing else); the Serato paths are written relative to
# that drive's root. --flush adds the seconds the converter spent in syncfs
# and fsync (traced with strace, which stops only at those calls) and their
# share of its wall time. --big makes the files of about 7 MB each, whose tags
# have no padding: the first write must grow every tag.
#
# PERF_DIR names the folder of make_library.py and floor.cpp (default
# ../shared/perf beside the repository's parent).
set -eu

drive=/tmp
flush=
big=
while [ $# -gt 0 ]; do
    case $1 in
    --drive) drive=$2; shift 2 ;;
    --flush) flush=1; shift ;;
    --big) big=--big; shift ;;
    *) break ;;
    esac
done
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")/.." && pwd)
perf=${PERF_DIR:-$here/../../shared/perf}
[ -f "$perf/make_library.py" ] || perf=/work/shared/perf
work=$(mktemp -d "$drive/cratevert-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The root of the drive that holds the libraries: Serato paths start there.
root=$(df --output=target "$work" | tail -n 1)

g++ -O2 -std=c++17 -o "$work/floor" "$perf/floor.cpp" $(pkg-config --cflags --libs taglib)

# Runs a command; prints "seconds peak_kB cpu_seconds" (user and system time:
# on a shared machine the steadier figure).
measure() {
    /usr/bin/time -f '%e %M %U %S' -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || {
        echo "failed: $*" >&2
        cat "$work/stderr" >&2
    }
    awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$work/time"
}

# Seconds spent in syncfs and fsync according to an strace log.
flushSeconds() {
    awk '/(syncfs|fsync)/ { if (match($0, /<[0-9.]+>$/)) s += substr($0, RSTART + 1, RLENGTH - 2) }
         END { printf "%.3f", s }' "$1"
}

printf '%-7s %-8s %10s %9s %12s %10s %9s %12s %7s %8s %8s %7s' N run conv_s conv_MB conv_tr/s floor_s floor_MB floor_tr/s ratio conv_cpu flr_cpu cpu_rat
[ -z "$flush" ] || printf ' %8s %6s' flush_s share
printf '\n'
for n in "$@"; do
    lib=$work/lib$n
    rel=${lib#"$root"}
    rel=${rel#/}
    /usr/bin/python3 "$perf/make_library.py" "$lib" "$n" $big --path-prefix "$rel/drive" >/dev/null
    # The floor works on a copy at the same paths below a root of its own.
    mkdir -p "$work/floorroot/$rel"
    cp -a "$lib/drive" "$work/floorroot/$rel/drive"
    sync -f "$work"
    for run in first second; do
        # Each program starts from a drive with nothing left to write: a
        # flush must not carry what the other one left unflushed.
        sync -f "$work"
        if [ -n "$flush" ]; then
            set -- $(measure strace -f --seccomp-bpf -e trace=syncfs,fsync -T -o "$work/strace" \
                "$build/cratevert" "-d:$lib/drive/_Serato_")
            fl=$(flushSeconds "$work/strace")
        else
            set -- $(measure "$build/cratevert" "-d:$lib/drive/_Serato_")
            fl=0
        fi
        cs=$1 cm=$2 cc=$3
        sync -f "$work"
        set -- $(measure "$work/floor" "$work/floorroot/$rel/drive/_Serato_/database V2" "$work/floor.xml" "$work/floorroot")
        fs=$1 fm=$2 fc=$3
        awk -v n="$n" -v run="$run" -v cs="$cs" -v cm="$cm" -v fs="$fs" -v fm="$fm" -v cc="$cc" -v fc="$fc" \
            -v fl="$fl" -v flush="$flush" 'BEGIN {
            printf "%-7d %-8s %10.2f %9.1f %12.0f %10.2f %9.1f %12.0f %7.2f %8.2f %8.2f %7.2f",
                   n, run, cs, cm / 1024, (cs > 0 ? n / cs : 0), fs, fm / 1024, (fs > 0 ? n / fs : 0), (fs > 0 ? cs / fs : 0),
                   cc, fc, (fc > 0 ? cc / fc : 0)
            if (flush != "")
                printf " %8.2f %5.1f%%", fl, (cs > 0 ? 100 * fl / cs : 0)
            printf "\n"
        }'
    done
    rm -rf "$lib" "$work/floorroot/$rel"
done
