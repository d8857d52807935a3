// The Serato marker decoder on real "Serato Markers_" payloads dumped from
// tracks Serato DJ tagged, and on bodies made here entry by entry.

#include "Converter/SeratoDecoder.h"

#include "OM/GP/BoundedReader.h"

#include "SeratoMarkerBuilder.h"
#include "SeratoSamples.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/xiphcomment.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using seratotest::Bytes;
using seratotest::BodyBuilder;
using seratotest::id3Body;
using seratotest::mp4Body;
using seratotest::mp4Payload;
using seratotest::sample;
// slot -> start ms
using CueSet = std::map<int, double>;
// slot -> (start ms, length ms)
using LoopSet = std::map<int, std::pair<double, double>>;

// Checks the Serato marker decoder in its three input forms: the binary ID3 body, the MP4 payload
// with a text envelope ahead of the body, and the Xiph comment text. Inputs are real dumps or
// bodies built entry by entry. Each test feeds a fresh decoder, then compares what getCues and
// getLoops hold, flattened by cuesOf and loopsOf into maps keyed by slot, alongside the boolean
// the parse returned. The two are checked apart because several cases return false yet keep the
// entries read before the body went wrong. The ID3 GEOB lookup, the Xiph field lookup and null
// inputs are covered too.
Bytes bytesOf(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Keys the cues by slot number with their start in ms, so two decoders compare on slot and start
// alone; name, type and hot cue are left out here.
CueSet cuesOf(const SeratoDecoder& decoder)
{
    CueSet set;
    for (const auto& slot : decoder.getCues())
        set[slot.first] = slot.second.getStart();
    return set;
}

// Like cuesOf, but keeps each loop's start and length, both in ms.
LoopSet loopsOf(const SeratoDecoder& decoder)
{
    LoopSet set;
    for (const auto& slot : decoder.getLoops())
        set[slot.first] = {slot.second.getStart(), slot.second.getLength()};
    return set;
}

// Copies each wide character into one char, so only ASCII names such as "Serato Cue 4" come
// through intact.
std::string narrow(const OM::GP::WString& s)
{
    return std::string(s.begin(), s.end());
}

// The ID3 geometry: 22 bytes per entry and 4 value bytes with 7 bits used in each, as id3Body
// builds them. The MP4 form uses 19, 3 and 8 instead.
bool parseID3Body(SeratoDecoder& decoder, const Bytes& body)
{
    return decoder.parseSeratoMarkersBinaryFrame(body.data(), body.size(), 22, 4, 7);
}

// The reader starts at the payload's first byte. The size is the byte count the caller claims,
// which the short-payload tests set below payload.size().
bool parseMP4(SeratoDecoder& decoder, const Bytes& payload, std::uint32_t size)
{
    OM::GP::BoundedReader reader(payload, OM::GP::Endian::eBigEndian);
    return decoder.parseSeratoMP4Frame(reader, size);
}

} // namespace

TEST(SeratoDecoder, RealID3PayloadsGiveTheirMarkers)
{
    struct Case {
        const char* file;
        bool bFound;
        CueSet cues;
        LoopSet loops;
    };
    // Every dump is 318 bytes, four more than the 6-byte header plus 14 entries of 22 bytes (6 +
    // 308 = 314); BinaryBodyEdges shows trailing bytes are ignored. The last four dumps have no
    // slot set, so the parse reports false and stores nothing.
    const Case cases[] = {
        {"hotcue-positions-00m00s0-03m38s4-01m00s0-00m00s1-00m01s0.bin",
         true,
         {{1, 0}, {2, 218456}, {3, 60004}, {4, 108}, {5, 1015}},
         {}},
        {"aif-hotcues-and-loops.bin",
         true,
         {{1, 0}, {2, 254}, {4, 21124}, {5, 58689}},
         {{1, {108776, 8348}}, {3, {92080, 8348}}, {4, {254, 2087}}}},
        {"flips.bin", true, {{1, 4510}, {2, 21193}, {3, 54635}}, {}},
        {"hotcue-00m00s-red.bin", true, {{1, 0}}, {}},
        {"hotcue-00m00s0-blue.bin", true, {{1, 0}}, {}},
        {"hotcue-colors.bin", true, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}, {}},
        {"hotcues-with-names.bin", true, {{1, 0}, {2, 218456}, {3, 60004}}, {}},
        {"saved-loops.bin", true, {}, {{1, {0, 2086}}, {2, {0, 2086}}, {3, {0, 2086}}, {4, {0, 2086}}}},
        {"very-long-names.bin",
         true,
         {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}},
         {{1, {0, 2086}},
          {2, {0, 2086}},
          {3, {0, 2086}},
          {4, {0, 2086}},
          {5, {0, 2086}},
          {6, {0, 2086}},
          {7, {0, 2086}},
          {8, {0, 2086}}}},
        {"analyzed.bin", false, {}, {}},
        {"bpmlock-enabled.bin", false, {}, {}},
        {"aif-analyzed.bin", false, {}, {}},
        {"tracklist-color.bin", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes body = bytesOf(sample(std::string("markers_id3/") + c.file));
        ASSERT_EQ(318u, body.size());
        // A fresh decoder per file, since a parse overwrites only the slots it sets and would
        // otherwise mix files.
        SeratoDecoder decoder;
        EXPECT_EQ(c.bFound, parseID3Body(decoder, body));
        EXPECT_EQ(c.cues, cuesOf(decoder));
        EXPECT_EQ(c.loops, loopsOf(decoder));
    }
}

TEST(SeratoDecoder, DecodedMarkersCarryNamesTypesAndNoHotCue)
{
    SeratoDecoder decoder;
    ASSERT_TRUE(parseID3Body(decoder, bytesOf(sample("markers_id3/aif-hotcues-and-loops.bin"))));
    // Slot 4 is set in this dump ({4, 21124} in the table above), so at() finds it; the name
    // carries the slot number.
    const ContentEntryTrackCue& cue = decoder.getCues().at(4);
    EXPECT_EQ("Serato Cue 4", narrow(cue.getName()));
    EXPECT_EQ(ContentEntryTrackCue::eCueTypeCue, cue.getType());
    EXPECT_EQ(0.0, cue.getLength());
    // The decoder leaves the hot cue at -1; hot-cue slots are given out by
    // migrateSeratoCueLoopsToZendrix, as SeratoMarkerMigrationTest shows.
    EXPECT_EQ(-1, cue.getHotCue());
    EXPECT_EQ(-1, cue.getRepeats());
    EXPECT_EQ(0, cue.getDisplayOrder());
    const ContentEntryTrackCue& loop = decoder.getLoops().at(3);
    EXPECT_EQ("Serato Loop 3", narrow(loop.getName()));
    EXPECT_EQ(ContentEntryTrackCue::eCueTypeLoop, loop.getType());
    EXPECT_EQ(-1, loop.getHotCue());
}

TEST(SeratoDecoder, RealMP4PayloadsGiveTheirMarkers)
{
    SeratoDecoder decoder;
    // The decoded MP4 dump is the bare body; mp4Payload puts the 42-byte envelope in front of it,
    // as the MP4 frame carries it.
    const Bytes payload = mp4Payload(bytesOf(sample("markers_mp4_decoded/hotcues-and-loops.bin")));
    OM::GP::BoundedReader reader(payload, OM::GP::Endian::eBigEndian);
    EXPECT_TRUE(decoder.parseSeratoMP4Frame(reader, static_cast<std::uint32_t>(payload.size())));
    // The parse consumes exactly the claimed size, so the reader ends at the payload's end.
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ((CueSet{{1, 254}, {2, 21124}, {4, 125472}, {5, 158863}}), cuesOf(decoder));
    EXPECT_EQ((LoopSet{{1, {254, 2087}}, {3, {100428, 8348}}, {4, {75385, 4174}}}), loopsOf(decoder));

    // Dumps with no marker set give false, and the decoder stays empty.
    for (const char* file : {"analyzed.bin", "bpmlock.bin", "track-color-993333.bin"}) {
        SeratoDecoder empty;
        const Bytes p = mp4Payload(bytesOf(sample(std::string("markers_mp4_decoded/") + file)));
        EXPECT_FALSE(parseMP4(empty, p, static_cast<std::uint32_t>(p.size()))) << file;
        EXPECT_TRUE(empty.getCues().empty() && empty.getLoops().empty()) << file;
    }
}

TEST(SeratoDecoder, ValueBytesUseTheirLowBitsOnly)
{
    // 00 00 07 7F and 00 00 87 FF: 7 bits per byte, the high bit ignored.
    for (const Bytes& value : {Bytes{0x00, 0x00, 0x07, 0x7F}, Bytes{0x00, 0x00, 0x87, 0xFF}}) {
        BodyBuilder b = id3Body();
        // Flag byte 0 marks entry 0, which is cue slot 1, as set; the four value bytes follow it.
        b.entry(0)[0] = 0;
        // 0x07 << 7 | 0x7F = 896 + 127 = 1023. In the second value, 0x87 and 0xFF lose their high
        // bits and give the same 0x07 and 0x7F.
        std::copy(value.begin(), value.end(), b.entry(0) + 1);
        SeratoDecoder decoder;
        EXPECT_TRUE(parseID3Body(decoder, b.body));
        EXPECT_EQ((CueSet{{1, 1023}}), cuesOf(decoder));
    }
    BodyBuilder b = mp4Body();
    b.entry(0)[0] = 0;
    // With 8 bits per byte, 0x03 << 8 | 0xFF = 1023: the same value in three whole bytes.
    b.entry(0)[1] = 0x00;
    b.entry(0)[2] = 0x03;
    b.entry(0)[3] = 0xFF;
    SeratoDecoder decoder;
    // The bare MP4 body, without its envelope, goes straight to the binary parser with the MP4
    // geometry of 19, 3 and 8.
    EXPECT_TRUE(decoder.parseSeratoMarkersBinaryFrame(b.body.data(), b.body.size(), 19, 3, 8));
    EXPECT_EQ((CueSet{{1, 1023}}), cuesOf(decoder));

    // The largest values of both forms.
    SeratoDecoder large;
    // 0x0FFFFFFF has 28 bits, four value bytes of 7 bits each, so 268435455 is the largest start
    // or end the ID3 form holds. The loop from 0 gets it as its length.
    EXPECT_TRUE(parseID3Body(large, id3Body().cue(5, 0x0FFFFFFF, 7).loop(9, 0, 0x0FFFFFFF, 7).body));
    EXPECT_EQ((CueSet{{5, 268435455}}), cuesOf(large));
    EXPECT_EQ((LoopSet{{9, {0, 268435455}}}), loopsOf(large));
}

TEST(SeratoDecoder, BinaryBodyEdges)
{
    struct Case {
        const char* name;
        Bytes body;
        bool bFound;
        CueSet cues;
        LoopSet loops;
    };
    // 6 + 14 × 22 = 314 bytes. Loop slot 9 is the 14th and last entry, so the walk must reach the
    // very end of the body to find it.
    Bytes exact = id3Body().cue(2, 500, 7).loop(9, 100, 300, 7).body;
    Bytes longer = exact;
    longer.insert(longer.end(), {0x00, 0x00, 0x00, 0x00});
    Bytes truncated = id3Body().cue(1, 10, 7).loop(1, 20, 30, 7).body;
    // 6 + 13 × 22 + 21 = 313, so the cut falls one byte before the end of the 14th entry.
    truncated.resize(6 + 13 * 22 + 21);
    Bytes badHeader = exact;
    // Byte 5 is the header's entry count, 0x0E (14); a count of 0x0F must be refused.
    badHeader[5] = 0x0F;
    BodyBuilder endUnset = id3Body().loop(1, 100, 200, 7).loop(2, 400, 500, 7);
    // Entry 5 is loop slot 1. Its byte at 1 + 4 is the end's flag byte, set back to 0x7F, so the
    // loop has a start but no end.
    endUnset.entry(5)[5] = 0x7F;
    // A loop's length is its end minus its start: 100 to 300 gives 200, and 400 to 500 gives 100.
    // The truncated body reports false yet keeps the entries read before the cut.
    const Case cases[] = {
        {"exactly 314 bytes are walked", exact, true, {{2, 500}}, {{9, {100, 200}}}},
        {"bytes after the entries are ignored", longer, true, {{2, 500}}, {{9, {100, 200}}}},
        {"all slots empty", id3Body().body, false, {}, {}},
        {"cue at 0 ms", id3Body().cue(3, 0, 7).body, true, {{3, 0}}, {}},
        {"loop end before start keeps length 0", id3Body().loop(4, 900, 100, 7).body, true, {}, {{4, {900, 0}}}},
        {"loop with its end unset is empty, the next entry follows", endUnset.body, true, {}, {{2, {400, 100}}}},
        {"body ending inside the last entry keeps what came before", truncated, false, {{1, 10}}, {{1, {20, 10}}}},
        {"wrong header", badHeader, false, {}, {}},
        {"header only", Bytes{0x02, 0x05, 0x00, 0x00, 0x00, 0x0E}, false, {}, {}},
        {"shorter than the header", Bytes{0x02, 0x05, 0x00}, false, {}, {}},
        {"empty", Bytes{}, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeratoDecoder decoder;
        EXPECT_EQ(c.bFound, parseID3Body(decoder, c.body));
        EXPECT_EQ(c.cues, cuesOf(decoder));
        EXPECT_EQ(c.loops, loopsOf(decoder));
    }
}

TEST(SeratoDecoder, LaterParsesOverwriteTheirSlotsOnly)
{
    SeratoDecoder decoder;
    ASSERT_TRUE(parseID3Body(decoder, id3Body().cue(1, 100, 7).cue(2, 200, 7).body));
    // The second body leaves cue slot 1 empty, so the earlier cue there survives, while slot 2 is
    // overwritten and loop 1 is added.
    ASSERT_TRUE(parseID3Body(decoder, id3Body().cue(2, 250, 7).loop(1, 0, 10, 7).body));
    EXPECT_EQ((CueSet{{1, 100}, {2, 250}}), cuesOf(decoder));
    EXPECT_EQ((LoopSet{{1, {0, 10}}}), loopsOf(decoder));
}

TEST(SeratoDecoder, MP4EnvelopeMustMatch)
{
    // The envelope is 42 bytes: a 24-byte MIME type, two zero bytes, a 15-byte description and one
    // zero byte. With 6 + 14 × 19 = 272 body bytes, the payload is 314.
    const Bytes body = mp4Body().cue(1, 1000, 8).body;
    const Bytes good = mp4Payload(body);
    ASSERT_EQ(314u, good.size());
    struct Case {
        const char* name;
        std::size_t offset;
        unsigned char byte;
    };
    // The offsets follow that layout. 23 is the MIME type's last byte and 25 the second zero byte.
    // 26 and 40 are the description's first and last bytes, 41 its terminator, and 42 + 5 the
    // body's entry count.
    const Case cases[] = {
        {"MIME type", 0, 'A'},         {"MIME type end", 23, 'x'},  {"zero word", 25, 1},
        {"description", 26, 's'},      {"description end", 40, '-'}, {"zero byte", 41, 1},
        {"body header", 42 + 5, 0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes payload = good;
        payload[c.offset] = c.byte;
        SeratoDecoder decoder;
        EXPECT_FALSE(parseMP4(decoder, payload, static_cast<std::uint32_t>(payload.size())));
        EXPECT_TRUE(decoder.getCues().empty());
    }
    SeratoDecoder decoder;
    // Unchanged, the same bytes parse, with the size given as the literal 314.
    EXPECT_TRUE(parseMP4(decoder, good, 314));
    EXPECT_EQ((CueSet{{1, 1000}}), cuesOf(decoder));
}

TEST(SeratoDecoder, ShortMP4PayloadIsNotRecognised)
{
    // A payload that cannot hold envelope, header and 14 entries, or that
    // claims more bytes than are there, makes up no marker at 0 ms.
    const Bytes good = mp4Payload(mp4Body().cue(1, 1000, 8).body);
    // All are below 314, the size that holds envelope, header and 14 MP4 entries. 41 ends inside
    // the envelope, 48 holds envelope and header, and 313 is one byte short.
    for (std::uint32_t size : {0u, 1u, 41u, 42u, 43u, 48u, 313u}) {
        SCOPED_TRACE(size);
        SeratoDecoder decoder;
        OM::GP::BoundedReader reader(good, OM::GP::Endian::eBigEndian);
        EXPECT_FALSE(decoder.parseSeratoMP4Frame(reader, size));
        EXPECT_TRUE(decoder.getCues().empty() && decoder.getLoops().empty());
        // The payload is refused before reading: the reader stays at 0 and is not put in a failed
        // state.
        EXPECT_EQ(0u, reader.pos());
        EXPECT_TRUE(reader.ok());
    }
    // The stream ends before the size it was given.
    Bytes cut = good;
    // 200 bytes against a claimed 314, so the stream runs out partway through the entries.
    cut.resize(200);
    SeratoDecoder decoder;
    OM::GP::BoundedReader reader(cut, OM::GP::Endian::eBigEndian);
    EXPECT_FALSE(decoder.parseSeratoMP4Frame(reader, 314));
    EXPECT_TRUE(decoder.getCues().empty() && decoder.getLoops().empty());
    // No partial entries are stored, and the reader still reports ok.
    EXPECT_TRUE(reader.ok());
}

TEST(SeratoDecoder, ID3FrameIsFoundByItsTextForm)
{
    const Bytes body = bytesOf(sample("markers_id3/hotcue-positions-00m00s0-03m38s4-01m00s0-00m00s1-00m01s0.bin"));
    const TagLib::ByteVector object(reinterpret_cast<const char*>(body.data()), static_cast<unsigned>(body.size()));
    // Builds one GEOB frame; addFrame hands it to the tag, which owns and deletes it.
    auto geob = [&](const char* mime, const char* file, const char* description, const TagLib::ByteVector& data) {
        auto* frame = new TagLib::ID3v2::GeneralEncapsulatedObjectFrame();
        frame->setMimeType(mime);
        frame->setFileName(file);
        frame->setDescription(description);
        frame->setObject(data);
        return frame;
    };
    const std::string markers2 = sample("markers2_id3/hotcue-positions-00m00s0-03m38s4-01m00s0-00m00s1-00m01s0.bin");
    const TagLib::ByteVector other(markers2.data(), static_cast<unsigned>(markers2.size()));

    {
        // None of these is the markers frame.
        TagLib::ID3v2::Tag tag;
        // Each frame differs from the markers frame in one thing: a file name, the description
        // "Serato Markers2", the MIME type, or the case of the description.
        tag.addFrame(geob("application/octet-stream", "name.bin", "Serato Markers_", object));
        tag.addFrame(geob("application/octet-stream", "", "Serato Markers2", other));
        tag.addFrame(geob("text/plain", "", "Serato Markers_", object));
        tag.addFrame(geob("application/octet-stream", "", "serato markers_", object));
        SeratoDecoder decoder;
        EXPECT_FALSE(decoder.parseSeratoID3Tag(&tag));
        EXPECT_TRUE(decoder.getCues().empty());
        // The lookup text is the MIME type in brackets followed by the quoted description; none of
        // the four frames above gives that text.
        EXPECT_EQ(nullptr, SeratoDecoder::getID3Frame(&tag, "GEOB", "[application/octet-stream] \"Serato Markers_\""));
        // With it added last, it is found behind the others.
        tag.addFrame(geob("application/octet-stream", "", "Serato Markers_", object));
        EXPECT_TRUE(decoder.parseSeratoID3Tag(&tag));
        EXPECT_EQ((CueSet{{1, 0}, {2, 218456}, {3, 60004}, {4, 108}, {5, 1015}}), cuesOf(decoder));
    }
    {
        // The first matching frame is decoded, even when it holds nothing.
        TagLib::ID3v2::Tag tag;
        // The first matching frame holds only two header bytes. Its failed decode is the result,
        // and the full frame after it is never reached.
        tag.addFrame(geob("application/octet-stream", "", "Serato Markers_", TagLib::ByteVector("\x02\x05", 2)));
        tag.addFrame(geob("application/octet-stream", "", "Serato Markers_", object));
        SeratoDecoder decoder;
        EXPECT_FALSE(decoder.parseSeratoID3Tag(&tag));
        EXPECT_TRUE(decoder.getCues().empty());
    }
    SeratoDecoder decoder;
    EXPECT_FALSE(decoder.parseSeratoID3Tag(nullptr));
}

TEST(SeratoDecoder, RealXiphTexts)
{
    auto parse = [](SeratoDecoder& decoder, const std::string& text) {
        TagLib::Ogg::XiphComment comment;
        // Vorbis field names are matched without regard to case.
        comment.addField("serato_markers", TagLib::String(text, TagLib::String::Latin1));
        return decoder.parseSeratoXiphTag(&comment);
    };
    {
        SeratoDecoder decoder;
        EXPECT_TRUE(parse(decoder, sample("markers_ogg/hotcues-and-loops.txt")));
        // Cue slots 1, 2, 4 and 5 are set, all at 0 ms; slot 3 is empty.
        EXPECT_EQ((CueSet{{1, 0}, {2, 0}, {4, 0}, {5, 0}}), cuesOf(decoder));
        // The first loop's end lies so far below its start that the 32-bit
        // difference would wrap to a positive length.
        EXPECT_EQ((LoopSet{{1, {919360461, 0}}, {2, {531556963, 933688542}}, {4, {80323994, 683318196}}}),
                  loopsOf(decoder));
    }
    for (const char* file : {"analyzed.txt", "bpmlock.txt"}) {
        // Nine (3,0,0,0,0,0) groups: the unused loop slots, no loops at 0 ms.
        SeratoDecoder decoder;
        EXPECT_FALSE(parse(decoder, sample(std::string("markers_ogg/") + file))) << file;
        EXPECT_TRUE(decoder.getCues().empty() && decoder.getLoops().empty()) << file;
    }
    {
        // Its prefix carries another track colour than the one expected.
        SeratoDecoder decoder;
        EXPECT_FALSE(parse(decoder, sample("markers_ogg/track-color-993333.txt")));
        EXPECT_TRUE(decoder.getCues().empty());
    }
}

TEST(SeratoDecoder, XiphTextEdges)
{
    // The 24-character prefix every text must start with; the "wrong prefix" case changes only its
    // last character.
    const std::string prefix = "000000020000000500FFFFFF";
    auto groups = [](int n, const std::string& group) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += group;
        return s;
    };
    // Five cue groups led by 0 and nine loop groups led by 3 are the empty slots, 14 groups in
    // all.
    const std::string emptyCues = groups(5, "(0,0,0,0,0,0)");
    const std::string emptyLoops = groups(9, "(3,0,0,0,0,0)");
    struct Case {
        const char* name;
        std::string text;
        bool bFound;
        CueSet cues;
        LoopSet loops;
    };
    // Each group holds six numbers: 1 leads a set cue and 3 leads a loop, followed by the start
    // and, for loops, the end. In the last case the loop start -2147483648 is stored as 0, yet its
    // length is 2147483647 − (−2147483648) = 4294967295. The difference is taken from the signed
    // values without 32-bit wrap.
    const Case cases[] = {
        {"a cue", prefix + "(1,1500,0,0,0,0)" + groups(4, "(0,0,0,0,0,0)") + emptyLoops, true, {{1, 1500}}, {}},
        {"start -1 is no cue", prefix + "(1,-1,0,0,0,0)" + groups(4, "(0,0,0,0,0,0)") + emptyLoops, false, {}, {}},
        {"negative start keeps 0",
         prefix + "(1,-5,0,0,0,0)" + groups(4, "(0,0,0,0,0,0)") + emptyLoops,
         true,
         {{1, 0}},
         {}},
        {"loop end before start",
         prefix + emptyCues + "(3,1000,500,0,0,0)" + groups(8, "(3,0,0,0,0,0)"),
         true,
         {},
         {{1, {1000, 0}}}},
        {"a loop from 0", prefix + emptyCues + "(3,0,2000,0,0,0)" + groups(8, "(3,0,0,0,0,0)"), true, {}, {{1, {0, 2000}}}},
        {"a loop needs a 3", prefix + emptyCues + "(1,10,20,0,0,0)" + groups(8, "(3,0,0,0,0,0)"), false, {}, {}},
        {"loop end -1", prefix + emptyCues + "(3,10,-1,0,0,0)" + groups(8, "(3,0,0,0,0,0)"), false, {}, {}},
        {"white space around numbers, text before groups",
         prefix + "x( 1 ,\t250 ,0,0,0,0)" + groups(4, " (0,0,0,0,0,0)") + emptyLoops,
         true,
         {{1, 250}},
         {}},
        {"fewer than 14 groups keep what was read",
         prefix + "(1,100,0,0,0,0)" + groups(4, "(0,0,0,0,0,0)") + groups(3, "(3,0,0,0,0,0)"),
         false,
         {{1, 100}},
         {}},
        {"an empty token stops the walk",
         prefix + "(1,100,0,0,0,0)(1,,0,0,0,0)" + groups(3, "(0,0,0,0,0,0)") + emptyLoops,
         false,
         {{1, 100}},
         {}},
        {"a number beyond 32 bits stops the walk",
         prefix + "(1,2147483648,0,0,0,0)" + groups(4, "(0,0,0,0,0,0)") + emptyLoops,
         false,
         {},
         {}},
        {"seven numbers stop the walk", prefix + "(1,5,0,0,0,0,0)" + groups(4, "(0,0,0,0,0,0)") + emptyLoops, false, {}, {}},
        {"a group without its end", prefix + "(1,5,0,0,0,0", false, {}, {}},
        {"wrong prefix", "000000020000000500FFFFFE" + emptyCues + emptyLoops, false, {}, {}},
        {"prefix only", prefix, false, {}, {}},
        {"32-bit extremes",
         prefix + "(1,2147483647,0,0,0,0)" + groups(4, "(0,0,0,0,0,0)") + "(3,-2147483648,2147483647,0,0,0)" +
             groups(8, "(3,0,0,0,0,0)"),
         true,
         {{1, 2147483647}},
         {{1, {0, 4294967295.0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagLib::Ogg::XiphComment comment;
        // The upper-case name is found here just as the lower-case one is in RealXiphTexts.
        comment.addField("SERATO_MARKERS", TagLib::String(c.text, TagLib::String::Latin1));
        SeratoDecoder decoder;
        EXPECT_EQ(c.bFound, decoder.parseSeratoXiphTag(&comment));
        EXPECT_EQ(c.cues, cuesOf(decoder));
        EXPECT_EQ(c.loops, loopsOf(decoder));
    }
}

TEST(SeratoDecoder, XiphTextOutsideAsciiIsRefused)
{
    // One such character anywhere after the prefix: nothing is stored.
    const std::string text = seratotest::xiphText("(1,100,0,0,0,0)");
    TagLib::Ogg::XiphComment comment;
    // The two bytes appended are the UTF-8 form of one character outside ASCII.
    comment.addField("SERATO_MARKERS", TagLib::String(text + "\xC3\xA9", TagLib::String::UTF8));
    SeratoDecoder decoder;
    EXPECT_FALSE(decoder.parseSeratoXiphTag(&comment));
    EXPECT_TRUE(decoder.getCues().empty());
}

TEST(SeratoDecoder, XiphFieldFirstNonEmptyValue)
{
    const std::string text = seratotest::xiphText("(1,100,0,0,0,0)");
    TagLib::Ogg::XiphComment comment;
    SeratoDecoder decoder;
    EXPECT_FALSE(decoder.parseSeratoXiphTag(&comment));
    // Appends an empty value without replacing; it is passed over just as a missing field is.
    comment.addField("SERATO_MARKERS", "", false);
    EXPECT_FALSE(decoder.parseSeratoXiphTag(&comment));
    // A second value beside the empty one: the first non-empty value is the one decoded.
    comment.addField("SERATO_MARKERS", TagLib::String(text), false);
    EXPECT_TRUE(decoder.parseSeratoXiphTag(&comment));
    EXPECT_EQ((CueSet{{1, 100}}), cuesOf(decoder));
    // A null comment is refused even after a decoder has markers.
    EXPECT_FALSE(decoder.parseSeratoXiphTag(nullptr));
}
