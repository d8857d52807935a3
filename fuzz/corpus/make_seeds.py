# Makes the seeds of fuzz_id3, fuzz_ogg and fuzz_aiff: a few hundred bytes of
# audio made by sox, lame and oggenc, with tags written byte by byte the way
# taggers lay them out, one layout a file, so that a fuzzer starts inside
# every road of the tag walk, the edit and the render; and those of
# fuzz_id3budget: ID3v2 tags alone, with compressed frames in every place
# their data can stand.
#
#   /usr/bin/python3 fuzz/corpus/make_seeds.py [id3 aiff ogg id3budget]
#
# writes fuzz/corpus/id3/, fuzz/corpus/ogg/, fuzz/corpus/aiff/ and
# fuzz/corpus/id3budget/ again, or those named (the files the script does
# not make stay as they are).
import os
import struct
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
# The byte-level helpers of the ID3 round-trip cases' maker (imported
# without leaving compiled files in the tree).
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tests', 'data', 'userfiles'))
from make_id3 import (MARKERS, ape_item, apev2, geob, id3v1, latin1, one_reading, podcast_tag, sh,  # noqa: E402
                      synchsafe, unsync, utf16)

# The private tag of a reset track, as the project's encoder writes it.
PRIVATE_TAG = open(os.path.join(HERE, 'privtag', 'reset-track'), 'rb').read()
# A JPEG's first bytes hold false syncs that unsynchronisation must escape.
JPG = b'\xff\xd8\xff\xe0' + bytes(range(255, 200, -1)) + b'\xff'


def tone(folder, name, seconds='0.02'):
    path = os.path.join(folder, name)
    sh("sox -R -D -n -r 8000 -c 1 -b 16 '%s' synth %s sine 440" % (path, seconds))
    return path


# ---- frame bodies -----------------------------------------------------------

def comm(text):
    return b'\x00eng\x00' + text.encode('latin-1')


def priv(owner, data):
    return owner + b'\x00' + data


def popm(email, rating, count):
    return email + b'\x00' + bytes([rating]) + struct.pack('>I', count)


# ---- tags -------------------------------------------------------------------

def frame(ver, fid, body, flags=0, size=None):
    """A frame of the version; size, when given, is the size field's bytes."""
    if ver == 2:
        return fid + len(body).to_bytes(3, 'big') + body
    if size is None:
        size = synchsafe(len(body)) if ver == 4 else struct.pack('>I', len(body))
    return fid + size + struct.pack('>H', flags) + body


def tag(ver, frames, flags=0, padding=64, ext=b'', footer=False, unsynchronised=False, pad=None):
    body = ext + b''.join(frames)
    if unsynchronised:
        body = unsync(body)
    if pad is None:
        pad = b'\x00' * (0 if footer else padding)
    body += pad
    out = b'ID3' + bytes([ver, 0, flags]) + synchsafe(len(body)) + body
    if footer:
        out += b'3DI' + bytes([ver, 0, flags]) + synchsafe(len(body))
    return out


def texts(ver, title='Title', artist='Artist'):
    return [frame(ver, b'TIT2', latin1(title)), frame(ver, b'TPE1', latin1(artist)),
            frame(ver, b'TALB', utf16('Album'))]


def compressed(ver, fid, body):
    packed = zlib.compress(body)
    if ver == 3:
        return frame(3, fid, struct.pack('>I', len(body)) + packed, 0x0080)
    return frame(4, fid, synchsafe(len(body)) + packed, 0x0009)


def id3_tags():
    """The name and the bytes before and after the audio of every ID3 seed."""
    v3 = texts(3)
    v4 = texts(4)
    crc = zlib.crc32(b''.join(v3)) & 0xffffffff
    ext_v3_crc = struct.pack('>IHII', 10, 0x8000, 64, crc)
    frames_v4 = b''.join(v4)
    crc4 = zlib.crc32(frames_v4 + b'\x00' * 64) & 0xffffffff
    crc4_bytes = bytes([(crc4 >> 28) & 0x0f, (crc4 >> 21) & 0x7f, (crc4 >> 14) & 0x7f, (crc4 >> 7) & 0x7f,
                        crc4 & 0x7f])
    # Four bytes of size, one flag byte count, the flags (CRC) and the CRC
    # with its length byte: 12 bytes, which some taggers call 11.
    ext_v4_short = synchsafe(11) + b'\x01\x20\x05' + crc4_bytes
    unsync_title = frame(4, b'TIT2', unsync(latin1('Title \xff\xe0 sync')), 0x0002)
    picture = b'\x00image/jpeg\x00\x03\x00' + JPG
    unsync_picture = frame(4, b'APIC', unsync(synchsafe(len(picture)) + picture), 0x0003)
    return [
        ('v22-unknown-frames.mp3', tag(2, [frame(2, b'TT2', latin1('Title')), frame(2, b'TP1', latin1('Artist')),
                                          frame(2, b'COM', comm('a comment')),
                                          frame(2, b'XYZ', b'unknown frame of v2.2'),
                                          frame(2, b'CRM', b'owner\x00explanation\x00\x01\x02\x03'),
                                          frame(2, b'GEO', geob())]), b''),
        ('v23-extended-header-crc.mp3', tag(3, v3, flags=0x40, ext=ext_v3_crc), b''),
        ('v23-unsynchronised.mp3',
         tag(3, v3 + [frame(3, b'APIC', b'\x00image/jpeg\x00\x03\x00' + JPG)], flags=0x80, unsynchronised=True), b''),
        ('v24-frame-unsynchronisation.mp3', tag(4, [unsync_title, unsync_picture] + v4[1:]), b''),
        ('v24-tag-unsynchronisation.mp3',
         tag(4, [frame(4, b'TIT2', unsync(latin1('Title \xff\xe0'))), v4[1]], flags=0x80), b''),
        ('v23-compressed.mp3', tag(3, [compressed(3, b'TIT2', latin1('Compressed title ' * 4))] + v3[1:]), b''),
        ('v24-compressed-data-length.mp3',
         tag(4, [compressed(4, b'TIT2', latin1('Compressed title ' * 4))] + v4[1:]), b''),
        ('v24-footer.mp3', tag(4, v4, flags=0x10, footer=True), b''),
        ('v23-grouped.mp3', tag(3, [frame(3, b'TIT2', b'\x07' + latin1('Grouped'), 0x0020)] + v3[1:]), b''),
        ('v24-grouped.mp3', tag(4, [frame(4, b'TIT2', b'\x07' + latin1('Grouped'), 0x0040)] + v4[1:]), b''),
        ('v23-encrypted-other-frame.mp3',
         tag(3, v3 + [frame(3, b'ENCR', b'owner@example\x00\x80'),
                      frame(3, b'TENC', b'\x80' + latin1('Encrypted'), 0x0040)]), b''),
        ('v24-encrypted-title.mp3', tag(4, [frame(4, b'TIT2', b'\x80' + latin1('Encrypted'), 0x0004)] + v4[1:]), b''),
        ('v23-nonstandard-id.mp3', tag(3, [frame(3, b'TxXX', latin1('lower-case ID'))] + v3), b''),
        ('v24-nonstandard-id.mp3', tag(4, [frame(4, b'TxXX', latin1('lower-case ID'))] + v4), b''),
        ('v23-itunes-three-character-id.mp3', tag(3, [frame(3, b'TT2\x00', latin1('iTunes title'))] + v3[1:]), b''),
        ('two-tags.mp3', tag(3, v3, padding=16) + tag(4, texts(4, 'Second', 'Tag'), padding=16), b''),
        ('v24-extended-header-size-11.mp3', tag(4, v4, flags=0x40, ext=ext_v4_short), b''),
        ('v23-junk-in-padding.mp3', tag(3, v3, pad=b'JUNK' + b'\x00' * 12 + b'JUNKJUNK' + b'\x00' * 40), b''),
        ('v24-text-in-padding.mp3', tag(4, v4, pad=b'\x00' * 8 + b'REMIX 2009 EDIT' + b'\x00' * 41), b''),
        ('v24-itunes-plain-sizes.mp3',
         tag(4, [frame(4, b'TIT2', latin1('T' * 299), size=b'\x00\x00\x01\x2c')] +
             [frame(4, f[:4], f[10:], size=struct.pack('>I', len(f) - 10)) for f in v4[1:]]), b''),
        ('v24-itunes-plain-sizes-picture.mp3',
         tag(4, [frame(4, b'APIC', b'\x00image/png\x00\x03\x00' + b'\x89PNG' + bytes(29989),
                       size=struct.pack('>I', 30000))] +
             [frame(4, f[:4], f[10:], size=struct.pack('>I', len(f) - 10)) for f in v4]), b''),
        ('v23-popm-other-player.mp3',
         tag(3, v3 + [frame(3, b'POPM', popm(b'Windows Media Player 9 Series', 196, 3)),
                      frame(3, b'POPM', popm(b'zendrix4@zendrix', 128, 1)),
                      frame(3, b'POPM', popm(b'zendrix4@zendrix', 64, 2))]), b''),
        ('v23-id3v1-ape-after-audio.mp3', tag(3, v3), apev2([ape_item('Title', b'Ape'), ape_item('Artist', b'A')]) + id3v1()),
        ('id3v1-only.mp3', b'', id3v1()),
        # A tag behind junk; behind a look-alike of a tag header (no known
        # version) whose size reaches into it; an APE footer that states
        # more bytes than its tag holds.
        ('junk-then-tag.mp3', b'x' * 8 + tag(3, v3), b''),
        ('look-alike-then-tag.mp3', bytes(4) + b'ID3\x83\x00\x00' + synchsafe(40) + bytes(16) + tag(3, v3), b''),
        ('ape-footer-states-more.mp3', tag(3, v3),
         apev2([ape_item('Title', b'Ape')])[:-20] + struct.pack('<I', 300) + bytes(16)),
        ('v23-serato-markers.mp3', tag(3, v3 + [frame(3, b'GEOB', geob())]), b''),
        # A podcast's chapters with sub-frames and a comment of 196 bytes,
        # which read plain lands on the second chapter's sub-frames.
        ('v24-podcast-chapters.mp3', podcast_tag(0), b''),
        # Plain sizes, one of them with a byte of 0x80 or more, then text.
        ('v24-plain-size-high-byte-text-behind.mp3', one_reading('text'), b''),
        ('v24-serato-markers.mp3', tag(4, v4 + [frame(4, b'GEOB', geob())]), b''),
        ('v24-private-tag.mp3',
         tag(4, v4 + [frame(4, b'PRIV', priv(b'ZENDRIX4', PRIVATE_TAG)),
                      frame(4, b'PRIV', priv(b'OtherOwner', b'\x01\x02\x03'))]), b''),
        ('v23-private-tag-twice.mp3',
         tag(3, v3 + [frame(3, b'PRIV', priv(b'ZENDRIX4', PRIVATE_TAG)),
                      frame(3, b'PRIV', priv(b'ZENDRIX4', PRIVATE_TAG))]), b''),
        ('v23-dates.mp3', tag(3, v3 + [frame(3, b'TYER', latin1('2009')), frame(3, b'TDAT', latin1('0703')),
                                       frame(3, b'TIME', latin1('1200')), frame(3, b'TBPM', latin1('127.6')),
                                       frame(3, b'TKEY', latin1('Am')), frame(3, b'TRCK', latin1('5/12'))]), b''),
    ]


def stream(body, level=9):
    return zlib.compress(body, level)


def budget_tags():
    """The seeds of fuzz_id3budget: compressed frames as v2.3 and v2.4 store
    them (grouped, with and without a data length, unsynchronised, behind
    extended headers, in a tag with a footer or of iTunes' plain sizes),
    streams cut short or broken midway, and zeros that inflate a
    thousandfold up to the limit of 64 MiB and just past it."""
    title = latin1('Compressed title ' * 8)
    packed = stream(title)
    v3 = texts(3)
    v4 = texts(4)
    broken = bytearray(stream(latin1('Broken midway ' * 40)))
    broken[len(broken) // 2] ^= 0x55
    zeros32 = stream(bytes(32 << 20))
    zeros40 = stream(bytes(40 << 20))
    frames_crc = b''.join(v3)
    ext_v3 = struct.pack('>IHII', 10, 0x8000, 64, zlib.crc32(frames_crc) & 0xffffffff)
    return {
        'v23.id3': tag(3, [frame(3, b'TIT2', struct.pack('>I', len(title)) + packed, 0x0080)] + v3[1:]),
        'v23-grouped.id3': tag(3, [frame(3, b'TIT2', struct.pack('>I', len(title)) + b'\x07' + packed, 0x00a0)]),
        'v23-unsynchronised.id3': tag(3, [frame(3, b'APIC', struct.pack('>I', len(JPG)) + stream(JPG), 0x0080)],
                                      flags=0x80, unsynchronised=True),
        'v23-extended-header.id3': tag(3, [frame(3, b'TIT2', struct.pack('>I', len(title)) + packed, 0x0080)] + v3[1:],
                                       flags=0x40, ext=ext_v3),
        'v23-encrypted.id3': tag(3, [frame(3, b'TIT2', struct.pack('>I', len(title)) + b'\x80' + packed, 0x00c0)]),
        'v24-data-length.id3': tag(4, [frame(4, b'TIT2', synchsafe(len(title)) + packed, 0x0009)] + v4[1:]),
        'v24-no-data-length.id3': tag(4, [frame(4, b'TIT2', packed, 0x0008)] + v4[1:]),
        'v24-grouped.id3': tag(4, [frame(4, b'TIT2', b'\x07' + synchsafe(len(title)) + packed, 0x0049)]),
        'v24-unsynchronised.id3': tag(4, [frame(4, b'APIC', unsync(synchsafe(len(JPG)) + stream(JPG, 0)), 0x000b)]),
        'v24-tag-unsynchronised.id3': tag(4, [frame(4, b'APIC', unsync(synchsafe(len(JPG)) + stream(JPG, 0)), 0x0009)],
                                          flags=0x80),
        'v24-extended-header.id3': tag(4, [frame(4, b'TIT2', synchsafe(len(title)) + packed, 0x0009)] + v4[1:],
                                       flags=0x40, ext=synchsafe(6) + b'\x01\x00'),
        'v24-footer.id3': tag(4, v4[:1] + [frame(4, b'TIT2', synchsafe(len(title)) + packed, 0x0009)],
                              flags=0x10, footer=True),
        'v24-plain-sizes.id3': tag(4, [frame(4, b'TIT2', synchsafe(len(title)) + packed + bytes(200), 0x0009,
                                             size=struct.pack('>I', len(packed) + 204))] +
                                   [frame(4, f[:4], f[10:], size=struct.pack('>I', len(f) - 10)) for f in v4[1:]]),
        'v24-chapter.id3': tag(4, [frame(4, b'CTOC', b'toc\x00\x03\x01ch0\x00'),
                                   frame(4, b'CHAP', b'ch0\x00' + bytes(16) +
                                         frame(4, b'TIT2', synchsafe(len(title)) + packed, 0x0009))]),
        'v24-junk-id.id3': tag(4, [frame(4, b'TiT2', synchsafe(len(title)) + packed, 0x0009)] + v4),
        'cut-stream.id3': tag(3, [frame(3, b'TIT2', struct.pack('>I', len(title)) + packed[:len(packed) // 2], 0x0080)]
                              + v3[1:]),
        'broken-stream.id3': tag(4, [frame(4, b'TIT2', synchsafe(600) + bytes(broken), 0x0009)] + v4[1:]),
        'stream-then-bytes.id3': tag(4, [frame(4, b'TIT2', synchsafe(len(title)) + packed + b'REMIX', 0x0009)]),
        'limit-exact.id3': tag(4, [frame(4, b'PRIV', synchsafe(32 << 20) + zeros32, 0x0009)] * 2),
        'limit-past.id3': tag(4, [frame(4, b'PRIV', synchsafe(32 << 20) + zeros32, 0x0009)] * 2 +
                              [frame(4, b'TIT2', synchsafe(1) + stream(b'\x00'), 0x0009)]),
        'cut-zeros-past.id3': tag(3, [frame(3, b'PRIV', struct.pack('>I', 40 << 20) + zeros40, 0x0080),
                                      frame(3, b'GEOB', struct.pack('>I', 40 << 20) + zeros40[:len(zeros40) * 3 // 4],
                                            0x0080)]),
    }


def make_id3budget(work, out):
    for name, data in budget_tags().items():
        open(os.path.join(out, name), 'wb').write(data)


def make_id3(work, out):
    audio_path = os.path.join(work, 'a.mp3')
    sh("lame --quiet -b 8 -m m '%s' '%s'" % (tone(work, 'a.wav', '0.05'), audio_path))
    audio = open(audio_path, 'rb').read()
    for name, before, after in id3_tags():
        open(os.path.join(out, name), 'wb').write(before + audio + after)


def aiff_with(path, chunks):
    data = bytearray(open(path, 'rb').read())
    for cid, body in chunks:
        data += cid + struct.pack('>I', len(body)) + body + (b'\x00' if len(body) & 1 else b'')
    data[4:8] = struct.pack('>I', len(data) - 8)
    return bytes(data)


def make_aiff(work, out):
    wav = tone(work, 'a.wav')
    aiff = os.path.join(work, 'a.aiff')
    aifc = os.path.join(work, 'a.aifc')
    sh("sox -R -D '%s' '%s'" % (wav, aiff))
    sh("sox -R -D '%s' -t aifc '%s'" % (wav, aifc))
    v3 = texts(3)
    v4 = texts(4)
    seeds = {
        'plain.aiff': aiff_with(aiff, []),
        'id3-chunk.aiff': aiff_with(aiff, [(b'ID3 ', tag(3, v3))]),
        'serato-markers.aiff': aiff_with(aiff, [(b'ID3 ', tag(4, v4 + [frame(4, b'GEOB', geob())]))]),
        'private-tag.aiff': aiff_with(aiff, [(b'ID3 ', tag(4, v4 + [frame(4, b'PRIV', priv(b'ZENDRIX4', PRIVATE_TAG))]))]),
        'name-chunk.aiff': aiff_with(aiff, [(b'NAME', b'Chunk title'), (b'AUTH', b'Chunk author'),
                                            (b'ID3 ', tag(3, v3[1:]))]),
        'odd-id3-chunk.aiff': aiff_with(aiff, [(b'ID3 ', tag(3, v3, padding=1))]),
        'plain.aifc': aiff_with(aifc, []),
        'id3-chunk.aifc': aiff_with(aifc, [(b'ID3 ', tag(4, v4 + [frame(4, b'GEOB', geob())]))]),
    }
    for name, data in seeds.items():
        open(os.path.join(out, name), 'wb').write(data)


BASE91 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&()*+,./:;<=>?@[]^_`{|}~"'


def base91(data):
    """The basE91 text of the bytes, as the Xiph comment holds the private tag."""
    out, queue, bits = [], 0, 0
    for b in data:
        queue |= b << bits
        bits += 8
        if bits > 13:
            value = queue & 8191
            if value > 88:
                queue >>= 13
                bits -= 13
            else:
                value = queue & 16383
                queue >>= 14
                bits -= 14
            out += [BASE91[value % 91], BASE91[value // 91]]
    if bits:
        out.append(BASE91[queue % 91])
        if bits > 7 or queue > 90:
            out.append(BASE91[queue // 91])
    return ''.join(out)


# Serato's marker text: two cues of five slots, then one loop of nine.
XIPH_MARKERS = '000000020000000500FFFFFF' + '(1,1000,0,0,13369344,0)(1,2500,0,0,255,0)' + \
    '(0,-1,0,0,0,0)' * 3 + '(3,4000,8000,0,0,0)' + '(0,-1,-1,0,0,0)' * 8


def make_ogg(work, out):
    wav = tone(work, 'a.wav')
    seeds = {
        'plain.ogg': [],
        'tagged.ogg': ['TITLE=Title', 'ARTIST=Artist', 'ALBUM=Album', 'GENRE=Techno', 'BPM=128',
                       'INITIALKEY=Am', 'TRACKNUMBER=5', 'DATE=2009-03-07', 'ORGANIZATION=A Label',
                       'COMMENT=a comment', 'RATING WMP=196', 'MIXARTIST=Remixer'],
        'serato-markers.ogg': ['TITLE=Title', 'SERATO_MARKERS=' + XIPH_MARKERS],
        'two-titles.ogg': ['TITLE=First', 'title=Second', 'ARTIST=Artist', 'YEAR=1998', 'TRACKNUM=3'],
    }
    seeds['private-tag.ogg'] = ['TITLE=Title', 'ZENDRIX4=' + base91(PRIVATE_TAG)]
    for name, comments in seeds.items():
        args = ' '.join("-c '%s'" % c.replace("'", "'\\''") for c in comments)
        sh("oggenc --quiet --serial 1 -q -1 %s -o '%s' '%s'" % (args, os.path.join(out, name), wav))


def main():
    makers = (('id3', make_id3), ('aiff', make_aiff), ('ogg', make_ogg), ('id3budget', make_id3budget))
    kinds = sys.argv[1:] or [kind for kind, _ in makers]
    with tempfile.TemporaryDirectory() as work:
        for kind, maker in makers:
            if kind not in kinds:
                continue
            out = os.path.join(HERE, kind)
            os.makedirs(out, exist_ok=True)
            maker(work, out)
    return 0


if __name__ == '__main__':
    sys.exit(main())
