/*
 * Checks each file in a fixed order: the container walk first, then mutagen, then the private tag,
 * then ffmpeg, and a file's line names only the first check it fails. Before looking at any file,
 * one ffmpeg run maps every input to a null output. Each file is decoded alone only when that
 * shared run reported something. Files other than aiff, wav, m4a and mp4 pass the container walk
 * unchecked and rest on mutagen and ffmpeg alone.
 */
#pragma once
// Whether each file named is whole and holds the family's private tag, one
// line a file: its path, then "ok" or what is wrong. Whole: its container's
// chunks, boxes or pages end where the file ends, mutagen reads it and
// ffmpeg decodes it without a complaint. Run by /usr/bin/python3.

namespace audiotest {

// The container walk adds a pad byte after an odd chunk size, so a 5-byte chunk at 12 moves the
// walk to 12+8+5+1=26. A box declaring fewer than 8 bytes is refused, since it would never move
// the walk forward. In wav, m4a and mp4 files the tag counts if its marker appears anywhere in the
// raw bytes; otherwise a mutagen key naming the private frame is looked for, while ogg checks only
// its comment key.
constexpr char kWholeScript[] = R"PY(
import struct, subprocess, sys, mutagen
def chunks(b, big, at, end):
    while at + 8 <= end:
        size = struct.unpack('>I' if big else '<I', b[at + 4:at + 8])[0]
        if size > end - at - 8:
            return 'chunk %r of %d bytes at %d runs past the end' % (b[at:at + 4], size, at)
        at += 8 + size + (size & 1)
    return None if at >= end else 'bytes after the last chunk'
def container(path, b):
    ext = path.rsplit('.', 1)[1]
    if ext in ('aiff', 'wav'):
        head, big = (b'FORM', True) if ext == 'aiff' else (b'RIFF', False)
        if b[:4] != head or struct.unpack('>I' if big else '<I', b[4:8])[0] != len(b) - 8:
            return 'its %s size is not the file size' % head
        return chunks(b, big, 12, len(b))
    if ext in ('m4a', 'mp4'):
        at = 0
        while at + 8 <= len(b):
            size = struct.unpack('>I', b[at:at + 4])[0]
            if size < 8 or size > len(b) - at:
                return 'box %r of %d bytes at %d' % (b[at + 4:at + 8], size, at)
            at += size
        return None if at == len(b) else 'bytes after the last box'
    return None
def tagged(path, f, b):
    ext = path.rsplit('.', 1)[1]
    if ext == 'ogg':
        return 'ZENDRIX4' in (f.tags or {})
    if ext in ('m4a', 'mp4', 'wav') and b'OZDB' in b:
        return True
    return any(k.startswith('PRIV:ZENDRIX4') for k in (f.tags or {}).keys())
def ffmpeg_errors(command):
    """What ffmpeg says first, or None when it runs without a word."""
    err = subprocess.run(['ffmpeg', '-v', 'error'] + command, capture_output=True, text=True)
    if err.returncode != 0 or err.stderr.strip():
        return (err.stderr.strip().splitlines() or ['failed'])[0]
    return None
# One ffmpeg decodes every stream of every file (each file alone costs a
# start of ffmpeg, slow on a busy machine); when it has anything to say,
# each file is decoded alone to tell whose it is.
everything = []
for path in sys.argv[1:]:
    everything += ['-i', path]
for i in range(len(sys.argv) - 1):
    everything += ['-map', str(i), '-f', 'null', '-']
all_decode = ffmpeg_errors(everything) is None
for path in sys.argv[1:]:
    b = open(path, 'rb').read()
    why = container(path, b)
    if why is None:
        try:
            f = mutagen.File(path)
            why = None if f is not None else 'mutagen does not read it'
        except Exception as e:
            why = 'mutagen: %s' % e
    if why is None and not tagged(path, f, b):
        why = 'no private tag'
    if why is None and not all_decode:
        said = ffmpeg_errors(['-i', path, '-f', 'null', '-'])
        if said is not None:
            why = 'ffmpeg: ' + said
    print(path, why or 'ok')
)PY";

} // namespace audiotest
