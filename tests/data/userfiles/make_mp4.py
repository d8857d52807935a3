# Makes the MP4 files of the round-trip cases as users have them: made by
# ffmpeg, edited with python3-mutagen, and then given, byte by byte, what
# other taggers store: texts in code page 1252 under the UTF-8 type, a title
# in UTF-16, a genre number beside a genre text, two comment items, a title
# kept only in a keys-based meta atom or in a QuickTime user-data text atom,
# an item whose value overruns it; and as ffmpeg's mov muxer writes them:
# QuickTime text atoms in the user data and no item list, or no user data at
# all, the movie after or before the media data.
#
#   /usr/bin/python3 make_mp4.py CASE PATH
import struct
import subprocess
import sys

import mutagen.mp4


def sh(cmd):
    subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def ffmpeg(path, options=''):
    sh("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -c:a aac -b:a 64k %s '%s'" % (options, path))


def tagged(path, items):
    f = mutagen.mp4.MP4(path)
    for key, value in items:
        f[key] = value
    f.save()


def replaced(data, old, new):
    """The one occurrence of old replaced by new of the same length."""
    assert len(old) == len(new) and data.count(old) == 1, old
    return data.replace(old, new)


def atom_at(data, kind, start=0):
    """Offset of the atom header of the first atom of that type."""
    at = data.find(kind, start) - 4
    assert at >= 0, kind
    return at


def item_at(data, kind):
    """Offset of the one item of that type (a header, then its first child,
    a data atom)."""
    at = data.find(kind + b'\0\0\0')
    assert at >= 4 and data.count(kind + b'\0\0\0') == 1 and data[at + 8:at + 12] == b'data', kind
    return at - 4


def renamed(data, old, new):
    at = item_at(data, old)
    return data[:at + 4] + new + data[at + 8:]


def retyped(data, kind, indicator):
    """The item's value declared as another type (1 UTF-8, 2 UTF-16, 21
    integer...), its bytes unchanged."""
    at = item_at(data, kind)
    return data[:at + 16] + struct.pack('>I', indicator) + data[at + 20:]


def inserted_into_udta(data, atom):
    """The atom added as the last child of moov/udta; moov must follow the
    media data, so no chunk offset moves."""
    moov = atom_at(data, b'moov')
    assert atom_at(data, b'mdat') < moov
    udta = atom_at(data, b'udta', moov)
    udta_end = udta + struct.unpack('>I', data[udta:udta + 4])[0]
    data = data[:udta_end] + atom + data[udta_end:]
    for at in (moov, udta):
        size = struct.unpack('>I', data[at:at + 4])[0]
        data = data[:at] + struct.pack('>I', size + len(atom)) + data[at + 4:]
    return data


def make(case, path):
    if case == 'm4a-latin1':
        # A tagger that writes its code page under the UTF-8 type: every text
        # byte above 127 in code page 1252.
        ffmpeg(path)
        texts = [('\xa9nam', 'Caf~ del Mar'), ('\xa9ART', 'Bj~rk Gu~mundsd~ttir'), ('\xa9alb', 'Alb~m ~t~'),
                 ('\xa9cmt', 'Comment~ ~ la fran~aise'), ('\xa9gen', 'Cha~son')]
        latin1 = ['Café del Mar', 'Björk Guðmundsdóttir', 'Albüm été', 'Commenté à la française', 'Chaßson']
        tagged(path, [(key, value) for key, value in texts] + [('trkn', [(3, 9)])])
        data = open(path, 'rb').read()
        for (key, value), text in zip(texts, latin1):
            data = replaced(data, value.encode('ascii'), text.encode('cp1252'))
        open(path, 'wb').write(data)
    elif case == 'm4a-utf16-title':
        # A title of data type 2: UTF-16, big-endian, no byte order mark.
        ffmpeg(path, '-metadata artist=Artist')
        title = 'Tëst Tïtle ☃'.encode('utf-16-be')
        placeholder = b'T' * len(title)
        tagged(path, [('\xa9nam', placeholder.decode('ascii'))])
        data = open(path, 'rb').read()
        data = retyped(replaced(data, placeholder, title), b'\xa9nam', 2)
        open(path, 'wb').write(data)
    elif case == 'm4a-duplicates':
        # A genre text beside a genre number (18: ID3v1 genre 17, Rock), and
        # two comment items: the second made as a grouping item, renamed.
        ffmpeg(path)
        tagged(path, [('\xa9nam', 'Title'), ('\xa9gen', 'House'), ('\xa9cmt', 'first comment'),
                      ('\xa9grp', 'second comment'), ('tmpo', [18])])
        data = open(path, 'rb').read()
        data = renamed(data, b'\xa9grp', b'\xa9cmt')
        data = retyped(renamed(data, b'tmpo', b'gnre'), b'gnre', 0)
        open(path, 'wb').write(data)
    elif case == 'm4a-keys-title':
        # ffmpeg's keys-based metadata: the meta atom names its values in a
        # "keys" atom, and the item list counts them 1, 2, 3...
        ffmpeg(path, "-movflags use_metadata_tags -metadata title='Keyed Títle' -metadata artist=Keyed "
                     "-metadata album=Album")
    elif case == 'm4a-udta-title':
        # The title as QuickTime keeps it: a text atom of the user data (text
        # size, language code, UTF-8 text), beside an item list without one.
        ffmpeg(path, '-metadata artist=Artist')
        text = 'QuickTime Títle'.encode('utf-8')
        # The language "und" packed into 15 bits (ISO 639-2/T).
        language = ((ord('u') - 0x60) << 10) | ((ord('n') - 0x60) << 5) | (ord('d') - 0x60)
        payload = struct.pack('>HH', len(text), language) + text
        data = open(path, 'rb').read()
        data = inserted_into_udta(data, struct.pack('>I', 8 + len(payload)) + b'\xa9nam' + payload)
        open(path, 'wb').write(data)
    elif case == 'm4a-damaged-title':
        # A title item whose value claims 100 bytes more than the item holds.
        ffmpeg(path, '-metadata artist=Artist')
        tagged(path, [('\xa9nam', 'Title')])
        data = open(path, 'rb').read()
        at = item_at(data, b'\xa9nam') + 8
        size = struct.unpack('>I', data[at:at + 4])[0]
        open(path, 'wb').write(data[:at] + struct.pack('>I', size + 100) + data[at + 4:])
    elif case in ('m4a-mov', 'm4a-mov-faststart'):
        # Title, artist and the encoder's name, each in a text atom of its
        # own.
        ffmpeg(path, "-metadata title='Movie Títle' -metadata artist=Artist -f mov" +
               (' -movflags +faststart' if case.endswith('faststart') else ''))
    elif case in ('m4a-mov-bare', 'm4a-mov-bare-faststart'):
        ffmpeg(path, '-fflags +bitexact -f mov' + (' -movflags +faststart' if case.endswith('faststart') else ''))
    else:
        raise SystemExit('unknown case ' + case)


if __name__ == '__main__':
    make(sys.argv[1], sys.argv[2])
