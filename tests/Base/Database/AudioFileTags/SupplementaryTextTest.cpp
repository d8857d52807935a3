// Texts with characters beyond U+FFFF (emoji, historic scripts), which the
// track holds as surrogate pairs, through every carrier of standard tags:
// read from a file another application tagged, written back unchanged and
// changed, read again, and read from the private tag alone. Every text is
// checked as python3-mutagen (or, for WAV INFO items, a plain chunk walk)
// sees it in the file.

#include "CarrierFixtures.h"
#include "CarrierTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>

using carrierfixtures::quoted;
using carrierfixtures::run;

namespace {

// The fields every case carries, in this order.
constexpr std::array<EContentEntryProperties, 5> kFields = {eTitle, eArtist, eAlbum, eComment, eGenre};
constexpr std::array<const char*, 5> kFieldNames = {"title", "artist", "album", "comment", "genre"};
using Texts = std::array<OM::GP::WString, 5>;

// What the other application wrote: a pair in the middle, at the start,
// back to back and at the end, and BMP characters next to the surrogates'
// range.
const Texts kTagged = {u"Beat \U0001F3B5 Drop", u"\U00010437\U0001043F Deseret", u"Odd \uFFFD and \uFFFC end",
                       u"\U0001F525\U0001F525 hot", u"Lo-Fi \U0001F3A7"};
// What the DJ changed them to.
const Texts kChanged = {u"\U0001F3B6 New \U0010FFFD", u"Artist \U0001D11E", u"\uD7FF\uE000 \U00020000",
                        u"x\U0001F600y", u"\U0001F3B8"};

// UTF-16BE in hex, how the script hands texts over both ways.
std::string hexUnits(const OM::GP::WString& s)
{
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    for (const char16_t c : s) {
        for (int nShift = 12; nShift >= 0; nShift -= 4)
            out += kDigits[(c >> nShift) & 15];
    }
    return out;
}

// "tag CARRIER FILE HEX..." sets the five fields; "dump CARRIER FILE" prints
// one line per field, its values in hex, "-" when it is absent; "strip
// CARRIER FILE" removes the five fields and leaves everything else;
// "unrecord wav FILE" removes our record of a WAV file's tags.
const char* const kScript = R"PY(
import sys, struct
from mutagen.id3 import ID3, TIT2, TPE1, TALB, COMM, TCON
import mutagen.aiff, mutagen.oggvorbis, mutagen.flac, mutagen.mp4, mutagen.wave

cmd, carrier, path = sys.argv[1], sys.argv[2], sys.argv[3]
texts = [bytes.fromhex(h).decode('utf-16-be') for h in sys.argv[4:]]

ID3_IDS = ['TIT2', 'TPE1', 'TALB', 'COMM::eng', 'TCON']
XIPH = ['TITLE', 'ARTIST', 'ALBUM', 'COMMENT', 'GENRE']
MP4 = ['\xa9nam', '\xa9ART', '\xa9alb', '\xa9cmt', '\xa9gen']
INFO = [b'INAM', b'IART', b'IPRD', b'ICMT', b'IGNR']

def hexes(values):
    return ','.join(v.encode('utf-16-be').hex() for v in values) if values else '-'

def chunks(data, at, end):
    while at + 8 <= end:
        cid, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
        yield cid, at, size
        at += 8 + size + (size & 1)

def info_list(data):
    for cid, at, size in chunks(data, 12, len(data)):
        if cid == b'LIST' and data[at + 8:at + 12] == b'INFO':
            return at, size
    return None, None

def info_items(data):
    at, size = info_list(data)
    items = {}
    if at is not None:
        for cid, item, n in chunks(data, at + 12, at + 8 + size):
            if cid in INFO:
                items[cid] = data[item + 8:item + 8 + n].split(b'\0')[0].decode('utf-8')
    return items

def put_info(path, values):
    # The INFO list rebuilt: the five items from values (None: left out),
    # every other item kept.
    data = open(path, 'rb').read()
    at, size = info_list(data)
    body = b'INFO'
    if at is not None:
        for cid, item, n in chunks(data, at + 12, at + 8 + size):
            if cid not in INFO:
                body += data[item:item + 8 + n + (n & 1)]
        data = data[:at] + data[at + 8 + size + (size & 1):]
    for cid, value in zip(INFO, values):
        if value is not None:
            raw = value.encode('utf-8') + b'\0'
            body += cid + struct.pack('<I', len(raw)) + raw + (b'\0' if len(raw) & 1 else b'')
    data += b'LIST' + struct.pack('<I', len(body)) + body
    data = data[:4] + struct.pack('<I', len(data) - 8) + data[8:]
    open(path, 'wb').write(data)

def id3_frames(texts, encoding):
    return [TIT2(encoding=encoding, text=texts[0]), TPE1(encoding=encoding, text=texts[1]),
            TALB(encoding=encoding, text=texts[2]), COMM(encoding=encoding, lang='eng', desc='', text=texts[3]),
            TCON(encoding=encoding, text=texts[4])]

if carrier.startswith('mp3') or carrier == 'aiff':
    f = mutagen.aiff.AIFF(path) if carrier == 'aiff' else None
    if f is not None and f.tags is None:
        f.add_tags()
    try:
        t = f.tags if f is not None else ID3(path)
    except mutagen.id3.ID3NoHeaderError:
        t = ID3()
    if cmd == 'tag':
        for frame in id3_frames(texts, 1 if 'utf16' in carrier else 3):
            t.add(frame)
        if f is not None:
            f.save()
        else:
            t.save(path, v2_version=3 if 'v23' in carrier else 4)
    elif cmd == 'dump':
        for key in ID3_IDS:
            print(hexes(t[key].text if key in t else []))
    else:
        for key in ID3_IDS:
            t.delall(key)
        if f is not None:
            f.save()
        else:
            t.save(path, v1=0, v2_version=4)
elif carrier == 'wav':
    if cmd == 'tag':
        put_info(path, texts)
        # An ID3 chunk another application added, which travels unchanged.
        w = mutagen.wave.WAVE(path)
        w.add_tags()
        for frame in id3_frames(texts, 1):
            w.tags.add(frame)
        w.save()
    elif cmd == 'dump':
        items = info_items(open(path, 'rb').read())
        for cid in INFO:
            print(hexes([items[cid]] if cid in items else []))
        w = mutagen.wave.WAVE(path)
        print('id3', hexes(w.tags['TIT2'].text if 'TIT2' in w.tags else []))
    elif cmd == 'strip':
        # The ID3 chunk's texts are standard fields too: a read takes them
        # where the INFO list lacks its items.
        put_info(path, [None] * 5)
        w = mutagen.wave.WAVE(path)
        for key in ID3_IDS:
            w.tags.delall(key)
        w.save()
    else:
        # Our record of what the tags held, in the ID3 tag and in a chunk of
        # its own, removed.
        w = mutagen.wave.WAVE(path)
        for key in [k for k in w.tags.keys() if k.startswith('PRIV:ZENDRIX4 INFO')]:
            del w.tags[key]
        w.save()
        data = open(path, 'rb').read()
        for cid, at, size in chunks(data, 12, len(data)):
            if cid == b'OZIR':
                data = data[:at] + data[at + 8 + size + (size & 1):]
                break
        data = data[:4] + struct.pack('<I', len(data) - 8) + data[8:]
        open(path, 'wb').write(data)
else:
    f = {'ogg': mutagen.oggvorbis.OggVorbis, 'flac': mutagen.flac.FLAC, 'm4a': mutagen.mp4.MP4}[carrier](path)
    if f.tags is None:
        f.add_tags()
    keys = MP4 if carrier == 'm4a' else XIPH
    if cmd == 'tag':
        for key, text in zip(keys, texts):
            f[key] = [text]
        f.save()
    elif cmd == 'dump':
        for key in keys:
            print(hexes(f.tags.get(key, [])))
    else:
        for key in keys:
            if key in f.tags:
                del f.tags[key]
        f.save()
)PY";

struct Carrier {
    const char* pName;      // also the script's name of the carrier
    const char* pExtension;
};

const Carrier kCarriers[] = {
    {"mp3v23utf16", "mp3"}, {"mp3v24utf8", "mp3"}, {"mp3v24utf16", "mp3"}, {"aiff", "aiff"},
    {"wav", "wav"},         {"flac", "flac"},      {"ogg", "ogg"},         {"m4a", "m4a"},
};

class SupplementaryText : public carriertest::CarrierTestBase, public ::testing::WithParamInterface<Carrier> {
protected:
    // About a second of a tone in the carrier's format, tagged with texts.
    std::string makeTagged(const Texts& texts)
    {
        const Carrier& c = GetParam();
        const std::string sPath = m_dir.file(std::string("song.") + c.pExtension);
        const std::string sWav = m_dir.file("tone.wav");
        const std::string sExtension = c.pExtension;
        std::string sMake = "sox -n -r 44100 -c 2 -b 16 " + quoted(sExtension == "wav" ? sPath : sWav) +
                            " synth 1 sine 440";
        if (sExtension == "mp3")
            sMake += " && lame --quiet " + quoted(sWav) + " " + quoted(sPath);
        else if (sExtension == "aiff")
            sMake += " && sox " + quoted(sWav) + " " + quoted(sPath);
        else if (sExtension == "flac")
            sMake += " && flac -s -f " + quoted(sWav) + " -o " + quoted(sPath);
        else if (sExtension == "ogg")
            sMake += " && oggenc -Q " + quoted(sWav) + " -o " + quoted(sPath);
        else if (sExtension == "m4a")
            sMake = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -c:a aac -b:a 64k " + quoted(sPath);
        bool bOk = false;
        run(sMake + " 2>&1", &bOk);
        std::remove(sWav.c_str());
        if (!bOk)
            return "";
        std::string sArgs;
        for (const OM::GP::WString& s : texts)
            sArgs += " " + hexUnits(s);
        run(script("tag") + sArgs + " 2>&1", &bOk);
        return bOk ? sPath : "";
    }

    // The script's command on the carrier's file.
    std::string script(const char* pCommand) const
    {
        const Carrier& c = GetParam();
        return "/usr/bin/python3 " + quoted(m_dir.write("texts.py", kScript)) + " " + pCommand + " " + c.pName +
               " " + quoted(m_dir.file(std::string("song.") + c.pExtension));
    }

    // What the file says, as the script prints it.
    std::string dump() const { return run(script("dump") + " 2>&1"); }
    static std::string dumpOf(const Texts& texts, const Texts& id3Chunk)
    {
        std::string out;
        for (const OM::GP::WString& s : texts)
            out += (s.empty() ? std::string("-") : hexUnits(s)) + "\n";
        if (std::string(GetParam().pName) == "wav")
            out += "id3 " + (id3Chunk[0].empty() ? std::string("-") : hexUnits(id3Chunk[0])) + "\n";
        return out;
    }

    static void expectTexts(const ContentEntryTrack& track, const Texts& texts)
    {
        for (std::size_t i = 0; i < kFields.size(); ++i)
            EXPECT_EQ(hexUnits(track.getText(kFields[i])), hexUnits(texts[i])) << kFieldNames[i];
    }

    omtest::TempDir m_dir;
};

} // namespace

TEST_P(SupplementaryText, KeptThroughReadWriteAndPrivateTag)
{
    const std::string sPath = makeTagged(kTagged);
    ASSERT_FALSE(sPath.empty()) << "the fixture tools failed";
    ASSERT_EQ(dump(), dumpOf(kTagged, kTagged)) << "the fixture holds the texts";

    // The first conversion: read, written back as it was read.
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    expectTexts(*track, kTagged);
    ASSERT_EQ(writeTrack(track), 0);
    EXPECT_EQ(dump(), dumpOf(kTagged, kTagged)) << "an unchanged track";

    // The DJ changed every text.
    track = readTrack(sPath);
    ASSERT_TRUE(track);
    expectTexts(*track, kTagged);
    for (std::size_t i = 0; i < kFields.size(); ++i)
        track->setText(kFields[i], kChanged[i]);
    ASSERT_EQ(writeTrack(track), 0);
    EXPECT_EQ(dump(), dumpOf(kChanged, kTagged)) << "a changed track";

    // The next conversion keeps them, byte for byte.
    const std::string written = omtest::readFile(sPath);
    track = readTrack(sPath);
    ASSERT_TRUE(track);
    expectTexts(*track, kChanged);
    ASSERT_EQ(writeTrack(track), 0);
    EXPECT_EQ(dump(), dumpOf(kChanged, kTagged)) << "a second conversion";
    EXPECT_TRUE(omtest::readFile(sPath) == written) << "a second conversion changes no byte";

    // Without the standard fields the private tag alone brings them back.
    // A WAV file's record of what its tags held (a chunk of our own) tells
    // that the user removed them: they go, unless the record is gone too.
    bool bOk = false;
    run(script("strip") + " 2>&1", &bOk);
    ASSERT_TRUE(bOk);
    ASSERT_EQ(dump(), dumpOf(Texts{}, Texts{})) << "the standard fields are gone";
    if (std::string(GetParam().pName) == "wav") {
        track = readTrack(sPath);
        ASSERT_TRUE(track);
        for (std::size_t i = 1; i < kFields.size(); ++i)
            EXPECT_EQ(hexUnits(track->getText(kFields[i])), "") << kFieldNames[i] << ": the user removed it";
        run(script("unrecord") + " 2>&1", &bOk);
        ASSERT_TRUE(bOk);
    }
    track = readTrack(sPath);
    ASSERT_TRUE(track);
    EXPECT_GT(track->getInt(ePrivateTagSize), 0);
    // (A file without a title is named by its file name.)
    for (std::size_t i = 1; i < kFields.size(); ++i)
        EXPECT_EQ(hexUnits(track->getText(kFields[i])), hexUnits(kChanged[i])) << kFieldNames[i];
}

// A surrogate that lost its partner (a text another application cut short)
// has no UTF-8 form: it is written as U+FFFD, and the rest of the text stays.
TEST_P(SupplementaryText, LoneSurrogateBecomesReplacementCharacter)
{
    const std::string sPath = makeTagged(kTagged);
    ASSERT_FALSE(sPath.empty()) << "the fixture tools failed";
    const auto units = [](std::initializer_list<char16_t> list) { return OM::GP::WString(list); };
    const Texts broken = {units({u'C', u'u', u't', u' ', 0xD83C}), units({0xDFB5, u' ', u'x'}),
                          units({u'a', 0xD83C, u'b', 0xD83C, 0xDFB5}), units({0xDC00, 0xD800}),
                          u"ok \U0001F3B5"};
    const Texts kept = {u"Cut \uFFFD", u"\uFFFD x", u"a\uFFFDb\U0001F3B5", u"\uFFFD\uFFFD", u"ok \U0001F3B5"};

    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    for (std::size_t i = 0; i < kFields.size(); ++i)
        track->setText(kFields[i], broken[i]);
    ASSERT_EQ(writeTrack(track), 0);
    EXPECT_EQ(dump(), dumpOf(kept, kTagged));
    // Written again from the same track, the file stays as it is: the tag's
    // U+FFFD counts as holding the track's lone surrogate.
    const std::string sFirst = omtest::readFile(sPath);
    ASSERT_EQ(writeTrack(track), 0);
    EXPECT_EQ(omtest::readFile(sPath), sFirst);
    track = readTrack(sPath);
    ASSERT_TRUE(track);
    expectTexts(*track, kept);
}

INSTANTIATE_TEST_SUITE_P(Carriers, SupplementaryText, ::testing::ValuesIn(kCarriers),
                         [](const ::testing::TestParamInfo<Carrier>& info) { return std::string(info.param.pName); });
