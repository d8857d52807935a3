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
def write_aiff(path, id3v2, slack=0):
    wav = path + '.wav'
    tone(wav)
    sh("sox '%s' '%s'" % (wav, path))
    os.remove(wav)
    data = bytearray(open(path, 'rb').read())
    id3v2 += b'\x00' * slack
    chunk = b'ID3 ' + struct.pack('>I', len(id3v2)) + id3v2 + (b'\x00' if len(id3v2) & 1 else b'')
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


def zeros_compressed(size):
    """zlib data of size zero bytes: a thousandth of that."""
    z = zlib.compressobj(9)
    chunk = b'\x00' * (1 << 20)
    out = [z.compress(chunk) for _ in range(size >> 20)]
    return b''.join(out) + z.compress(b'\x00' * (size & ((1 << 20) - 1))) + z.flush()


def zeros_tag(count, size=70 << 20):
    """A tag whose compressed frames of zeros are small in the file and
    inflate to count times size bytes."""
    packed = zeros_compressed(size)
    frames = usual(3)[:2] + [frame(3, 'PRIV', struct.pack('>I', size) + packed, 0x0080)] * count
    return tag(3, frames)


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
        filler = bytes(b for b in range(7, 256) if not (0x30 <= b <= 0x39 or 0x41 <= b <= 0x5a))
        picture = apic(PNG + filler * 220)[:30000]
        frames = [frame(4, 'TIT2', latin1('Title'), plain_size=True), frame(4, 'TPE1', latin1('Artist'), plain_size=True),
                  frame(4, 'APIC', picture, plain_size=True), frame(4, 'TALB', latin1('Album'), plain_size=True),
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
    else:
        raise SystemExit('unknown case ' + case)


if __name__ == '__main__':
    make(sys.argv[1], sys.argv[2])
