// Private tags this program cannot read, in each of the four carriers (the
// "PRIV" frame of MP3 and AIFF files, the Xiph field of Ogg and FLAC files,
// the MP4 item and the WAV chunk): a tag of a newer version, one whose root
// is not the private tag's, and a damaged one that stands before a good
// one. A read takes the tag that decodes; a write replaces that one and
// keeps every other byte for byte, so that the file loses nothing it held.

#include "CarrierFixtures.h"
#include "CarrierTestSupport.h"
#include "privatetag/PrivateTagTestSupport.h"

#include "Base/Database/AudioFileTags/privatetag/BasE91.h"
#include "Base/Database/ContentEntryTrackCue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using carrierfixtures::run;
using privtagtest::Bytes;
using privtagtest::chunk;

namespace {

// "make KIND PATH" makes a second of sound in the container of KIND;
// "put KIND PATH HEX..." stores the byte strings as private tags in that
// order; "list KIND PATH" prints, in file order, the private tags a reader
// looks at, one hex line each (for Ogg and FLAC the basE91 text of the
// field, which the test decodes).
const char* const kScript = R"PY(
import sys, struct, subprocess
from mutagen.id3 import ID3
import mutagen.aiff, mutagen.oggvorbis, mutagen.flac

cmd, kind, path = sys.argv[1], sys.argv[2], sys.argv[3]
tags = [bytes.fromhex(h) for h in sys.argv[4:]]

def sh(c):
    subprocess.run(c, shell=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def atoms(data, at, end):
    while at + 8 <= end:
        size, kind = struct.unpack('>I4s', data[at:at + 8])
        if size < 8 or at + size > end:
            return
        yield kind, at, size
        at += size

def ilst_path(data):
    path = []
    at, end = 0, len(data)
    for name, skip in ((b'moov', 0), (b'udta', 0), (b'meta', 4), (b'ilst', 0)):
        found = [(a, s) for k, a, s in atoms(data, at, end) if k == name]
        at, size = found[0]
        path.append((at, size))
        at, end = at + 8 + skip, at + size
    return path

def chunks(data, at, end):
    while at + 8 <= end:
        cid, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
        yield cid, at, size
        at += 8 + size + (size & 1)

def riff_chunk(cid, body):
    return cid + struct.pack('<I', len(body)) + body + (b'\0' if len(body) & 1 else b'')

if cmd == 'make':
    wav = path + '.wav'
    sh("sox -n -r 44100 -c 2 -b 16 '%s' synth 1 sine 440" % wav)
    if kind == 'mp3':
        sh("lame --quiet '%s' '%s'" % (wav, path))
    elif kind == 'aiff':
        sh("sox '%s' '%s'" % (wav, path))
    elif kind == 'ogg':
        sh("oggenc -Q '%s' -o '%s'" % (wav, path))
    elif kind == 'flac':
        sh("flac -s -f '%s' -o '%s'" % (wav, path))
    elif kind == 'm4a':
        sh("ffmpeg -v error -y -i '%s' -c:a aac -b:a 64k -metadata title=Song '%s'" % (wav, path))
    elif kind == 'wav':
        sh("ffmpeg -v error -y -i '%s' -metadata title=Song '%s'" % (wav, path))
elif cmd == 'put':
    if kind in ('mp3', 'aiff'):
        # Made here: mutagen would sort frames of one ID by their data.
        def syncsafe(n):
            return bytes(((n >> 21) & 127, (n >> 14) & 127, (n >> 7) & 127, n & 127))
        frames = b''.join(b'PRIV' + syncsafe(len(tag) + 9) + b'\0\0' + b'ZENDRIX4\0' + tag for tag in tags)
        id3 = b'ID3\4\0\0' + syncsafe(len(frames)) + frames
        data = bytearray(open(path, 'rb').read())
        if kind == 'mp3':
            data[0:0] = id3
        else:
            data += b'ID3 ' + struct.pack('>I', len(id3)) + id3 + (b'\0' if len(id3) & 1 else b'')
            data[4:8] = struct.pack('>I', len(data) - 8)
        open(path, 'wb').write(data)
    elif kind in ('ogg', 'flac'):
        f = mutagen.oggvorbis.OggVorbis(path) if kind == 'ogg' else mutagen.flac.FLAC(path)
        f['ZENDRIX4'] = [tag.decode('ascii') for tag in tags]
        f.save()
    elif kind == 'm4a':
        data = bytearray(open(path, 'rb').read())
        path_atoms = ilst_path(data)
        assert path_atoms[0][0] + path_atoms[0][1] == len(data), 'the movie atom is last'
        body = b''.join(struct.pack('>I4s', len(tag) + 16, b'OZDB') + struct.pack('>I4s', len(tag) + 8, b'data') + tag
                        for tag in tags)
        item = struct.pack('>I4s', len(body) + 8, b'OMZD') + body
        ilst_at, ilst_size = path_atoms[3]
        data[ilst_at + ilst_size:ilst_at + ilst_size] = item
        for at, size in path_atoms:
            data[at:at + 4] = struct.pack('>I', size + len(item))
        open(path, 'wb').write(data)
    elif kind == 'wav':
        # Into the INFO list the file has, at its end.
        data = bytearray(open(path, 'rb').read())
        body = b''.join(riff_chunk(b'OZDB', riff_chunk(b'data', tag)) for tag in tags)
        item = riff_chunk(b'OMZD', body)
        info = [(at, size) for cid, at, size in chunks(data, 12, len(data))
                if cid == b'LIST' and data[at + 8:at + 12] == b'INFO']
        at, size = info[0]
        assert size % 2 == 0
        data[at + 8 + size:at + 8 + size] = item
        data[at + 4:at + 8] = struct.pack('<I', size + len(item))
        data[4:8] = struct.pack('<I', len(data) - 8)
        open(path, 'wb').write(data)
elif cmd == 'list':
    if kind in ('mp3', 'aiff'):
        t = ID3(path) if kind == 'mp3' else mutagen.aiff.AIFF(path).tags
        for frame in t.getall('PRIV'):
            if frame.owner == 'ZENDRIX4':
                print(frame.data.hex())
    elif kind in ('ogg', 'flac'):
        f = mutagen.oggvorbis.OggVorbis(path) if kind == 'ogg' else mutagen.flac.FLAC(path)
        for value in f.get('ZENDRIX4', []):
            print(value.encode('ascii').hex())
    elif kind == 'm4a':
        data = open(path, 'rb').read()
        ilst_at, ilst_size = ilst_path(data)[3]
        for k, at, size in atoms(data, ilst_at + 8, ilst_at + ilst_size):
            if k != b'OMZD':
                continue
            for k2, at2, size2 in atoms(data, at + 8, at + size):
                if k2 == b'OZDB':
                    last = [data[a + 8:a + s] for k3, a, s in atoms(data, at2 + 8, at2 + size2) if k3 == b'data']
                    print(last[-1].hex())
    elif kind == 'wav':
        data = open(path, 'rb').read()
        for cid, at, size in chunks(data, 12, len(data)):
            if cid != b'LIST' or data[at + 8:at + 12] != b'INFO':
                continue
            for iid, iat, isize in chunks(data, at + 12, at + 8 + size):
                if iid != b'OMZD':
                    continue
                for zid, zat, zsize in chunks(data, iat + 8, iat + 8 + isize):
                    if zid == b'OZDB':
                        last = [data[a + 8:a + 8 + s] for c, a, s in chunks(data, zat + 8, zat + 8 + zsize)
                                if c == b'data']
                        print(last[-1].hex())
)PY";

std::string hexOf(const Bytes& bytes)
{
    return carrierfixtures::hexOf(std::string(bytes.begin(), bytes.end()));
}

Bytes bytesOfHex(const std::string& sHex)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < sHex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(sHex.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes valueChunk(std::uint32_t uId, std::uint32_t uValue)
{
    Bytes payload;
    privtagtest::putU32(payload, uValue);
    return chunk(uId, payload);
}

// A cue chunk of one cue at dStart milliseconds.
Bytes cueChunk(double dStart)
{
    Bytes payload;
    privtagtest::putU32(payload, 1);
    privtagtest::putU32(payload, 1); // record version
    privtagtest::putText(payload, u"Kept");
    privtagtest::putU32(payload, 0); // display order
    privtagtest::putU32(payload, 0); // type
    privtagtest::putF64(payload, dStart);
    privtagtest::putF64(payload, 0.0);
    privtagtest::putU32(payload, static_cast<std::uint32_t>(-1)); // repeats
    privtagtest::putU32(payload, 0);                              // hot cue
    return chunk(MetadataCodec::kIdCues, payload);
}

// What another writer of the family left: a cue, its play count and
// last-played values, and a chunk this program does not know.
const Bytes kPlayCount = valueChunk(makeChunkId("PCNT"), 17);
const Bytes kLastPlayedTime = valueChunk(makeChunkId("LPTM"), 4711);
const Bytes kLastPlayedDate = valueChunk(makeChunkId("LPDT"), (2023 << 16) | (4 << 8) | 1);
const Bytes kUnknown = chunk(makeChunkId("ZZZ1"), {1, 2, 3});
const Bytes kGood = privtagtest::tag({cueChunk(12345.0), kPlayCount, kLastPlayedTime, kLastPlayedDate, kUnknown});

Bytes damaged()
{
    Bytes bytes = kGood;
    bytes[bytes.size() - 20] ^= 0x40; // a value byte: the checksum no longer matches
    return bytes;
}

const Bytes kNewer = privtagtest::tag({cueChunk(999.0)}, 4);
const Bytes kForeignRoot = chunk(makeChunkId("RIFF"), {1, 2, 3, 4});

bool contains(const Bytes& haystack, const Bytes& needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

class PrivateTagCarrier : public carriertest::CarrierTestBase, public ::testing::WithParamInterface<const char*> {
protected:
    std::string script(const std::string& sArgs, bool* pOk = nullptr)
    {
        return run("/usr/bin/python3 " + carrierfixtures::quoted(m_sScript) + " " + sArgs + " 2>&1", pOk);
    }
    bool isXiph() const { return std::string(GetParam()) == "ogg" || std::string(GetParam()) == "flac"; }
    // The carrier's form of a tag: basE91 text for the Xiph field.
    Bytes carried(const Bytes& tag) const
    {
        if (!isXiph())
            return tag;
        const std::string sText = BasE91::encodeBytes(tag.data(), tag.size());
        return Bytes(sText.begin(), sText.end());
    }
    // The private tags of the file, in file order, as bytes.
    std::vector<Bytes> listed(const std::string& sPath)
    {
        std::vector<Bytes> out;
        std::istringstream in(script(std::string("list ") + GetParam() + " " + carrierfixtures::quoted(sPath)));
        for (std::string sLine; std::getline(in, sLine);) {
            Bytes bytes = bytesOfHex(sLine);
            if (isXiph())
                bytes = BasE91::decodeText(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            out.push_back(bytes);
        }
        return out;
    }
    omtest::TempDir m_dir;
    std::string m_sScript = m_dir.write("private_tags.py", kScript);
};

} // namespace

TEST_P(PrivateTagCarrier, TagsThatDoNotDecodeAreKeptByteForByte)
{
    const struct {
        const char* pName;
        std::vector<Bytes> tags;
        bool bGood; // the last one decodes
    } cases[] = {
        {"newer version", {kNewer}, false},
        {"foreign root", {kForeignRoot}, false},
        {"damaged before good", {damaged(), kGood}, true},
    };
    const std::string sBase = m_dir.file(std::string("base.") + GetParam());
    bool bOk = false;
    const std::string sMade = script(std::string("make ") + GetParam() + " " + carrierfixtures::quoted(sBase), &bOk);
    ASSERT_TRUE(bOk) << sMade;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        const std::string sPath = m_dir.file(std::string("song.") + GetParam());
        std::filesystem::copy_file(sBase, sPath, std::filesystem::copy_options::overwrite_existing);
        std::string sArgs = std::string("put ") + GetParam() + " " + carrierfixtures::quoted(sPath);
        for (const Bytes& tag : c.tags)
            sArgs += " " + hexOf(carried(tag));
        const std::string sPut = script(sArgs, &bOk);
        ASSERT_TRUE(bOk) << sPut;
        ASSERT_EQ(listed(sPath), c.tags);

        SmartPtr<ContentEntryTrack> track = readTrack(sPath);
        ASSERT_TRUE(track);
        if (c.bGood) {
            ASSERT_EQ(track->getCues().size(), 1u) << "the good tag is read";
            EXPECT_DOUBLE_EQ(track->getCues()[0].getStart(), 12345.0);
            EXPECT_EQ(track->getInt(ePrivateTagSize), static_cast<std::int32_t>(kGood.size()));
        } else {
            EXPECT_TRUE(track->getCues().empty());
            EXPECT_EQ(track->getInt(ePrivateTagSize), 0);
        }
        ASSERT_EQ(writeTrack(track), 0);

        // Every tag that does not decode is still there, as it was and in
        // its order; the one that decoded gave way to the new tag, which
        // comes last and carries what the good one carried.
        std::vector<Bytes> after = listed(sPath);
        ASSERT_EQ(after.size(), c.bGood ? c.tags.size() : c.tags.size() + 1);
        for (std::size_t i = 0; i + 1 < after.size(); ++i)
            EXPECT_TRUE(after[i] == c.tags[i]) << "tag " << i << " changed";
        const Bytes& fresh = after.back();
        EXPECT_NE(fresh, c.tags.back());
        if (c.bGood) {
            for (const Bytes* pChunk : {&kPlayCount, &kLastPlayedTime, &kLastPlayedDate, &kUnknown})
                EXPECT_TRUE(contains(fresh, *pChunk)) << "a chunk of the good tag is gone";
        }

        SmartPtr<ContentEntryTrack> again = readTrack(sPath);
        ASSERT_TRUE(again);
        EXPECT_GT(again->getInt(ePrivateTagSize), 0) << "the new tag is read";
        ASSERT_EQ(again->getCues().size(), c.bGood ? 1u : 0u);
        if (c.bGood) {
            EXPECT_DOUBLE_EQ(again->getCues()[0].getStart(), 12345.0);
        }

        // Removing the private tag removes the new one only.
        ContentEntryTrack::s_nID3Mode = 0;
        ASSERT_EQ(again->removeZendrixFileTag(), 0);
        after = listed(sPath);
        ASSERT_EQ(after.size(), c.bGood ? c.tags.size() - 1 : c.tags.size());
        for (std::size_t i = 0; i < after.size(); ++i)
            EXPECT_TRUE(after[i] == c.tags[i]) << "tag " << i << " changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Carriers, PrivateTagCarrier, ::testing::Values("mp3", "aiff", "ogg", "flac", "m4a", "wav"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
