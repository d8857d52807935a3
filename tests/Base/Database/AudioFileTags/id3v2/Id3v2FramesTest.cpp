#include "../CarrierFixtures.h"
#include "Id3v2Bytes.h"
#include "Id3v2FileTestSupport.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/AudioFileTag.h"
#include "Base/Database/AudioFileTags/id3v2/TagLibId3v2FileTag.h"
#include "Base/Database/AudioFileTags/privatetag/MetadataCodec.h"

#include <taglib/apetag.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/privateframe.h>
#include <taglib/textidentificationframe.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using carrierfixtures::Kind;

namespace {

// Frames of one ID set by TagLib, as another application would leave them.
struct Frame {
    const char* pId;
    const char* pText;
};

class Id3v2Frames : public id3v2test::Id3v2FileTestBase {
protected:
    // A copy of the untagged MP3 with these text frames.
    std::string mp3With(const std::vector<Frame>& frames, const std::string& sName = "song.mp3")
    {
        const std::string sPath = m_dir.file(sName);
        std::filesystem::copy_file(s_sPlainMp3, sPath, std::filesystem::copy_options::overwrite_existing);
        TagLib::MPEG::File file(sPath.c_str());
        TagLib::ID3v2::Tag* pTag = file.ID3v2Tag(true);
        for (const Frame& f : frames) {
            auto* pFrame = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(f.pId, 4),
                                                                      TagLib::String::UTF8);
            pFrame->setText(TagLib::String(f.pText, TagLib::String::UTF8));
            pTag->addFrame(pFrame);
        }
        EXPECT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
        return sPath;
    }

    // The frames of the file as "ID:description=text" lines, for the checks.
    static std::multimap<std::string, std::string> framesOf(const std::string& sPath)
    {
        std::multimap<std::string, std::string> out;
        TagLib::MPEG::File file(sPath.c_str());
        for (TagLib::ID3v2::Frame* pFrame : file.ID3v2Tag(true)->frameList()) {
            std::string sKey(pFrame->frameID().data(), 4);
            std::string sValue = pFrame->toString().to8Bit(true);
            if (auto* pComment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(pFrame))
                sKey += ":" + pComment->description().to8Bit(true);
            if (auto* pRating = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(pFrame)) {
                sKey += ":" + pRating->email().to8Bit(true);
                sValue = std::to_string(pRating->rating()) + "/" + std::to_string(pRating->counter());
            }
            if (auto* pPrivate = dynamic_cast<TagLib::ID3v2::PrivateFrame*>(pFrame))
                sKey += ":" + pPrivate->owner().to8Bit(true);
            out.emplace(sKey, sValue);
        }
        return out;
    }

};

// The property as a read stored it: a text, or a number.
void expectProperty(const ContentEntryTrack& track, EContentEntryProperties eProperty, const char16_t* pText,
                    double dNumber)
{
    if (pText)
        EXPECT_EQ(track.getText(eProperty), OM::GP::WString(pText));
    else if (eProperty == eBpm)
        EXPECT_FLOAT_EQ(track.getFloat(eBpm), static_cast<float>(dNumber));
    else
        EXPECT_EQ(track.getInt(eProperty), static_cast<int>(dNumber));
}

} // namespace

TEST_F(Id3v2Frames, StandardValuesAsRead)
{
    struct Case {
        std::vector<Frame> frames;
        EContentEntryProperties eProperty;
        const char16_t* pText;   // expected text, or null for a number
        double dNumber;
    };
    const Case cases[] = {
        {{{"TCON", "17"}}, eGenre, u"Rock", 0},
        {{{"TCON", "0"}}, eGenre, u"Blues", 0},
        {{{"TCON", "147"}}, eGenre, u"Synthpop", 0},
        {{{"TCON", "017"}}, eGenre, u"017", 0},
        {{{"TCON", "148"}}, eGenre, u"148", 0},
        {{{"TCON", "-1"}}, eGenre, u"-1", 0},
        {{{"TCON", "Deep House"}}, eGenre, u"Deep House", 0},
        {{{"TRCK", "5/12"}}, eTrackNum, nullptr, 5},
        {{{"TRCK", "5/12"}}, eOfTracks, nullptr, 12},
        {{{"TRCK", "5"}}, eOfTracks, nullptr, 0},
        {{{"TRCK", "/12"}}, eOfTracks, nullptr, 12},
        {{{"TBPM", "128"}}, eBpm, nullptr, 128.0},
        {{{"TBPM", "127.6"}}, eBpm, nullptr, 127.6},
        {{{"TBPM", "0"}}, eBpm, nullptr, 0.0},
        {{{"TBPM", "fast"}}, eBpm, nullptr, 0.0},
        {{{"TKEY", "o"}}, eKey, u"off", 0},
        {{{"TKEY", "Am"}}, eKey, u"Am", 0},
        {{{"TIT2", "   "}}, eTitle, u"song", 0}, // blanks only: the file's name stands in
        {{{"TIT2", "A\tB"}}, eTitle, u"A B", 0},
        // Letters with combining marks read as they are stored.
        {{{"TIT2", "Mo\xcc\x88tley"}}, eTitle, u"Mo\u0308tley", 0},
        {{{"TIT2", "Zoe\xcc\x88 Cafe\xcc\x81 Espan\xcc\x83" "a A\xcc\x8a"}}, eTitle,
         u"Zoe\u0308 Cafe\u0301 Espan\u0303a A\u030a", 0},
        {{{"TIT2", "M\xc3\xb6tley Zo\xc3\xab"}}, eTitle, u"M\u00f6tley Zo\u00eb", 0},
        {{{"TDRC", "2009-03-07"}}, eReleaseDate, nullptr, (2009 << 16) | (3 << 8) | 7},
        {{{"TDRC", "2009"}}, eReleaseDate, nullptr, (2009 << 16) | 257},
        {{{"TDRC", "2009-13-40"}}, eReleaseDate, nullptr, (2009 << 16) | 257},
        {{{"TDRC", "2009-03"}}, eReleaseDate, nullptr, (2009 << 16) | (3 << 8) | 1},
        {{{"TDRC", "2009-03-07T20:15"}}, eReleaseDate, nullptr, (2009 << 16) | (3 << 8) | 7},
        {{{"TIPL", "Someone"}}, eProducer, u"Someone", 0},
        {{{"TPE4", "Remixer"}}, eRemixer, u"Remixer", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.frames[0].pId) + " " + c.frames[0].pText);
        SmartPtr<ContentEntryTrack> track = readTrack(mp3With(c.frames));
        ASSERT_TRUE(track);
        expectProperty(*track, c.eProperty, c.pText, c.dNumber);
    }
}

// What the tag library under this program misreads or reads as empty reads
// as the tag means it.
TEST_F(Id3v2Frames, ValuesOfTagsAsOtherTaggersWriteThem)
{
    struct Case {
        const char* pName;
        std::string tag;
        EContentEntryProperties eProperty;
        const char16_t* pText; // expected text, or null for a number
        double dNumber;
    };
    using namespace id3v2bytes;
    const std::string kTitle3 = frame(3, "TIT2", std::string("\0Title", 6));
    const std::string kTitle4 = frame(4, "TIT2", std::string("\0Title", 6));
    const int n20010203 = (2001 << 16) | (2 << 8) | 3;
    const Case cases[] = {
        {"v2.3 extended header", tag(3, 0x40, be32(6) + std::string(6, '\0') + kTitle3, 20), eTitle, u"Title", 0},
        {"v2.3 extended header with a checksum",
         tag(3, 0x40, be32(10) + std::string("\x80\0", 2) + be32(20) + be32(crcOf(kTitle3)) + kTitle3, 20), eTitle,
         u"Title", 0},
        {"v2.4 footer, the tempo last", tag(4, 0x10, kTitle4 + frame(4, "TBPM", std::string("\0" "128", 4)), 0, true),
         eBpm, nullptr, 128.0},
        {"UTF-8 declared, code page 1252 stored", tag(4, 0, frame(4, "TIT2", "\x03" "Caf\xe9 \x80"), 20), eTitle,
         u"Caf\u00e9 \u20ac", 0},
        {"UTF-8 declared and stored", tag(4, 0, frame(4, "TIT2", "\x03" "Caf\xc3\xa9"), 20), eTitle, u"Caf\u00e9", 0},
        {"UTF-16 without a byte-order mark", tag(3, 0, frame(3, "TPE1", "\x01" + utf16le(u"\u00c4rtist")), 20),
         eArtist, u"\u00c4rtist", 0},
        {"a comment in UTF-16 without marks",
         tag(3, 0, frame(3, "COMM", std::string("\x01" "eng\0\0", 6) + utf16le(u"Kommentar \u00fc")), 20), eComment,
         u"Kommentar \u00fc", 0},
        {"a group byte before the text", tag(4, 0, frame(4, "TIT2", std::string("\x07\0Grouped", 9), 0x0040), 20),
         eTitle, u"Grouped", 0},
        {"v2.3 year, day and time",
         tag(3, 0,
             frame(3, "TYER", std::string("\0" "2001", 5)) + frame(3, "TDAT", std::string("\0" "0302", 5)) +
                 frame(3, "TIME", std::string("\0" "0405", 5)),
             20),
         eReleaseDate, nullptr, n20010203},
        {"v2.4 date with a time", tag(4, 0, frame(4, "TDRC", std::string("\0" "2001-02-03T04:05", 17)), 20),
         eReleaseDate, nullptr, n20010203},
        {"v2.3 people list", tag(3, 0, frame(3, "IPLS", std::string("\0producer\0Pro", 13)), 20), eProducer,
         u"producer Pro", 0},
        {"v2.2 title", tag(2, 0, frame(2, "TT2", std::string("\0Old", 4)), 20), eTitle, u"Old", 0},
        {"v2.3 genre reference", tag(3, 0, frame(3, "TCON", std::string("\0(17)", 5)), 20), eGenre, u"Rock", 0},
        {"v2.3 genre reference and its name", tag(3, 0, frame(3, "TCON", std::string("\0(17)Rock", 9)), 20), eGenre,
         u"Rock", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        SmartPtr<ContentEntryTrack> track = readTrack(mp3WithTag(c.tag));
        ASSERT_TRUE(track);
        expectProperty(*track, c.eProperty, c.pText, c.dNumber);
    }
}

// Title, artist, album, year and genre are the first of the file's tags that
// has them: the ID3v2 tag, then an APE tag, then an ID3v1 tag. Other frames
// come from the ID3v2 tag alone, first frame of an ID first.
TEST_F(Id3v2Frames, ValuesOfTheOtherTags)
{
    struct Case {
        const char* pName;
        std::vector<Frame> frames;   // ID3v2 text frames, in this order
        const char* pV1Title;        // ID3v1 tag when not null
        unsigned int uV1Year;
        int nV1Genre;
        const char* pApeTitle;       // APE tag when not null
        EContentEntryProperties eProperty;
        const char16_t* pText;       // expected text, or null for a number
        int nNumber;
    };
    constexpr int kYear2001 = (2001 << 16) | 257;
    const Case cases[] = {
        {"v1 only: title", {}, "Old Title", 2001, 17, nullptr, eTitle, u"Old Title", 0},
        {"v1 only: year", {}, "Old Title", 2001, 17, nullptr, eReleaseDate, nullptr, kYear2001},
        {"v1 only: genre", {}, "Old Title", 2001, 17, nullptr, eGenre, u"Rock", 0},
        {"v2 title over v1", {{"TIT2", "New"}}, "Old Title", 2001, 17, nullptr, eTitle, u"New", 0},
        {"v1 year under v2", {{"TIT2", "New"}}, "Old Title", 2001, 17, nullptr, eReleaseDate, nullptr, kYear2001},
        {"v1 genre under v2", {{"TIT2", "New"}}, "Old Title", 2001, 35, nullptr, eGenre, u"House", 0},
        {"v2 genre over v1", {{"TCON", "Disco"}}, "Old Title", 2001, 35, nullptr, eGenre, u"Disco", 0},
        {"v2 year 0 asks v1", {{"TDRC", "0000"}}, "T", 2001, 17, nullptr, eReleaseDate, nullptr, kYear2001},
        {"v2 year over v1", {{"TDRC", "1999-02-03"}}, "T", 2001, 17, nullptr, eReleaseDate, nullptr,
         (1999 << 16) | (2 << 8) | 3},
        {"v1 artist under v2 title", {{"TIT2", "New"}}, "T", 0, 255, nullptr, eArtist, u"V1 Artist", 0},
        {"ape title under v2 album", {{"TALB", "Album"}}, nullptr, 0, 0, "Ape Title", eTitle, u"Ape Title", 0},
        {"ape before v1", {}, "Old Title", 0, 255, "Ape Title", eTitle, u"Ape Title", 0},
        {"no tag: no year", {{"TIT2", "New"}}, nullptr, 0, 0, nullptr, eReleaseDate, nullptr, 0},
        {"first frame of an ID", {{"TPE1", "First"}, {"TPE1", "Second"}}, nullptr, 0, 0, nullptr, eArtist,
         u"First", 0},
        {"first group frame", {{"TIT1", "One"}, {"TIT1", "Two"}}, nullptr, 0, 0, nullptr, eContentGroup, u"One", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const std::string sPath = mp3With(c.frames);
        {
            TagLib::MPEG::File file(sPath.c_str());
            int nTags = 0;
            if (c.pV1Title) {
                TagLib::ID3v1::Tag* pV1 = file.ID3v1Tag(true);
                pV1->setTitle(c.pV1Title);
                pV1->setArtist("V1 Artist");
                pV1->setYear(c.uV1Year);
                pV1->setGenreNumber(static_cast<unsigned int>(c.nV1Genre));
                nTags |= TagLib::MPEG::File::ID3v1;
            }
            if (c.pApeTitle) {
                file.APETag(true)->setTitle(c.pApeTitle);
                nTags |= TagLib::MPEG::File::APE;
            }
            if (nTags) {
                ASSERT_TRUE(file.save(nTags, TagLib::File::StripNone, TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate));
            }
        }
        SmartPtr<ContentEntryTrack> track = readTrack(sPath);
        ASSERT_TRUE(track);
        if (c.pText)
            EXPECT_EQ(track->getText(c.eProperty), OM::GP::WString(c.pText));
        else
            EXPECT_EQ(track->getInt(c.eProperty), c.nNumber);
    }
}

TEST_F(Id3v2Frames, HelpersOfTheReader)
{
    EXPECT_EQ(TagLibId3v2FileTag::getGenreString(-1), OM::GP::WString());
    EXPECT_EQ(TagLibId3v2FileTag::getGenreString(148), OM::GP::WString());
    EXPECT_EQ(TagLibId3v2FileTag::getGenreString(127), OM::GP::WString(u"Drum & Bass"));

    struct Case {
        const char16_t* pIn;
        const char16_t* pOut;
    };
    const Case cases[] = {
        {u"a\tb", u"a b"},          {u"   ", u""},           {u"\x01\x02", u""},
        {u"A\u0308", u"A\u0308"},   {u"e\u0308", u"e\u0308"}, {u"\u0308x", u"\u0308x"},
        {u"o\u0308\u0308", u"o\u0308\u0308"}, {u"u\u0308\x01", u"u\u0308 "}, {u"", u""},
    };
    for (const Case& c : cases) {
        OM::GP::WString s(c.pIn);
        TagLibId3v2FileTag::limitString(s);
        EXPECT_EQ(s, OM::GP::WString(c.pOut));
    }

    // Only what the date still lacks comes from a later frame, and then the
    // whole date comes from it.
    TagLib::ID3v2::Tag tag;
    for (const char* pText : {"2009", "2010-05-06"}) {
        auto* pFrame = new TagLib::ID3v2::TextIdentificationFrame("TDRC");
        pFrame->setText(pText);
        tag.addFrame(pFrame);
    }
    TagLibId3v2FileTag reader;
    TagLibId3v2FileTag::TimeStamp date;
    EXPECT_EQ(reader.getReleaseDate(&tag, date), 0);
    EXPECT_EQ(date.nYear, 2010);
    EXPECT_EQ(date.nMonth, 5);
    EXPECT_EQ(date.nDay, 6);
    TagLib::ID3v2::Tag empty;
    EXPECT_EQ(reader.getReleaseDate(&empty, date), -1);
}

// Only the frames this program owns are replaced: comments under another
// description, other players' ratings and other owners' private frames stay.
TEST_F(Id3v2Frames, WriteChangesOnlyOwnFrames)
{
    const std::string sPath = mp3With({{"TBPM", "127.6"}, {"TRCK", "5/12"}});
    {
        TagLib::MPEG::File file(sPath.c_str());
        TagLib::ID3v2::Tag* pTag = file.ID3v2Tag(true);
        auto* pDescribed = new TagLib::ID3v2::CommentsFrame();
        pDescribed->setDescription("iTunNORM");
        pDescribed->setText("norm");
        pTag->addFrame(pDescribed);
        auto* pRating = new TagLib::ID3v2::PopularimeterFrame();
        pRating->setEmail("other@player");
        pRating->setRating(50);
        pTag->addFrame(pRating);
        auto* pPrivate = new TagLib::ID3v2::PrivateFrame();
        pPrivate->setOwner("OtherOwner");
        pPrivate->setData("abc");
        pTag->addFrame(pPrivate);
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
    }
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->getText(eComment), OM::GP::WString()) << "a described comment is not the user's";
    EXPECT_EQ(track->getInt(eRating), 50);

    track->setText(eComment, u"mine");
    track->setInt(eRating, 255);
    ASSERT_EQ(writeTrack(track), 0);
    auto frames = framesOf(sPath);
    EXPECT_EQ(frames.count("COMM:iTunNORM"), 1u);
    EXPECT_EQ(frames.find("COMM:")->second, "mine");
    EXPECT_EQ(frames.find("POPM:other@player")->second, "50/0");
    EXPECT_EQ(frames.find(std::string("POPM:") + TagLibId3v2FileTag::kRatingOwner)->second, "255/0");
    EXPECT_EQ(frames.count("PRIV:OtherOwner"), 1u);
    EXPECT_EQ(frames.count("PRIV:ZENDRIX4"), 1u);
    EXPECT_EQ(frames.find("TBPM")->second, "127.6") << "an unchanged tempo keeps the user's text";
    EXPECT_EQ(frames.find("TRCK")->second, "5/12");

    // Emptied values remove only our frames; a changed tempo is written.
    track->setText(eComment, OM::GP::WString());
    track->setInt(eRating, -1);
    track->setFloat(eBpm, 140.0f);
    ASSERT_EQ(writeTrack(track), 0);
    frames = framesOf(sPath);
    EXPECT_EQ(frames.count("COMM:"), 0u);
    EXPECT_EQ(frames.count("COMM:iTunNORM"), 1u);
    EXPECT_EQ(frames.count(std::string("POPM:") + TagLibId3v2FileTag::kRatingOwner), 0u);
    EXPECT_EQ(frames.count("POPM:other@player"), 1u);
    EXPECT_EQ(frames.find("TBPM")->second, "140");

    // Removing the private tag leaves every other owner's frame.
    ASSERT_EQ(track->removeZendrixFileTag(), 0);
    frames = framesOf(sPath);
    EXPECT_EQ(frames.count("PRIV:ZENDRIX4"), 0u);
    EXPECT_EQ(frames.count("PRIV:OtherOwner"), 1u);
}

// A rating is written only where the track changed the one the read took:
// another player's rating alone gives no frame of ours, and a frame of ours
// is not rewritten for a play count. A changed rating is ours with a play
// counter of 0; the other player's frame stays as it was.
TEST_F(Id3v2Frames, RatingIsWrittenOnlyWhenItChanged)
{
    struct Case {
        const char* pName;
        std::vector<std::pair<const char*, std::pair<int, unsigned int>>> ratings; // email, rating, counter
        int nRating;    // the track's rating before the write, -2: as read
        int nPlayCount; // the track's play count before the write, -2: as read
        std::multimap<std::string, std::string> expected;
    };
    const std::string sOwn = std::string("POPM:") + TagLibId3v2FileTag::kRatingOwner;
    const Case cases[] = {
        {"another player's alone, unchanged", {{"MusicBee", {196, 3}}}, -2, -2, {{"POPM:MusicBee", "196/3"}}},
        {"another player's alone, a play count changed", {{"MusicBee", {196, 3}}}, -2, 9, {{"POPM:MusicBee", "196/3"}}},
        {"another player's alone, the rating changed", {{"MusicBee", {196, 3}}}, 64, -2,
         {{"POPM:MusicBee", "196/3"}, {sOwn, "64/0"}}},
        {"ours, a play count changed", {{TagLibId3v2FileTag::kRatingOwner, {128, 7}}}, -2, 9, {{sOwn, "128/7"}}},
        {"ours, the rating changed", {{"MusicBee", {196, 3}}, {TagLibId3v2FileTag::kRatingOwner, {128, 7}}}, 0, -2,
         {{"POPM:MusicBee", "196/3"}, {sOwn, "0/0"}}},
        {"none, none set", {}, -2, 5, {}},
        {"none, a rating set", {}, 255, 5, {{sOwn, "255/0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        const std::string sPath = mp3With({{"TIT2", "Title"}});
        {
            TagLib::MPEG::File file(sPath.c_str());
            for (const auto& rating : c.ratings) {
                auto* pRating = new TagLib::ID3v2::PopularimeterFrame();
                pRating->setEmail(rating.first);
                pRating->setRating(rating.second.first);
                pRating->setCounter(rating.second.second);
                file.ID3v2Tag(true)->addFrame(pRating);
            }
            ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
        }
        SmartPtr<ContentEntryTrack> track = readTrack(sPath);
        ASSERT_TRUE(track);
        if (c.nRating != -2)
            track->setInt(eRating, c.nRating);
        if (c.nPlayCount != -2)
            track->setInt(ePlayCount, c.nPlayCount);
        ASSERT_EQ(writeTrack(track), 0);
        std::multimap<std::string, std::string> ratings;
        for (const auto& frame : framesOf(sPath)) {
            if (frame.first.compare(0, 5, "POPM:") == 0)
                ratings.insert(frame);
        }
        EXPECT_EQ(ratings, c.expected);
    }
}

TEST_F(Id3v2Frames, PrivateTagOnlyLeavesTheStandardFrames)
{
    const std::string sPath = mp3With({{"TIT2", "Title"}, {"TCON", "House"}});
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    track->setText(eTitle, u"Other");
    track->setText(eGenre, OM::GP::WString());
    track->setFloat(eBpm, 125.0f);
    EXPECT_EQ(AudioFileTag::writeTag(track, true, false, true), 0);
    const auto frames = framesOf(sPath);
    EXPECT_EQ(frames.find("TIT2")->second, "Title");
    EXPECT_EQ(frames.find("TCON")->second, "House");
    EXPECT_EQ(frames.find("TBPM")->second, "125") << "the tempo is refreshed in every mode";
    EXPECT_EQ(frames.count("PRIV:ZENDRIX4"), 1u);
}

// The private tag's frame is written as the library's own private frame with
// the same data, after the frames the tag holds; a write of the private tag
// alone copies nothing of the ID3v1 tag into the ID3v2 tag, and leaves the
// ID3v1 tag as it was.
TEST_F(Id3v2Frames, PrivateFrameIsTheLibrarysAndTheTagsBesideStay)
{
    const std::string sPath = mp3With({{"TCON", "House"}});
    {
        TagLib::MPEG::File file(sPath.c_str());
        TagLib::ID3v1::Tag* pV1 = file.ID3v1Tag(true);
        pV1->setTitle("Old Title");
        pV1->setArtist("V1 Artist");
        pV1->setYear(2001);
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripNone, TagLib::ID3v2::v4,
                              TagLib::File::DoNotDuplicate));
    }
    const std::string sBefore = omtest::readFile(sPath);
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    ASSERT_EQ(AudioFileTag::writeTag(track, true, false, true), 0);

    const std::string sAfter = omtest::readFile(sPath);
    ASSERT_GE(sAfter.size(), 128u);
    EXPECT_EQ(sAfter.substr(sAfter.size() - 128), sBefore.substr(sBefore.size() - 128)) << "the ID3v1 tag is kept";
    TagLib::MPEG::File ours(sPath.c_str());
    std::vector<std::string> ids;
    TagLib::ID3v2::PrivateFrame* pOurs = nullptr;
    for (TagLib::ID3v2::Frame* pFrame : ours.ID3v2Tag(true)->frameList()) {
        ids.emplace_back(pFrame->frameID().data(), 4);
        if (auto* pPrivate = dynamic_cast<TagLib::ID3v2::PrivateFrame*>(pFrame))
            pOurs = pPrivate;
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"TCON", "PRIV"}));
    ASSERT_TRUE(pOurs);
    ASSERT_FALSE(pOurs->data().isEmpty());
    TagLib::ID3v2::PrivateFrame theirs;
    theirs.setOwner(TagLib::String("ZENDRIX4", TagLib::String::Latin1));
    theirs.setData(pOurs->data());
    EXPECT_EQ(pOurs->render(), theirs.render());
}

// The write renders from the parse its track's read made, but only while the
// file is unchanged: a file another application changed in between is not
// written with the values read before, and keeps that application's frames;
// read again, it is written with them.
TEST_F(Id3v2Frames, FileChangedBetweenReadAndWriteIsParsedAgain)
{
    const std::string sPath = mp3With({{"TIT2", "Title"}});
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    {
        TagLib::MPEG::File file(sPath.c_str());
        auto* pPrivate = new TagLib::ID3v2::PrivateFrame();
        pPrivate->setOwner("AddedMeanwhile");
        pPrivate->setData("abc");
        file.ID3v2Tag(true)->addFrame(pPrivate);
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
    }
    const std::string sChanged = omtest::readFile(sPath);
    track->setText(eTitle, u"New title");
    {
        TagErrorCollector errors;
        EXPECT_EQ(AudioFileTag::writeTag(track, true, false, false), 1);
        EXPECT_NE(errors.take().find(sPath + " was changed by another program since it was read"),
                  std::string::npos);
    }
    EXPECT_TRUE(omtest::readFile(sPath) == sChanged);
    track = readTrack(sPath);
    ASSERT_TRUE(track);
    track->setText(eTitle, u"New title");
    ASSERT_EQ(AudioFileTag::writeTag(track, true, false, false), 0);
    auto frames = framesOf(sPath);
    EXPECT_EQ(frames.count("PRIV:AddedMeanwhile"), 1u);
    EXPECT_EQ(frames.find("TIT2")->second, "New title");

    // Unchanged since the read: the same result as a fresh parse.
    SmartPtr<ContentEntryTrack> again = readTrack(sPath);
    ASSERT_TRUE(again);
    again->setText(eTitle, u"Third title");
    ASSERT_EQ(AudioFileTag::writeTag(again, true, false, false), 0);
    frames = framesOf(sPath);
    EXPECT_EQ(frames.count("PRIV:AddedMeanwhile"), 1u);
    EXPECT_EQ(frames.count("PRIV:ZENDRIX4"), 1u);
    EXPECT_EQ(frames.find("TIT2")->second, "Third title");
}

// The first write leaves room: later writes of a track whose private tag
// keeps its size change the file in place, at the same size.
TEST_F(Id3v2Frames, PaddingKeepsLaterWritesInPlace)
{
    const std::string sPath = mp3With({{"TIT2", "Title"}});
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    ASSERT_EQ(writeTrack(track), 0);
    struct stat first;
    ASSERT_EQ(::stat(sPath.c_str(), &first), 0);

    SmartPtr<ContentEntryTrack> again = readTrack(sPath);
    ASSERT_TRUE(again);
    again->setText(eTitle, u"A somewhat longer title than before");
    ContentEntryTrackCue cue;
    cue.setStart(1000.0);
    again->addCue(cue, false);
    ASSERT_EQ(writeTrack(again), 0);
    struct stat second;
    ASSERT_EQ(::stat(sPath.c_str(), &second), 0);
    EXPECT_EQ(second.st_size, first.st_size);
    EXPECT_EQ(second.st_ino, first.st_ino) << "written in place, not replaced";
}

// A file with an APE tag is saved by the library itself, in a copy that then
// replaces the original: the APE tag is kept up to date and the audio moves
// only within the copy.
TEST_F(Id3v2Frames, FileWithApeTagIsSavedThroughACopy)
{
    const std::string sPath = mp3With({{"TIT2", "Title"}});
    {
        TagLib::MPEG::File file(sPath.c_str());
        file.APETag(true)->setTitle("Title");
        ASSERT_TRUE(file.save(TagLib::MPEG::File::APE, TagLib::File::StripNone));
    }
    const std::string sAudio = carrierfixtures::audioMd5(sPath);
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    track->setText(eTitle, u"New title");
    track->setText(eLyrics, OM::GP::WString(3000, u'y'));
    ASSERT_EQ(writeTrack(track), 0);
    EXPECT_EQ(carrierfixtures::audioMd5(sPath), sAudio);
    TagLib::MPEG::File file(sPath.c_str());
    ASSERT_TRUE(file.hasAPETag());
    EXPECT_EQ(file.APETag()->title(), "New title");
    EXPECT_EQ(file.ID3v2Tag()->title(), "New title");
    EXPECT_EQ(framesOf(sPath).count("PRIV:ZENDRIX4"), 1u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}), 1);
}

// Chunks of the private tag that this version does not know (written by a
// newer one) come back from a read and go out again with the next write.
TEST_F(Id3v2Frames, UnknownPrivateTagChunksSurviveReadAndWrite)
{
    const std::string sPath = mp3With({{"TIT2", "Title"}});
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    const std::uint32_t uId = MetadataCodec::makeId("XTRA");
    const char chunk[] = {static_cast<char>(uId), static_cast<char>(uId >> 8), static_cast<char>(uId >> 16),
                          static_cast<char>(uId >> 24), 4, 0, 0, 0, 0, 0, 0, 0, 'd', 'a', 't', 'a'};
    track->getUnknownChunks()[MetadataCodec::kIdData][uId].assign(chunk, chunk + sizeof chunk);
    ASSERT_EQ(writeTrack(track), 0);

    SmartPtr<ContentEntryTrack> second = readTrack(sPath);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->getUnknownChunks()[MetadataCodec::kIdData].count(uId), 1u);
    second->setText(eTitle, u"Changed");
    ASSERT_EQ(writeTrack(second), 0);
    SmartPtr<ContentEntryTrack> third = readTrack(sPath);
    ASSERT_TRUE(third);
    const auto& kept = third->getUnknownChunks()[MetadataCodec::kIdData][uId];
    EXPECT_EQ(std::string(kept.begin(), kept.end()), std::string(chunk, sizeof chunk));
    EXPECT_EQ(third->getText(eTitle), OM::GP::WString(u"Changed"));
}

// A read merges the standard frames into what the private tag holds, or, when
// the file has none or it does not decode, into the track as it was: values
// the standard frames do not carry stay as the track had them.
TEST_F(Id3v2Frames, ReadMergesIntoThePrivateTagOrTheEarlierTrack)
{
    const std::string sTagged = mp3With({{"TIT2", "Standard"}}, "tagged.mp3");
    {
        SmartPtr<ContentEntryTrack> track = readTrack(sTagged);
        ASSERT_TRUE(track);
        track->setText(eMix, u"Private mix");
        track->setText(eCatalogNo, u"Private number");
        ASSERT_EQ(writeTrack(track), 0);
    }
    const std::string sBroken = mp3With({{"TIT2", "Standard"}}, "broken.mp3");
    {
        TagLib::MPEG::File file(sBroken.c_str());
        auto* pPrivate = new TagLib::ID3v2::PrivateFrame();
        pPrivate->setOwner("ZENDRIX4");
        pPrivate->setData(TagLib::ByteVector("no private tag at all"));
        file.ID3v2Tag(true)->addFrame(pPrivate);
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
    }
    const std::string sPlain = mp3With({{"TIT2", "Standard"}}, "plain.mp3");

    struct Case {
        const std::string* pPath;
        const char16_t* pMix;      // after the read; the track had "Earlier mix"
        const char16_t* pCatalog;  // the track had none
        bool bPrivateSize;
    };
    const Case cases[] = {
        {&sTagged, u"Earlier mix", u"Private number", true},
        {&sBroken, u"Earlier mix", u"", false},
        {&sPlain, u"Earlier mix", u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.pPath);
        SmartPtr<ContentEntryTrack> track = newTrack(*c.pPath);
        ASSERT_TRUE(track);
        track->setText(eTitle, u"Earlier title");
        track->setText(eMix, u"Earlier mix");
        const std::int32_t nSizeBefore = track->getInt(ePrivateTagSize);
        ASSERT_EQ(track->readFileTag(false), 0);
        EXPECT_EQ(track->getText(eTitle), OM::GP::WString(u"Standard"));
        EXPECT_EQ(track->getText(eMix), OM::GP::WString(c.pMix));
        EXPECT_EQ(track->getText(eCatalogNo), OM::GP::WString(c.pCatalog));
        if (c.bPrivateSize)
            EXPECT_GT(track->getInt(ePrivateTagSize), 0);
        else
            EXPECT_EQ(track->getInt(ePrivateTagSize), nSizeBefore);
    }
}

// A text the file reads as the track's is left as it is in every tag, an
// ID3v1 field that holds another text too: the track did not change it. A
// frame whose values read as another text (more values) takes the track's
// text, and so does the ID3v1 tag.
TEST_F(Id3v2Frames, TextTheFileReadsAsTheTracksIsLeftInEveryTag)
{
    const std::string sPath = mp3With({{"TPE1", "Artist"}, {"TALB", "Album"}});
    {
        TagLib::MPEG::File file(sPath.c_str());
        auto* pTitle = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8);
        pTitle->setText(TagLib::StringList().append("Title").append("Subtitle"));
        file.ID3v2Tag(true)->addFrame(pTitle);
        file.ID3v1Tag(true)->setArtist("Other artist");
        file.ID3v1Tag(true)->setAlbum("Album");
        ASSERT_TRUE(file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v4,
                              TagLib::File::DoNotDuplicate));
    }
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    track->setText(eTitle, u"Title");
    track->setText(eArtist, u"Artist");
    track->setText(eAlbum, u"Album");
    ASSERT_EQ(writeTrack(track), 0);

    TagLib::MPEG::File file(sPath.c_str());
    const TagLib::ID3v2::FrameList titles = file.ID3v2Tag(true)->frameList("TIT2");
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(static_cast<TagLib::ID3v2::TextIdentificationFrame*>(titles.front())->fieldList(),
              TagLib::StringList("Title"));
    ASSERT_TRUE(file.ID3v1Tag());
    EXPECT_EQ(file.ID3v1Tag()->title(), "Title");
    EXPECT_EQ(file.ID3v1Tag()->artist(), "Other artist");
    EXPECT_EQ(file.ID3v2Tag()->artist(), "Artist");
    EXPECT_EQ(file.ID3v2Tag()->album(), "Album");
}

// An unchanged private frame stays where it is, also behind frames another
// application added after it: a conversion that changes nothing writes
// nothing.
TEST_F(Id3v2Frames, UnchangedPrivateFrameStaysWhereItIs)
{
    const std::string sPath = mp3With({{"TIT2", "Title"}});
    SmartPtr<ContentEntryTrack> track = readTrack(sPath);
    ASSERT_TRUE(track);
    ASSERT_EQ(writeTrack(track), 0);
    const auto ids = [&] {
        std::vector<std::string> out;
        TagLib::MPEG::File file(sPath.c_str());
        for (TagLib::ID3v2::Frame* pFrame : file.ID3v2Tag(true)->frameList())
            out.emplace_back(pFrame->frameID().data(), 4);
        return out;
    };
    ASSERT_EQ(ids().back(), "PRIV");
    {
        TagLib::MPEG::File file(sPath.c_str());
        auto* pGroup = new TagLib::ID3v2::TextIdentificationFrame("TIT3", TagLib::String::Latin1);
        pGroup->setText("Added later");
        file.ID3v2Tag(true)->addFrame(pGroup);
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone));
    }
    const std::string sBytes = omtest::readFile(sPath);
    for (int nRound = 0; nRound < 2; ++nRound) {
        SmartPtr<ContentEntryTrack> again = readTrack(sPath);
        ASSERT_TRUE(again);
        ASSERT_EQ(writeTrack(again), 0);
        EXPECT_EQ(ids(), (std::vector<std::string>{"TIT2", "PRIV", "TIT3"})) << nRound;
        EXPECT_TRUE(omtest::readFile(sPath) == sBytes) << nRound;
    }
}

// A standard value the merge refuses goes back to the value the track had,
// and stays marked as the standard read marked it; a value read as the track
// already had it is not marked.
TEST_F(Id3v2Frames, ValuesTheMergeRefusesAreTakenBack)
{
    struct Case {
        Frame frame;
        EContentEntryProperties eProperty;
        double dEarlier;
        bool bBpmLocked;
        double dAfter;
        bool bMarked;
    };
    const std::int32_t nDate = (2001 << 16) | (2 << 8) | 3;
    const Case cases[] = {
        {{"TBPM", "130"}, eBpm, 120.0, true, 120.0, true},
        {{"TBPM", "130"}, eBpm, 120.0, false, 130.0, true},
        {{"TBPM", "120"}, eBpm, 120.0, false, 120.0, false},
        {{"TDRC", "3500"}, eReleaseDate, nDate, false, nDate, true},
        {{"TDRC", "2001-02-03"}, eReleaseDate, nDate, false, nDate, false},
        {{"TDRC", "2009-03-07"}, eReleaseDate, nDate, false, (2009 << 16) | (3 << 8) | 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.frame.pId) + " " + c.frame.pText);
        const std::string sPath = mp3With({c.frame, {"TIT2", "Title"}});
        SmartPtr<ContentEntryTrack> track = newTrack(sPath);
        ASSERT_TRUE(track);
        track->setText(eTitle, u"Title");
        if (c.eProperty == eBpm)
            track->setFloat(eBpm, static_cast<float>(c.dEarlier));
        else
            track->setInt(c.eProperty, static_cast<std::int32_t>(c.dEarlier));
        track->setFlags(ePersistentFlags, c.bBpmLocked ? ePersistentBpmLocked : 0u);
        track->resetModifiedFlags();
        ASSERT_EQ(track->readFileTag(false), 0);
        const double dAfter = c.eProperty == eBpm ? static_cast<double>(track->getFloat(eBpm))
                                                  : static_cast<double>(track->getInt(c.eProperty));
        EXPECT_EQ(dAfter, c.dAfter);
        EXPECT_EQ(track->isModified(c.eProperty), c.bMarked);
        EXPECT_FALSE(track->isModified(eTitle));
        EXPECT_TRUE(track->isModified(eCues));
    }
}
