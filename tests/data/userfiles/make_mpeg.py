# Makes MP3 files whose tags stand where a decoder may not look for them, or
# state more bytes than they hold: an ID3v2 tag behind junk or a RIFF header,
# a header of a tag ("ID3", a known version) whose size reaches over the
# audio, a look-alike of a tag header (no known version) before the audio or
# before a tag, an APEv2 tag whose footer states too much. The audio is a
# sweep lame encodes at 128 kbps (CBR) or -V 4 (VBR, whose first frame counts
# the frames).
#
#   /usr/bin/python3 make_mpeg.py CASE PATH
#
# CASE: cbr-... or vbr-..., then the kind and its numbers, e.g.
# cbr-junk-tag-over-2000 (a tag behind 40 bytes of junk that states 2000
# bytes more than it holds).
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_id3 as id3  # noqa: E402


def audio(path, vbr):
    wav = path + '.wav'
    mp3 = path + '.audio'
    # -R: the same tone every time, so that a case that fails fails again.
    subprocess.run("sox -R -n -r 44100 -c 2 -b 16 '%s' synth 3 sine 200-3000" % wav, shell=True, check=True)
    subprocess.run("lame --quiet %s '%s' '%s'" % ('-V 4' if vbr else '-b 128', wav, mp3), shell=True, check=True)
    data = open(mp3, 'rb').read()
    os.remove(wav)
    os.remove(mp3)
    return data


def header(ver, size):
    return b'ID3' + bytes([ver, 0, 0]) + id3.synchsafe(size)


def usual_tag(extra=0):
    """A v2.3 tag with a title, an artist, an album and a comment; its
    header states `extra` bytes more than it holds."""
    tag = id3.tag(3, id3.usual(3)[:4], padding=100)
    return header(3, len(tag) - 10 + extra) + tag[10:]


JUNK = b'x' * 40
# The header of a WAVE file whose data chunk holds MPEG audio, as some
# programs wrap an MP3 file.
RIFF = b'RIFF' + struct.pack('<I', 0) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 0x55, 2, 44100, 16000, 1, 0) + \
    b'data' + struct.pack('<I', 0)


def frame_length(data, at):
    """The length of the MPEG frame whose header stands at `at`."""
    b1, b2 = data[at + 1], data[at + 2]
    version1 = (b1 >> 3) & 3 == 3
    rates = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320] if version1 else \
        [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]
    hertz = [[11025, 12000, 8000], [], [22050, 24000, 16000], [44100, 48000, 32000]][(b1 >> 3) & 3][(b2 >> 2) & 3]
    return (144 if version1 else 72) * rates[b2 >> 4] * 1000 // hertz + ((b2 >> 1) & 1)


def other_frames(path):
    """Two frames of another stream (MPEG-2, 22.05 kHz, 32 kbps) that follow
    each other, behind lame's first frame."""
    wav = path + '.wav'
    mp3 = path + '.other'
    subprocess.run("sox -n -r 22050 -c 1 -b 16 '%s' synth 1 sine 440" % wav, shell=True, check=True)
    subprocess.run("lame --quiet -b 32 '%s' '%s'" % (wav, mp3), shell=True, check=True)
    data = open(mp3, 'rb').read()
    os.remove(wav)
    os.remove(mp3)
    first = frame_length(data, 0)
    second = frame_length(data, first)
    third = frame_length(data, first + second)
    return data[first:first + second + third]


def ape(extra):
    """An APEv2 tag with a header, a title and an artist; its footer states
    `extra` bytes more than it holds."""
    tag = id3.apev2([id3.ape_item('Title', b'Ape Title'), id3.ape_item('Artist', b'Ape Artist')])
    size = len(tag) - 32 + extra
    footer = tag[-32:]
    return tag[:-32] + footer[:12] + struct.pack('<I', size) + footer[16:]


def make(case, path):
    kind, rest = case.split('-', 1)
    data = audio(path, kind == 'vbr')
    number = int(rest.rsplit('-', 1)[1]) if rest[-1].isdigit() else 0
    if rest == 'junk-tag':
        out = JUNK + usual_tag() + data
    elif rest == 'riff-tag':
        out = RIFF + usual_tag() + data
    elif rest == 'junk-tag-over-most':
        out = JUNK + usual_tag(len(data) - 1000) + data
    elif rest.startswith('junk-tag-over-'):
        out = JUNK + usual_tag(number) + data
    elif rest.startswith('riff-tag-over-'):
        out = RIFF + usual_tag(number) + data
    elif rest.startswith('header-'):
        # Four zero bytes, a tag's header that states `number` bytes, then
        # 64 zero bytes: a size over 64 reaches into the first frame.
        out = bytes(4) + header(3, number) + bytes(64) + data
    elif rest.startswith('look-alike-no-tag-'):
        # Junk and a look-alike of a tag header of no known version whose
        # size reaches `number` bytes over the first frames, then the audio.
        out = JUNK + header(5, 50 + number) + bytes(50) + data
    elif rest == 'look-alike-frames-tag':
        # A byte, a look-alike of version 0x83 whose size reaches over two
        # frames of another stream into the tag behind them, that tag, then
        # the audio.
        frames = other_frames(path)
        out = b'x' + header(0x83, len(frames) + 100) + frames + usual_tag() + data
    elif rest == 'look-alike-own-frames-tag':
        # The same with two frames of the audio's own stream: with the
        # audio's first they make a chain that begins before the tag.
        first = frame_length(data, 0)
        second = frame_length(data, first)
        frames = data[first:first + second + frame_length(data, first + second)]
        out = b'x' + header(0x83, len(frames) + 100) + frames + usual_tag() + data
    elif rest == 'ape-over-file':
        # A footer that states more bytes than the whole file holds.
        out = usual_tag() + data + ape(len(data) + 5000)
    elif rest.startswith('ape-over-'):
        out = usual_tag() + data + ape(number)
    elif rest == 'ape':
        out = usual_tag() + data + ape(0)
    else:
        raise SystemExit('make_mpeg.py: no case ' + case)
    open(path, 'wb').write(out)


if __name__ == '__main__':
    make(sys.argv[1], sys.argv[2])
