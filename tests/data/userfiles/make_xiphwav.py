# Makes the Ogg Vorbis and WAV files of the round-trip cases as users have
# them: comments other taggers wrote in code page 1252 or with the older
# field names, and WAV files whose texts only an ID3v2 chunk holds.
#
#   /usr/bin/python3 make_xiphwav.py CASE PATH
import base64
import os
import struct
import sys

import mutagen.oggvorbis
import mutagen.wave
from mutagen.id3 import TIT2, TPE1, TALB, TCON, COMM, TXXX, APIC

from make_tools import LONG, PNG, JPG, sh, tone


def oggenc(path):
    wav = path + '.wav'
    tone(wav)
    sh("oggenc -Q '%s' -o '%s'" % (wav, path))
    os.remove(wav)
    return mutagen.oggvorbis.OggVorbis(path)


def write_raw_comment(path, fields):
    """The comment as a tagger that writes its own bytes leaves it: the
    fields given as bytes, in this order, whatever their encoding."""
    f = mutagen.oggvorbis.OggVorbis(path)
    vendor = b'Xiph.Org libVorbis I 20200704 (Reducing Environment)'
    data = struct.pack('<I', len(vendor)) + vendor + struct.pack('<I', len(fields))
    for field in fields:
        data += struct.pack('<I', len(field)) + field
    data += b'\x01'
    f.tags.write = lambda *args, **kwargs: data
    f.save()


def id3_texts(tags):
    tags.add(TIT2(encoding=3, text=LONG))
    tags.add(TPE1(encoding=3, text=['First Artist', 'Second Artist']))
    tags.add(TALB(encoding=1, text='Album ü'))
    tags.add(TCON(encoding=3, text='Techno'))
    tags.add(COMM(encoding=3, lang='eng', desc='', text='A comment\nsecond line'))
    tags.add(TXXX(encoding=3, desc='CATALOGNUMBER', text='CAT-001'))
    tags.add(APIC(encoding=3, mime='image/png', type=3, desc='front', data=PNG))


def rename_chunk(path, old, new):
    data = bytearray(open(path, 'rb').read())
    at = 12
    while at + 8 <= len(data):
        size = struct.unpack('<I', data[at + 4:at + 8])[0]
        if data[at:at + 4] == old:
            data[at:at + 4] = new
        at += 8 + size + (size & 1)
    open(path, 'wb').write(data)


def make(case, path):
    if case == 'ogg-latin1':
        # Values in code page 1252 where UTF-8 is declared, beside UTF-8
        # ones, and a name in lower case.
        oggenc(path)
        write_raw_comment(path, [b'TITLE=Caf\xe9 del Mar', b'ARTIST=K\xfcnstler & S\xf6hne',
                                 b'ALBUM=Album \xc3\xbc', b'GENRE=Techno', b'COMMENT=Mix \x96 edit',
                                 b'ORGANIZATION=Label \xae', b'LYRICS=\xe9t\xe9',
                                 b'replaygain_track_gain=-6.50 dB'])
    elif case in ('ogg-publisher', 'ogg-publishers'):
        f = oggenc(path)
        f['TITLE'] = 'Title'
        if case == 'ogg-publisher':
            f['ORGANIZATION'] = 'A Label'
            f['PUBLISHER'] = 'Pub Label'
        else:
            f['PUBLISHER'] = ['First Pub', 'Second Pub']
        f.save()
    elif case == 'ogg-coverart':
        # The cover as older taggers stored it, before METADATA_BLOCK_PICTURE.
        f = oggenc(path)
        f['TITLE'] = 'Title'
        f['COVERART'] = base64.b64encode(JPG).decode('ascii')
        f['COVERARTMIME'] = 'image/jpeg'
        f.save()
    elif case in ('wav-id3', 'wav-ID3'):
        # No INFO list: the texts are in the ID3v2 chunk alone, named "id3 "
        # as mutagen names it, or "ID3 " as other writers do.
        tone(path)
        f = mutagen.wave.WAVE(path)
        f.add_tags()
        id3_texts(f.tags)
        f.save()
        if case == 'wav-ID3':
            rename_chunk(path, b'id3 ', b'ID3 ')
    elif case == 'wav-info-id3':
        # An INFO list with the artist only (and the writer's name), the
        # ID3v2 chunk with the other texts and another artist.
        sh("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -metadata artist=Artist '%s'" % path)
        f = mutagen.wave.WAVE(path)
        f.add_tags()
        id3_texts(f.tags)
        f.save()
    elif case == 'wav-two-info':
        # Two INFO lists, as a tagger that appends its own list leaves them:
        # ffmpeg's with title, artist, genre and comment, then one with
        # another title (which a read takes: the last item counts), an
        # album in code page 1252 and a copyright.
        sh("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -metadata title=First "
           "-metadata artist=Artist -metadata genre=Techno -metadata comment=Comment '%s'" % path)
        items = b''
        for iid, text in ((b'INAM', b'Second Title'), (b'IPRD', b'Caf\xe9 Album'), (b'ICOP', b'(c) someone')):
            body = text + b'\0'
            items += iid + struct.pack('<I', len(body)) + body + (b'\0' if len(body) & 1 else b'')
        data = bytearray(open(path, 'rb').read())
        data += b'LIST' + struct.pack('<I', 4 + len(items)) + b'INFO' + items
        data[4:8] = struct.pack('<I', len(data) - 8)
        open(path, 'wb').write(bytes(data))
    else:
        raise SystemExit('no such case: ' + case)


if __name__ == '__main__':
    make(sys.argv[1], sys.argv[2])
