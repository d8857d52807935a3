/*
 * Checks MetadataCodec's encoding and decoding of a track's private tag. It covers the exact bytes
 * of a reset track, round trips to equal tracks and identical bytes, chunk order and child counts,
 * and the keeping of unknown and carried chunks. It also covers failure on foreign, truncated,
 * oversized or wrongly checksummed input. Tags come from encode or the support helpers tag and
 * chunk, and are inspected with childrenOf and findChunk, which read the 12-byte headers of id,
 * body size and child count. Ids are stored little-endian, so the root "ZNMD" appears as
 * 'D','M','N','Z'.
 */
#include "PrivateTagTestSupport.h"

#include "Base/Utils/ZendrixFileTypes.h"

#include "OM/GP/FileName.h"
#include "OM/GP/MemoryStream.h"

#include "TempDir.h"

#include <gtest/gtest.h>

using namespace privtagtest;

namespace {

class MetadataCodecTest : public PrivateTagTestBase {};

} // namespace

// Both flag values give these same 84 bytes for a reset track.
TEST_F(MetadataCodecTest, ResetTrackEncodesToTheReferenceBytes)
{
    const Bytes expected = {
        'D', 'M', 'N', 'Z', 0x48, 0, 0, 0, 2, 0, 0, 0,    // root "ZNMD", size 72, two children
        'R', 'D', 'H', ' ', 0x20, 0, 0, 0, 2, 0, 0, 0,    // " HDR", size 32, two children
        'S', 'K', 'H', 'C', 4, 0, 0, 0, 0, 0, 0, 0,       // "CHKS"
        0xFB, 0x05, 0, 0,                                 // checksum 1531
        'N', 'S', 'R', 'V', 4, 0, 0, 0, 0, 0, 0, 0,       // "VRSN"
        3, 0, 0, 0,                                       // version 3
        'A', 'T', 'A', 'D', 0x10, 0, 0, 0, 1, 0, 0, 0,    // "DATA", size 16, one child
        'P', 'E', 'U', 'C', 4, 0, 0, 0, 0, 0, 0, 0,       // "CUEP"
        0, 0, 0, 0,                                       // no cues
    };
    for (const int nFlags : {0, 1}) {
        SmartPtr<ContentEntryTrack> track = freshTrack();
        EXPECT_EQ(encode(track, nFlags), expected) << "flags " << nFlags;
    }
}

namespace {

// Compares every listed text, int and float property, the persistent flags, the identity and each
// cue field. The cue counts are asserted first, so the loop never indexes past the shorter list.
void expectSameValues(const ContentEntryTrack& a, const ContentEntryTrack& b)
{
    for (const EContentEntryProperties e : kTextProperties)
        EXPECT_EQ(a.getText(e), b.getText(e)) << "property " << e;
    for (const EContentEntryProperties e : kIntProperties)
        EXPECT_EQ(a.getInt(e), b.getInt(e)) << "property " << e;
    for (const EContentEntryProperties e : kFloatProperties)
        EXPECT_EQ(a.getFloat(e), b.getFloat(e)) << "property " << e;
    EXPECT_EQ(a.getFlags(ePersistentFlags), b.getFlags(ePersistentFlags));
    EXPECT_TRUE(a.getAudioId() == b.getAudioId());
    ASSERT_EQ(a.getCues().size(), b.getCues().size());
    for (std::size_t i = 0; i < a.getCues().size(); ++i) {
        const ContentEntryTrackCue& x = a.getCues()[i];
        const ContentEntryTrackCue& y = b.getCues()[i];
        EXPECT_EQ(x.getName(), y.getName()) << "cue " << i;
        EXPECT_EQ(x.getDisplayOrder(), y.getDisplayOrder()) << "cue " << i;
        EXPECT_EQ(x.getType(), y.getType()) << "cue " << i;
        EXPECT_EQ(x.getStart(), y.getStart()) << "cue " << i;
        EXPECT_EQ(x.getLength(), y.getLength()) << "cue " << i;
        EXPECT_EQ(x.getRepeats(), y.getRepeats()) << "cue " << i;
        EXPECT_EQ(x.getHotCue(), y.getHotCue()) << "cue " << i;
    }
}

// The ids of a chunk body's children in file order, with the child count
// the parent claims.
struct ChildList {
    // The header's stored count, kept apart from the ids so that tests can compare it with the
    // children actually found.
    std::uint32_t nClaimed = 0;
    std::vector<std::uint32_t> ids;
};

// Walks from behind the chunk's header, plus nPayload bytes of its own payload, to the end of its
// body. Each child is hopped by 12 plus its size. Every caller here passes nPayload 0.
ChildList childrenOf(const Bytes& tag, std::size_t nChunkAt, std::size_t nPayload = 0)
{
    ChildList list;
    const std::size_t nEnd = nChunkAt + 12 + readU32(tag, nChunkAt + 4);
    list.nClaimed = readU32(tag, nChunkAt + 8);
    for (std::size_t at = nChunkAt + 12 + nPayload; at < nEnd; at += 12 + readU32(tag, at + 4))
        list.ids.push_back(readU32(tag, at));
    return list;
}

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// Scans every byte offset rather than chunk boundaries, so it returns the first place the four id
// bytes occur, which could lie inside a payload.
std::size_t findChunk(const Bytes& tag, std::uint32_t nId)
{
    for (std::size_t at = 0; at + 4 <= tag.size(); ++at) {
        if (readU32(tag, at) == nId)
            return at;
    }
    return kNotFound;
}

} // namespace

TEST_F(MetadataCodecTest, FullTrackRoundTripsToAnEqualTrack)
{
    SmartPtr<ContentEntryTrack> source = freshTrack();
    fillTrack(*source, 16);
    const Bytes bytes = encode(source);

    SmartPtr<ContentEntryTrack> target = freshTrack();
    std::string sError;
    ASSERT_EQ(decode(bytes, target, &sError), 0) << sError;
    expectSameValues(*source, *target);
    EXPECT_EQ(encode(target), bytes) << "a decoded tag encodes to the same bytes";
    // Decode marks every text property and the cues as modified.
    for (const EContentEntryProperties e : kTextProperties)
        EXPECT_TRUE(target->isModified(e));
    EXPECT_TRUE(target->isModified(eCues));
}

TEST_F(MetadataCodecTest, ChunksStandInAscendingOrderWithExactChildCounts)
{
    SmartPtr<ContentEntryTrack> track = freshTrack();
    track->setText(eTitle, u"Intro");
    // Setting eModifiedDate adds kIdModified to the header's children between CHKS and VRSN, which
    // a reset track's header lacks. Rating 0 still writes RANK.
    track->setInt(eModifiedDate, (2020 << 16) | (1 << 8) | 1);
    track->setInt(eRating, 0);
    const Bytes bytes = encode(track);

    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{'D', 'M', 'N', 'Z'}));
    EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.begin() + 16), (Bytes{'R', 'D', 'H', ' '}));
    const ChildList root = childrenOf(bytes, 0);
    EXPECT_EQ(root.ids, (std::vector<std::uint32_t>{MetadataCodec::kIdHeader, MetadataCodec::kIdData}));
    const ChildList header = childrenOf(bytes, 12);
    EXPECT_EQ(header.ids, (std::vector<std::uint32_t>{MetadataCodec::kIdChecksum, MetadataCodec::kIdModified,
                                                       MetadataCodec::kIdVersion}));
    EXPECT_EQ(header.nClaimed, 3u);
    // DATA's offset is found by scanning, because HDR's size depends on its children.
    const ChildList data = childrenOf(bytes, findChunk(bytes, MetadataCodec::kIdData));
    EXPECT_EQ(data.ids, (std::vector<std::uint32_t>{MetadataCodec::kIdCues, makeChunkId("RANK"),
                                                     makeChunkId("TIT2")}));
    EXPECT_EQ(data.nClaimed, 3u);
}

TEST_F(MetadataCodecTest, UnknownAndCarriedChunksSurviveReadCopyAndWrite)
{
    const Bytes unknownA = chunk(makeChunkId("ZZZ1"), {1, 2, 3}, {chunk(makeChunkId("INNR"), {9})});
    const Bytes unknownB = chunk(makeChunkId("AAA0"), {4});
    // A second ZZZ1 later in the tag; the output shows that the first one is kept.
    const Bytes secondA = chunk(makeChunkId("ZZZ1"), {7, 7});
    Bytes playCount;
    putU32(playCount, 12);
    // PCNT, LPTM and LPDT share the same 4-byte value, 12.
    const Bytes pcnt = chunk(makeChunkId("PCNT"), playCount);
    const Bytes lptm = chunk(makeChunkId("LPTM"), playCount);
    const Bytes lpdt = chunk(makeChunkId("LPDT"), playCount);
    Bytes title;
    putText(title, u"Song");
    const Bytes input = tag({unknownA, pcnt, chunk(makeChunkId("TIT2"), title), unknownB, secondA, lptm, lpdt,
                             chunk(MetadataCodec::kIdCues, Bytes(4, 0))});

    // The road of a tag reader: decode into a copy, copy the result back.
    SmartPtr<ContentEntryTrack> track = freshTrack();
    SmartPtr<ContentEntry> scratch = track->copy();
    auto* pScratch = static_cast<ContentEntryTrack*>(scratch.get());
    // Views the copy as a track, so that decode can fill it.
    SmartPtr<ContentEntryTrack> scratchTrack(pScratch);
    std::string sError;
    ASSERT_EQ(decode(input, scratchTrack, &sError), 0) << sError;
    ASSERT_TRUE(scratch->copy()->copyTo(SmartPtr<ContentEntry>(track.get()), false));
    // The play count changes after the copy, yet the tail below still expects the PCNT chunk with
    // its read value, byte for byte.
    track->setInt(ePlayCount, 99);

    const Bytes output = encode(track);
    const std::size_t nData = findChunk(output, MetadataCodec::kIdData);
    const ChildList data = childrenOf(output, nData);
    EXPECT_EQ(data.ids, (std::vector<std::uint32_t>{MetadataCodec::kIdCues, makeChunkId("TIT2"), makeChunkId("AAA0"),
                                                     makeChunkId("LPDT"), makeChunkId("LPTM"), makeChunkId("PCNT"),
                                                     makeChunkId("ZZZ1")}))
        << "kept chunks follow the known ones in ascending id order";
    EXPECT_EQ(data.nClaimed, data.ids.size());
    // The kept chunks are the last bytes of the output, so their total size locates the tail.
    const Bytes tail(output.end() - static_cast<std::ptrdiff_t>(unknownB.size() + lpdt.size() + lptm.size() +
                                                                 pcnt.size() + unknownA.size()),
                     output.end());
    Bytes expectedTail = unknownB;
    for (const Bytes* p : {&lpdt, &lptm, &pcnt, &unknownA})
        expectedTail.insert(expectedTail.end(), p->begin(), p->end());
    EXPECT_EQ(tail, expectedTail) << "byte for byte; the first of two with one id wins";

    // Decoding the output and encoding it again gives the same bytes.
    SmartPtr<ContentEntryTrack> again = freshTrack();
    ASSERT_EQ(decode(output, again, &sError), 0) << sError;
    EXPECT_EQ(encode(again), output);
}

TEST_F(MetadataCodecTest, FailedDecodeKeepsTheTracksKeptChunks)
{
    SmartPtr<ContentEntryTrack> track = freshTrack();
    const Bytes withUnknown = tag({chunk(makeChunkId("ZZZ1"), {1})});
    ASSERT_EQ(decode(withUnknown, track), 0);
    const ContentEntryTrack::UnknownChunkMap kept = track->getUnknownChunks();
    // Version 4 is past the newest version read, so this decode fails.
    Bytes broken = tag({chunk(makeChunkId("ZZZ2"), {2})}, 4);
    EXPECT_EQ(decode(broken, track), 1);
    // The failed decode leaves the earlier decode's unknown chunks untouched.
    EXPECT_EQ(track->getUnknownChunks(), kept);
}

namespace {

// Writes a RIFF chunk: id, a 32-bit size of the body without padding, the body, then a zero byte
// when the size is odd, so the next chunk starts on an even offset.
void putRiffChunk(Bytes& out, const char* pId, const Bytes& body)
{
    out.insert(out.end(), pId, pId + 4);
    putU32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2 != 0)
        out.push_back(0);
}

// A WAV file of four bytes of sound whose INFO list carries `tag` as its
// private tag.
Bytes wavCarrying(const Bytes& tag)
{
    // The standard WAVE fmt fields: PCM format 1 with 2 channels, 44100 Hz, 4 bytes a frame and 16
    // bits a sample.
    Bytes format;
    for (const std::uint32_t u : {0x00020001u, 44100u, 44100u * 4, 0x00100004u})
        putU32(format, u);
    // The private tag is nested as LIST INFO, then OMZD, then OZDB, then data, with tag as the
    // data body.
    Bytes data;
    putRiffChunk(data, "data", tag);
    Bytes privateTag;
    putRiffChunk(privateTag, "OZDB", data);
    Bytes info = {'I', 'N', 'F', 'O'};
    putRiffChunk(info, "OMZD", privateTag);
    Bytes body = {'W', 'A', 'V', 'E'};
    putRiffChunk(body, "fmt ", format);
    // Four bytes of sound: one 16-bit stereo frame.
    putRiffChunk(body, "data", Bytes(4, 0));
    putRiffChunk(body, "LIST", info);
    Bytes file;
    putRiffChunk(file, "RIFF", body);
    return file;
}

} // namespace

// A tag whose root is not the private tag's decodes to nothing: the track
// keeps no chunk of it. It is not this program's to drop either: a write of
// the file it stands in keeps it byte for byte beside the new tag.
TEST_F(MetadataCodecTest, ForeignRootFailsAndKeepsNothing)
{
    // A well-formed chunk whose id is RIFF rather than the private tag's root id.
    Bytes foreign = chunk(makeChunkId("RIFF"), {1, 2, 3, 4});
    SmartPtr<ContentEntryTrack> track = freshTrack();
    std::string sError;
    EXPECT_EQ(decode(foreign, track, &sError), 1);
    EXPECT_NE(sError.find("not a private tag"), std::string::npos) << sError;
    EXPECT_TRUE(track->getUnknownChunks().empty());

    // The file types pick the WAV class for the file, for this test only.
    struct FileTypes {
        FileTypes() { EXPECT_TRUE(ZendrixFileTypes::staticInit()); }
        ~FileTypes() { ZendrixFileTypes::staticDeinit(); }
    } fileTypes;
    omtest::TempDir dir;
    const Bytes file = wavCarrying(foreign);
    const std::string sPath = dir.write("foreign.wav", std::string(file.begin(), file.end()));
    const OM::GP::FileName name(
        OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(sPath.c_str())));
    SmartPtr<ContentEntryTrack> fileTrack = newTrack(name);
    ASSERT_TRUE(fileTrack && fileTrack->setFileName(name, OM::GP::WString()));
    // Reading the file's tag succeeds, but it records no chunk of the foreign tag and a private
    // tag size of 0.
    EXPECT_EQ(fileTrack->readFileTag(false), 0);
    EXPECT_TRUE(fileTrack->getUnknownChunks().empty());
    EXPECT_EQ(fileTrack->getInt(ePrivateTagSize), 0);
    // The static ID3 mode is set only for this write and put back to 0 afterwards.
    ContentEntryTrack::s_nID3Mode = 1;
    EXPECT_EQ(fileTrack->writeFileTag(false), 0);
    ContentEntryTrack::s_nID3Mode = 0;
    const std::string sAfter = omtest::readFile(sPath);
    // The foreign tag's own wrapping, OZDB around data, must still appear unchanged in the written
    // file.
    Bytes data;
    putRiffChunk(data, "data", foreign);
    Bytes kept;
    putRiffChunk(kept, "OZDB", data);
    EXPECT_NE(sAfter.find(std::string(kept.begin(), kept.end())), std::string::npos)
        << "the foreign tag is still in the file, as it was";
    EXPECT_NE(sAfter.find("DMNZ"), std::string::npos) << "beside the new tag";
    // The track is dropped before RefCount::processDelete runs.
    fileTrack = nullptr;
    RefCount::processDelete(false);
}

TEST_F(MetadataCodecTest, ChecksumCoversAllButTheLastFourBytes)
{
    SmartPtr<ContentEntryTrack> track = freshTrack();
    track->setText(eTitle, u"Intro");
    const Bytes good = encode(track);
    const std::size_t nTitle = findChunk(good, makeChunkId("TIT2"));
    ASSERT_NE(nTitle, kNotFound);

    Bytes changed = good;
    // nTitle + 16 lies behind the 12-byte header and the 4-byte count, so this is the first byte
    // of the title text.
    changed[nTitle + 16] ^= 0x01;
    std::string sError;
    EXPECT_EQ(decode(changed, freshTrack(), &sError), 1);
    EXPECT_NE(sError.find("checksum"), std::string::npos) << sError;

    Bytes lastBytes = good;
    lastBytes[good.size() - 1] ^= 0x01; // the title's last unit, outside the sum
    EXPECT_EQ(decode(lastBytes, freshTrack()), 0);

    // Built with no checksum chunk. The text is a count of 1 followed by the unit 'x'.
    const Bytes unchecked = tag({chunk(makeChunkId("TIT2"), {1, 0, 0, 0, 'x', 0})}, 3, false);
    SmartPtr<ContentEntryTrack> target = freshTrack();
    EXPECT_EQ(decode(unchecked, target), 0) << "a tag without checksum is taken unchecked";
    EXPECT_EQ(target->getText(eTitle), u"x");
}

TEST_F(MetadataCodecTest, VersionsUpToThreeDecode)
{
    // Versions 0 to 3 decode; 4 and 5 fail.
    for (std::uint32_t nVersion = 0; nVersion <= 5; ++nVersion) {
        std::string sError;
        const int nResult = decode(tag({}, nVersion), freshTrack(), &sError);
        EXPECT_EQ(nResult, nVersion <= 3 ? 0 : 1) << "version " << nVersion << " " << sError;
    }
}

TEST_F(MetadataCodecTest, ChunkSizeIsBoundByTheAudioFile)
{
    Bytes title;
    // 600 UTF-16 units take 1200 bytes, plus the count and headers, which is more than a 1 KB file
    // holds.
    putText(title, OM::GP::WString(600, u'x'));
    const Bytes bytes = tag({chunk(makeChunkId("TIT2"), title)});
    SmartPtr<ContentEntryTrack> track = freshTrack();
    track->setInt(eFileSizeKB, 1);
    EXPECT_EQ(decode(bytes, track), 1) << "a 1 KB file cannot hold a 1.2 KB tag";
    // -1 is read as an unknown size, and that fails too.
    track->setInt(eFileSizeKB, -1);
    EXPECT_EQ(decode(bytes, track), 1) << "unknown file size";
    track->setInt(eFileSizeKB, 2);
    EXPECT_EQ(decode(bytes, track), 0);
}

// Every row starts from one valid tag and breaks one thing; each must fail
// cleanly (and pass the sanitizers), or decode when the row says so.
TEST_F(MetadataCodecTest, CorruptTagsFailCleanly)
{
    SmartPtr<ContentEntryTrack> source = freshTrack();
    fillTrack(*source, 4);
    const Bytes good = encode(source);
    const std::size_t nData = findChunk(good, MetadataCodec::kIdData);
    const std::size_t nCues = findChunk(good, MetadataCodec::kIdCues);
    const std::size_t nTitle = findChunk(good, makeChunkId("TIT2"));

    // Cut at every chunk boundary (and a byte either side).
    std::vector<std::size_t> cuts;
    // Only offsets whose four bytes read a known chunk id count as boundaries. Each is cut there,
    // one byte into the id, and at 13, just past the 12-byte header.
    for (std::size_t at = 0; at < good.size(); ++at) {
        const std::uint32_t nId = readU32(good, at);
        if (!MetadataCodec::findChunk(nId))
            continue;
        for (const std::size_t d : {std::size_t(0), std::size_t(1), std::size_t(13)}) {
            if (at + d < good.size())
                cuts.push_back(at + d);
        }
    }
    // Also cut at the whole tag but its last byte, inside the root header at 4, and at nothing at
    // all.
    cuts.push_back(good.size() - 1);
    cuts.push_back(4);
    cuts.push_back(0);
    for (const std::size_t nCut : cuts) {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(nCut));
        EXPECT_EQ(decode(cut, freshTrack()), 1) << "cut at " << nCut;
    }

    struct Row {
        const char* pName;
        std::size_t nAt;
        std::uint32_t nValue;
        int nExpected;
    };
    // Offset 36 follows the root header, HDR's header and the checksum chunk's header, 12 bytes
    // each, so it is the checksum value. The real root size is good.size() - 12, so the "just past
    // the end" row claims one byte more than exists.
    const Row rows[] = {
        {"root size past the end", 4, 0xFFFFFFF0u, 1},
        {"root size wraps an addition", 4, 0xFFFFFFFFu, 1},
        {"root size just past the end", 4, static_cast<std::uint32_t>(good.size() - 11), 1},
        {"root child count too large", 8, 3, 1},
        {"root child count huge", 8, 0x7FFFFFFFu, 1},
        {"data child count one too many", nData + 8, readU32(good, nData + 8) + 1, 1},
        {"data size past its parent", nData + 4, readU32(good, nData + 4) + 4, 1},
        {"text count past its chunk", nTitle + 12, readU32(good, nTitle + 12) + 1, 1},
        {"text count huge", nTitle + 12, 0x7FFFFFFFu, 1},
        {"zero-size text chunk", nTitle + 4, 0, 1},
        {"cue chunk of zero size", nCues + 4, 0, 1},
        {"version too new", findChunk(good, MetadataCodec::kIdVersion) + 12, 4, 1},
        {"checksum off by one", 36, readU32(good, 36) + 1, 1},
        // Negative counts read as none; the rest of the body is skipped.
        {"negative data child count", nData + 8, 0xFFFFFFFFu, 0},
    };
    for (const Row& row : rows) {
        Bytes bytes = good;
        setU32(bytes, row.nAt, row.nValue);
        // After the patch the checksum is zeroed, recomputed over the tag and, when that succeeds,
        // written back, so only the patched field is wrong. The checksum row keeps its own patch
        // instead.
        if (row.nAt != 36) {
            setU32(bytes, 36, 0);
            std::uint32_t uSum = 0;
            if (MetadataCodec::computeChecksum(bytes.data(), bytes.size(), uSum))
                setU32(bytes, 36, uSum);
        }
        std::string sError;
        EXPECT_EQ(decode(bytes, freshTrack(), &sError), row.nExpected) << row.pName << ": " << sError;
        if (row.nExpected == 1) {
            EXPECT_FALSE(sError.empty()) << row.pName;
        }
    }

    // Every single flipped byte of the checksummed range is caught, but
    // those of the header's and the checksum's ids: they turn the checksum
    // into an unknown chunk, and a tag without one is taken unchecked.
    for (std::size_t at = 8; at + 4 < good.size(); ++at) {
        // Offsets 12 to 15 and 24 to 27 hold the HDR and CHKS ids, and 36 to 39 the checksum
        // value. The loop also stops before the last four bytes, which the sum leaves out.
        if ((at >= 12 && at < 16) || (at >= 24 && at < 28) || (at >= 36 && at < 40))
            continue;
        Bytes bytes = good;
        // XOR with 0x20 changes a single bit.
        bytes[at] ^= 0x20;
        EXPECT_EQ(decode(bytes, freshTrack()), 1) << "flipped byte " << at;
    }
}

TEST_F(MetadataCodecTest, ZeroSizeUnknownChunkIsKept)
{
    // A 12-byte header with no body.
    const Bytes empty = chunk(makeChunkId("NULL"), {});
    SmartPtr<ContentEntryTrack> track = freshTrack();
    ASSERT_EQ(decode(tag({empty}), track), 0);
    const Bytes out = encode(track);
    // As the only kept chunk it is written last, all 12 bytes of it.
    EXPECT_EQ(Bytes(out.end() - 12, out.end()), empty);
}

TEST_F(MetadataCodecTest, PaddingBehindTheTagIsNeverRead)
{
    SmartPtr<ContentEntryTrack> source = freshTrack();
    source->setText(eArtist, u"Someone");
    Bytes bytes = encode(source);
    // 512 bytes of padding and a stray 0xFF behind the tag.
    MetadataCodec::addPadding(bytes, 512);
    bytes.push_back(0xFF);
    SmartPtr<ContentEntryTrack> target = freshTrack();
    ASSERT_EQ(decode(bytes, target), 0);
    EXPECT_EQ(target->getText(eArtist), u"Someone");
}

TEST_F(MetadataCodecTest, StreamFormsMatchTheMemoryForms)
{
    SmartPtr<ContentEntryTrack> source = freshTrack();
    fillTrack(*source);
    const Bytes bytes = encode(source);

    OM::GP::MemoryStream stream;
    ASSERT_TRUE(stream.getMemoryStorage().init(OM::GP::IStorage::eReadWrite, 0, 256));
    EXPECT_EQ(MetadataCodec::encodeMetadata(stream, SmartPtr<const ContentEntryTrack>(source), 0), 0);
    ASSERT_EQ(static_cast<std::size_t>(stream.getStorage()->getPos()), bytes.size());
    EXPECT_EQ(MetadataCodec::addPadding(stream, 100), 0);
    // A negative padding adds nothing, so the position stays at bytes.size() + 100.
    EXPECT_EQ(MetadataCodec::addPadding(stream, -1), 0);
    EXPECT_EQ(static_cast<std::size_t>(stream.getStorage()->getPos()), bytes.size() + 100);
    EXPECT_EQ(Bytes(stream.getMemoryStorage().getBuffer(), stream.getMemoryStorage().getBuffer() + bytes.size()),
              bytes);

    SmartPtr<ContentEntryTrack> target = freshTrack();
    ASSERT_EQ(MetadataCodec::decodeMetadata(stream, target, 0), 0);
    expectSameValues(*source, *target);
}

TEST_F(MetadataCodecTest, SecondInitLeavesTheTableAndEmptyTableWritesNothing)
{
    // A second init while the table is already inited leaves it as it was, and encode still gives
    // 84 bytes.
    MetadataCodec::initChunkMap();
    EXPECT_TRUE(MetadataCodec::isChunkMapInited());
    SmartPtr<ContentEntryTrack> track = freshTrack();
    EXPECT_EQ(encode(track).size(), 84u);

    MetadataCodec::deInitChunkMap();
    // Without the table nothing is encoded, and a second deInit does no harm.
    EXPECT_TRUE(encode(track).empty());
    MetadataCodec::deInitChunkMap();
    EXPECT_FALSE(MetadataCodec::isChunkMapInited());
    MetadataCodec::initChunkMap();
    EXPECT_EQ(encode(track).size(), 84u);
}

// Another writer may hang chunks below a value chunk. They are not kept: the
// value is written anew from the track, and a kept child behind a value that
// is not written again would be read as that value next time.
TEST_F(MetadataCodecTest, ChildrenOfValueChunksAreSteppedOver)
{
    Bytes emptyTitle(4, 0);
    Bytes rating;
    putU32(rating, 40);
    // TIT2 with empty text and an XTRA child, followed by RANK as a sibling.
    const Bytes input = tag({chunk(makeChunkId("TIT2"), emptyTitle, {chunk(makeChunkId("XTRA"), {1, 2})}),
                             chunk(makeChunkId("RANK"), rating)});
    SmartPtr<ContentEntryTrack> track = freshTrack();
    ASSERT_EQ(decode(input, track), 0);
    // RANK is still read, so stepping over XTRA keeps the walk on the next sibling.
    EXPECT_EQ(track->getInt(eRating), 40);
    // XTRA is not kept as an unknown chunk either.
    EXPECT_TRUE(track->getUnknownChunks().empty());
    SmartPtr<ContentEntryTrack> again = freshTrack();
    ASSERT_EQ(decode(encode(track), again), 0);
    EXPECT_EQ(encode(again), encode(track));
}
