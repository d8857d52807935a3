# Prints what a user's audio file holds, one sorted line per tag header,
# frame, item, field, picture or chunk item, as an independent reader sees it:
# python3-mutagen's view of each value, and beside it the bytes the value is
# stored in (their length and digest), walked here without mutagen. Two dumps
# of one file before and after a conversion differ exactly where the
# conversion changed something.
#
# For MP3, AIFF and WAV files it prints the tag library's view of the ID3v2
# frames too (lines "taglib ..." from the tool given with --taglib, which
# opens the file as any program using the tag library does), and whether the
# three readers, this walk, mutagen and the tag library, see the private
# frame this program writes ("PRIV" of owner "ZENDRIX4") whole and alike: one
# line "PRIV:ZENDRIX4 in all readers: same", or one that lists each reader's
# view ("PRIV:ZENDRIX4 readers differ: walk 731 0123..., mutagen 330 ...,
# taglib none"). A file without that frame gets no such line. Frames that
# this walk and the tag library both read, but with other sizes, are named
# in a line "frame sizes differ, walk/taglib: TIT2 300/172". A fourth reader,
# the strict walk, takes the sizes the documents state (v2.4 sync-safe, v2.3
# plain), as eyeD3 does: a line "strict KEY SIZE DIGEST" per frame it reads,
# and "strict walk: not whole" where it stops before the padding; where it
# reads the tag whole it is one of the readers that must see the private
# frame alike.
#
#   /usr/bin/python3 dump.py [--taglib TOOL] FILE
#                               the lines, and a digest of the audio
#                               packets alone; TOOL is the test tool
#                               taglib_frames of the build tree
import hashlib
import struct
import subprocess
import sys

import mutagen
import mutagen.aiff
import mutagen.apev2
import mutagen.flac
import mutagen.mp4
import mutagen.ogg
import mutagen.oggvorbis
import mutagen.wave
from mutagen.id3 import ID3
from mutagen.id3._frames import Frames
from mutagen.id3._tags import determine_bpi


def digest(b):
    return hashlib.md5(b).hexdigest()[:16]


def show(v):
    if isinstance(v, (bytes, bytearray)):
        return 'bytes %d %s' % (len(v), digest(bytes(v)))
    if isinstance(v, str) and len(v) > 60:
        return 'text %d %s' % (len(v), digest(v.encode('utf-8', 'surrogatepass')))
    if isinstance(v, list):
        return '[' + ', '.join(show(x) for x in v) + ']'
    return repr(v)


def raw(key, b):
    return '%s raw %d %s' % (key, len(b), digest(bytes(b)))


# ---- ID3v2 -----------------------------------------------------------------

# The private frame this program writes, as the dump keys it.
PRIVATE = 'PRIV:ZENDRIX4'


def view(size, body):
    """How one reader sees a private frame: its size and the digest of its
    body (owner, zero byte, data)."""
    return '%d %s' % (size, digest(bytes(body)))


def synchsafe(b):
    return (b[0] << 21) | (b[1] << 14) | (b[2] << 7) | b[3]


def id3_frame_key(fid, body, v22):
    # The owner of a private or rating frame tells whose it is.
    if fid in ('PRIV', 'PRV', 'POPM', 'POP'):
        owner = body.split(b'\0', 1)[0].decode('latin-1')
        return '%s:%s' % ('PRIV' if fid in ('PRIV', 'PRV') else 'POPM', owner)
    # Bytes a walk takes for a frame ID may be anything.
    return ''.join(c if ' ' < c <= '~' else '\\x%02x' % ord(c) for c in fid)


def v24_extended_size(body):
    """The size of a v2.4 extended header as its flags lay it out (some
    taggers state one byte less)."""
    at = 6
    for bit in (0x40, 0x20, 0x10):
        if body[5] & bit and at < len(body):
            at += 1 + body[at]
    return at


def id3_raw_lines(data, where='', walked=None):
    """Lines of the ID3v2 tag at the start of data: its header, each frame's
    ID, flags and stored bytes (header included), and the bytes after the
    frames that are not zero (zero bytes before them are padding the next
    write may move). The frames end at an ID with a zero byte or at what
    runs past the tag; a frame of an ID no version allows is read past, as
    mutagen does. v2.4 frame sizes are sync-safe or plain as mutagen takes
    them. Each frame's key, size and body go to the list `walked`."""
    out = []
    if len(data) < 10 or data[:3] != b'ID3':
        return out
    major, minor, flags = data[3], data[4], data[5]
    size = synchsafe(data[6:10])
    out.append('%sID3v2 header version=2.%d.%d flags=%02x' % (where, major, minor, flags))
    body = data[10:10 + size]
    if major < 4 and flags & 0x80:
        body = body.replace(b'\xff\x00', b'\xff')
    pos = 0
    if flags & 0x40 and major == 3 and len(body) >= 4:
        ext = struct.unpack('>I', body[:4])[0]
        out.append(raw('%sID3v2 extended-header' % where, body[:4 + ext]))
        pos = 4 + ext
    elif flags & 0x40 and major == 4 and len(body) >= 6:
        pos = v24_extended_size(body)
        out.append(raw('%sID3v2 extended-header' % where, body[:pos]))
    head = 6 if major == 2 else 10
    plain_sizes = major == 4 and determine_bpi(body[pos:], Frames) is int
    while pos + head <= len(body):
        if major == 2:
            fid = body[pos:pos + 3]
            fsize = int.from_bytes(body[pos + 3:pos + 6], 'big')
            fflags = 0
        else:
            fid = body[pos:pos + 4]
            fsize = struct.unpack('>I', body[pos + 4:pos + 8])[0]
            if major == 4 and not plain_sizes:
                fsize = synchsafe(body[pos + 4:pos + 8])
            fflags = struct.unpack('>H', body[pos + 8:pos + 10])[0]
        # A zero byte in the ID: padding, or bytes a tagger left there.
        if b'\0' in fid or fsize > len(body) - pos - head:
            break
        frame = body[pos:pos + head + fsize]
        key = id3_frame_key(fid.decode('latin-1'), frame[head:], major == 2)
        if walked is not None:
            walked.append((key, fsize, frame[head:]))
        out.append('%s%s raw flags=%04x %d %s' % (where, key, fflags, len(frame), digest(frame)))
        pos += head + fsize
    # Bytes kept after the frames, wherever the padding puts them.
    rest = body[pos:].strip(b'\0')
    if rest:
        out.append(raw('%sID3v2 after the frames' % where, rest))
    if major == 4 and flags & 0x10:
        footer = data[10 + size:10 + size + 10]
        out.append('%sID3v2 footer %s' % (where, footer[:3].decode('latin-1')))
    return out


def strict_frames(data):
    """The frames of the ID3v2 tag at the start of data as a reader of the
    documents' sizes walks them (the extended header passed as the dump's
    walk passes it): (key, size, body) each, and whether the walk read every
    byte that is not padding."""
    if len(data) < 10 or data[:3] != b'ID3' or data[3] not in (3, 4):
        return [], False
    major, flags = data[3], data[5]
    body = data[10:10 + synchsafe(data[6:10])]
    if major < 4 and flags & 0x80:
        body = body.replace(b'\xff\x00', b'\xff')
    pos = 0
    if flags & 0x40 and major == 3 and len(body) >= 4:
        pos = 4 + struct.unpack('>I', body[:4])[0]
    elif flags & 0x40 and major == 4 and len(body) >= 6:
        pos = v24_extended_size(body)
    frames = []
    while pos + 10 <= len(body) and body[pos] != 0:
        fid = body[pos:pos + 4]
        # A sync-safe size's bytes give seven bits each, whatever their
        # high bit holds.
        size = synchsafe([b & 0x7f for b in body[pos + 4:pos + 8]]) if major == 4 else \
            struct.unpack('>I', body[pos + 4:pos + 8])[0]
        if not all(0x30 <= c <= 0x39 or 0x41 <= c <= 0x5a for c in fid) or size > len(body) - pos - 10:
            break
        frames.append((id3_frame_key(fid.decode('latin-1'), body[pos + 10:pos + 10 + size], False), size,
                       body[pos + 10:pos + 10 + size]))
        pos += 10 + size
    return frames, not body[pos:].strip(b'\0')


def strict_lines(data, where=''):
    frames, whole = strict_frames(data)
    out = ['strict %s%s %d %s' % (where, key, size, digest(bytes(b))) for key, size, b in frames]
    if not whole and len(data) >= 10 and data[:3] == b'ID3':
        out.append('strict %swalk: not whole' % where)
    return out


def id3_tag_size(data):
    """The bytes the ID3v2 tag at the start of data takes, its footer
    included."""
    return 10 + synchsafe(data[6:10]) + (10 if data[3] == 4 and data[5] & 0x10 else 0)


def id3_value_lines(tags, where=''):
    out = []
    if tags is None:
        return out
    for f in tags.values():
        parts = []
        for spec in f._framespec + f._optionalspec:
            parts.append('%s=%s' % (spec.name, show(getattr(f, spec.name, None))))
        key = f.HashKey
        if f.FrameID in ('PRIV', 'POPM'):
            key = '%s:%s' % (f.FrameID, f.owner if f.FrameID == 'PRIV' else f.email)
        out.append(where + key + ' ' + ' '.join(parts))
    return out


def id3v1_lines(data):
    if len(data) < 128 or data[-128:-125] != b'TAG':
        return []
    t = data[-128:]
    out = ['ID3v1 title=%r' % t[3:33], 'ID3v1 artist=%r' % t[33:63], 'ID3v1 album=%r' % t[63:93],
           'ID3v1 year=%r' % t[93:97], 'ID3v1 genre=%d' % t[127]]
    if t[125] == 0 and t[126] != 0:
        out += ['ID3v1 comment=%r' % t[97:125], 'ID3v1 track=%d' % t[126]]
    else:
        out.append('ID3v1 comment=%r' % t[97:127])
    return out


def ape_lines(path):
    try:
        tags = mutagen.apev2.APEv2(path)
    except Exception:
        return []
    return ['APE %s %s' % (key, show(bytes(value.value) if isinstance(value.value, bytes) else str(value)))
            for key, value in tags.items()]


# ---- RIFF and AIFF chunks ---------------------------------------------------

def chunks(data, at, end, big_endian):
    fmt = '>I' if big_endian else '<I'
    while at + 8 <= end:
        cid, size = data[at:at + 4], struct.unpack(fmt, data[at + 4:at + 8])[0]
        yield cid, at + 8, min(size, end - at - 8)
        at += 8 + size + (size & 1)


def riff_lines(path, walked=None, strict=None):
    out = []
    data = open(path, 'rb').read()
    big = data[:4] == b'FORM'
    for cid, at, size in chunks(data, 12, len(data), big):
        name = cid.decode('latin-1')
        if cid == b'LIST' and data[at:at + 4] == b'INFO':
            for iid, iat, isize in chunks(data, at + 4, at + size, big):
                if iid != b'OMZD':
                    item = data[iat:iat + isize]
                    out.append('INFO %s %s' % (iid.decode('latin-1'), show(item.split(b'\0')[0])))
                    out.append(raw('INFO %s' % iid.decode('latin-1'), item))
        elif cid in (b'id3 ', b'ID3 '):
            out += id3_raw_lines(data[at:at + size], 'chunk %r ' % name, walked)
            out += strict_lines(data[at:at + size], 'chunk %r ' % name)
            if strict is not None:
                frames, whole = strict_frames(data[at:at + size])
                strict.append((frames, whole))
        elif cid not in (b'fmt ', b'data', b'COMM', b'SSND', b'FVER'):
            out.append(raw('chunk %r' % name, data[at:at + size]))
    return out


# ---- MP4 --------------------------------------------------------------------

MP4_CONTAINERS = (b'moov', b'udta', b'ilst', b'trak', b'mdia', b'minf', b'stbl')


def atoms(data, at, end):
    while at + 8 <= end:
        size, kind = struct.unpack('>I', data[at:at + 4])[0], data[at + 4:at + 8]
        head = 8
        if size == 1 and at + 16 <= end:
            size, head = struct.unpack('>Q', data[at + 8:at + 16])[0], 16
        elif size == 0:
            size = end - at
        if size < head or size > end - at:
            return
        yield kind, at, head, size
        at += size


def mp4_item_key(data, at, head, size, kind, keys):
    if kind == b'----':
        mean = name = b''
        for sub, sat, shead, ssize in atoms(data, at + head, at + size):
            if sub == b'mean':
                mean = data[sat + shead + 4:sat + ssize]
            elif sub == b'name':
                name = data[sat + shead + 4:sat + ssize]
        return '----:%s:%s' % (mean.decode('latin-1'), name.decode('latin-1'))
    if keys is not None:
        index = struct.unpack('>I', kind)[0]
        return 'keys:%s' % (keys[index - 1] if 0 < index <= len(keys) else '#%d' % index)
    return kind.decode('latin-1')


def mp4_meta_lines(data, at, end, where):
    out = []
    # A QuickTime meta atom has no version and flags before its children.
    if data[at + 4:at + 8] in (b'hdlr', b'keys', b'ilst'):
        start = at
    else:
        start = at + 4
    keys = None
    for kind, kat, head, size in atoms(data, start, end):
        if kind == b'keys':
            keys = []
            for k, kkat, khead, ksize in atoms(data, kat + head + 8, kat + size):
                keys.append((k + data[kkat + khead:kkat + ksize]).decode('latin-1'))
    for kind, kat, head, size in atoms(data, start, end):
        if kind == b'ilst':
            for item, iat, ihead, isize in atoms(data, kat + head, kat + size):
                out.append(raw('%s%s' % (where, mp4_item_key(data, iat, ihead, isize, item, keys)),
                               data[iat:iat + isize]))
    return out


def mp4_lines(path):
    out = []
    data = open(path, 'rb').read()

    def walk(at, end, where):
        for kind, kat, head, size in atoms(data, at, end):
            if kind == b'meta':
                out.extend(mp4_meta_lines(data, kat + head, kat + size, where + 'meta '))
            elif kind in MP4_CONTAINERS:
                walk(kat + head, kat + size, where + kind.decode('latin-1') + ' ')
            elif where.endswith('udta '):
                out.append(raw(where + kind.decode('latin-1'), data[kat:kat + size]))
            elif where == '' and kind not in (b'ftyp', b'mdat', b'free', b'skip', b'wide'):
                out.append(raw('top ' + kind.decode('latin-1'), data[kat:kat + size]))
    walk(0, len(data), '')
    try:
        tags = mutagen.mp4.MP4(path).tags or {}
    except Exception as e:
        tags = {}
        out.append('mutagen cannot read: %s' % type(e).__name__)
    for key, values in tags.items():
        for v in values if isinstance(values, list) else [values]:
            if isinstance(v, mutagen.mp4.MP4Cover):
                out.append('%r cover %d %s' % (key, v.imageformat, show(bytes(v))))
            elif isinstance(v, mutagen.mp4.MP4FreeForm):
                out.append('%r freeform %d %s' % (key, v.dataformat, show(bytes(v))))
            else:
                out.append('%r %s' % (key, show(v)))
    return out


# ---- Xiph comments ------------------------------------------------------------

def xiph_raw_lines(block):
    """The fields of a Vorbis comment block (after any packet header)."""
    out = []
    if len(block) < 8:
        return out
    vlen = struct.unpack('<I', block[:4])[0]
    out.append('XIPH vendor %r' % block[4:4 + vlen])
    at = 4 + vlen
    count = struct.unpack('<I', block[at:at + 4])[0]
    at += 4
    for _ in range(count):
        if at + 4 > len(block):
            break
        n = struct.unpack('<I', block[at:at + 4])[0]
        field = block[at + 4:at + 4 + n]
        name = field.split(b'=', 1)[0].decode('latin-1').upper()
        out.append(raw(name, field))
        at += 4 + n
    return out


def ogg_comment_packet(path):
    with open(path, 'rb') as f:
        pages = []
        while True:
            try:
                page = mutagen.ogg.OggPage(f)
            except Exception:
                break
            pages.append(page)
            stream = [p for p in pages if p.serial == pages[0].serial]
            packets = mutagen.ogg.OggPage.to_packets(stream)
            # The comment packet is whole once a packet follows it or its
            # last page ends with it; it often spans several pages.
            if len(packets) >= 3 or (len(packets) == 2 and stream[-1].complete):
                return packets[1]
    return b''


def flac_blocks(path):
    data = open(path, 'rb').read()
    at = 4 if data[:4] == b'fLaC' else -1
    while 0 <= at and at + 4 <= len(data):
        head = data[at]
        size = int.from_bytes(data[at + 1:at + 4], 'big')
        yield head & 0x7f, data[at + 4:at + 4 + size]
        at += 4 + size
        if head & 0x80:
            break


def xiph_lines(path):
    out = []
    if path.endswith('.flac'):
        for kind, block in flac_blocks(path):
            if kind == 4:
                out += xiph_raw_lines(block)
            elif kind == 6:
                out.append(raw('FLAC picture block', block))
    else:
        packet = ogg_comment_packet(path)
        if packet[:7] == b'\x03vorbis':
            out += xiph_raw_lines(packet[7:])
    f = mutagen.File(path)
    for key, value in (f.tags or []):
        out.append('%s = %s' % (key.upper(), show(value)))
    if path.endswith('.flac'):
        for p in f.pictures:
            out.append('picture type=%d mime=%s desc=%r %s' % (p.type, p.mime, p.desc, show(p.data)))
    return out


# ---- the tag library's view and the readers' agreement -------------------------

def taglib_lines(tool, path, where):
    """The tag library's ID3v2 frames of the file, one line each, and the
    key, size, field length and digest of each frame."""
    result = subprocess.run([tool, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        return ['taglib %scannot open the file' % where], []
    out = []
    frames = []
    for line in result.stdout.decode('latin-1').splitlines():
        out.append('taglib %s%s' % (where, line))
        if ' size=' in line:
            key, size, fields, md5 = line.rsplit(' ', 3)
            frames.append((key, int(size[len('size='):]), int(fields[len('fields='):]), md5))
    return out, frames


def mutagen_private(tags):
    if tags is None:
        return []
    return [view(len(f.owner.encode('latin-1')) + 1 + len(f.data), f.owner.encode('latin-1') + b'\0' + f.data)
            for f in tags.getall('PRIV') if f.owner == PRIVATE.split(':')[1]]


def taglib_private(frames):
    """The tag library's view of the private frame: as the others, and the
    length of its fields where they are not what its size says."""
    return ['%d %s%s' % (size, md5, '' if fields == size else ' (fields %d)' % fields)
            for key, size, fields, md5 in frames if key == PRIVATE]


def agreement_lines(where, views):
    """One line on the private frame as the readers see it: the same in
    all, or each reader's view."""
    if not any(views.values()):
        return []
    if all(views.values()) and len(set(tuple(v) for v in views.values())) == 1:
        return ['%s%s in all readers: same' % (where, PRIVATE)]
    return ['%s%s readers differ: %s' % (where, PRIVATE, ', '.join(
        '%s %s' % (reader, ' + '.join(seen) if seen else 'none') for reader, seen in views.items()))]


def size_lines(where, walked, frames):
    """A line naming the frames that both the walk and the tag library read
    but with other sizes (walk/tag library), if there are any."""
    differ = []
    for key in sorted(set(k for k, _, _ in walked) & set(f[0] for f in frames)):
        ours = [size for k, size, _ in walked if k == key]
        theirs = [f[1] for f in frames if f[0] == key]
        if ours != theirs:
            differ.append('%s %s/%s' % (key, ','.join(map(str, ours)), ','.join(map(str, theirs))))
    return ['%sframe sizes differ, walk/taglib: %s' % (where, ' '.join(differ))] if differ else []


# ---- the file ---------------------------------------------------------------

def id3_tags(load, out):
    try:
        return load()
    except Exception as e:
        out.append('mutagen cannot read: %s' % type(e).__name__)
        return None


def dump(path, tool=None):
    out = []
    lower = path.lower()
    walk = []
    strict = None
    tags = None
    where = None
    blind = False
    if lower.endswith('.mp3'):
        where = ''
        data = open(path, 'rb').read()
        out += id3_raw_lines(data, walked=walk)
        out += strict_lines(data)
        strict = [strict_frames(data)]
        # Tags some taggers leave right behind the first.
        at = id3_tag_size(data) if data[:3] == b'ID3' else 0
        while at and data[at:at + 3] == b'ID3' and len(data) - at >= 10:
            out += id3_raw_lines(data[at:], 'behind the tag ')
            at += id3_tag_size(data[at:])
        tags = id3_tags(lambda: ID3(path, load_v1=False), out)
        out += id3_value_lines(tags)
        out += id3v1_lines(data)
        out += ape_lines(path)
    elif lower.endswith(('.aif', '.aiff')):
        where = "chunk 'ID3 ' "
        strict = []
        out += riff_lines(path, walk, strict)
        tags = mutagen.aiff.AIFF(path).tags
        out += id3_value_lines(tags, where)
        # mutagen reads an "ID3 " chunk alone: the private frame of an
        # "id3 " chunk is for the others to agree on.
        data = open(path, 'rb').read()
        blind = not any(cid == b'ID3 ' for cid, _, _ in chunks(data, 12, len(data), True))
    elif lower.endswith('.wav'):
        where = 'chunk '
        strict = []
        out += riff_lines(path, walk, strict)
        tags = mutagen.wave.WAVE(path).tags
        out += id3_value_lines(tags, where)
    elif lower.endswith(('.m4a', '.mp4', '.m4v', '.aac')):
        out += mp4_lines(path)
    else:
        out += xiph_lines(path)
    if where is not None and tool:
        lines, frames = taglib_lines(tool, path, where)
        out += lines
        out += size_lines(where, walk, frames)
        views = {'walk': [view(size, body) for key, size, body in walk if key == PRIVATE],
                 'mutagen': mutagen_private(tags), 'taglib': taglib_private(frames)}
        # The strict walk sees the private frame where it reads the tag
        # whole: a tag of iTunes' plain sizes it cannot read.
        if strict and all(whole for frames, whole in strict):
            views['strict'] = [view(size, body) for frames, whole in strict for key, size, body in frames
                               if key == PRIVATE]
        if blind:
            del views['mutagen']
        out += agreement_lines(where, views)
    out.append('audio ' + audio(path))
    for line in sorted(out):
        print(line)


def audio(path):
    result = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-map', '0:a:0', '-c', 'copy', '-f', 'md5', '-'],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    return result.stdout.decode().strip()


if __name__ == '__main__':
    args = sys.argv[1:]
    taglib = None
    if len(args) == 3 and args[0] == '--taglib':
        taglib = args[1]
        args = args[2:]
    if len(args) != 1:
        raise SystemExit('usage: dump.py [--taglib TOOL] FILE')
    dump(args[0], taglib)
