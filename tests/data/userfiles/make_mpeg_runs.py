# Makes MP3 files whose tags' stated spans hold, or lie beside, frames a
# decoder plays alone or in short runs: an APEv2 tag with or without a header
# whose footer states too many bytes, one or two frames (and a cut third)
# behind junk and a tag, or ending at an appended tag, junk or the end; a tag
# behind junk whose GEOB frame holds MPEG frames.
#
#   /usr/bin/python3 make_mpeg_runs.py CASE PATH
#
# CASE: ape-header-over-N, ape-bare-over-N (no header), junk-tag-frames-N
# (N frames behind a tag behind junk, then the end), junk-tag-frames-N-v24,
# junk-tag-frames-N-junk, junk-tag-over-frames-N (the tag states N frames
# more), junk-tag-over-N-junk-audio (N frames and junk more, the audio
# behind), junk-tag-over-1-of-2, junk-tag-over-cut (two frames and a cut
# third), junk-frames-N-tag, junk-geob-frames, regress-NAME (the file NAME.mp3
# of tests/data/regress, as it is).
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_id3 as id3  # noqa: E402
import make_mpeg as mpeg  # noqa: E402


def frames(data, count):
    """The first `count` frames of lame's stream."""
    at = 0
    for _ in range(count):
        at += mpeg.frame_length(data, at)
    return data[:at]


def small_tag(extra=0):
    """A v2.3 tag with a title and an artist and a little padding; its
    header states `extra` bytes more than it holds."""
    tag = id3.tag(3, [id3.frame(3, 'TIT2', id3.latin1('Title')), id3.frame(3, 'TPE1', id3.latin1('Artist'))],
                  padding=20)
    return mpeg.header(3, len(tag) - 10 + extra) + tag[10:]


def ape(extra, with_header):
    """An APEv2 tag with a title and an artist; its footer states `extra`
    bytes more than it holds."""
    tag = id3.apev2([id3.ape_item('Title', b'Ape Title'), id3.ape_item('Artist', b'Ape Artist')])
    if not with_header:
        tag = tag[32:]
    size = len(tag) - (32 if with_header else 0) + extra
    footer = tag[-32:]
    flags = 0x80000000 if with_header else 0
    return tag[:-32] + footer[:12] + struct.pack('<II', size, 2) + struct.pack('<I', flags) + footer[24:]


def make(case, path):
    if case.startswith('regress-'):
        regress = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'regress')
        with open(os.path.join(regress, case[len('regress-'):] + '.mp3'), 'rb') as f:
            data = f.read()
        open(path, 'wb').write(data)
        return
    data = mpeg.audio(path, False)
    # lame's first frame is its Xing frame, which decoders play as silence
    # or skip: the runs are taken from behind it.
    music = data[mpeg.frame_length(data, 0):]
    parts = case.split('-')
    number = int(parts[-1]) if parts[-1].isdigit() else 0
    if case.startswith('ape-header-over-'):
        out = small_tag() + data + ape(number, True)
    elif case.startswith('ape-bare-over-'):
        out = small_tag() + data + ape(number, False)
    elif case.startswith('junk-tag-frames-'):
        count = int(parts[3])
        rest = b''
        if case.endswith('-v24'):
            rest = id3.tag(4, [id3.frame(4, 'TIT2', id3.utf8('Appended'))], padding=0)
        elif case.endswith('-junk'):
            rest = b'y' * 60
        out = mpeg.JUNK + small_tag() + frames(music, count) + rest
    elif case.startswith('junk-tag-over-frames-'):
        run = frames(music, number)
        out = mpeg.JUNK + small_tag(len(run)) + run
    elif case.startswith('junk-tag-over-') and case.endswith('-junk-audio'):
        # The tag states N frames and 60 bytes of junk more; the audio
        # follows.
        run = frames(music, int(parts[3])) + b'y' * 60
        out = mpeg.JUNK + small_tag(len(run)) + run + data
    elif case == 'junk-tag-over-1-of-2':
        out = mpeg.JUNK + small_tag(len(frames(music, 1))) + frames(music, 2)
    elif case == 'junk-tag-over-cut':
        run = frames(music, 2) + music[len(frames(music, 2)):len(frames(music, 3)) - 100]
        out = mpeg.JUNK + small_tag(len(run)) + run
    elif case.startswith('junk-frames-') and case.endswith('-tag'):
        out = mpeg.JUNK + frames(music, int(parts[2])) + small_tag()
    elif case == 'junk-geob-frames':
        inner = id3.geob(frames(music, 3))
        tag = id3.tag(3, [id3.frame(3, 'TIT2', id3.latin1('Title')), id3.frame(3, 'GEOB', inner)], padding=20)
        out = mpeg.JUNK + tag + data
    else:
        raise SystemExit('make_mpeg_runs.py: no case ' + case)
    open(path, 'wb').write(out)


if __name__ == '__main__':
    make(sys.argv[1], sys.argv[2])
