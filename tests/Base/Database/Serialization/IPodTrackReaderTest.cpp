/*
 * Builds iPod database records byte by byte and reads them back through ITUNES::IPodRecord and
 * ITUNES::readTrackEntry over an in-memory little-endian stream. record, mhod and mhit lay out
 * each record as a four-letter id, a header length at offset 4 and a total length at offset 8,
 * with the children after the header. importAll walks a top record's children as an importer does,
 * while the other tests read one "mhit" directly and check converted fields, string decoding and
 * the message each kind of damaged record throws.
 */
#include "QdxTestSupport.h"

#include "Base/Database/Serialization/IPodTrackReader.h"

#include "OM/GP/MemoryStorage.h"
#include "OM/GP/Stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace qdxtest;
using Bytes = std::vector<unsigned char>;

// Writes v as four little-endian bytes from offset at, so 0x01020304 becomes 04 03 02 01; b must
// already hold at least at + 4 bytes, since operator[] neither grows nor checks it.
void put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
}

// The header is padded with zeros or cut to headerLength, which must be at least 12 for the three
// fields to fit; the total length counts header plus children, so a record with no children has a
// total equal to its header length.
Bytes record(const char* id, std::uint32_t headerLength, Bytes header, const Bytes& children)
{
    header.resize(headerLength);
    Bytes out(header);
    std::copy(id, id + 4, out.begin());
    put32(out, 4, headerLength);
    put32(out, 8, static_cast<std::uint32_t>(headerLength + children.size()));
    out.insert(out.end(), children.begin(), children.end());
    return out;
}

// The string starts at byte 40 while the header-length field says 24; the byte-length field at 28
// is twice the character count plus byteLengthDelta, so a test can declare a length that disagrees
// with the bytes present, e.g. u"abc" with -1 declares 5 of 6 bytes. The total length is written
// last, after the text is appended.
Bytes mhod(std::uint32_t type, const std::u16string& text, std::int32_t byteLengthDelta = 0)
{
    Bytes b(40);
    const char kId[] = "mhod";
    std::copy(kId, kId + 4, b.begin());
    put32(b, 4, 24);
    put32(b, 12, type);
    put32(b, 28, static_cast<std::uint32_t>(static_cast<std::int32_t>(text.size() * 2) + byteLengthDelta));
    for (char16_t c : text) {
        b.push_back(static_cast<unsigned char>(c));
        b.push_back(static_cast<unsigned char>(c >> 8));
    }
    put32(b, 8, static_cast<std::uint32_t>(b.size()));
    return b;
}

// The fields sit at the offsets written here inside a 0x9c-byte header; the tests below show ms
// coming back as whole seconds and kbits scaled by 1000.
Bytes mhit(std::uint32_t id, std::uint32_t ms, std::uint32_t trackNo, std::uint32_t kbits, const std::vector<Bytes>& kids)
{
    Bytes header(0x9c);
    put32(header, 16, id);
    put32(header, 40, ms);
    put32(header, 44, trackNo);
    put32(header, 56, kbits);
    Bytes children;
    for (const Bytes& k : kids)
        children.insert(children.end(), k.begin(), k.end());
    return record("mhit", 0x9c, header, children);
}

// A stream over the bytes, little-endian, at the first byte.
struct Source {
    explicit Source(Bytes b) : bytes(std::move(b))
    {
        // The storage is given the member's buffer, not the argument's, because the argument has
        // been moved into bytes.
        storage.init(OM::GP::IStorage::eRead, bytes.data(), bytes.size());
        stream.setStorage(&storage);
        stream.setByteOrder(OM::GP::Endian::eLittleEndian);
    }
    Bytes bytes;
    OM::GP::MemoryStorage storage;
    OM::GP::Stream stream;
};

class IPodTrackReaderTest : public QdxTestBase {
protected:
    // Walks a database the way an importer does: the top record, then its
    // children, reading each "mhit" as a track.
    std::vector<SmartPtr<ContentEntryTrack>> importAll(Source& source, std::vector<int>& ids)
    {
        std::vector<SmartPtr<ContentEntryTrack>> tracks;
        ITUNES::IPodRecord top(&source.stream);
        top.readCurrentRecord();
        // Children start right after the top record's header; pos is an absolute offset into the
        // stream.
        std::int64_t pos = top.getHeaderLength();
        while (pos < static_cast<std::int64_t>(top.getTotalLength())) {
            source.storage.seek(pos, OM::GP::IStorage::eFromStart);
            ITUNES::IPodRecord child(&source.stream);
            child.readCurrentRecord();
            // A zero total length would leave pos unchanged and loop forever, so it ends the walk.
            if (child.getTotalLength() == 0)
                break;
            if (child.hasId("mhit")) {
                SmartPtr<ContentEntryTrack> t = newTrack(u"");
                ids.push_back(ITUNES::readTrackEntry(child, t, u"iPod:"));
                tracks.push_back(t);
            }
            pos = child.getStart() + static_cast<std::int64_t>(child.getTotalLength());
        }
        return tracks;
    }
};

// Track 11 lists strings of types 1 to 5, which fill title, location, album, artist and genre,
// plus types 6 and 0, which change nothing checked here. Play times of 1499, 1500 and 0 ms come
// back as 1, 2 and 0 seconds, so they round to the nearest second; a bit rate of 320 becomes
// 320000.
TEST_F(IPodTrackReaderTest, ImportsTracksOfADatabase)
{
    const Bytes db = record("mhbd", 0x68, {},
                            [] {
                                Bytes all;
                                for (const Bytes& t :
                                     {mhit(11, 1499, 3, 320,
                                           {mhod(1, u"Caf\u00e9 Noir"), mhod(2, u"iPod_Control:Music:F01:A.mp3"),
                                            mhod(3, u"Album"), mhod(4, u"Artist"), mhod(5, u"House"),
                                            mhod(6, u"ignored"), mhod(0, u"ignored")}),
                                      mhit(12, 1500, 0, 128, {mhod(1, std::u16string(u"Two\0tail", 8))}),
                                      mhit(13, 0, 1, 0, {})})
                                    all.insert(all.end(), t.begin(), t.end());
                                return all;
                            }());
    Source source(db);
    std::vector<int> ids;
    const auto tracks = importAll(source, ids);
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(ids, (std::vector<int>{11, 12, 13}));
    const ContentEntryTrack& a = *tracks[0];
    EXPECT_EQ(a.getInt(ePlayTime), 1);
    EXPECT_EQ(a.getInt(eTrackNum), 3);
    EXPECT_EQ(a.getInt(eBitRate), 320000);
    EXPECT_EQ(a.getText(eTitle), u"Caf\u00e9 Noir");
    EXPECT_EQ(a.getText(eAlbum), u"Album");
    EXPECT_EQ(a.getText(eArtist), u"Artist");
    EXPECT_EQ(a.getText(eGenre), u"House");
    // The location string gets the u"iPod:" prefix passed to readTrackEntry, and the result is the
    // file name behind the track's key.
    EXPECT_EQ(PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(a.getPrimaryKey()).getFull(),
              u"iPod:iPod_Control:Music:F01:A.mp3");
    EXPECT_EQ(tracks[1]->getInt(ePlayTime), 2);
    // Track 12's title holds the eight characters "Two\0tail"; the read stops at the NUL.
    EXPECT_EQ(tracks[1]->getText(eTitle), u"Two");
    EXPECT_EQ(tracks[2]->getInt(ePlayTime), 0);
}

TEST_F(IPodTrackReaderTest, OddByteLengthLosesItsLastByte)
{
    // Five declared bytes hold two whole UTF-16 units and half of a third, and the half is
    // dropped.
    Source source(mhit(1, 0, 0, 0, {mhod(1, u"abc", -1)}));
    ITUNES::IPodRecord r(&source.stream);
    r.readCurrentRecord();
    SmartPtr<ContentEntryTrack> t = newTrack(u"");
    ITUNES::readTrackEntry(r, t, u"");
    EXPECT_EQ(t->getText(eTitle), u"ab");
}

TEST_F(IPodTrackReaderTest, SameTitleMarksNothing)
{
    const Bytes bytes = mhit(1, 0, 0, 0, {mhod(1, u"Same")});
    SmartPtr<ContentEntryTrack> t = newTrack(u"");
    // The flags are reset after the title is set, so only the read could mark it.
    t->setText(eTitle, u"Same");
    t->resetModifiedFlags();
    Source source(bytes);
    ITUNES::IPodRecord r(&source.stream);
    r.readCurrentRecord();
    ITUNES::readTrackEntry(r, t, u"");
    EXPECT_FALSE(t->isModified(eTitle));
}

TEST_F(IPodTrackReaderTest, FirstChildReachingTheEndIsTheOnlyOne)
{
    Bytes bytes = mhit(1, 0, 0, 0, {mhod(1, u"First"), mhod(3, u"Second")});
    // The first child claims everything up to the record's end.
    put32(bytes, 0x9c + 8, static_cast<std::uint32_t>(bytes.size() - 0x9c));
    // With the first child spanning to the end of the track, the walk never reaches the album
    // string.
    Source source(bytes);
    ITUNES::IPodRecord r(&source.stream);
    r.readCurrentRecord();
    SmartPtr<ContentEntryTrack> t = newTrack(u"");
    ITUNES::readTrackEntry(r, t, u"");
    EXPECT_EQ(t->getText(eTitle), u"First");
    EXPECT_EQ(t->getText(eAlbum), u"");
}

TEST_F(IPodTrackReaderTest, BrokenRecordsFailCleanly)
{
    // Each case below damages a copy of this valid track: offset 0x9c + 8 is the first child's
    // total length, 0x9c + 28 its byte length, 8 and 4 the track's own total and header lengths;
    // the two resizes cut the bytes inside the first child or down to the id and header length.
    const Bytes good = mhit(1, 0, 0, 0, {mhod(1, u"Title"), mhod(4, u"Artist")});
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        const char16_t* message;
    } const cases[] = {
        {"zero child length", [](Bytes& b) { put32(b, 0x9c + 8, 0); }, u"IPod database record expected"},
        {"child beyond the record", [](Bytes& b) { put32(b, 0x9c + 8, 0x7fffffff); }, u"IPod database record expected"},
        {"string beyond its record", [](Bytes& b) { put32(b, 0x9c + 28, 0xfffffff0); }, u"IPod database string expected"},
        {"record beyond the stream", [](Bytes& b) { put32(b, 8, static_cast<std::uint32_t>(b.size() + 1)); },
         u"IPod database record expected"},
        {"header beyond the record", [](Bytes& b) { put32(b, 4, static_cast<std::uint32_t>(b.size() + 4)); },
         u"IPod database record expected"},
        {"truncated", [](Bytes& b) { b.resize(0x9c + 20); }, u"IPod database record expected"},
        {"only a header", [](Bytes& b) { b.resize(8); }, u"IPod database record expected"},
    };
    for (const Case& c : cases) {
        Bytes bytes = good;
        c.damage(bytes);
        Source source(bytes);
        ITUNES::IPodRecord r(&source.stream);
        SmartPtr<ContentEntryTrack> t = newTrack(u"");
        // Damage may be caught by readCurrentRecord or only by readTrackEntry, so both calls sit
        // in the try; reaching ADD_FAILURE means neither threw.
        try {
            r.readCurrentRecord();
            ITUNES::readTrackEntry(r, t, u"");
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ITUNES::tReadError& e) {
            EXPECT_STREQ(e.what(), "iTunes import error") << c.name;
            EXPECT_EQ(e.getMessage(), c.message) << c.name;
        }
    }
}

TEST_F(IPodTrackReaderTest, RecordMethodsOverTheStream)
{
    // Seven characters with a NUL at index 5: readMHODstring returns only the five before it.
    Source source(mhod(5, std::u16string(u"Genre\0x", 7)));
    ITUNES::IPodRecord r(&source.stream);
    r.readCurrentRecord();
    EXPECT_TRUE(r.hasId("mhod"));
    EXPECT_EQ(r.getStart(), 0);
    EXPECT_EQ(r.readNextInt(), 5u); // the string type follows the header
    EXPECT_EQ(r.readMHODstring(), u"Genre");

    // A record without a stream, or over a stream with no storage, throws tReadError instead of
    // reading.
    ITUNES::IPodRecord none(nullptr);
    EXPECT_THROW(none.readCurrentRecord(), ITUNES::tReadError);
    OM::GP::Stream unbound;
    ITUNES::IPodRecord empty(&unbound);
    EXPECT_THROW(empty.readNextInt(), ITUNES::tReadError);
}

} // namespace
