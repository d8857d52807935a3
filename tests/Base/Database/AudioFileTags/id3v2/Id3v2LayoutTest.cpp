// The ID3v2 tag walked from its bytes: versions, extended headers, footers,
// unsynchronisation and frame flags as their documents define them, and the
// tags that cannot be read whole.

#include "Base/Database/AudioFileTags/id3v2/Id3v2FrameValues.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Layout.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Numbers.h"

#include "../../../../gp/RunInChild.h"
#include "Id3v2Bytes.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;
using namespace id3v2bytes;

// A tag of the version with padding after its frames.
Bytes tag(int nVersion, const Bytes& body, unsigned int uFlags = 0, std::size_t uPadding = 20)
{
    return id3v2bytes::tag(nVersion, uFlags, body, uPadding);
}

struct Parsed {
    Id3v2Layout layout;
    bool bOk = false;
    explicit Parsed(const Bytes& bytes)
    {
        bOk = layout.parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }
    // "ID:values" of every frame (the ID it reads as, else the one stored):
    // a text frame's text as the reader takes it, any other frame's data in
    // hex.
    std::string frames() const
    {
        static const char* const kDigits = "0123456789abcdef";
        std::string out;
        for (const Id3v2StoredFrame& f : layout.frames()) {
            const std::uint32_t uId = f.uReadId ? f.uReadId : f.uId;
            const char id[5] = {static_cast<char>(uId >> 24), static_cast<char>(uId >> 16),
                                static_cast<char>(uId >> 8), (uId & 0xFF) ? static_cast<char>(uId) : '_', 0};
            out += std::string(id) + ":";
            if (f.pUnreadable) {
                out += std::string("(") + f.pUnreadable + ")";
            } else if (id[0] == 'T') {
                for (const char16_t c : id3v2values::frameText(f))
                    out += c < 0x80 ? static_cast<char>(c) : '?';
            } else {
                for (std::size_t i = 0; i < f.uData; ++i) {
                    out += kDigits[f.pData[i] >> 4];
                    out += kDigits[f.pData[i] & 15];
                }
            }
            out += " ";
        }
        return out;
    }
    Bytes stored(std::size_t i) const
    {
        const Id3v2StoredFrame& f = layout.frames().at(i);
        return Bytes(reinterpret_cast<const char*>(f.pStored), f.uStored);
    }
};

const Bytes kTitle3 = frame(3, "TIT2", Bytes("\0Title", 6));
const Bytes kArtist3 = frame(3, "TPE1", Bytes("\0Artist", 7));
const Bytes kTitle4 = frame(4, "TIT2", Bytes("\0Title", 6));
const Bytes kArtist4 = frame(4, "TPE1", Bytes("\0Artist", 7));

} // namespace

// Each version's own layout: what the tag library under this program gets
// wrong is read as the documents define it.
TEST(Id3v2Layout, FramesOfEveryLayout)
{
    const Bytes frames3 = kTitle3 + kArtist3;
    const Bytes plainCrc = be32(crcOf(frames3));
    const Bytes jpeg("\xff\xd8\xff\xe0jfif\xff", 9);
    const struct {
        const char* pName;
        Bytes tag;
        const char* pFrames;
    } cases[] = {
        {"v2.3 extended header: its size counts the bytes after it",
         tag(3, be32(6) + Bytes(2, '\0') + be32(20) + frames3, 0x40), "TIT2:Title TPE1:Artist "},
        {"v2.3 extended header with a checksum",
         tag(3, be32(10) + Bytes("\x80\0", 2) + be32(20) + plainCrc + frames3, 0x40), "TIT2:Title TPE1:Artist "},
        {"v2.3 extended header flag without the header",
         tag(3, frames3, 0x40), "TIT2:Title TPE1:Artist "},
        {"v2.4 extended header: its size counts itself",
         tag(4, syncSafe(6) + Bytes("\x01\0", 2) + kTitle4 + kArtist4, 0x40), "TIT2:Title TPE1:Artist "},
        {"v2.4 footer: the last frame stands right before it",
         Bytes("ID3\x04\0\x10", 6) + syncSafe(kTitle4.size() + kArtist4.size()) + kTitle4 + kArtist4 +
             Bytes("3DI\x04\0\x10", 6) + syncSafe(kTitle4.size() + kArtist4.size()),
         "TIT2:Title TPE1:Artist "},
        {"v2.3 tag unsynchronised whole",
         tag(3, unsynchronised(frame(3, "PRIV", Bytes("o\0", 2) + jpeg) + kTitle3), 0x80),
         "PRIV:6f00ffd8ffe06a666966ff TIT2:Title "},
        {"v2.4 frame unsynchronised with its data length",
         tag(4, frame(4, "PRIV", syncSafe(11) + unsynchronised(Bytes("o\0", 2) + jpeg), 0x0003) + kTitle4),
         "PRIV:6f00ffd8ffe06a666966ff TIT2:Title "},
        {"v2.4 tag whose frames are all unsynchronised",
         tag(4, frame(4, "PRIV", unsynchronised(Bytes("o\0", 2) + jpeg)) + kTitle4, 0x80),
         "PRIV:6f00ffd8ffe06a666966ff TIT2:Title "},
        {"v2.4 group byte before the data", tag(4, frame(4, "TIT2", Bytes("\x07\0Grouped", 9), 0x0040)),
         "TIT2:Grouped "},
        {"v2.3 group byte before the data", tag(3, frame(3, "TIT2", Bytes("\x07\0Grouped", 9), 0x0020)),
         "TIT2:Grouped "},
        {"encrypted frames are kept unread",
         tag(4, frame(4, "TIT2", Bytes("\x80secret", 7), 0x0004) + frame(3, "TIT3", Bytes("\x80secret", 7), 0)),
         "TIT2:(encrypted) TIT3:secret "},
        // 256 read sync-safe is 128, which ends the frame among its letters.
        {"iTunes' v2.4 frames with plain sizes",
         tag(4, Bytes("TIT2") + be32(256) + Bytes(3, '\0') + Bytes(255, 'x') + kArtist4), nullptr},
        {"v2.2 frames under their v2.3 names",
         tag(2, frame(2, "TT2", Bytes("\0Old", 4)) + frame(2, "TYE", Bytes("\0" "1997", 5)) +
                    frame(2, "XYZ", Bytes("\0?", 2))),
         "TIT2:Old TDRC:1997 XYZ_:003f "},
        {"v2.3 years, people and original years under v2.4's names",
         tag(3, frame(3, "TYER", Bytes("\0" "2001", 5)) + frame(3, "IPLS", Bytes("\0a\0b", 4)) +
                    frame(3, "TORY", Bytes("\0" "1999", 5))),
         "TDRC:2001 TIPL:a b TDOR:1999 "},
        {"iTunes' three-character IDs in a v2.3 tag", tag(3, frame(3, Bytes("TT2\0", 4), Bytes("\0It", 3))),
         "TIT2:It "},
        {"a frame of no bytes is none, passed over", tag(4, frame(4, "TIT3", Bytes()) + kTitle4),
         "TIT3:(it holds no data) TIT2:Title "},
        {"bytes after the frames that are no frame are padding", tag(4, kTitle4 + Bytes("junk\x01\x02\x03 !", 9)),
         "TIT2:Title "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        const Parsed parsed(c.tag);
        ASSERT_TRUE(parsed.bOk) << parsed.layout.error();
        if (c.pFrames) {
            EXPECT_EQ(parsed.frames(), c.pFrames);
        } else {
            ASSERT_EQ(parsed.layout.frames().size(), 2u);
            EXPECT_EQ(parsed.layout.frames()[0].uData, 256u);
        }
    }
}

// The bytes a frame is stored in are what a write copies when it keeps the
// frame: unsynchronised as the tag stores them, a zero put in after a last
// 0xFF included.
TEST(Id3v2Layout, StoredBytesAreTheFramesAsTheTagHoldsThem)
{
    const Bytes priv = frame(3, "PRIV", Bytes("o\0\xff\xe0\xff", 5));
    const Bytes body = unsynchronised(kTitle3 + priv);
    const Parsed parsed(tag(3, body, 0x80));
    ASSERT_TRUE(parsed.bOk) << parsed.layout.error();
    ASSERT_EQ(parsed.layout.frames().size(), 2u);
    EXPECT_EQ(parsed.stored(0) + parsed.stored(1), body);
    EXPECT_EQ(parsed.stored(0), kTitle3);
    EXPECT_EQ(parsed.stored(1), unsynchronised(priv));
    const Id3v2StoredFrame& plain = parsed.layout.frames()[1];
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(plain.pPlain), plain.uPlain), priv);

    const Parsed v4(tag(4, kTitle4 + kArtist4));
    ASSERT_TRUE(v4.bOk);
    EXPECT_EQ(v4.stored(0), kTitle4);
    EXPECT_EQ(v4.stored(1), kArtist4);
}

TEST(Id3v2Layout, CompressedFramesInflate)
{
    const Bytes text("\0A title a tagger compressed", 28);
    Bytes packed(compressBound(text.size()), '\0');
    uLongf uPacked = packed.size();
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(&packed[0]), &uPacked, reinterpret_cast<const Bytef*>(text.data()),
                       text.size()),
              Z_OK);
    packed.resize(uPacked);
    const Parsed v3(tag(3, frame(3, "TIT2", be32(text.size()) + packed, 0x0080)));
    ASSERT_TRUE(v3.bOk);
    EXPECT_EQ(v3.frames(), "TIT2:A title a tagger compressed ");
    const Parsed v4(tag(4, frame(4, "TIT2", syncSafe(text.size()) + packed, 0x0009)));
    ASSERT_TRUE(v4.bOk);
    EXPECT_EQ(v4.frames(), "TIT2:A title a tagger compressed ");
    const Parsed broken(tag(4, frame(4, "TIT2", syncSafe(text.size()) + Bytes("not zlib"), 0x0009)));
    ASSERT_TRUE(broken.bOk);
    EXPECT_EQ(broken.frames(), "TIT2:(compressed data that does not inflate) ");
}

// What the compressed frames of a tag inflate to is limited for the whole
// tag, and counted from what their data really inflates to: frames of zeros
// are small in the file and huge inflated. A stream that breaks off counts
// for what it gave until then.
TEST(Id3v2Layout, CompressedFramesHaveOneLimitPerTag)
{
    constexpr std::size_t kPiece = 30u << 20;
    const Bytes packed = packedZeros(kPiece);
    // What the frame states it inflates to is no bound either way.
    const Bytes zeros3 = frame(3, "PRIV", be32(1) + packed, 0x0080);
    const Bytes zeros4 = frame(4, "PRIV", syncSafe(1) + packed, 0x0009);
    // Cut short, the stream still gives most of its zeros.
    const Bytes cut3 = frame(3, "PRIV", be32(1) + packed.substr(0, packed.size() - 16), 0x0080);
    const struct {
        const char* pName;
        Bytes bytes;
        bool bWithin;
    } cases[] = {
        {"two frames within", tag(3, kTitle3 + zeros3 + zeros3), true},
        {"three frames past", tag(3, kTitle3 + zeros3 + zeros3 + zeros3), false},
        {"three frames past, v2.4", tag(4, kTitle4 + zeros4 + zeros4 + zeros4), false},
        {"one frame past on its own", tag(3, frame(3, "PRIV", be32(1) + packedZeros(65u << 20), 0x0080)), false},
        {"streams cut short count too", tag(3, kTitle3 + cut3 + cut3 + cut3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        const Parsed parsed(c.bytes);
        EXPECT_EQ(parsed.bOk, c.bWithin) << parsed.layout.error();
        EXPECT_LE(parsed.layout.inflated(), Id3v2Layout::kMaxInflated + (16u << 10));
        if (!c.bWithin) {
            EXPECT_EQ(parsed.layout.error(), "the compressed frames of its ID3v2 tag inflate to more than 64 MiB");
            continue;
        }
        EXPECT_EQ(parsed.layout.inflated(), 2 * kPiece);
        ASSERT_EQ(parsed.layout.frames().size(), 3u);
        for (std::size_t i = 1; i < 3; ++i) {
            const Id3v2StoredFrame& f = parsed.layout.frames()[i];
            ASSERT_EQ(f.pUnreadable, nullptr);
            EXPECT_EQ(f.uData, kPiece);
            EXPECT_EQ(Bytes(reinterpret_cast<const char*>(f.pData), f.uData), Bytes(kPiece, '\0'));
        }
    }
}

// A frame's claim of the size it inflates to costs nothing: 100 frames of a
// few bytes that claim 64 MiB each are read for what they hold, within 32 MiB
// of address space to spare.
TEST(Id3v2Layout, ClaimedInflatedSizesCostNothing)
{
    Bytes packed(32, '\0');
    uLongf uPacked = packed.size();
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(&packed[0]), &uPacked, reinterpret_cast<const Bytef*>("\0x"), 2),
              Z_OK);
    packed.resize(uPacked);
    Bytes frames3;
    Bytes frames4;
    for (int i = 0; i < 100; ++i) {
        frames3 += frame(3, "TIT2", be32(64u << 20) + packed, 0x0080);
        frames4 += frame(4, "TIT2", syncSafe(64u << 20) + packed, 0x0009);
    }
    for (const Bytes& bytes : {tag(3, frames3), tag(4, frames4)}) {
        const Parsed parsed(bytes);
        ASSERT_TRUE(parsed.bOk) << parsed.layout.error();
        ASSERT_EQ(parsed.layout.frames().size(), 100u);
        EXPECT_EQ(parsed.layout.frames()[99].uData, 2u);
        EXPECT_EQ(parsed.layout.inflated(), 200u);
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer needs far more address space than it uses";
#endif
    for (const Bytes& bytes : {tag(3, frames3), tag(4, frames4)}) {
        const omtest::ChildResult result = omtest::runInChild([&] {
            std::size_t uPages = 0;
            std::ifstream("/proc/self/statm") >> uPages;
            const rlim_t uLimit =
                static_cast<rlim_t>(uPages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (32u << 20);
            const struct rlimit limit = {uLimit, uLimit};
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                ::_exit(77);
            const Parsed parsed(bytes);
            ::_exit(parsed.bOk && parsed.layout.inflated() == 200u ? 0 : 1);
        });
        ASSERT_NE(result.exitCode, 77) << "no address-space limit here";
        EXPECT_EQ(result.exitCode, 0) << result.stdErr;
    }
}

// One valid tag and the damage that keeps it from being read whole.
TEST(Id3v2Layout, TagsThatCannotBeReadWhole)
{
    const Bytes base = tag(4, kTitle4 + kArtist4);
    const struct {
        const char* pName;
        std::size_t uAt;
        Bytes bytes;
        const char* pError;
    } cases[] = {
        {"version 2.5", 3, Bytes(1, '\x05'), "version 2.5 is not known"},
        {"version 2.1", 3, Bytes(1, '\x01'), "version 2.1 is not known"},
        {"flags v2.4 does not define", 5, Bytes(1, '\x01'), "header flags 1 that version 2.4 does not define"},
        {"a size that is not sync-safe", 9, Bytes(1, '\x80'), "its size is not a sync-safe number"},
        {"a tag larger than the bytes", 8, Bytes(1, '\x7f'), "runs past the end of the file"},
        {"a frame larger than the tag", 14, syncSafe(5000), "frame TIT2 (5000 bytes) runs past the end of the tag"},
        {"an extended header larger than the tag", 5, Bytes("\x40\0\0\0\x2b\0\0\x10\0", 9),
         "the extended header (2048 bytes) runs past the tag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        Bytes damaged = base;
        damaged.replace(c.uAt, c.bytes.size(), c.bytes);
        const Parsed parsed(damaged);
        EXPECT_FALSE(parsed.bOk);
        EXPECT_NE(parsed.layout.error().find(c.pError), std::string::npos) << parsed.layout.error();
        EXPECT_FALSE(parsed.layout.present());
        EXPECT_TRUE(parsed.layout.frames().empty());
    }
    const Parsed v22(Bytes("ID3\x02\0\x40", 6) + syncSafe(10) + Bytes(10, '\0'));
    EXPECT_FALSE(v22.bOk);
    EXPECT_NE(v22.layout.error().find("a compressed version 2.2 tag"), std::string::npos);
    const Parsed none(Bytes("TAG") + Bytes(125, '\0'));
    EXPECT_FALSE(none.bOk);
    EXPECT_EQ(none.layout.error(), "no ID3v2 tag");
}

// Where the walk of the frames ends and what it leaves: bytes after the
// frames that are not zero stay as stored, whatever they look like; a frame
// of an ID no version allows is read past; iTunes' plain frame sizes are
// told from sync-safe ones by the walk that meets more frames.
TEST(Id3v2Layout, WhatTheWalkDoesNotReadIsKept)
{
    const Bytes picture4 = frame(4, "APIC", Bytes("\0image/png\0\x03\0", 13) + Bytes(287, 'p'));
    const Bytes plainPicture = Bytes("APIC") + be32(300) + Bytes(2, '\0') + Bytes("\0image/png\0\x03\0", 13) +
                               Bytes(287, 'p');
    const Bytes crc("\x01\x20\x05\x01\x02\x03\x04\x05", 8);
    const struct {
        const char* pName;
        Bytes tag;
        const char* pFrames;
        Bytes trailing;
        bool bPlainSizes;
    } cases[] = {
        {"a frame of small letters in its ID", tag(4, kTitle4 + frame(4, "TxXX", Bytes("\0a\0b", 4)) + kArtist4),
         "TIT2:Title TxXX:(its ID is not of capital letters and digits) TPE1:Artist ", "", false},
        {"junk after the frames", tag(4, kTitle4 + kArtist4 + "JUNKJUNKJUNK"), "TIT2:Title TPE1:Artist ",
         "JUNKJUNKJUNK", false},
        {"text a tagger left at the start of the padding", tag(4, kTitle4 + "REMIX 2009 EDIT"), "TIT2:Title ",
         "REMIX 2009 EDIT", false},
        {"text behind zero bytes in the padding", tag(4, kTitle4 + Bytes(4, '\0') + "REMIX"), "TIT2:Title ",
         Bytes(4, '\0') + "REMIX", false},
        {"junk in a v2.3 tag", tag(3, kTitle3 + "JUNKJUNKJUNK"), "TIT2:Title ", "JUNKJUNKJUNK", false},
        {"a v2.4 extended header that states one byte less",
         tag(4, syncSafe(crc.size() + 3) + crc + kTitle4 + kArtist4, 0x40), "TIT2:Title TPE1:Artist ", "", false},
        {"iTunes' plain sizes, the large frame in the middle", tag(4, kTitle4 + plainPicture + kArtist4),
         nullptr, "", true},
        {"iTunes' plain sizes, the large frame last", tag(4, kTitle4 + kArtist4 + plainPicture), nullptr, "", true},
        // Read plain, the picture's size would swallow the artist and the
        // junk and end in the padding.
        {"sync-safe sizes and junk after the frames", tag(4, kTitle4 + picture4 + kArtist4 + "JUNKJUNKJUNK", 0, 400),
         nullptr, "JUNKJUNKJUNK", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        const Parsed parsed(c.tag);
        ASSERT_TRUE(parsed.bOk) << parsed.layout.error();
        if (c.pFrames)
            EXPECT_EQ(parsed.frames(), c.pFrames);
        else
            EXPECT_EQ(frameIds(parsed.layout).substr(0, 5), "TIT2 ");
        EXPECT_EQ(parsed.layout.plainFrameSizes(), c.bPlainSizes);
        const Id3v2StoredSpan& trailing = parsed.layout.trailing();
        EXPECT_EQ(Bytes(reinterpret_cast<const char*>(trailing.pStored), trailing.uStored), c.trailing);
        for (const Id3v2StoredFrame& f : parsed.layout.frames()) {
            if (f.uId == id3v2Id("APIC")) {
                EXPECT_EQ(f.uStored, 310u);
            }
        }
    }
    // The extended header that states one byte less is read whole.
    const Parsed shortHeader(tag(4, syncSafe(crc.size() + 3) + crc + kTitle4, 0x40));
    EXPECT_EQ(shortHeader.layout.extendedHeaderSize(), crc.size() + 4);
    // A frame the documents define that runs past the tag is damage, four
    // letters no document defines are not.
    EXPECT_FALSE(Parsed(tag(4, kTitle4 + "TPE2" + syncSafe(5000) + Bytes(2, '\0'), 0, 0)).bOk);
    const Parsed unknown(tag(4, kTitle4 + "ABCD" + syncSafe(5000) + Bytes(2, '\0'), 0, 0));
    ASSERT_TRUE(unknown.bOk);
    const Id3v2StoredSpan& kept = unknown.layout.trailing();
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(kept.pStored), kept.uStored), "ABCD" + syncSafe(5000));
}

// A v2.4 tag's frame sizes are sync-safe, as the documents define them,
// unless its bytes show iTunes' plain sizes; where both readings hold with
// nothing to tell them apart the tag is refused rather than guessed at.
TEST(Id3v2Layout, FrameSizesAreReadAsTheBytesShow)
{
    // 172 bytes: sync-safe 01 2C, which plain is 300.
    const Bytes longTitle = frame(4, "TIT2", Bytes(1, '\0') + Bytes(171, 't'));
    const Bytes longComment = frame(4, "COMM", Bytes("\0eng\0", 5) + Bytes(167, 'c'));
    const Bytes chapter = frame(4, "CHAP", Bytes("ch0\0", 4) + Bytes(16, '\x01') + frame(4, "TIT2", Bytes(170, 'c')));
    const Bytes itunesTitle = plainFrame("TIT2", Bytes(1, '\0') + Bytes(299, 't'));
    const Bytes itunesPicture = plainFrame("APIC", Bytes("\0image/png\0\x03\0", 13) + Bytes(287, 'p'));
    const Bytes itunesObject =
        plainFrame("GEOB", Bytes("\0application/octet-stream\0\0Serato Markers_\0", 44) + Bytes(196, '\x7f') +
                               Bytes(60, '\0'));
    const Bytes itunesMarkers =
        plainFrame("GEOB", Bytes("\0application/octet-stream\0\0Serato Markers_\0", 44) + Bytes(317, '\x7f'));
    static const char kLeftFf[] = "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff";
    // A chapter of fewer than 128 bytes, a comment of 196 (00 00 01 44),
    // then a chapter whose sub-frame stands 118 bytes into its body.
    const auto podcastChapter = [](const Bytes& sElement, std::size_t uFirstSubFrame) {
        const Bytes head = sElement + Bytes(1, '\0') + Bytes(16, '\x01');
        return frame(4, "CHAP", head + frame(4, "TIT2", Bytes(1, '\0') + Bytes(uFirstSubFrame - head.size() - 11, 'n')) +
                                    frame(4, "TIT3", Bytes("\0About it", 9)) + frame(4, "TPE1", Bytes("\0Host", 5)));
    };
    const Bytes podcastFrames = kTitle4 + podcastChapter("chp0", 40) +
                                frame(4, "COMM", Bytes("\0eng\0", 5) + Bytes(191, 'c')) + podcastChapter("chp1", 118);
    const Bytes podcast = tag(4, podcastFrames, 0, 0);
    // 4,660 bytes (00 00 12 34), which sync-safe are 2,356.
    Bytes zerosInside = Bytes("\0image/png\0\x03\0", 13) + Bytes(4660 - 13, 'p');
    std::fill(zerosInside.begin() + 2356, zerosInside.begin() + 2372, '\0');
    const struct {
        const char* pName;
        Bytes tag;
        // "plain", "sync-safe" or the error.
        const char* pReading;
        const char* pTrailing;
    } cases[] = {
        {"a sync-safe title with text a tagger left behind it", tag(4, kArtist4 + longTitle + "REMIX 2009 EDIT", 0, 300),
         "sync-safe", "REMIX 2009 EDIT"},
        {"a sync-safe comment with text behind it", tag(4, kTitle4 + longComment + "REMIX 2009 EDIT", 0, 300),
         "sync-safe", "REMIX 2009 EDIT"},
        {"chapters with frames inside", tag(4, frame(4, "CTOC", Bytes("toc\0\x03\x01" "ch0\0", 10)) + chapter +
                                                   chapter + chapter + chapter + kArtist4),
         "sync-safe", ""},
        {"iTunes' title first", tag(4, itunesTitle + kArtist4), "plain", ""},
        {"iTunes' title last", tag(4, kArtist4 + itunesTitle), "plain", ""},
        {"iTunes' picture last", tag(4, kArtist4 + itunesPicture, 0, 40), "plain", ""},
        {"a size byte of 0x80 or more", tag(4, plainFrame("TIT2", Bytes(1, '\0') + Bytes(199, 't')) + kArtist4),
         "plain", ""},
        // An object that may end in zero bytes of its own, or have swallowed
        // the padding: nothing tells which.
        {"iTunes' object last, ending in zero bytes", tag(4, kArtist4 + itunesObject, 0, 40),
         "its ID3v2 frame sizes can be read two ways", ""},
        // The standard's reading takes every byte, each size a sync-safe
        // number: a comment of 196 bytes read plain ends on the next
        // chapter's sub-frames, more frames, and ends in the padding too.
        {"a podcast's chapters, their sub-frames where plain sizes land", podcast, "sync-safe", ""},
        {"a podcast's chapters, padding after them", tag(4, podcastFrames, 0, 256), "sync-safe", ""},
        // Plain sizes, none with a byte of 0x80 or more; the sync-safe size
        // of the last frame ends it at zero bytes of its own, then more of
        // it: both walks end where readers end the frames.
        {"an object last that holds zero bytes where its sync-safe size ends it",
         tag(4, kArtist4 + plainFrame("APIC", zerosInside), 0, 64), "its ID3v2 frame sizes can be read two ways", ""},
        // A size byte of 0x80 or more, every other size under 128: the one
        // reading there is, with the bytes a tagger left behind the frames.
        {"a size byte of 0x80 or more, text a tagger left behind",
         tag(4, plainFrame("TIT2", Bytes(1, '\0') + Bytes(199, 't')) + kArtist4 + "REMIX 2009 EDIT", 0, 200), "plain",
         "REMIX 2009 EDIT"},
        {"a size byte of 0x80 or more, 0xFF bytes behind",
         tag(4, plainFrame("TIT2", Bytes(1, '\0') + Bytes(199, 't')) + kArtist4 + kLeftFf, 0, 200), "plain",
         kLeftFf},
        // A size byte of 0x80 or more, and the markers of 361 bytes (00 00 01
        // 69) last, then text a tagger left: the sync-safe size of the
        // markers ends them among their bytes, the plain one reads on to
        // the text.
        {"a size byte of 0x80 or more, a large object last, text a tagger left behind",
         tag(4, kArtist4 + plainFrame("TIT2", Bytes(1, '\0') + Bytes(199, 't')) + itunesMarkers + "REMIX", 0, 200),
         "plain", "REMIX"},
        // One frame that only plain sizes read, others that only sync-safe
        // ones do: no reader takes such a tag whole.
        {"sizes of both kinds",
         tag(4, plainFrame("TIT2", Bytes(1, '\0') + Bytes(199, 't')) + longTitle + kArtist4 + "REMIX"),
         "its ID3v2 frame sizes can be read two ways", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        const Parsed parsed(c.tag);
        const std::string sReading =
            !parsed.bOk ? parsed.layout.error() : parsed.layout.plainFrameSizes() ? "plain" : "sync-safe";
        EXPECT_EQ(sReading, c.pReading);
        const Id3v2StoredSpan& trailing = parsed.layout.trailing();
        EXPECT_EQ(Bytes(reinterpret_cast<const char*>(trailing.pStored), trailing.uStored), c.pTrailing);
    }
}
