#!/bin/sh
# Database mode of the converter beside TagLib's own per-track work (the
# floor) on the same generated library, in one run:
#
#   bench/compare_with_floor.sh BUILD_DIR N [N ...]
#
# For each N: a library of N small MP3s with markers, listed in a "database
# V2", with 20 crates (make_library.py); the converter's first conversion
# (every tag grows) and second (in place), and the floor's first and second
# write on a copy of the same files. Wall time and peak memory of each whole
# process, tracks per second, and the converter's time over the floor's.
# PERF_DIR names the folder of make_library.py and floor.cpp (default
# ../shared/perf beside the repository's parent).
set -eu

build=$1
shift
here=$(cd "$(dirname "$0")/.." && pwd)
perf=${PERF_DIR:-$here/../../shared/perf}
[ -f "$perf/make_library.py" ] || perf=/work/shared/perf
work=$(mktemp -d /tmp/cratevert-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

g++ -O2 -std=c++17 -o "$work/floor" "$perf/floor.cpp" $(pkg-config --cflags --libs taglib)

# Runs a command; prints "seconds peak_kB".
measure() {
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/stderr" || {
        echo "failed: $*" >&2
        cat "$work/stderr" >&2
    }
    cat "$work/time"
}

printf '%-7s %-8s %10s %9s %12s %10s %9s %12s %7s\n' N run conv_s conv_MB conv_tr/s floor_s floor_MB floor_tr/s ratio
for n in "$@"; do
    lib=$work/lib$n
    /usr/bin/python3 "$perf/make_library.py" "$lib" "$n" --path-prefix "${lib#/}/drive" >/dev/null
    # The floor works on a copy at the same paths below a root of its own.
    mkdir -p "$work/floorroot$lib"
    cp -a "$lib/drive" "$work/floorroot$lib/drive"
    for run in first second; do
        set -- $(measure "$build/cratevert" "-d:$lib/drive/_Serato_")
        cs=$1 cm=$2
        set -- $(measure "$work/floor" "$work/floorroot$lib/drive/_Serato_/database V2" "$work/floor.xml" "$work/floorroot")
        fs=$1 fm=$2
        awk -v n="$n" -v run="$run" -v cs="$cs" -v cm="$cm" -v fs="$fs" -v fm="$fm" 'BEGIN {
            printf "%-7d %-8s %10.2f %9.1f %12.0f %10.2f %9.1f %12.0f %7.2f\n",
                   n, run, cs, cm / 1024, (cs > 0 ? n / cs : 0), fs, fm / 1024, (fs > 0 ? n / fs : 0), (fs > 0 ? cs / fs : 0)
        }'
    done
    rm -rf "$lib" "$work/floorroot$lib"
done
