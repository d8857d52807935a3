#include "Base/Database/AudioFileTags/TagLibId3v2FileTag.h"

#include "Base/Utils/KeptRoom.h"
#include "Base/Database/AudioFileTags/MpegTagRender.h"
#include "Base/Database/AudioFileTags/MpegParseCache.h"
#include "Base/Database/AudioFileTags/MpegTagWriter.h"
#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/SafeFileReplace.h"
#include "Base/Database/AudioFileTags/TagLibFdStream.h"
#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"
#include "Base/Database/ContentEntryTrack.h"

#include "OM/GP/Translation.h"

#include <taglib/aifffile.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/privateframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

using namespace taglibtrack;

namespace {

TagLib::String number(const char* pFormat, int a, int b = 0, int c = 0)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pFormat, a, b, c);
    return TagLib::String(buffer, TagLib::String::Latin1);
}

void addText(TagLib::ID3v2::Tag* pTag, const char* pId, const TagLib::String& text)
{
    auto* pFrame = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(pId, 4));
    pFrame->setText(text);
    pTag->addFrame(pFrame);
}

TagLib::ID3v2::CommentsFrame* ownComment(TagLib::ID3v2::Tag* pTag)
{
    for (TagLib::ID3v2::Frame* pFrame : pTag->frameList("COMM")) {
        auto* pComment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(pFrame);
        if (pComment && pComment->description().isEmpty())
            return pComment;
    }
    return nullptr;
}

TagLib::ID3v2::UnsynchronizedLyricsFrame* ownLyrics(TagLib::ID3v2::Tag* pTag)
{
    for (TagLib::ID3v2::Frame* pFrame : pTag->frameList("USLT")) {
        auto* pLyrics = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(pFrame);
        if (pLyrics && pLyrics->description().isEmpty())
            return pLyrics;
    }
    return nullptr;
}

// Lyrics that another application filed under a description of its own and
// that read as the track's: the reader took them, so writing them back must
// not make a second copy.
bool lyricsStandElsewhere(TagLib::ID3v2::Tag* pTag, const OM::GP::WString& sLyrics)
{
    for (TagLib::ID3v2::Frame* pFrame : pTag->frameList("USLT")) {
        auto* pLyrics = dynamic_cast<TagLib::ID3v2::UnsynchronizedLyricsFrame*>(pFrame);
        if (pLyrics && TagLibId3v2FileTag::readsAs(pLyrics->text(), sLyrics))
            return true;
    }
    return false;
}

void writeComment(TagLib::ID3v2::Tag* pTag, TagLib::ID3v1::Tag* pId3v1, const Id3v2FrameIds& present,
                  const OM::GP::WString& sComment)
{
    TagLib::ID3v2::CommentsFrame* pOwn = present.has("COMM") ? ownComment(pTag) : nullptr;
    const TagLib::String text = convertFromGPString(sComment);
    if (!sComment.empty()) {
        if (pOwn) {
            // A comment that reads as the track's stays as it is (line
            // breaks included).
            if (!TagLibId3v2FileTag::readsAs(pOwn->text(), sComment))
                pOwn->setText(text);
        } else {
            auto* pFrame = new TagLib::ID3v2::CommentsFrame(TagLib::String::Latin1);
            pFrame->setLanguage("eng");
            pFrame->setDescription(TagLib::String());
            pTag->addFrame(pFrame);
            pFrame->setText(text);
        }
    } else if (pOwn) {
        pTag->removeFrame(pOwn, true);
    }
    if (pId3v1)
        pId3v1->setComment(text);
}

void writeLyrics(TagLib::ID3v2::Tag* pTag, const Id3v2FrameIds& present, const OM::GP::WString& sLyrics)
{
    if (sLyrics.empty() && !present.has("USLT"))
        return;
    TagLib::ID3v2::UnsynchronizedLyricsFrame* pOwn = present.has("USLT") ? ownLyrics(pTag) : nullptr;
    const TagLib::String text = convertFromGPString(sLyrics);
    if (sLyrics.empty()) {
        if (pOwn)
            pTag->removeFrame(pOwn, true);
        return;
    }
    if (pOwn) {
        // Lyrics that read as the track's stay as they are (line breaks
        // included).
        if (!TagLibId3v2FileTag::readsAs(pOwn->text(), sLyrics))
            pOwn->setText(text);
    } else if (!present.has("USLT") || !lyricsStandElsewhere(pTag, sLyrics)) {
        auto* pFrame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::Latin1);
        pFrame->setDescription(TagLib::String());
        pTag->addFrame(pFrame);
        pFrame->setText(text);
    }
}

// Only the frame of this program's own owner is replaced; other players'
// ratings stay. The play count goes with the rating: the reader takes both
// from this frame, so a counter left 0 would reset the count on every round.
void writeRating(TagLib::ID3v2::Tag* pTag, const Id3v2FrameIds& present, int nRating, int nPlayCount)
{
    const TagLib::ID3v2::FrameList frames = present.has("POPM") ? pTag->frameList("POPM") : TagLib::ID3v2::FrameList();
    for (TagLib::ID3v2::Frame* pFrame : frames) {
        auto* pRating = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(pFrame);
        if (pRating && pRating->email() == TagLibId3v2FileTag::kRatingOwner)
            pTag->removeFrame(pFrame, true);
    }
    if (nRating < 0)
        return;
    auto* pFrame = new TagLib::ID3v2::PopularimeterFrame();
    pFrame->setEmail(TagLibId3v2FileTag::kRatingOwner);
    pFrame->setRating(nRating);
    pFrame->setCounter(nPlayCount > 0 ? static_cast<unsigned int>(nPlayCount) : 0);
    pTag->addFrame(pFrame);
}

// Only a BPM that changed is written: a text such as "127.6" that still
// says the track's tempo stays as the user's application wrote it.
void writeBpm(TagLib::ID3v2::Tag* pTag, float fBpm)
{
    if (!(fBpm > 0.0f))
        return;
    const TagLib::ID3v2::FrameList& frames = pTag->frameList("TBPM");
    if (!frames.isEmpty() &&
        static_cast<float>(parseBpmText(latin1(frames.front()->toString()))) == fBpm)
        return;
    TagLibId3v2FileTag().ripAllID3v2FramesWithID(pTag, "TBPM");
    addText(pTag, "TBPM", number("%i", static_cast<int>(fBpm + 0.5f)));
}

// Whether the frame, the first of its ID, is a text frame that the reader
// reads as the track's text: the track did not change it, so it stays as
// it is, with its several values, its line breaks and its encoding.
bool readsAsText(const TagLib::ID3v2::Frame* pFrame, const OM::GP::WString& sText)
{
    return pFrame && dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(pFrame) &&
           TagLibId3v2FileTag::readsAs(TagLibId3v2FileTag::frameText(*pFrame), sText);
}

// Title, artist or album through the generic tag of an MPEG file without an
// APE tag (the union of pTag and pId3v1): a tag that holds the text already
// is left as it is.
void setPlainGenericText(TagLib::ID3v2::Tag* pTag, TagLib::ID3v1::Tag* pId3v1, const Id3v2FrameIds& present,
                         const char* pId, const OM::GP::WString& sText,
                         void (TagLib::ID3v2::Tag::*pSet)(const TagLib::String&),
                         TagLib::String (TagLib::ID3v1::Tag::*pGetV1)() const,
                         void (TagLib::ID3v1::Tag::*pSetV1)(const TagLib::String&))
{
    const bool bId3v2Holds = readsAsText(present.first(pId), sText);
    const bool bId3v1Holds = !pId3v1 || holdsText((pId3v1->*pGetV1)(), sText);
    if (bId3v2Holds && bId3v1Holds)
        return;
    const TagLib::String text = convertFromGPString(sText);
    if (!bId3v2Holds)
        (pTag->*pSet)(text);
    if (!bId3v1Holds)
        (pId3v1->*pSetV1)(text);
}

// bPlainGeneric: the generic tag is the union of pTag and pId3v1 alone.
void writeStandardFrames(TagLibId3v2FileTag& self, TagLib::ID3v2::Tag* pTag, TagLib::Tag* pGeneric,
                         TagLib::ID3v1::Tag* pId3v1, bool bPlainGeneric, const ContentEntryTrack& t)
{
    const Id3v2FrameIds present(pTag);
    // No frame of these IDs is added before its own removal, so what the tag
    // held at the start tells whether there is anything to remove.
    const auto rip = [&](const char* pId) {
        if (present.has(pId))
            self.ripAllID3v2FramesWithID(pTag, pId);
    };
    const auto textFrame = [&](const char* pId, EContentEntryProperties eProperty) {
        const OM::GP::WString& sText = t.getText(eProperty);
        if (readsAsText(present.first(pId), sText))
            return;
        rip(pId);
        if (!sText.empty())
            addText(pTag, pId, convertFromGPString(sText));
    };

    // Title, album and artist frames are neither removed nor added before
    // their own setter: `present` still knows their first frames there.
    using V2 = TagLib::ID3v2::Tag;
    using V1 = TagLib::ID3v1::Tag;
    const auto genericText = [&](const char* pId, EContentEntryProperties eProperty,
                                 void (V2::*pSet)(const TagLib::String&), TagLib::String (V1::*pGetV1)() const,
                                 void (V1::*pSetV1)(const TagLib::String&),
                                 void (TagLib::Tag::*pSetGeneric)(const TagLib::String&)) {
        if (bPlainGeneric)
            setPlainGenericText(pTag, pId3v1, present, pId, t.getText(eProperty), pSet, pGetV1, pSetV1);
        else if (pGeneric != pTag || !readsAsText(present.first(pId), t.getText(eProperty)))
            (pGeneric->*pSetGeneric)(convertFromGPString(t.getText(eProperty)));
    };
    genericText("TIT2", eTitle, &V2::setTitle, &V1::title, &V1::setTitle, &TagLib::Tag::setTitle);
    textFrame("TIT1", eContentGroup);
    genericText("TALB", eAlbum, &V2::setAlbum, &V1::album, &V1::setAlbum, &TagLib::Tag::setAlbum);
    genericText("TPE1", eArtist, &V2::setArtist, &V1::artist, &V1::setArtist, &TagLib::Tag::setArtist);
    textFrame("TPUB", eLabel);
    textFrame("TCOM", eComposer);
    textFrame("TPE4", eRemixer);
    textFrame("TIPL", eProducer);

    rip("TRCK");
    const int nTrack = t.getInt(eTrackNum);
    const int nOf = t.getInt(eOfTracks);
    if (nTrack >= 1)
        addText(pTag, "TRCK", nOf >= 1 ? number("%i/%i", nTrack, nOf) : number("%i", nTrack));
    else if (bPlainGeneric && pId3v1)
        pId3v1->setTrack(0); // the ID3v2 tag's frames are gone already
    else if (!bPlainGeneric)
        pGeneric->setTrack(0);

    rip("TKEY");
    const OM::GP::WString& sKey = t.getText(eKey);
    if (!sKey.empty()) {
        const bool bOff = sKey == OM::GP::GetApplicationTextDomain().translate("off");
        addText(pTag, "TKEY", bOff ? TagLib::String("o") : convertFromGPString(sKey));
    }

    writeComment(pTag, pId3v1, present, t.getText(eComment));
    writeLyrics(pTag, present, t.getText(eLyrics));
    const TagLib::String genre = convertFromGPString(t.getText(eGenre));
    // Genre frames that read as the track's genre stay as they are (a
    // number among them, which reads as its name).
    const TagLib::ID3v2::Frame* pGenre = present.first("TCON");
    const bool bGenreHolds = !t.getText(eGenre).empty() && pGenre &&
                             dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(pGenre) &&
                             holdsText(TagLibId3v2FileTag::genreAsRead(TagLibId3v2FileTag::frameText(*pGenre)),
                                       t.getText(eGenre));
    if (bPlainGeneric) {
        // An empty genre only removes frames, and there are none.
        if (!bGenreHolds && (!genre.isEmpty() || present.has("TCON")))
            pTag->setGenre(genre);
        if (pId3v1)
            setId3v1Genre(pId3v1, genre);
    } else if (pGeneric != pTag || !bGenreHolds) {
        pGeneric->setGenre(genre);
    }

    const int nDate = t.getInt(eReleaseDate);
    rip("TDRC");
    if (nDate > 0) {
        const int nYear = nDate >> 16, nMonth = (nDate >> 8) & 255, nDay = nDate & 255;
        if (nYear <= 0)
            addText(pTag, "TDRC", "0");
        else if (nMonth == 0 || nDay == 0)
            addText(pTag, "TDRC", number("%i", nYear));
        else
            addText(pTag, "TDRC", number("%i-%.2i-%.2i", nYear, nMonth, nDay));
    } else if (bPlainGeneric) {
        // The ID3v2 tag's frames are gone already.
        if (pId3v1)
            pId3v1->setYear(0);
    } else {
        pGeneric->setYear(0);
    }

    writeRating(pTag, present, t.getInt(eRating), t.getInt(ePlayCount));
}

// The private tag's frame, written as the library's own private frame with
// this program's owner renders it ("ZENDRIX4", a zero byte, the data), made
// without its owner text and data copies. It stands in the tag's frame list
// like any frame, so frames the library adds later (the completion from the
// ID3v1 tag) come after it as they would after the library's frame.
class OwnPrivateFrame : public TagLib::ID3v2::Frame {
public:
    explicit OwnPrivateFrame(const std::vector<unsigned char>& data)
        : Frame(TagLib::ByteVector("PRIV", 4)), m_fields(static_cast<unsigned int>(sizeof kOwner + data.size()), '\0')
    {
        std::memcpy(m_fields.data(), kOwner, sizeof kOwner);
        if (!data.empty())
            std::memcpy(m_fields.data() + sizeof kOwner, data.data(), data.size());
    }
    TagLib::String toString() const override { return TagLib::String(kOwner, TagLib::String::Latin1); }

protected:
    void parseFields(const TagLib::ByteVector&) override {}
    // The library's byte vectors share their data: no copy.
    TagLib::ByteVector renderFields() const override { return m_fields; }

private:
    // The owner with its terminating zero byte.
    static constexpr char kOwner[9] = "ZENDRIX4";
    TagLib::ByteVector m_fields;
};

// Whether the tag's private frame of this program holds `data` already and
// stands last in the tag, where the new frame would be added: then it stays,
// since its render is the new frame's (the owner, a zero byte, the data).
bool privateFrameStands(TagLib::ID3v2::Tag* pTag, const ContentEntryTrack& track,
                        const std::vector<unsigned char>& data)
{
    const TagLib::ID3v2::FrameList& frames = pTag->frameList();
    if (frames.isEmpty())
        return false;
    TagLib::ID3v2::Frame* pBack = frames.back();
    if (typeid(*pBack) != typeid(TagLib::ID3v2::PrivateFrame))
        return false;
    TagLib::ID3v2::PrivateFrame* pLast = TagLibId3v2FileTag::asZendrixBinaryFrame(pBack);
    if (!pLast || !isRenderedId3v2Frame(*pLast))
        return false;
    const TagLib::ByteVector stored = pLast->data();
    if (stored.size() != data.size() || (!data.empty() && std::memcmp(stored.data(), data.data(), data.size()) != 0))
        return false;
    // No other frame of this program's that the write would drop.
    for (TagLib::ID3v2::Frame* pFrame : pTag->frameList("PRIV")) {
        if (pFrame != pLast && TagLibId3v2FileTag::isReadableZendrixBinaryFrame(pFrame, track, data))
            return false;
    }
    return true;
}

// Everything the write changes in the tags of an opened file.
struct Edit {
    TagLibId3v2FileTag* pSelf;
    const ContentEntryTrack* pTrack;
    const std::vector<unsigned char>* pPrivateTag; // null: none is written
    bool bPrivateTagOnly;

    // bPlainGeneric: pGeneric is the union of pTag and pId3v1 alone.
    void apply(TagLib::ID3v2::Tag* pTag, TagLib::Tag* pGeneric, TagLib::ID3v1::Tag* pId3v1,
               bool bPlainGeneric = false) const
    {
        if (!bPrivateTagOnly)
            writeStandardFrames(*pSelf, pTag, pGeneric, pId3v1, bPlainGeneric, *pTrack);
        writeBpm(pTag, pTrack->getFloat(eBpm));
        // Only the writer's own render is known to give the kept frame the
        // new frame's bytes.
        if (pPrivateTag && bPlainGeneric && privateFrameStands(pTag, *pTrack, *pPrivateTag))
            return;
        static const std::vector<unsigned char> kNone;
        pSelf->ripReadableZendrixBinaryFrames(pTag, *pTrack, pPrivateTag ? *pPrivateTag : kNone);
        if (pPrivateTag) {
            pTag->addFrame(new OwnPrivateFrame(*pPrivateTag));
        }
    }
};

bool startsWithId3v2(int nFd)
{
    char head[3] = {0, 0, 0};
    return ::pread(nFd, head, 3, 0) == 3 && std::memcmp(head, "ID3", 3) == 0;
}

// MPEG files whose ID3v2 tag stands at the start and that have no APE tag:
// the tags are rendered here and put into the file by writeMpegTags, which
// never moves audio in place.
enum class MpegResult { eDone, eFailed, eNeedsCopy };

// A larger tag is rendered without its stored bytes; its reads did not keep
// them all anyway.
constexpr std::uint64_t kMaxStoredTag = 64 * 1024;

MpegResult writeMpegDirect(const std::string& sPath, const struct stat& state, const Edit& edit, std::string& sError)
{
    // Made when rendered: even an empty byte vector of the library costs
    // allocations, and an assignment more.
    std::optional<TagLib::ByteVector> id3v2;
    std::optional<TagLib::ByteVector> id3v1;
    MpegTagLayout layout;
    // The parse's file, kept open for a new file to take the audio from when
    // it is the file of `state`.
    std::unique_ptr<TagLibReadOnlyFile> pSource;
    {
        // The read of the same track parsed the file a moment ago; while the
        // file is unchanged that parse serves.
        ParsedMpegFile parsed = mpegparse::take(sPath, state);
        if (!parsed.pFile) {
            // Audio properties are not needed to write.
            parsed.pSource = std::make_unique<TagLibReadOnlyFile>(sPath);
            if (!parsed.pSource->isOpen()) {
                sError = parsed.pSource->error();
                return MpegResult::eFailed;
            }
            parsed.pFile = std::make_unique<TagLib::MPEG::File>(parsed.pSource->stream(),
                                                                 TagLib::ID3v2::FrameFactory::instance(), false);
        }
        TagLib::MPEG::File& file = *parsed.pFile;
        // The library takes any file for an MPEG file, so one without a
        // single MPEG frame is refused here rather than given an ID3v2 tag in
        // front.
        using Known = ParsedMpegFile::Known;
        // A read the drive failed (a pulled drive) is told as such: it is no
        // proof of the file's kind, and a parse that missed bytes is no
        // ground to write from.
        if (parsed.pSource && !parsed.pSource->error().empty()) {
            sError = parsed.pSource->error();
            return MpegResult::eFailed;
        }
        if (!file.isValid() || !file.isOpen() || parsed.eHasFrame == Known::eNo ||
            (parsed.eHasFrame == Known::eUnknown && file.firstFrameOffset() < 0)) {
            sError = "not an MPEG audio file";
            return MpegResult::eFailed;
        }
        if (file.hasAPETag())
            return MpegResult::eNeedsCopy;
        if (file.hasID3v2Tag() && (parsed.eStartsWithId3 == Known::eNo ||
                                   (parsed.eStartsWithId3 == Known::eUnknown &&
                                    !startsWithId3v2(parsed.pSource->stream()->fd()))))
            return MpegResult::eNeedsCopy;
        layout.uId3v2Size = file.hasID3v2Tag() ? file.ID3v2Tag()->header()->completeTagSize() : 0;
        layout.bHasId3v1 = file.hasID3v1Tag();

        TagLib::ID3v2::Tag* pTag = file.ID3v2Tag(true);
        // Without an APE tag the file's generic tag is the union of these two.
        edit.apply(pTag, file.tag(), file.ID3v1Tag(false), true);
        TagLib::ID3v1::Tag* pId3v1 = completeMpegTagsAsSave(file, pTag);

        if (!pTag->isEmpty()) {
            // The tag's bytes as the parse read them: frames the edit left
            // as they were are copied from there.
            // (Kept from track to track, like the private tag.)
            thread_local std::vector<unsigned char> stored;
            const auto uStored = static_cast<std::size_t>(layout.uId3v2Size);
            bool bStored = false;
            if (uStored > 0 && uStored <= kMaxStoredTag && parsed.pSource) {
                if (stored.size() < uStored)
                    stored.resize(uStored);
                bStored = parsed.pSource->stream()->copySeen(0, uStored, stored.data());
            }
            id3v2.emplace(renderId3v2TagForSpace(*pTag, layout.uId3v2Size, bStored ? stored.data() : nullptr,
                                                 bStored ? uStored : 0));
            if (id3v2->isEmpty()) {
                *id3v2 = pTag->render(TagLib::ID3v2::v4);
                const TagLib::ByteVector fitted = fitId3v2TagIntoSpace(*id3v2, layout.uId3v2Size);
                if (!fitted.isEmpty())
                    *id3v2 = fitted;
            }
        }
        if (!pId3v1->isEmpty())
            id3v1.emplace(renderId3v1Tag(*pId3v1));
        const struct stat* pParsed = parsed.pSource ? parsed.pSource->stream()->sizedState() : nullptr;
        if (pParsed && sameFileState(*pParsed, state))
            pSource = std::move(parsed.pSource);
    }
    // The state the kept parse was checked against, or taken just before a
    // fresh parse.
    static const TagLib::ByteVector kNone;
    return writeMpegTags(sPath, layout, id3v2 ? *id3v2 : kNone, id3v1 ? *id3v1 : kNone, &sError, &state,
                         pSource ? pSource->stream()->fd() : -1)
               ? MpegResult::eDone
               : MpegResult::eFailed;
}

bool writeThroughCopy(TagLibId3v2FileTag::EFileID3v2 eKind, const std::string& sPath, const struct stat& state,
                      const Edit& edit, std::string& sError)
{
    return saveThroughCopy(
        sPath, -1, &state,
        [&](TagLib::IOStream& stream) {
            switch (eKind) {
            case TagLibId3v2FileTag::eFileMPEG: {
                TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true,
                                        TagLib::AudioProperties::Average);
                if (!file.isValid() || !file.isOpen())
                    return false;
                edit.apply(file.ID3v2Tag(true), file.tag(), file.ID3v1Tag(false));
                return file.save();
            }
            case TagLibId3v2FileTag::eFileFLAC: {
                TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true,
                                        TagLib::AudioProperties::Average);
                if (!file.isValid() || !file.isOpen())
                    return false;
                edit.apply(file.ID3v2Tag(true), file.tag(), file.ID3v1Tag(false));
                return file.save();
            }
            case TagLibId3v2FileTag::eFileAIFF: {
                TagLib::RIFF::AIFF::File file(&stream, true, TagLib::AudioProperties::Average);
                if (!file.isValid() || !file.isOpen() || !file.tag() || !file.audioProperties() ||
                    file.audioProperties()->channels() <= 0)
                    return false;
                edit.apply(file.tag(), file.tag(), nullptr);
                return file.save();
            }
            }
            return false;
        },
        &sError);
}

} // namespace

bool TagLibId3v2FileTag::writeTagLibID3v2(EFileID3v2 eKind, const SmartPtr<const ContentEntryTrack>& track,
                                          bool bWritePrivateTag, bool bWithAnalysisData, bool bPrivateTagOnly)
{
    if (!track || (eKind != eFileMPEG && eKind != eFileFLAC && eKind != eFileAIFF))
        return false;
    struct stat state;
    const std::string sPath = existingFileOf(*track, &state);
    if (sPath.empty())
        return failTagWrite(*track, sPath, "the file is gone");
    // Every road below opens the file for writing, or checks it fully before
    // it makes a new file, before anything is changed.
    std::string sError;
    if (!SafeFileReplace::mayBeRewritten(state)) {
        (void)SafeFileReplace::isWritableFile(sPath, state, &sError);
        return failTagWrite(*track, sPath, sError);
    }
    if (eKind == eFileAIFF && !isAiffFile(sPath))
        return failTagWrite(*track, sPath, "not an AIFF file");

    // Kept from track to track: a tag of a kilobyte or more is a large
    // allocation each time.
    thread_local std::vector<unsigned char> privateTag;
    const KeptRoomCap<std::vector<unsigned char>> cap(privateTag);
    privateTag.clear();
    if (bWritePrivateTag)
        encodePrivateTag(privateTag, track, codecFlags(bWithAnalysisData));
    const Edit edit{this, track.get(), bWritePrivateTag ? &privateTag : nullptr, bPrivateTagOnly};

    if (eKind == eFileMPEG) {
        const MpegResult eResult = writeMpegDirect(sPath, state, edit, sError);
        if (eResult != MpegResult::eNeedsCopy)
            return eResult == MpegResult::eDone || failTagWrite(*track, sPath, sError);
    }
    return writeThroughCopy(eKind, sPath, state, edit, sError) || failTagWrite(*track, sPath, sError);
}
