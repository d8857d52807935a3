# Makes the files of the round-trip cases as a new user has them: made by
# ffmpeg, lame, oggenc, flac or sox, then edited with python3-mutagen the way
# tag editors edit them (long texts with accents, several pictures, several
# values of one field, frames, fields and items of other applications).
#
#   /usr/bin/python3 make_tools.py CASE PATH
import base64
import os
import struct
import subprocess
import sys

import mutagen
from mutagen.id3 import (ID3, TIT2, TPE1, TPE2, TALB, TCON, TRCK, TPOS, TBPM, TDRC, TKEY, TPUB, TCOM, TIT1, TPE4,
                         TSRC, TXXX, COMM, USLT, APIC, POPM, PRIV, WOAR, UFID, TCMP, TIPL, TMOO)
import mutagen.aiff, mutagen.oggvorbis, mutagen.flac, mutagen.mp4, mutagen.wave

LONG = 'é' * 550
PNG = b'\x89PNG\r\n\x1a\n' + bytes(range(256)) * 4
JPG = b'\xff\xd8\xff\xe0' + bytes(range(255, -1, -1)) * 3

def sh(cmd):
    subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def tone(path):
    sh("sox -n -r 44100 -c 2 -b 16 '%s' synth 1 sine 440" % path)

def id3_frames(t):
    t.add(TIT2(encoding=3, text=LONG))
    t.add(TPE1(encoding=3, text=['First Artist', 'Second Artist']))
    t.add(TPE2(encoding=1, text='Album Artist'))
    t.add(TALB(encoding=1, text='Album ü'))
    t.add(TCON(encoding=3, text=['Techno', 'House']))
    t.add(TRCK(encoding=3, text='5/12'))
    t.add(TPOS(encoding=3, text='1/2'))
    t.add(TBPM(encoding=3, text='128'))
    t.add(TDRC(encoding=3, text='2009-03-07'))
    t.add(TKEY(encoding=3, text='Am'))
    t.add(TPUB(encoding=3, text='A Label'))
    t.add(TCOM(encoding=3, text='Composer'))
    t.add(TIT1(encoding=3, text='Grouping'))
    t.add(TPE4(encoding=3, text='Remixer'))
    t.add(TIPL(encoding=3, people=[['producer', 'Pro Ducer']]))
    t.add(TSRC(encoding=3, text='USRC17607839'))
    t.add(TMOO(encoding=3, text='Calm'))
    t.add(TXXX(encoding=3, desc='CATALOGNUMBER', text='CAT-001'))
    t.add(COMM(encoding=3, lang='eng', desc='', text=LONG + '\nsecond line'))
    t.add(COMM(encoding=3, lang='eng', desc='iTunNORM', text=' 00000A3C 000009F1'))
    t.add(USLT(encoding=3, lang='eng', desc='', text='la la la\nsecond line'))
    t.add(APIC(encoding=3, mime='image/png', type=3, desc='front', data=PNG))
    t.add(APIC(encoding=3, mime='image/jpeg', type=4, desc='back', data=JPG))
    t.add(POPM(email='other@player', rating=196, count=3))
    t.add(PRIV(owner='OtherOwner', data=b'\x01\x02\x03'))
    t.add(WOAR(url='https://artist.example/'))
    t.add(UFID(owner='http://musicbrainz.org', data=b'0123-4567'))
    t.add(TCMP(encoding=3, text='1'))

def make(case, path):
    if case in ('mp3-lame', 'mp3-ffmpeg', 'aiff-sox'):
        wav = path + '.wav'
        tone(wav)
        if case == 'mp3-lame':
            sh("lame --quiet --tt Title --ta Artist --tl Album --tc 'lame comment' '%s' '%s'" % (wav, path))
        elif case == 'mp3-ffmpeg':
            sh("ffmpeg -v error -y -i '%s' -metadata title=Title -metadata artist=Artist '%s'" % (wav, path))
        else:
            sh("sox '%s' '%s'" % (wav, path))
        os.remove(wav)
        if case == 'aiff-sox':
            f = mutagen.aiff.AIFF(path)
            f.add_tags()
            id3_frames(f.tags)
            f.save()
        else:
            try:
                t = ID3(path)
            except Exception:
                t = ID3()
            id3_frames(t)
            t.save(path, v2_version=3 if case == 'mp3-lame' else 4)
    elif case in ('ogg-oggenc', 'flac-flac'):
        wav = path + '.wav'
        tone(wav)
        if case == 'ogg-oggenc':
            sh("oggenc -Q -t Title -a Artist -c 'COMMENT=from oggenc' '%s' -o '%s'" % (wav, path))
            f = mutagen.oggvorbis.OggVorbis(path)
        else:
            sh("flac -s -f -T TITLE=Title -T ARTIST=Artist '%s' -o '%s'" % (wav, path))
            f = mutagen.flac.FLAC(path)
        f['TITLE'] = LONG
        f['ARTIST'] = ['First Artist', 'Second Artist']
        f['ALBUMARTIST'] = 'Album Artist'
        f['ALBUM'] = 'Album ü'
        f['GENRE'] = ['Techno', 'House']
        f['TRACKNUMBER'] = '5'
        f['TRACKTOTAL'] = '12'
        f['DISCNUMBER'] = '1'
        f['DATE'] = '2009-03-07'
        f['BPM'] = '128'
        f['INITIALKEY'] = 'Am'
        f['ORGANIZATION'] = ['A Label', 'Another Label']
        f['MIXARTIST'] = ['Remixer', 'Other Remixer']
        f['COMPOSER'] = 'Composer'
        f['COMMENT'] = [LONG + '\nsecond line', 'another comment']
        f['LYRICS'] = 'la la la'
        f['ISRC'] = 'USRC17607839'
        f['REPLAYGAIN_TRACK_GAIN'] = '-6.50 dB'
        pictures = []
        for data, kind, mime in ((PNG, 3, 'image/png'), (JPG, 4, 'image/jpeg')):
            p = mutagen.flac.Picture()
            p.type = kind
            p.mime = mime
            p.desc = 'cover %d' % kind
            p.data = data
            pictures.append(p)
        if case == 'flac-flac':
            for p in pictures:
                f.add_picture(p)
        else:
            f['METADATA_BLOCK_PICTURE'] = [base64.b64encode(p.write()).decode('ascii') for p in pictures]
        f.save()
        os.remove(wav)
    elif case == 'm4a-ffmpeg':
        sh("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -c:a aac -b:a 64k "
           "-metadata title=Title -metadata artist=Artist '%s'" % path)
        f = mutagen.mp4.MP4(path)
        f['\xa9nam'] = LONG
        f['\xa9cmt'] = LONG
        f['\xa9ART'] = ['First Artist', 'Second Artist']
        f['aART'] = 'Album Artist'
        f['\xa9alb'] = 'Album ü'
        f['\xa9gen'] = 'Techno'
        f['\xa9day'] = '2009-03-07'
        f['\xa9wrt'] = 'Composer'
        f['\xa9grp'] = 'Grouping'
        f['\xa9lyr'] = 'la la la'
        f['trkn'] = [(5, 12)]
        f['disk'] = [(1, 2)]
        f['tmpo'] = [128]
        f['cpil'] = True
        f['covr'] = [mutagen.mp4.MP4Cover(PNG, imageformat=mutagen.mp4.MP4Cover.FORMAT_PNG),
                     mutagen.mp4.MP4Cover(JPG, imageformat=mutagen.mp4.MP4Cover.FORMAT_JPEG)]
        f['----:com.apple.iTunes:publisher'] = [b'A Label']
        f['----:com.apple.iTunes:initialkey'] = [b'Am']
        f['----:com.apple.iTunes:CATALOGNUMBER'] = [b'CAT-001']
        f['----:com.example:other'] = [b'keep me']
        f.save()
    elif case in ('aiff-ffmpeg-name', 'aifc-ffmpeg-name'):
        # ffmpeg keeps the title in the "NAME" chunk and writes no ID3 chunk;
        # little-endian samples make an AIFF-C file.
        codec = '-c:a pcm_s16le ' if case.startswith('aifc') else ''
        sh("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 %s-metadata 'title=Tïtle ü' "
           "-metadata artist=Artist '%s'" % (codec, path))
    elif case == 'wav-ffmpeg':
        sh("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -metadata title=Title "
           "-metadata artist=Artist -metadata album='Album ü' -metadata genre=Techno "
           "-metadata comment=%s -metadata copyright='(c) someone' '%s'" % ('x' * 1512, path))
        f = mutagen.wave.WAVE(path)
        f.add_tags()
        f.tags.add(TIT2(encoding=3, text=LONG))
        f.tags.add(APIC(encoding=3, mime='image/png', type=3, desc='front', data=PNG))
        f.tags.add(TXXX(encoding=3, desc='CATALOGNUMBER', text='CAT-001'))
        f.save()
        # Older writers use code page 1252: the genre in that form.
        data = bytearray(open(path, 'rb').read())
        at = data.find(b'IGNR')
        size = struct.unpack('<I', data[at + 4:at + 8])[0]
        genre = b'Caf\xe9 Musik'
        item = b'IGNR' + struct.pack('<I', len(genre)) + genre
        delta = len(item) - (8 + size + (size & 1))
        data[at:at + 8 + size + (size & 1)] = item
        lst = data.rfind(b'LIST', 0, at)
        data[lst + 4:lst + 8] = struct.pack('<I', struct.unpack('<I', data[lst + 4:lst + 8])[0] + delta)
        data[4:8] = struct.pack('<I', len(data) - 8)
        open(path, 'wb').write(data)


if __name__ == '__main__':
    make(sys.argv[1], sys.argv[2])
