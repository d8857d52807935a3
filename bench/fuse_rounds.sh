#!/bin/sh
# The converter's first and second conversion of one generated library on
# drives served through FUSE, for several builds, round by round:
#
#   bench/fuse_rounds.sh [--rounds R] [--drivers "exfat-fuse fusefat"] [--mixed] N BUILD_DIR [BUILD_DIR ...]
#
# A library of N small MP3s with markers (make_library.py, its names in
# ASCII) is made once. In
# each round, for each driver and then each build in turn, a drive image is
# made (mkfs.exfat on a loop device for exfat-fuse, mkfs.vfat for fusefat),
# mounted, given a copy of the library, and mounted again (nothing of it
# cached); then the build converts the library twice (the first conversion:
# every tag grows; the second: the tags are there) and the drive goes away.
# Builds follow each other within a round, so that the machine's load falls
# on all alike, and each round starts with another build. One line per conversion, then the medians of wall and CPU
# (user + system) seconds per driver, build and conversion.
#
# Runs as root: it mounts in a mount namespace of its own (unshare -m), seen
# by nothing else on the machine. A run in which the converter does not
# convert every track ends the script with an error.
#
# PERF_DIR names the folder of make_library.py (default ../shared/perf from
# the project's root); WORK_DIR the folder for the library and the images
# (default /tmp).
set -eu

if [ -z "${FUSE_ROUNDS_INSIDE:-}" ]; then
    FUSE_ROUNDS_INSIDE=1 exec unshare -m --propagation private "$0" "$@"
fi

rounds=3
drivers="exfat-fuse fusefat"
mixed=
while [ $# -gt 0 ]; do
    case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --drivers) drivers=$2; shift 2 ;;
    --mixed) mixed=1; shift ;;
    *) break ;;
    esac
done
n=$1
shift
here=$(cd "$(dirname "$0")/.." && pwd)
perf=${PERF_DIR:-$here/../shared/perf}
builds=
for b in "$@"; do
    builds="$builds $(cd "$b" && pwd)"
done
work=$(mktemp -d "${WORK_DIR:-/tmp}/cratevert-fuse-XXXXXX")
drive=$work/drive
loop=
cleanup() {
    fusermount -u "$drive" 2>/dev/null || true
    [ -z "$loop" ] || losetup -d "$loop" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$drive"

fail() {
    echo "fuse_rounds: $1" >&2
    head -n 20 "$work/stderr" >&2
    exit 1
}

# Mounts the image through the driver at $drive.
mountImage() {
    case $1 in
    exfat-fuse) mount.exfat-fuse "$loop" "$drive" >/dev/null 2>&1 ;;
    fusefat) fusefat -o rw+ "$work/drive.img" "$drive" >/dev/null 2>&1 ;;
    *) echo "fuse_rounds: unknown driver $1" >&2; exit 1 ;;
    esac
}

# A new drive image for the driver, mounted at $drive, holding the library,
# with nothing of it cached.
freshDrive() {
    rm -f "$work/drive.img"
    truncate -s 1G "$work/drive.img"
    case $1 in
    exfat-fuse)
        mkfs.exfat "$work/drive.img" >/dev/null 2>&1
        loop=$(losetup -f --show "$work/drive.img")
        ;;
    fusefat) mkfs.vfat -F 32 "$work/drive.img" >/dev/null 2>&1 ;;
    esac
    mountImage "$1"
    cp -r "$work/lib/drive/." "$drive/"
    sync -f "$drive"
    fusermount -u "$drive"
    mountImage "$1"
}

dropDrive() {
    fusermount -u "$drive"
    if [ -n "$loop" ]; then
        losetup -d "$loop"
        loop=
    fi
    rm -f "$work/drive.img"
}

# The library's names are made of what every FAT driver takes: fusefat
# refuses letters beyond ASCII, and FAT and exFAT refuse <, >, ? and the like.
# With --mixed the tracks take the kinds the converter writes in turn (MP3,
# AIFF, Ogg Vorbis, MP4, WAV), each 3 s of tone without tags, listed in a
# "database V2" alone.
/usr/bin/python3 - "$perf" "$work/lib" "$n" "$mixed" >/dev/null <<'PYTHON'
import os
import subprocess
import sys
import tempfile
import unicodedata
sys.path.insert(0, sys.argv[1])
import make_library

def fatName(s):
    s = unicodedata.normalize("NFKD", s).encode("ascii", "ignore").decode()
    return "".join(c for c in s if c not in '<>:"/\\|?*').strip()

make_library.ARTIST_STEMS = [fatName(s) for s in make_library.ARTIST_STEMS]
out, n, mixed = sys.argv[2], int(sys.argv[3]), sys.argv[4]
if not mixed:
    sys.argv = ["make_library.py", out, str(n)]
    make_library.main()
    sys.exit(0)

kinds = {"mp3": ["-c:a", "libmp3lame", "-b:a", "128k"], "aiff": [], "ogg": ["-c:a", "libvorbis"],
         "m4a": ["-c:a", "aac"], "wav": []}
audio = {}
with tempfile.TemporaryDirectory() as tmp:
    for kind, codec in kinds.items():
        path = os.path.join(tmp, "a." + kind)
        subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=3:sample_rate=44100", "-ac", "2"] + codec +
                       ["-map_metadata", "-1", "-y", path], check=True)
        with open(path, "rb") as f:
            audio[kind] = f.read()
drive = os.path.join(out, "drive")
os.makedirs(os.path.join(drive, "_Serato_", "Subcrates"), exist_ok=True)
db = [make_library.rtext("vrsn", "2.0/Serato Scratch LIVE Database")]
names = list(kinds)
for i in range(n):
    kind = names[i % len(names)]
    rel_dir = "Music/Folder %03d" % (i % 300)
    rel = "%s/%06d Track.%s" % (rel_dir, i, kind)
    os.makedirs(os.path.join(drive, rel_dir), exist_ok=True)
    with open(os.path.join(drive, rel), "wb") as f:
        f.write(audio[kind])
    db.append(make_library.db_track(rel, "Track %06d" % i, "Artist", "Album", "House", "00:03.00", "0.1MB",
                                    len(audio[kind]), 120, "Am", 1600000000 + i))
with open(os.path.join(drive, "_Serato_", "database V2"), "wb") as f:
    f.write(b"".join(db))
PYTHON

printf '%-6s %-11s %-40s %-7s %8s %8s\n' round driver build run wall_s cpu_s
: >"$work/results"
r=1
while [ "$r" -le "$rounds" ]; do
    # Each round starts with the next build, so that no build always comes
    # first or last (a drive that the previous one left busy, a cache it
    # warmed).
    set -- $builds
    skip=$(((r - 1) % $#))
    ordered=
    i=0
    for b in $builds; do
        [ "$i" -lt "$skip" ] && later="${later:-} $b" || ordered="$ordered $b"
        i=$((i + 1))
    done
    ordered="$ordered ${later:-}"
    later=
    for d in $drivers; do
        for b in $ordered; do
            freshDrive "$d"
            for run in first second; do
                sync -f "$drive"
                /usr/bin/time -f '%e %U %S' -o "$work/time" "$b/cratevert" "-d:$drive/_Serato_" \
                    >"$work/stdout" 2>"$work/stderr" || fail "$b failed with $? ($d, $run)"
                # An MP4 file's line carries the atom trace before its "done".
                converted=$(grep -c -e '^processing track \[.*\] \.\.\. done$' -e '^done$' "$work/stdout" || true)
                failed=$(grep -c '^error: could not process track' "$work/stderr" || true)
                [ "$converted" -eq "$n" ] && [ "$failed" -eq 0 ] ||
                    fail "$b converted $converted of $n tracks ($failed failed) on $d, $run conversion"
                read -r wall user sys <"$work/time"
                cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
                printf '%-6s %-11s %-40s %-7s %8s %8s\n' "$r" "$d" "$b" "$run" "$wall" "$cpu"
                echo "$d $b $run $wall $cpu" >>"$work/results"
            done
            dropDrive
        done
    done
    r=$((r + 1))
done

echo
echo "medians over $rounds rounds:"
printf '%-11s %-40s %-7s %8s %8s\n' driver build run wall_s cpu_s
sort -k1,1 -k2,2 -k3,3 "$work/results" | awk '
    function median(list, count,   a, m, i, j, t) {
        m = split(list, a, " ")
        for (i = 1; i <= m; i++)
            for (j = i + 1; j <= m; j++)
                if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
        return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
    }
    {
        key = $1 " " $2 " " $3
        if (!(key in walls)) order[++keys] = key
        walls[key] = walls[key] " " $4
        cpus[key] = cpus[key] " " $5
    }
    END {
        for (k = 1; k <= keys; k++) {
            split(order[k], f, " ")
            printf "%-11s %-40s %-7s %8.2f %8.2f\n", f[1], f[2], f[3], median(walls[order[k]]), median(cpus[order[k]])
        }
    }'
