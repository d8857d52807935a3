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
# --drive DIR makes the libraries in DIR (relative to the working folder, or
# absolute), on the drive that holds it (a drive of its own, such as a
# loop-mounted image, gives the real volume mapping and flushes that touch
# nothing else); the Serato paths are written relative to that drive's root. --flush adds the seconds the converter spent in syncfs
# and fsync (traced with strace, which stops only at those calls) and their
# share of its wall time. --big makes the files of about 7 MB each, whose tags
# have no padding: the first write must grow every tag.
#
# A run in which either program does not convert every track (a converter
# line other than "done", a failed floor track, a result other than 0) ends
# the script with an error: its figures would measure something else.
#
# PERF_DIR names the folder of make_library.py and floor.cpp (default
# ../shared/perf from the project's root).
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
perf=${PERF_DIR:-$here/../shared/perf}
if [ ! -f "$perf/make_library.py" ] || [ ! -f "$perf/floor.cpp" ]; then
    echo "compare_with_floor: no make_library.py and floor.cpp in $perf (set PERF_DIR)" >&2
    exit 1
fi
# The drive's folder as an absolute path without links: the Serato paths are
# cut from it below the drive's root, and the converter is given it whatever
# its working folder.
drive=$(cd "$drive" && pwd -P) || exit 1
work=$(mktemp -d "$drive/cratevert-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# The root of the drive that holds the libraries: Serato paths start there.
root=$(df --output=target "$work" | tail -n 1)

g++ -O2 -std=c++17 -o "$work/floor" "$perf/floor.cpp" $(pkg-config --cflags --libs taglib)

# Ends the script with the message and what the last command wrote to
# standard error.
fail() {
    echo "compare_with_floor: $1" >&2
    head -n 20 "$work/stderr" >&2
    exit 1
}

# Runs a command, its output kept in $work/stdout and $work/stderr; a result
# other than 0 ends the script. Leaves "seconds peak_kB cpu_seconds" (user
# and system time: on a shared machine the steadier figure) in
# $work/figures.
measure() {
    /usr/bin/time -f '%e %M %U %S' -o "$work/time" "$@" >"$work/stdout" 2>"$work/stderr" ||
        fail "failed with $?: $*"
    awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$work/time" >"$work/figures"
}

# Ends the script unless the converter's run converted all n tracks: each
# has its "done" line, and no track has an error line.
expectConverted() {
    converted=$(grep -c '^processing track \[.*\] \.\.\. done$' "$work/stdout" || true)
    failed=$(grep -c '^error: could not process track' "$work/stderr" || true)
    if [ "$converted" -ne "$1" ] || [ "$failed" -ne 0 ]; then
        fail "the converter's $2 run converted $converted of $1 tracks ($failed failed): no ratio is printed"
    fi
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
            measure strace -f --seccomp-bpf -e trace=syncfs,fsync -T -o "$work/strace" \
                "$build/cratevert" "-d:$lib/drive/_Serato_"
            fl=$(flushSeconds "$work/strace")
        else
            measure "$build/cratevert" "-d:$lib/drive/_Serato_"
            fl=0
        fi
        expectConverted "$n" "$run"
        read -r cs cm cc <"$work/figures"
        sync -f "$work"
        measure "$work/floor" "$work/floorroot/$rel/drive/_Serato_/database V2" "$work/floor.xml" "$work/floorroot"
        grep -q ": $n tracks, 0 failed" "$work/stderr" || fail "the floor's $run run did not write all $n tracks"
        read -r fs fm fc <"$work/figures"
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
