#pragma once
// Turns the record a conversion left in a WAV file into the form an earlier
// version wrote: a Python script (for /usr/bin/python3 with mutagen) that
// rewrites the record's list of copies ("CPYD") in the record chunk
// ("OZIR") and in the record frame of the ID3v2 tag, and can drop the
// chunk, which versions before it did not write beside an "id3 " chunk.
//
//   python3 -c kWavRecordFormScript FILE COPIES [drop-chunk]
//
// COPIES: "-" removes the list (a record of a version that did not keep
// one), else the ids the list names, comma-separated ("" for none).

namespace wavrecord {

inline constexpr char kWavRecordFormScript[] = R"(import struct, sys
from mutagen.wave import WAVE
path, copies = sys.argv[1], sys.argv[2]
drop_chunk = len(sys.argv) > 3 and sys.argv[3] == 'drop-chunk'
def parts(b):
    out, u = [], 0
    while len(b) - u >= 8:
        n = struct.unpack('<I', b[u + 4:u + 8])[0]
        out.append((b[u:u + 4], b[u + 8:u + 8 + n]))
        u += 8 + n + (n & 1)
    return out
def build(items):
    return b''.join(i + struct.pack('<I', len(d)) + d + b'\0' * (len(d) & 1) for i, d in items)
def reformed(record):
    items = [(i, d) for i, d in parts(record) if i != b'CPYD']
    if copies != '-':
        items.append((b'CPYD', b''.join(c.encode() for c in copies.split(',') if c)))
    return build(items)
data = open(path, 'rb').read()
body = []
for i, d in parts(data[12:]):
    if i == b'OZIR':
        if drop_chunk:
            continue
        d = reformed(d)
    body.append((i, d))
riff = build(body)
open(path, 'wb').write(b'RIFF' + struct.pack('<I', 4 + len(riff)) + b'WAVE' + riff)
f = WAVE(path)
if f.tags is not None:
    for key in list(f.tags.keys()):
        if key.startswith('PRIV:ZENDRIX4 INFO'):
            f.tags[key].data = reformed(f.tags[key].data)
    f.save(v2_version=3 if f.tags.version[1] == 3 else 4)
print('ok')
)";

} // namespace wavrecord
