#pragma once
// Audio files made by the tools a user has (sox, lame, oggenc, flac), tagged
// by python3-mutagen the way other applications tag them: standard fields,
// a Serato marker payload, and frames or fields of other owners that a write
// must leave alone. Also the independent checks run on written files.

#include "TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace carrierfixtures {

enum class Kind { eMp3, eAiff, eOgg, eFlac };

inline const char* extensionOf(Kind eKind)
{
    switch (eKind) {
    case Kind::eMp3: return "mp3";
    case Kind::eAiff: return "aiff";
    case Kind::eOgg: return "ogg";
    case Kind::eFlac: return "flac";
    }
    return "";
}

inline const char* nameOf(Kind eKind)
{
    return extensionOf(eKind);
}

// The Serato payload the fixtures carry (the object of the GEOB frame, or
// the text of the Xiph field).
inline std::string seratoGeobObject()
{
    return std::string("\x02\x05\x00\x00\x00\x0e", 6) + std::string(22 * 14, '\x7f') + std::string("\x00\x00\x00\x00", 4);
}
inline std::string seratoXiphText() { return "0000000200000005" "00ffffff" "(1,0,0,0,0,0)"; }

// The script that tags and inspects the fixtures. "tag KIND FILE" adds the
// fields; "dump KIND FILE" prints one line per frame (its ID and every
// field but the text encoding), field value or picture.
inline const char* mutagenScript()
{
    return R"PY(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TCON, TRCK, TBPM, TDRC, COMM, USLT, POPM, PRIV, GEOB, TKEY, TPUB, APIC
import mutagen.aiff, mutagen.oggvorbis, mutagen.flac

cmd, kind, path = sys.argv[1], sys.argv[2], sys.argv[3]
geob = bytes.fromhex(sys.argv[4]) if len(sys.argv) > 4 else b''

def id3_of(kind, path):
    if kind == 'aiff':
        f = mutagen.aiff.AIFF(path)
        if f.tags is None:
            f.add_tags()
        return f, f.tags
    try:
        return None, ID3(path)
    except Exception:
        return None, ID3()

if cmd == 'tag':
    if kind in ('mp3', 'aiff'):
        f, t = id3_of(kind, path)
        t.add(TIT2(encoding=3, text='Título One'))
        t.add(TPE1(encoding=3, text='The Artist'))
        t.add(TALB(encoding=3, text='An Album'))
        t.add(TCON(encoding=3, text='17'))
        t.add(TRCK(encoding=3, text='5/12'))
        t.add(TBPM(encoding=3, text='127.6'))
        t.add(TDRC(encoding=3, text='2009-03-07'))
        t.add(TKEY(encoding=3, text='Am'))
        t.add(TPUB(encoding=3, text='A Label'))
        t.add(COMM(encoding=3, lang='eng', desc='', text='my comment'))
        t.add(COMM(encoding=3, lang='eng', desc='iTunNORM', text=' 00000A3C 000009F1'))
        t.add(USLT(encoding=3, lang='eng', desc='', text='la la la'))
        t.add(POPM(email='other@player', rating=196, count=16909060))
        t.add(PRIV(owner='OtherOwner', data=b'\x01\x02\x03'))
        t.add(GEOB(encoding=0, mime='application/octet-stream', filename='', desc='Serato Markers_', data=geob))
        t.add(APIC(encoding=0, mime='image/png', type=3, desc='', data=b'\x89PNG\r\n\x1a\nnot really a picture'))
        if f is not None:
            f.save()
        else:
            t.save(path, v2_version=3)
    else:
        f = mutagen.oggvorbis.OggVorbis(path) if kind == 'ogg' else mutagen.flac.FLAC(path)
        if f.tags is None:
            f.add_tags()
        f['TITLE'] = 'Título One'
        f['ARTIST'] = 'The Artist'
        f['ALBUM'] = 'An Album'
        f['GENRE'] = 'Techno'
        f['TRACKNUMBER'] = '5/12'
        f['DATE'] = '2009-03-07'
        f['COMMENT'] = ['my comment', 'another comment']
        f['BPM'] = '127.6'
        f['INITIALKEY'] = 'Am'
        f['ORGANIZATION'] = 'A Label'
        f['SERATO_MARKERS'] = geob.decode('ascii')
        f['OTHERAPP'] = 'keep me'
        if kind == 'flac':
            for data in (b'\x89PNG\r\n\x1a\nfirst', b'\xff\xd8\xff\xe0second'):
                p = mutagen.flac.Picture()
                p.type = 3
                p.mime = 'image/png'
                p.data = data
                f.add_picture(p)
        f.save()
elif cmd == 'dump':
    if kind in ('mp3', 'aiff'):
        f, t = id3_of(kind, path)
        for frame in t.values():
            fields = ['%s=%r' % (spec.name, getattr(frame, spec.name, None))
                      for spec in frame._framespec + frame._optionalspec if spec.name != 'encoding']
            print(frame.FrameID, ' '.join(fields))
    else:
        f = mutagen.oggvorbis.OggVorbis(path) if kind == 'ogg' else mutagen.flac.FLAC(path)
        for key, value in (f.tags or []):
            if key.upper() != 'ZENDRIX4':
                print(key.upper(), '=', value)
        if kind == 'flac':
            for p in f.pictures:
                print('picture', p.type, p.mime, repr(p.data))
)PY";
}

inline std::string hexOf(const std::string& bytes)
{
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// Runs a shell command; its standard output, or "" with bOk false.
inline std::string run(const std::string& sCommand, bool* pOk = nullptr)
{
    std::string out;
    FILE* p = ::popen(sCommand.c_str(), "r");
    if (!p) {
        if (pOk)
            *pOk = false;
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    const int nStatus = ::pclose(p);
    if (pOk)
        *pOk = nStatus == 0;
    return out;
}

inline std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (const char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Makes DIR/NAME.EXT of about a second of sound with the tool of its kind,
// tagged by the script. Returns the path, or "" when a tool failed.
inline std::string makeFixture(const omtest::TempDir& dir, Kind eKind, const std::string& sName, bool bTag = true)
{
    const std::string sScript = dir.write("mutagen_fixture.py", mutagenScript());
    const std::string sWav = dir.file(sName + ".wav");
    const std::string sOut = dir.file(sName + "." + extensionOf(eKind));
    bool bOk = false;
    run("sox -n -r 44100 -c 2 -b 16 " + quoted(sWav) + " synth 1 sine 440 2>&1", &bOk);
    if (!bOk)
        return "";
    switch (eKind) {
    case Kind::eMp3: run("lame --quiet " + quoted(sWav) + " " + quoted(sOut) + " 2>&1", &bOk); break;
    case Kind::eAiff: run("sox " + quoted(sWav) + " " + quoted(sOut) + " 2>&1", &bOk); break;
    case Kind::eOgg: run("oggenc -Q " + quoted(sWav) + " -o " + quoted(sOut) + " 2>&1", &bOk); break;
    case Kind::eFlac: run("flac -s -f " + quoted(sWav) + " -o " + quoted(sOut) + " 2>&1", &bOk); break;
    }
    std::remove(sWav.c_str());
    if (!bOk)
        return "";
    if (bTag) {
        const std::string payload = eKind == Kind::eOgg || eKind == Kind::eFlac ? seratoXiphText() : seratoGeobObject();
        run("/usr/bin/python3 " + quoted(sScript) + " tag " + extensionOf(eKind) + " " + quoted(sOut) + " " +
                hexOf(payload) + " 2>&1",
            &bOk);
        if (!bOk)
            return "";
    }
    return sOut;
}

inline std::string dumpTags(const omtest::TempDir& dir, Kind eKind, const std::string& sPath)
{
    const std::string sScript = dir.write("mutagen_fixture.py", mutagenScript());
    return run("/usr/bin/python3 " + quoted(sScript) + " dump " + extensionOf(eKind) + " " + quoted(sPath) + " 2>&1");
}

// The md5 of the decoded audio stream, copied without re-encoding.
inline std::string audioMd5(const std::string& sPath)
{
    const std::string out = run("ffmpeg -v error -i " + quoted(sPath) + " -map 0:a -c copy -f md5 - 2>/dev/null");
    const std::size_t uAt = out.find("MD5=");
    return uAt == std::string::npos ? std::string() : out.substr(uAt);
}

// Whether independent readers open the file: mutagen, ffprobe, and for FLAC
// the reference decoder's test.
inline bool othersOpen(Kind eKind, const std::string& sPath)
{
    bool bOk = false;
    run("ffprobe -v error " + quoted(sPath) + " 2>&1", &bOk);
    if (!bOk)
        return false;
    run("/usr/bin/python3 -c 'import mutagen,sys; sys.exit(0 if mutagen.File(sys.argv[1]) is not None else 1)' " +
            quoted(sPath) + " 2>&1",
        &bOk);
    if (!bOk)
        return false;
    if (eKind == Kind::eFlac)
        run("flac -s -t " + quoted(sPath) + " 2>&1", &bOk);
    return bOk;
}

} // namespace carrierfixtures
