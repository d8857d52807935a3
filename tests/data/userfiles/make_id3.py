# Makes the files of the ID3 round-trip cases: MP3, AIFF and WAV files whose
# ID3v2, ID3v1 or APEv2 tags are written byte by byte the way other taggers
# write them (extended headers of v2.3 and v2.4, a v2.4 footer, text that
# does not decode as declared, grouped, unsynchronised or compressed frames,
# frames only v2.3 has, v2.2 frames v2.3 has no name for, dates as taggers
# write them, another player's rating, no title at all, compressed frames of
# zeros that inflate a thousandfold, iTunes' plain frame sizes in v2.4, what
# taggers leave after the frames or behind the tag), or by lame.
#
#   /usr/bin/python3 make_id3.py CASE PATH
import os
import struct
import subprocess
import sys
import zlib

LONG = 'é' * 120
PNG = b'\x89PNG\r\n\x1a\n' + bytes(range(256)) * 2
# A JPEG's first bytes hold false syncs that unsynchronisation must escape.
JPG = b'\xff\xd8\xff\xe0' + bytes(range(255, -1, -1)) * 2 + b'\xff'
MARKERS = b'\x02\x05\x00\x00\x00\x0e' + b'\x7f' * (22 * 14) + b'\x00\x00\x00\x00'


def sh(cmd):
    subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def tone(path):
    sh("sox -n -r 44100 -c 2 -b 16 '%s' synth 1 sine 440" % path)


def mp3_audio(path, lame_args=''):
    wav = path + '.wav'
    tone(wav)
    sh("lame --quiet %s '%s' '%s'" % (lame_args, wav, path))
    os.remove(wav)
    return open(path, 'rb').read()


def synchsafe(n):
    return bytes([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f])


def unsync(data):
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xff and (i + 1 == len(data) or data[i + 1] == 0 or data[i + 1] >= 0xe0):
            out.append(0)
    return bytes(out)


# ---- frame bodies -----------------------------------------------------------

def latin1(text):
    return b'\x00' + text.encode('latin-1')


def utf8(text):
    return b'\x03' + text.encode('utf-8')


def utf16(text, bom=True):
    return b'\x01' + (b'\xff\xfe' if bom else b'') + text.encode('utf-16-le')


def comm(text, desc='', enc=0, lang=b'eng', bom=True):
    if enc == 1:
        sep = b'\x00\x00'
        return b'\x01' + lang + (b'\xff\xfe' if bom else b'') + desc.encode('utf-16-le') + sep + \
            (b'\xff\xfe' if bom else b'') + text.encode('utf-16-le')
    code = 'utf-8' if enc == 3 else 'latin-1'
    return bytes([enc]) + lang + desc.encode(code) + b'\x00' + text.encode(code)


def apic(data, mime='image/png', kind=3, desc='front'):
    return b'\x00' + mime.encode() + b'\x00' + bytes([kind]) + desc.encode('latin-1') + b'\x00' + data


def geob(data=MARKERS):
    return b'\x00application/octet-stream\x00\x00Serato Markers_\x00' + data


# ---- tags -------------------------------------------------------------------

def frame(ver, fid, body, flags=0, plain_size=False):
    """A frame of the version; plain_size gives a v2.4 frame a plain 32-bit
    size, as iTunes wrote them."""
    if ver == 2:
        return fid.encode() + len(body).to_bytes(3, 'big') + body
    size = synchsafe(len(body)) if ver == 4 and not plain_size else struct.pack('>I', len(body))
    return fid.encode() + size + struct.pack('>H', flags) + body


def tag(ver, frames, flags=0, padding=300, ext=b'', footer=False, unsynchronised=False):
    body = ext + b''.join(frames)
    if unsynchronised:
        body = unsync(body)
    body += b'\x00' * (0 if footer else padding)
    out = b'ID3' + bytes([ver, 0, flags]) + synchsafe(len(body)) + body
    if footer:
        out += b'3DI' + bytes([ver, 0, flags]) + synchsafe(len(body))
    return out


def usual(ver, title='Title', artist='Artist'):
    """Frames a user's tagger leaves in every file: texts, a comment, a
    picture and Serato's markers."""
    return [frame(ver, 'TIT2', latin1(title)), frame(ver, 'TPE1', latin1(artist)),
            frame(ver, 'TALB', utf16('Album ü') if ver == 3 else utf8('Album ü')),
            frame(ver, 'COMM', comm('a comment')), frame(ver, 'APIC', apic(PNG)), frame(ver, 'GEOB', geob())]


def id3v1(title=b'V1 Title', artist=b'V1 Artist', album=b'V1 Album', year=b'1998', comment=b'v1 comment',
          track=7, genre=17):
    def field(value, width):
        return value[:width].ljust(width, b'\x00')
    return b'TAG' + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) + \
        field(comment, 28) + b'\x00' + bytes([track, genre])


def lyrics3v2():
    fields = b'IND0000210' + b'LYR00011la la la la' + b'INF00010an example'
    return b'LYRICSBEGIN' + fields + ('%06d' % (len(fields) + 11)).encode() + b'LYRICS200'


def ape_item(key, value):
    return struct.pack('<II', len(value), 0) + key.encode() + b'\x00' + value


def apev2(items):
    body = b''.join(items)
    size = len(body) + 32
    header = b'APETAGEX' + struct.pack('<IIII', 2000, size, len(items), 0xa0000000) + b'\x00' * 8
    footer = b'APETAGEX' + struct.pack('<IIII', 2000, size, len(items), 0x80000000) + b'\x00' * 8
    return header + body + footer


def extended_v3(crc_frames=None, padding=300):
    if crc_frames is None:
        return struct.pack('>IHI', 6, 0, padding)
    return struct.pack('>IHII', 10, 0x8000, padding, zlib.crc32(crc_frames) & 0xffffffff)


def extended_v4_crc(frames_and_padding):
    crc = zlib.crc32(frames_and_padding) & 0xffffffff
    data = bytes([(crc >> 28) & 0x0f, (crc >> 21) & 0x7f, (crc >> 14) & 0x7f, (crc >> 7) & 0x7f, crc & 0x7f])
    ext = b'\x01\x20\x05' + data
    return synchsafe(4 + len(ext)) + ext


# ---- containers ---------------------------------------------------------------

def write_mp3(path, id3v2=b'', tail=b'', lame_args=''):
    audio = mp3_audio(path, lame_args)
    open(path, 'wb').write(id3v2 + audio + tail)


# The chunks of AIFF and WAV files: slack is room the chunk holds after the
# tag (mutagen reads as many bytes after an extended header as the tag's
# size states, and fails where the chunk ends before).
# An AIFF-C file (aifc) holds its tag in a chunk "id3 ".
def write_aiff(path, id3v2, slack=0, aifc=False):
    wav = path + '.wav'
    made = path + '.aifc' if aifc else path
    tone(wav)
    sh("sox '%s' '%s'" % (wav, made))
    os.remove(wav)
    data = bytearray(open(made, 'rb').read())
    if aifc:
        os.remove(made)
    id3v2 += b'\x00' * slack
    chunk = (b'id3 ' if aifc else b'ID3 ') + struct.pack('>I', len(id3v2)) + id3v2
    chunk += b'\x00' if len(id3v2) & 1 else b''
    data += chunk
    data[4:8] = struct.pack('>I', len(data) - 8)
    open(path, 'wb').write(bytes(data))


def write_wav(path, id3v2, slack=0):
    tone(path)
    data = bytearray(open(path, 'rb').read())
    # A title in the INFO list, which WAV readers take first.
    info = b'INFO' + b'INAM' + struct.pack('<I', 6) + b'Title\x00'
    data += b'LIST' + struct.pack('<I', len(info)) + info
    id3v2 += b'\x00' * slack
    chunk = b'id3 ' + struct.pack('<I', len(id3v2)) + id3v2 + (b'\x00' if len(id3v2) & 1 else b'')
    data += chunk
    data[4:8] = struct.pack('<I', len(data) - 8)
    open(path, 'wb').write(bytes(data))


def zeros_tag(count, size=70 << 20):
    """A tag whose compressed frames of zeros are small in the file and
    inflate to count times size bytes."""
    packed = zlib_stream(size)
    frames = usual(3)[:2] + [frame(3, 'PRIV', struct.pack('>I', size) + packed, 0x0080)] * count
    return tag(3, frames)


# ---- compressed frames the budget walk does not meet ---------------------------
# Tags whose compressed frames of zeros stand where the tag library looks
# for them and not where the frame walk of the ID3v2 standard does: three of
# 70 MiB, which the tag library keeps. And streams the tag library inflates
# and drops: four of 60 MiB cut short or broken near their end, each within
# the budget of a tag, together far over it.

BOMB = 70 << 20


def zlib_stream(size, end=zlib.Z_FINISH):
    """zlib data of size zero bytes, ended by end: Z_FINISH for a whole
    stream, Z_SYNC_FLUSH for one that stops at a block's end."""
    z = zlib.compressobj(9)
    chunk = b'\x00' * (1 << 20)
    out = [z.compress(chunk) for _ in range(size >> 20)]
    return b''.join(out) + z.compress(b'\x00' * (size & ((1 << 20) - 1))) + z.flush(end)


def cut_stream(size):
    """zlib data of size zero bytes cut short a tenth before its end."""
    whole = zlib_stream(size)
    return whole[:len(whole) * 9 // 10]


def broken_stream(size):
    """zlib data that inflates to size zero bytes and then breaks: a block
    of a type no stream has."""
    return zlib_stream(size, zlib.Z_SYNC_FLUSH) + b'\xff' * 8


def bypass_tag(shape):
    """The ID3v2 tag of one of the shapes."""
    v3 = [frame(3, 'TIT2', latin1('Title')), frame(3, 'TPE1', latin1('Artist'))]
    v4 = [frame(4, 'TIT2', latin1('Title')), frame(4, 'TPE1', latin1('Artist'))]
    packed = zlib_stream(BOMB)
    v23_bomb = frame(3, 'PRIV', struct.pack('>I', BOMB) + packed, 0x0080)
    if shape == 'v23-extended-header':
        # The extended header's size (10) leaves out its own four bytes;
        # the tag library takes it for the whole header's and reads the
        # CRC ("PRIV") as a frame ID, the next bytes, which begin with a
        # zero (padding to the walk of the standard), as its size and
        # flags (compressed).
        first = struct.pack('>I', BOMB) + packed
        ext = struct.pack('>IHI', 10, 0x8000, 0) + b'PRIV' + struct.pack('>I', len(first)) + b'\x00\x80'
        return tag(3, [ext, first] + [v23_bomb] * 2, flags=0x40)
    if shape == 'v24-size-check':
        # A frame of 200 bytes (size bytes 00 00 01 48) followed by zeros:
        # a sync-safe walk ends there, the tag library's check of the next
        # frame ID goes plain (328) and lands on compressed frames.
        bomb = frame(4, 'PRIV', synchsafe(BOMB) + packed, 0x0009)
        lead = frame(4, 'TXXX', latin1('NOTE') + b'\x00' + b'n' * (200 - 6))
        return tag(4, v4 + [lead, b'\x00' * 128] + [bomb] * 3)
    if shape in ('cut-streams', 'broken-streams'):
        # Each states a kilobyte.
        stream = (cut_stream if shape == 'cut-streams' else broken_stream)(60 << 20)
        return tag(3, v3 + [frame(3, 'PRIV', struct.pack('>I', 1024) + stream, 0x0080)] * 4)
    if shape == 'v23-grouped':
        # Compressed and grouped: the standard puts the group byte between
        # the inflated size and the stream; the tag library reads the
        # stream right after the size.
        return tag(3, v3 + [frame(3, 'PRIV', struct.pack('>I', BOMB) + packed, 0x00a0)] * 3)
    if shape == 'v24-no-length':
        # Compressed without a data length indicator: the stream starts
        # the frame's data; the tag library reads four bytes of length
        # first. The stream here starts four bytes in.
        return tag(4, v4 + [frame(4, 'PRIV', synchsafe(BOMB) + packed, 0x0008)] * 3)
    raise SystemExit('unknown shape ' + shape)


def v23_extended(crc):
    frames = b''.join(usual(3))
    return tag(3, [frames], flags=0x40, ext=extended_v3(frames if crc else None))


def make(case, path):
    if case == 'mp3-v23-extended-header':
        write_mp3(path, v23_extended(False))
    elif case == 'mp3-v23-extended-header-crc':
        write_mp3(path, v23_extended(True))
    elif case == 'aiff-v23-extended-header':
        write_aiff(path, v23_extended(False), slack=16)
    elif case == 'wav-v23-extended-header':
        write_wav(path, v23_extended(True), slack=16)
    elif case == 'mp3-v24-extended-header-crc':
        frames = b''.join(usual(4))
        padding = 300
        write_mp3(path, tag(4, [frames], flags=0x40, padding=padding,
                            ext=extended_v4_crc(frames + b'\x00' * padding)))
    elif case.startswith('mp3-v24-footer-'):
        # The frame the case is about stands last, right before the footer.
        last = case[len('mp3-v24-footer-'):].upper()
        extra = {'TCON': 'Techno', 'TKEY': 'Am', 'TBPM': '128'}
        frames = [f for f in usual(4) if f[:4] != last.encode()]
        frames += [frame(4, fid, latin1(text)) for fid, text in extra.items() if fid != last]
        frames.append(frame(4, last, latin1(dict(extra, TPE1='Artist')[last])))
        write_mp3(path, tag(4, frames, flags=0x10, footer=True))
    elif case in ('mp3-v24-utf8-latin1', 'aiff-v24-utf8-latin1'):
        # A tagger that declares UTF-8 and writes code page 1252.
        def bad(text):
            return b'\x03' + text.encode('cp1252')
        frames = [frame(4, 'TIT2', bad('Café Olé')), frame(4, 'TPE1', bad('Mötley')),
                  frame(4, 'TALB', bad('Ölé Album')), frame(4, 'COMM', b'\x03eng\x00' + 'Très bien'.encode('cp1252')),
                  frame(4, 'TCON', bad('Música')), frame(4, 'TPUB', bad('Étiquette')),
                  frame(4, 'TCOM', bad('Dvorák')),
                  frame(4, 'TXXX', b'\x03CATALOGNUMBER\x00' + 'N°1'.encode('cp1252')),
                  frame(4, 'GEOB', geob())]
        if case.startswith('aiff'):
            write_aiff(path, tag(4, frames))
        else:
            write_mp3(path, tag(4, frames))
    elif case in ('mp3-v23-utf16-no-bom', 'aiff-v23-utf16-no-bom'):
        frames = [frame(3, 'TIT2', utf16('Ünïcode Títle', bom=False)), frame(3, 'TPE1', utf16('Ärtist', bom=False)),
                  frame(3, 'TALB', utf16('Album', bom=False)), frame(3, 'COMM', comm('ein Kommentar', enc=1, bom=False)),
                  frame(3, 'TCON', utf16('House', bom=False)), frame(3, 'GEOB', geob())]
        if case.startswith('aiff'):
            write_aiff(path, tag(3, frames))
        else:
            write_mp3(path, tag(3, frames))
    elif case == 'mp3-v24-grouping':
        # Frames of a group: one group byte before the data.
        frames = [frame(4, 'TIT2', b'\x07' + latin1('Grouped Title'), 0x0040),
                  frame(4, 'TPE1', b'\x07' + latin1('Grouped Artist'), 0x0040),
                  frame(4, 'TXXX', b'\x07' + latin1('CATALOGNUMBER') + b'\x00CAT-001', 0x0040),
                  frame(4, 'GEOB', geob())]
        write_mp3(path, tag(4, frames))
    elif case == 'mp3-id3v1-only':
        write_mp3(path, lame_args="--id3v1-only --tt Title --ta Artist --tl Album --ty 2001 --tc 'a comment' "
                                  "--tn 5 --tg Techno")
    elif case == 'mp3-id3v1-lyrics3':
        write_mp3(path, tail=lyrics3v2() + id3v1())
    elif case == 'mp3-apev2-track':
        frames = [frame(4, 'TIT2', latin1('Title')), frame(4, 'TPE1', latin1('Artist'))]
        ape = apev2([ape_item('Track', b'5'), ape_item('Album', b'APE Album'), ape_item('Year', b'2003')])
        write_mp3(path, tag(4, frames), tail=ape)
    elif case == 'mp3-v23-only-frames':
        rvad = b'\x03\x10' + b'\x00\x40' * 4
        equa = b'\x10' + b'\x80\x40\x00\x20'
        frames = usual(3) + [frame(3, 'RVAD', rvad), frame(3, 'EQUA', equa), frame(3, 'TSIZ', latin1('123456')),
                             frame(3, 'TRDA', latin1('6th March 2001')), frame(3, 'TORY', latin1('1999')),
                             frame(3, 'IPLS', latin1('producer\x00Pro Ducer'))]
        write_mp3(path, tag(3, frames))
    elif case == 'mp3-v24-date-year':
        write_mp3(path, tag(4, usual(4) + [frame(4, 'TDRC', latin1('1999'))]))
    elif case == 'mp3-v24-date-time':
        write_mp3(path, tag(4, usual(4) + [frame(4, 'TDRC', latin1('2001-02-03T04:05'))]))
    elif case == 'mp3-v23-date-tyer-tdat-time':
        frames = usual(3) + [frame(3, 'TYER', latin1('2001')), frame(3, 'TDAT', latin1('0302')),
                             frame(3, 'TIME', latin1('0405'))]
        write_mp3(path, tag(3, frames))
    elif case == 'mp3-v23-unsynchronised':
        frames = usual(3) + [frame(3, 'APIC', apic(JPG, 'image/jpeg', 4, 'back'))]
        write_mp3(path, tag(3, frames, flags=0x80, unsynchronised=True))
    elif case == 'mp3-v24-unsynchronised-frames':
        body = apic(JPG, 'image/jpeg', 4, 'back')
        encoded = synchsafe(len(body)) + unsync(body)
        frames = usual(4) + [frame(4, 'APIC', encoded, 0x0003)]
        write_mp3(path, tag(4, frames))
    elif case == 'mp3-v23-compressed':
        body = latin1('A title that a tagger compressed')
        frames = [frame(3, 'TIT2', struct.pack('>I', len(body)) + zlib.compress(body), 0x0080)] + usual(3)[1:]
        write_mp3(path, tag(3, frames))
    elif case == 'mp3-v22':
        frames = [frame(2, 'TT2', latin1('Old Title')), frame(2, 'TP1', latin1('Old Artist')),
                  frame(2, 'TAL', latin1('Old Album')), frame(2, 'TYE', latin1('1997')),
                  frame(2, 'COM', comm('old comment')),
                  frame(2, 'PIC', b'\x00PNG\x03front\x00' + PNG)]
        write_mp3(path, tag(2, frames))
    elif case in ('mp3-v22-experimental-frame', 'aiff-v22-encrypted-meta-frame'):
        # Frames v2.3 has no name for: an experimental one, and the
        # encrypted meta frame (owner, explanation, encrypted frames).
        other = frame(2, 'XYZ', b'\x01\x02experimental') if case.startswith('mp3') else \
            frame(2, 'CRM', b'owner@example\x00what it holds\x00' + bytes(range(32)))
        frames = [frame(2, 'TT2', latin1('Old Title')), other, frame(2, 'TP1', latin1('Old Artist'))]
        if case.startswith('aiff'):
            write_aiff(path, tag(2, frames))
        else:
            write_mp3(path, tag(2, frames))
    elif case in ('mp3-popm-musicbee', 'aiff-popm-musicbee'):
        # Another player's rating and play count alone.
        frames = usual(3) + [frame(3, 'POPM', b'MusicBee\x00\xc4\x00\x00\x00\x03')]
        if case.startswith('aiff'):
            write_aiff(path, tag(3, frames))
        else:
            write_mp3(path, tag(3, frames))
    elif case in ('mp3-nfd-name-untitled', 'aiff-nfd-name-untitled'):
        # A file from a Mac drive, whose name is decomposed (NFD), with no
        # title in its tag: the title is made from the name.
        frames = [f for f in usual(3) if f[:4] != b'TIT2']
        if case.startswith('aiff'):
            write_aiff(path, tag(3, frames))
        else:
            write_mp3(path, tag(3, frames))
    elif case == 'mp3-v24-frame-id-lowercase':
        # A tagger's frame whose ID has a small letter, frames behind it.
        frames = usual(4)
        frames.insert(1, frame(4, 'TxXX', latin1('CATALOGNUMBER') + b'\x00CAT-001'))
        write_mp3(path, tag(4, frames))
    elif case == 'mp3-second-tag':
        # A second tag right behind the first, as some taggers leave one.
        second = tag(3, [frame(3, 'TKEY', latin1('Am')), frame(3, 'TXXX', latin1('CATALOGNUMBER') + b'\x00CAT-002')],
                     padding=100)
        write_mp3(path, tag(4, usual(4)) + second)
    elif case == 'mp3-v24-extended-header-short':
        # The extended header's size states one byte less than it holds.
        frames = b''.join(usual(4))
        padding = 300
        ext = extended_v4_crc(frames + b'\x00' * padding)
        ext = synchsafe(len(ext) - 1) + ext[4:]
        write_mp3(path, tag(4, [frames], flags=0x40, padding=padding, ext=ext))
    elif case == 'mp3-v24-junk-after-frames':
        write_mp3(path, tag(4, usual(4) + [b'JUNK' * 8]))
    elif case == 'mp3-v24-text-in-padding':
        write_mp3(path, tag(4, usual(4) + [b'REMIX 2009 EDIT']))
    elif case == 'mp3-v24-itunes-sizes':
        # A 300-byte title: its plain size 00 00 01 2C is also a valid
        # sync-safe 172.
        title = ('A long title of an extended remix ' * 9)[:299]
        frames = [frame(4, 'TIT2', latin1(title), plain_size=True), frame(4, 'TPE1', latin1('Artist'), plain_size=True),
                  frame(4, 'TALB', latin1('Album'), plain_size=True),
                  frame(4, 'COMM', comm('a comment'), plain_size=True), frame(4, 'GEOB', geob(), plain_size=True)]
        write_mp3(path, tag(4, frames))
    elif case == 'mp3-v24-itunes-picture':
        # A picture of 30000 bytes: size bytes 00 00 75 30. Its bytes hold no
        # run of four capitals or digits (as few pictures do), where the tag
        # library, trying the sync-safe size 15024 first, would take a frame
        # ID and go on there.
        frames = [frame(4, 'TIT2', latin1('Title'), plain_size=True), frame(4, 'TPE1', latin1('Artist'), plain_size=True),
                  frame(4, 'APIC', picture(30000), plain_size=True), frame(4, 'TALB', latin1('Album'), plain_size=True),
                  frame(4, 'GEOB', geob(), plain_size=True)]
        # Padding the private frame fills but for a little: that frame's
        # size read the wrong way runs past the tag.
        write_mp3(path, tag(4, frames, padding=900))
    elif case == 'mp3-frame-past-end':
        frames = usual(4)
        broken = b'TPE2' + synchsafe(5000) + b'\x00\x00' + latin1('Album Artist')
        write_mp3(path, tag(4, frames + [broken], padding=0))
    elif case == 'mp3-encrypted-title':
        frames = [frame(4, 'TIT2', b'\x81' + b'secret bytes', 0x0004)] + usual(4)[1:]
        write_mp3(path, tag(4, frames))
    elif case == 'mp3-compressed-zeros':
        write_mp3(path, zeros_tag(10))
    elif case == 'mp3-compressed-zeros-2mb':
        write_mp3(path, zeros_tag(30))
    elif case == 'mp3-compressed-zeros-behind-junk':
        # Bytes of something else before the tag, which readers look past.
        write_mp3(path, b'junk' * 64 + zeros_tag(10))
    elif case == 'aiff-compressed-zeros':
        write_aiff(path, zeros_tag(10))
    elif case == 'wav-compressed-zeros':
        write_wav(path, zeros_tag(10))
    elif case.startswith(('mp3-bypass-', 'aiff-bypass-', 'wav-bypass-')):
        container, shape = case.split('-bypass-')
        write_container(path, bypass_tag(shape))
    elif not make_edge(case, path):
        raise SystemExit('unknown case ' + case)


# ---- the edges of the frame walk ----------------------------------------------
# Tags whose frames other readers lay out their own way: text or bytes a
# tagger left after the frames, a last frame of 128 bytes or more (whose
# sync-safe size bytes read as another plain one), chapter frames, an
# extended header that states less than it holds, the first bytes of a frame
# header at the tag's end, iTunes' plain sizes in AIFF and WAV chunks, a
# look-alike of a tag header before the tag.

LEFT_TEXT = b'REMIX 2009 EDIT'
LEFT_FF = b'\xff' * 16
# Serato's markers of five hot cues, as the collection gets them.
FIVE_CUES = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'serato', 'serato-tags',
                              'markers_id3', 'hotcue-positions-00m00s0-03m38s4-01m00s0-00m00s1-00m01s0.bin'),
                 'rb').read()


def picture(size):
    """An APIC frame's body of size bytes whose picture holds no run of four
    capitals or digits, which a reader trying a wrong frame size would take
    for a frame ID."""
    filler = bytes(b for b in range(7, 256) if not (0x30 <= b <= 0x39 or 0x41 <= b <= 0x5a))
    return apic(PNG + filler * (size // len(filler) + 1))[:size]


def write_container(path, id3v2):
    if path.lower().endswith(('.aif', '.aiff')):
        write_aiff(path, id3v2)
    elif path.lower().endswith('.wav'):
        write_wav(path, id3v2)
    else:
        write_mp3(path, id3v2)


def chapter(element, start, title):
    """A CHAP frame's body of 200 bytes: its times, then a title and a
    description as sub-frames. The description's header stands 118 bytes
    into the body, where a walk lands that reads the frame before with a
    plain size (00 00 01 48 as 328)."""
    head = element.encode() + b'\x00' + struct.pack('>IIII', start, start + 60000, 0xffffffff, 0xffffffff)
    name = frame(4, 'TIT2', latin1((title + ' ') * 20)[:118 - len(head) - 10])
    return head + name + frame(4, 'TIT3', latin1(('About ' + title + ' ') * 20)[:200 - 118 - 10])


def contents(elements):
    return b'toc\x00\x03' + bytes([len(elements)]) + b''.join(e.encode() + b'\x00' for e in elements) + \
        frame(4, 'TIT2', latin1('Contents'))


def v24_extended_short(title, zero_crc=False):
    """A v2.4 tag whose extended header (update and CRC flags, 13 bytes)
    states 12."""
    frames = b''.join(usual(4, title=title))
    padding = 300
    crc = zlib.crc32(frames + b'\x00' * padding) & 0xffffffff
    data = bytes(5) if zero_crc else bytes([(crc >> 28) & 0x0f, (crc >> 21) & 0x7f, (crc >> 14) & 0x7f,
                                             (crc >> 7) & 0x7f, crc & 0x7f])
    ext = b'\x01\x60' + b'\x00' + b'\x05' + data
    return tag(4, [frames], flags=0x40, padding=padding, ext=synchsafe(4 + len(ext) - 1) + ext)


def podcast_chapter(element, start, title, long=False):
    """A CHAP frame's body: its times, then a title, a description, a link
    and a speaker as sub-frames; long puts the description's header 118
    bytes into the body, where a walk lands that reads a frame of 196 bytes
    before it with a plain size (00 00 01 44 as 324)."""
    head = element.encode() + b'\x00' + struct.pack('>IIII', start, start + 60000, 0xffffffff, 0xffffffff)
    name = latin1(title)
    if long:
        name = latin1((title + ' ') * 20)[:118 - len(head) - 10]
    return head + frame(4, 'TIT2', name) + frame(4, 'TIT3', latin1('About it')) + \
        frame(4, 'WXXX', latin1('') + b'https://x.io') + frame(4, 'TPE1', latin1('Host'))


def podcast_tag(padding):
    """mutagen's sync-safe sizes: a title, a chapter of fewer than 128
    bytes, a comment of 196 bytes, a chapter of more."""
    first = podcast_chapter('chp0', 0, 'Intro')
    assert len(first) < 128
    frames = [frame(4, 'TIT2', latin1('Episode 12')), frame(4, 'CHAP', first),
              frame(4, 'COMM', comm(('Show notes of the episode ' * 8)[:196 - 5])),
              frame(4, 'CHAP', podcast_chapter('chp1', 60000, 'Interview', long=True))]
    assert frames[2][4:8] == b'\x00\x00\x01\x44'
    return tag(4, frames, padding=padding)


def plain_last_object(kind):
    """iTunes' plain sizes with no size byte of 0x80 or more, the last
    frame a picture of 4,660 bytes (00 00 12 34, sync-safe 2,356) or Serato's
    markers of 768 bytes (00 00 03 00, sync-safe 384), zero bytes where the
    sync-safe size would end it."""
    size, fid = (4660, 'APIC') if kind == 'picture' else (768, 'GEOB')
    short = ((size >> 8) << 7) | (size & 0xff)
    head = apic(b'') if fid == 'APIC' else b'\x00application/octet-stream\x00\x00Serato Markers2\x00'
    body = bytearray(head + bytes(b % 200 + 40 for b in range(size - len(head))))
    body[short:short + 16] = bytes(16)
    frames = [frame(4, 'TIT2', latin1('Title'), plain_size=True),
              frame(4, 'TPE1', latin1('Artist'), plain_size=True), frame(4, fid, bytes(body), plain_size=True)]
    return tag(4, frames, padding=64)


def one_reading(left):
    """Plain sizes, a title of 200 bytes (00 00 00 c8), the other frames
    under 128 bytes, then what a tagger left and padding."""
    frames = [frame(4, 'TIT2', latin1(('A title of two hundred bytes ' * 8)[:199]), plain_size=True),
              frame(4, 'TPE1', latin1('Artist'), plain_size=True), frame(4, 'COMM', comm('a comment'), plain_size=True)]
    return tag(4, frames + [LEFT_TEXT if left == 'text' else b'\xff' * 20], padding=200)


# The titles of the short extended header: the last byte of the CRC their
# tag gets is a capital, a digit, a small letter and a control character.
SHORT_EXTENDED_TITLES = {'capital': 'Title 43', 'digit': 'Title 40', 'small': 'Title 3', 'control': 'Title 2'}


def make_edge(case, path):
    small = [frame(4, 'TIT2', latin1('Title')), frame(4, 'TPE1', latin1('Artist')),
             frame(4, 'COMM', comm('a comment'))]
    if case in ('mp3-v24-long-title-text-behind', 'mp3-v24-long-comment-text-behind'):
        # Sync-safe sizes; the last frame's (171 or 167 characters) read
        # plain reaches over the text into the padding.
        frames = [frame(4, 'TPE1', latin1('Artist')), frame(4, 'TALB', latin1('Album'))]
        if 'title' in case:
            frames = [frame(4, 'COMM', comm('a comment'))] + frames + \
                [frame(4, 'TIT2', latin1(('An extended title of a long remix ' * 6)[:171]))]
        else:
            frames = [frame(4, 'TIT2', latin1('Title'))] + frames + \
                [frame(4, 'COMM', comm(('A long comment on the mix and its remixes ' * 5)[:167]))]
        write_mp3(path, tag(4, frames + [LEFT_TEXT]))
    elif case.startswith(('mp3-v24-small-frames-', 'aiff-v24-small-frames-')):
        # mp3-v24-small-frames-text-300: what the tagger left, the padding.
        left, padding = case.split('-')[-2:]
        write_container(path, tag(4, small + [LEFT_TEXT if left == 'text' else LEFT_FF], padding=int(padding)))
    elif case == 'mp3-v24-chapters':
        # A podcast's chapters: a table of contents and four chapters of
        # 200 bytes (size bytes 00 00 01 48), their titles as sub-frames.
        elements = ['chp%d' % i for i in range(4)]
        frames = [frame(4, 'TIT2', latin1('Episode 12')), frame(4, 'TPE1', latin1('The Hosts')),
                  frame(4, 'CTOC', contents(elements))]
        frames += [frame(4, 'CHAP', chapter(e, 60000 * i, 'Chapter %d' % (i + 1))) for i, e in enumerate(elements)]
        write_mp3(path, tag(4, frames))
    elif case in ('mp3-v23-junk-short', 'mp3-v24-junk-short'):
        # Two bytes of something, fewer than a frame header, then zeros.
        ver = 3 if '-v23-' in case else 4
        write_mp3(path, tag(ver, [frame(ver, 'TIT2', latin1('Title')), frame(ver, 'TPE1', latin1('Artist')), b'AB'],
                            padding=100))
    elif case.startswith('mp3-v24-extended-header-short-'):
        kind = case[len('mp3-v24-extended-header-short-'):]
        if kind == 'zero-crc':
            write_mp3(path, v24_extended_short('Title', zero_crc=True))
        else:
            write_mp3(path, v24_extended_short(SHORT_EXTENDED_TITLES[kind]))
    elif case in ('mp3-v23-cut-frame-header', 'aifc-v23-cut-frame-header'):
        # The tag ends in the first seven bytes of a comment frame's header.
        id3v2 = tag(3, [frame(3, 'TIT2', latin1('Title')), frame(3, 'TPE1', latin1('Artist')),
                        b'COMM\x24\x00\x00'], padding=0)
        if case.startswith('aifc'):
            write_aiff(path, id3v2, aifc=True)
        else:
            write_mp3(path, id3v2)
    elif case == 'mp3-v22-junk-aspi':
        # Bytes a v2.2 walk stops at (a frame "ASP" larger than the tag)
        # that read as the v2.4 frame ASPI in a v2.3 tag.
        frames = [frame(2, 'TT2', latin1('Old Title')), frame(2, 'TP1', latin1('Old Artist')),
                  b'ASPI\x00\x00\x10\x00']
        write_mp3(path, tag(2, frames, padding=0))
    elif case.startswith(('mp3-v24-podcast-chapters-', 'aiff-v24-podcast-chapters-')):
        write_container(path, podcast_tag(int(case.split('-')[-1])))
    elif case in ('mp3-v24-plain-last-picture', 'mp3-v24-plain-last-markers', 'aiff-v24-plain-last-picture'):
        write_container(path, plain_last_object('picture' if case.endswith('picture') else 'markers'))
    elif case in ('mp3-v24-one-reading-text', 'mp3-v24-one-reading-ff', 'aiff-v24-one-reading-text'):
        write_container(path, one_reading('ff' if case.endswith('-ff') else 'text'))
    elif case == 'mp3-vbr-id3-look-alike':
        # A look-alike of a tag header of no known version and 50 bytes
        # before a v2.3 tag on a VBR file, whose first frame (Xing) counts
        # its frames; the look-alike's size (760) reaches past that frame.
        audio = mp3_audio(path, '-V 4')
        front = b'xxID3\xff\x00\x00\x00\x00\x05xx' + bytes(range(50, 100))
        texts = usual(3)[:4]
        open(path, 'wb').write(front + tag(3, texts, padding=100) + audio)
    elif case == 'mp3-id3-tag-over-audio':
        # 0xFF bytes, a look-alike of version 0x5D, then a v2.3 tag whose
        # size reaches to the end of the file, over the MPEG frames the
        # players play.
        audio = mp3_audio(path)
        title = frame(3, 'TIT2', latin1('Title'))
        front = b'\xff' * 4 + b'ID3\x5d\x00\x00\x00\x00\x00\x00'
        front += bytes(18 - len(front))
        body = title + bytes(32) + audio
        open(path, 'wb').write(front + b'ID3\x03\x00\x00' + synchsafe(len(body)) + body)
    elif case == 'mp3-id3-look-alike':
        # Zero bytes and a look-alike of a tag header ("ID3", no known
        # version, sizes that are not sync-safe) before the real tag.
        write_mp3(path, b'\x00' * 16 + b'ID3' + b'\xff' * 7 + tag(3, usual(3)))
    elif case in ('aiff-v24-itunes-picture-last', 'wav-v24-itunes-picture', 'aiff-v24-itunes-picture',
                  'mp3-v24-itunes-picture-markers'):
        # iTunes' plain sizes: a picture of 7000 bytes (size bytes
        # 00 00 1b 58, sync-safe 3544); last, or before the title and the
        # markers of five hot cues.
        pic = frame(4, 'APIC', picture(7000), plain_size=True)
        title = frame(4, 'TIT2', latin1('Title'), plain_size=True)
        markers = frame(4, 'GEOB', geob(FIVE_CUES), plain_size=True)
        if case.endswith('-last'):
            frames = [title, frame(4, 'TPE1', latin1('Artist'), plain_size=True), markers, pic]
        else:
            frames = [pic, title, markers]
        write_container(path, tag(4, frames))
    elif case.startswith(('mp3-ffmpeg-', 'aiff-ffmpeg-')):
        ffmpeg_chapters(case, path)
    elif case.startswith('mp3-v24-itunes-artist-'):
        # iTunes' plain sizes: a title of 139 letters (00 00 00 8c), an
        # artist of N letters, a comment of 128 letters last (00 00 00 85).
        count = int(case.rsplit('-', 1)[1])
        frames = [frame(4, 'TIT2', latin1(('An extended title of a long remix ' * 5)[:139]), plain_size=True),
                  frame(4, 'TPE1', latin1(('The Artist and the Remixers ' * 5)[:count]), plain_size=True),
                  frame(4, 'COMM', comm(('A comment on the mix, ' * 6)[:128]), plain_size=True)]
        write_mp3(path, tag(4, frames))
    elif case.startswith(('mp3-v24-data-length-', 'aiff-v24-data-length-')):
        # Sync-safe sizes, a title whose data length (flag 0x0001) states
        # 60 bytes where it holds 9: last (mp3-v24-data-length-last), or
        # before the artist.
        body = synchsafe(60) + latin1('My Title')
        title = b'TIT2' + synchsafe(len(body)) + b'\x00\x01' + body
        artist = frame(4, 'TPE1', latin1('Artist'))
        frames = [artist, title] if case.endswith('-last') else [title, artist]
        write_container(path, tag(4, frames))
    elif case in ('mp3-v24-itunes-texts-first', 'aiff-v24-itunes-texts-first'):
        # iTunes' plain sizes, small texts first, then a picture of 7000
        # bytes (00 00 1b 58, sync-safe 3544) and Serato's markers of 361
        # bytes (00 00 01 69, sync-safe 233): a strict walk reads the texts
        # before it stops in the picture.
        frames = [frame(4, 'TIT2', latin1('Title'), plain_size=True),
                  frame(4, 'TPE1', latin1('Artist'), plain_size=True),
                  frame(4, 'TALB', latin1('Album'), plain_size=True),
                  frame(4, 'APIC', picture(7000), plain_size=True), frame(4, 'GEOB', geob(), plain_size=True)]
        write_container(path, tag(4, frames))
    elif case in ('mp3-v24-plain-title-markers-left', 'mp3-v24-plain-title-markers-left-short-artist'):
        # Plain sizes: an artist, an album, a title of 200 bytes (00 00 00
        # c8), Serato's markers of 361 bytes (00 00 01 69) last, then text a
        # tagger left. The private frame the conversion writes is of 1,121
        # bytes (00 00 04 61) with the short artist, of more than 1,152 (a
        # size byte of 0x80 or more) with the long one.
        artist = 'Artist' if case.endswith('-short-artist') else 'The Artist and the Remixers 1234'
        frames = [frame(4, 'TPE1', latin1(artist), plain_size=True),
                  frame(4, 'TALB', latin1('Album'), plain_size=True),
                  frame(4, 'TIT2', latin1(('A title of two hundred bytes ' * 8)[:199]), plain_size=True),
                  frame(4, 'GEOB', geob(), plain_size=True)]
        write_mp3(path, tag(4, frames + [b'REMIX'], padding=200))
    else:
        return False
    return True


# ---- ffmpeg's chapters ----------------------------------------------------------
# ffmpeg writes a v2.4 tag's chapters (CHAP) and their table (CTOC) with plain
# sizes and its other frames with sync-safe ones: from 27 chapters on, the
# table's size has a byte of 0x80 or more; from 57 on, it reads as another
# sync-safe size.

def ffmetadata(count, notes=False, mix=False):
    lines = [';FFMETADATA1', 'title=A Mix of %d' % count, 'artist=DJ Someone']
    if notes:
        lines.append('comment=' + ('Show notes of the episode, with links and thanks. ' * 6).strip())
    for i in range(count):
        lines += ['[CHAPTER]', 'TIMEBASE=1/1000', 'START=%d' % (i * 20), 'END=%d' % (i * 20 + 20),
                  'title=%s' % (('Artist %d - Track %d' % (i, i + 1)) if mix else 'Chapter %d' % (i + 1))]
    return '\n'.join(lines) + '\n'


def ffmpeg_chapters(case, path):
    """mp3-ffmpeg-chapters-40, mp3-ffmpeg-notes-60, mp3-ffmpeg-mix-30,
    mp3-ffmpeg-v23-chapters-40, aiff-ffmpeg-chapters-40."""
    count = int(case.split('-')[-1])
    meta = path + '.ffmeta'
    open(meta, 'w').write(ffmetadata(count, notes='-notes-' in case, mix='-mix-' in case))
    source = path + '.src' + os.path.splitext(path)[1]
    if path.lower().endswith(('.aif', '.aiff')):
        tone(source)
        sh("sox '%s' '%s.aiff'" % (source, source))
        os.replace(source + '.aiff', source)
        extra = '-write_id3v2 1'
    else:
        mp3_audio(source)
        extra = ''
    version = 3 if '-v23-' in case else 4
    sh("ffmpeg -v error -y -i '%s' -i '%s' -map 0:a -map_metadata 1 -map_chapters 1 -c copy -id3v2_version %d %s '%s'"
       % (source, meta, version, extra, path))
    os.remove(meta)
    os.remove(source)


if __name__ == '__main__':
    make(sys.argv[1], sys.argv[2])
