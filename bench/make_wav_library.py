#!/usr/bin/python3
"""Make a Serato-style library of WAV files for measuring the WAV road.

    make_wav_library.py OUT N [--seconds S] [--info-every K] [--path-prefix P]

Creates OUT/drive/ as make_library.py (PERF_DIR, default ../shared/perf from
the project's root) does, with WAV files in place of the MP3s: one tone
(44.1 kHz stereo, 16 bit) behind "fmt " and "data", then an "id3 " chunk that
holds the same ID3v2.4 tag (title, artist, album and the Serato markers).
Every K-th file (default 4) also has an INFO list of its own, a title and an
artist, before its "data" chunk, as other taggers leave it.
"""
import argparse
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.environ.get("PERF_DIR", os.path.join(HERE, "..", "..", "shared", "perf")))
import make_library as lib  # noqa: E402


def chunk(cid, body):
    return cid + struct.pack("<I", len(body)) + body + (b"\0" if len(body) & 1 else b"")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("out")
    ap.add_argument("n", type=int)
    ap.add_argument("--seconds", type=float, default=0.5)
    ap.add_argument("--info-every", type=int, default=4)
    ap.add_argument("--folders", type=int, default=300)
    ap.add_argument("--path-prefix", default=None)
    a = ap.parse_args()
    with open(lib.DEFAULT_MARKERS, "rb") as f:
        markers = f.read()
    frames = int(44100 * a.seconds)
    pcm = b"".join(struct.pack("<hh", v, v) for v in
                   (int(8000 * math.sin(2 * math.pi * 440 * i / 44100)) for i in range(frames)))
    fmt = chunk(b"fmt ", struct.pack("<HHIIHH", 1, 2, 44100, 44100 * 4, 4, 16))
    data = chunk(b"data", pcm)
    drive = os.path.join(a.out, "drive")
    serato = os.path.join(drive, "_Serato_")
    os.makedirs(os.path.join(serato, "Subcrates"), exist_ok=True)
    db = [lib.rtext("vrsn", "2.0/Serato Scratch LIVE Database")]
    folders = max(1, min(a.folders, a.n))
    for i in range(a.n):
        leaf = i % folders
        artist = "%s %03d" % (lib.ARTIST_STEMS[(leaf // 10) % len(lib.ARTIST_STEMS)], leaf // 10)
        album = "Album %d" % (leaf % 10)
        title = "Track %06d %s" % (i, lib.ARTIST_STEMS[i % len(lib.ARTIST_STEMS)].split()[0])
        rel_dir = "Music/%s/%s" % (artist, album)
        rel = "%s/%06d %s.wav" % (rel_dir, i, title)
        os.makedirs(os.path.join(drive, rel_dir), exist_ok=True)
        info = b""
        if a.info_every > 0 and i % a.info_every == 0:
            info = chunk(b"LIST", b"INFO" + chunk(b"INAM", title.encode("utf-8")) +
                         chunk(b"IART", artist.encode("utf-8")))
        body = b"WAVE" + fmt + info + data + chunk(b"id3 ", lib.id3_tag(title, artist, album, markers, 0))
        with open(os.path.join(drive, rel), "wb") as f:
            f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
        db.append(lib.db_track(lib.serato_path(a.path_prefix, rel), title, artist, album,
                               lib.GENRES[i % len(lib.GENRES)], "00:00.50", "1KB", 8 + len(body),
                               90 + (i % 60), lib.KEYS[i % len(lib.KEYS)], 1600000000 + i))
    with open(os.path.join(serato, "database V2"), "wb") as f:
        f.write(b"".join(db))
    print("%s: %d WAV files" % (drive, a.n))


if __name__ == "__main__":
    main()
