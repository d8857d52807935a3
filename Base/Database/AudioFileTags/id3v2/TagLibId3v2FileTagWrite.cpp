#include "Base/Database/AudioFileTags/id3v2/TagLibId3v2FileTag.h"

#include "Base/Utils/KeptRoom.h"
#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/replace/FileIO.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2FrameValues.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2TagEdit.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2TaggedFile.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2TrackValues.h"
#include "Base/Database/AudioFileTags/id3v2/MpegParseCache.h"
#include "Base/Database/AudioFileTags/id3v2/MpegTagRender.h"
#include "Base/Database/AudioFileTags/id3v2/MpegTagWriter.h"
#include "Base/Database/AudioFileTags/replace/SafeFileReplace.h"
#include "Base/Database/AudioFileTags/riff/AiffSoundData.h"
#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"
#include "Base/Database/AudioFileTags/TagReadRecord.h"
#include "Base/Database/ContentEntryTrack.h"

#include "OM/GP/Translation.h"

#include <taglib/apefooter.h>
#include <taglib/apetag.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v1tag.h>
#include <taglib/mpegfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace taglibtrack;
using namespace id3v2ids;

namespace {

constexpr std::size_t kId3v1Size = 128;

OM::GP::WString number(const char* pFormat, int a, int b = 0, int c = 0)
{
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, pFormat, a, b, c);
    return OM::GP::WString(buffer, buffer + (n > 0 ? std::min(n, static_cast<int>(sizeof buffer) - 1) : 0));
}

TagLib::String libraryText(const OM::GP::WString& sText)
{
    return convertFromGPString(sText);
}

// The encoding byte of a stored frame, for a frame that replaces it; -1
// when its values do not read.
int encodingOf(const Id3v2StoredFrame& frame)
{
    return frame.pUnreadable || frame.uData == 0 ? -1 : frame.pData[0];
}

// The values of the generic tag (title, artist, album, genre) that the
// track changed, and the ones it emptied that the writer empties in every
// tag (comment, year, track number): the ID3v1 and APE tags beside the
// ID3v2 tag follow them.
struct GenericChanges {
    bool bTitle = false;
    bool bArtist = false;
    bool bAlbum = false;
    bool bGenre = false;
    bool bCommentCleared = false;
    bool bYearCleared = false;
    bool bTrackCleared = false;

    bool any() const
    {
        return bTitle || bArtist || bAlbum || bGenre || bCommentCleared || bYearCleared || bTrackCleared;
    }
};

// The writer's frame table, row by row. A row whose value the track did not
// change, as the reader would read it from the frames the file holds, leaves
// its frames alone; a row the track changed writes as this program writes.
class FrameTable {
public:
    FrameTable(Id3v2TagEdit& edit, const Id3v2Layout& layout, const Id3v2TrackValues& values,
               const ContentEntryTrack& track, GenericChanges& generic)
        : m_edit(edit), m_layout(layout), m_values(values), m_t(track), m_generic(generic)
    {
    }

    void writeStandardFrames()
    {
        genericText(Id3v2TrackValues::eTitle, kTitle, eTitle, m_generic.bTitle);
        text(Id3v2TrackValues::eContentGroup, kContentGroup, eContentGroup);
        genericText(Id3v2TrackValues::eAlbum, kAlbum, eAlbum, m_generic.bAlbum);
        genericText(Id3v2TrackValues::eArtist, kArtist, eArtist, m_generic.bArtist);
        text(Id3v2TrackValues::eLabel, kLabel, eLabel);
        text(Id3v2TrackValues::eComposer, kComposer, eComposer);
        text(Id3v2TrackValues::eRemixer, kRemixer, eRemixer);
        text(Id3v2TrackValues::eProducer, kProducer, eProducer);
        trackNumber();
        key();
        comment();
        lyrics();
        genericText(Id3v2TrackValues::eGenre, kGenre, eGenre, m_generic.bGenre);
        releaseDate();
        rating();
    }

    // Only a tempo that changed is written: a text such as "127.6" that
    // still says the track's tempo stays as the user's application wrote it.
    void bpm()
    {
        const float fBpm = m_t.getFloat(eBpm);
        if (!(fBpm > 0.0f) || static_cast<float>(m_values.bpm()) == fBpm)
            return;
        m_edit.removeAll(kBpm);
        m_edit.add(m_edit.textFrame(kBpm, number("%i", static_cast<int>(fBpm + 0.5f))));
    }

    // The private tag's frame: frames of this program's owner whose private
    // tag decodes are replaced (one that holds the new tag already stays
    // where it is, also with zero bytes behind it that gave it a size every
    // reader reads right); any other stays as it is.
    void privateTag(const std::vector<unsigned char>* pTag)
    {
        static const std::vector<unsigned char> kNone;
        const std::vector<unsigned char>& fresh = pTag ? *pTag : kNone;
        std::vector<const Id3v2StoredFrame*> readable;
        const Id3v2StoredFrame* pSame = nullptr;
        for (const Id3v2StoredFrame& frame : m_layout.frames()) {
            const unsigned char* pData = nullptr;
            std::size_t uData = 0;
            if (!id3v2values::ownPrivateData(frame, pData, uData) || !privateTagDecodes(pData, uData, m_t, fresh))
                continue;
            readable.push_back(&frame);
            if (pTag && uData >= fresh.size() && (fresh.empty() || std::memcmp(pData, fresh.data(), fresh.size()) == 0) &&
                std::all_of(pData + fresh.size(), pData + uData, [](unsigned char c) { return c == 0; }))
                pSame = &frame;
        }
        if (pSame && readable.size() == 1)
            return;
        for (const Id3v2StoredFrame* pFrame : readable)
            m_edit.remove(*pFrame);
        if (pTag) {
            Id3v2NewFrame frame = m_edit.privateFrame("ZENDRIX4", fresh.data(), fresh.size());
            frame.bMayGrow = true;
            m_edit.add(std::move(frame));
        }
    }

private:
    // Whether the read would store the track's text: then the track did not
    // change it.
    bool readsAsTrack(Id3v2TrackValues::EText eText, const OM::GP::WString& sValue) const
    {
        OM::GP::WString sRead;
        return m_values.text(eText, sRead) ? holdsText(sRead, sValue) : sValue.empty();
    }

    // Title, album, artist and genre, as the generic tag sets them: the
    // first frame takes the text (keeping its encoding where it can), or a
    // frame is added; an empty text removes them all. The tags beside
    // follow.
    void genericText(Id3v2TrackValues::EText eText, std::uint32_t uId, EContentEntryProperties eProperty,
                     bool& bChanged)
    {
        const OM::GP::WString& sValue = m_t.getText(eProperty);
        if (readsAsTrack(eText, sValue))
            return;
        bChanged = true;
        if (sValue.empty()) {
            m_edit.removeAll(uId);
            return;
        }
        if (const Id3v2StoredFrame* pFirst = m_layout.first(uId))
            m_edit.replace(*pFirst, m_edit.textFrame(uId, sValue, encodingOf(*pFirst)));
        else
            m_edit.add(m_edit.textFrame(uId, sValue));
    }

    void text(Id3v2TrackValues::EText eText, std::uint32_t uId, EContentEntryProperties eProperty)
    {
        const OM::GP::WString& sValue = m_t.getText(eProperty);
        if (readsAsTrack(eText, sValue))
            return;
        m_edit.removeAll(uId);
        if (!sValue.empty())
            m_edit.add(m_edit.textFrame(uId, sValue));
    }

    void trackNumber()
    {
        const int nTrack = m_t.getInt(eTrackNum);
        const int nOf = m_t.getInt(eOfTracks);
        int nRead = 0, nReadOf = 0;
        // A part the read does not store (a negative one) is no change.
        if (m_values.trackNumber(nRead, nReadOf) ? (nRead < 0 || nRead == nTrack) && (nReadOf < 0 || nReadOf == nOf)
                                                 : nTrack < 1)
            return;
        m_edit.removeAll(kTrack);
        if (nTrack >= 1)
            m_edit.add(m_edit.textFrame(kTrack, nOf >= 1 ? number("%i/%i", nTrack, nOf) : number("%i", nTrack)));
        else
            m_generic.bTrackCleared = true;
    }

    void key()
    {
        const OM::GP::WString& sKey = m_t.getText(eKey);
        if (readsAsTrack(Id3v2TrackValues::eKey, sKey))
            return;
        m_edit.removeAll(kKey);
        if (!sKey.empty()) {
            const bool bOff = sKey == OM::GP::GetApplicationTextDomain().translate("off");
            m_edit.add(m_edit.textFrame(kKey, bOff ? OM::GP::WString(u"o") : sKey));
        }
    }

    // The comment without description is this program's; a comment that
    // another application keeps under a description of its own stays.
    void comment()
    {
        const OM::GP::WString& sComment = m_t.getText(eComment);
        if (readsAsTrack(Id3v2TrackValues::eComment, sComment))
            return;
        const Id3v2StoredFrame* pOwn = m_values.ownComment();
        if (sComment.empty()) {
            if (pOwn)
                m_edit.remove(*pOwn);
            m_generic.bCommentCleared = true;
            return;
        }
        replaceOrAdd(pOwn, kComment, sComment, "eng");
    }

    // Lyrics under an empty description are this program's.
    void lyrics()
    {
        const OM::GP::WString& sLyrics = m_t.getText(eLyrics);
        if (readsAsTrack(Id3v2TrackValues::eLyrics, sLyrics))
            return;
        const Id3v2StoredFrame* pOwn = nullptr;
        bool bStandsElsewhere = false;
        for (const Id3v2StoredFrame& frame : m_layout.frames()) {
            id3v2values::Described lyrics;
            if (frame.uReadId != kLyrics || !id3v2values::describedText(frame, lyrics))
                continue;
            if (!pOwn && lyrics.sDescription.empty())
                pOwn = &frame;
            // Lyrics another application filed under a description of its
            // own that read as the track's: no second copy is made.
            OM::GP::WString sText = lyrics.sText;
            TagLibId3v2FileTag::limitString(sText);
            bStandsElsewhere = bStandsElsewhere || (!sText.empty() && holdsText(sText, sLyrics));
        }
        if (sLyrics.empty()) {
            if (pOwn)
                m_edit.remove(*pOwn);
            return;
        }
        if (pOwn || !bStandsElsewhere)
            replaceOrAdd(pOwn, kLyrics, sLyrics, "XXX");
    }

    // A frame of this program's that takes the text in place, keeping its
    // language and encoding, or a new one.
    void replaceOrAdd(const Id3v2StoredFrame* pOwn, std::uint32_t uId, const OM::GP::WString& sText,
                      const char* pLanguage)
    {
        id3v2values::Described stored;
        if (pOwn && id3v2values::describedText(*pOwn, stored)) {
            m_edit.replace(*pOwn, m_edit.describedFrame(uId, stored.language, sText, stored.cEncoding));
            return;
        }
        const auto* pNewLanguage = reinterpret_cast<const unsigned char*>(pLanguage);
        if (pOwn)
            m_edit.replace(*pOwn, m_edit.describedFrame(uId, pNewLanguage, sText));
        else
            m_edit.add(m_edit.describedFrame(uId, pNewLanguage, sText));
    }

    void releaseDate()
    {
        const std::int32_t nDate = m_t.getInt(eReleaseDate);
        std::int32_t nRead = 0;
        if (m_values.releaseDate(nRead) ? nRead == nDate : nDate <= 0)
            return;
        // v2.3 keeps day and time in frames of their own, which go with the
        // year they belong to.
        m_edit.removeAll(kDate);
        if (m_edit.version() < 4) {
            m_edit.removeAll(kDateDay);
            m_edit.removeAll(kDateTime);
        }
        if (nDate <= 0) {
            m_generic.bYearCleared = true;
            return;
        }
        const int nYear = nDate >> 16, nMonth = (nDate >> 8) & 255, nDay = nDate & 255;
        const bool bDay = nYear > 0 && nMonth != 0 && nDay != 0;
        const OM::GP::WString sYear = nYear <= 0 ? OM::GP::WString(u"0") : number("%i", nYear);
        if (m_edit.version() >= 4) {
            m_edit.add(m_edit.textFrame(kDate, bDay ? number("%i-%.2i-%.2i", nYear, nMonth, nDay) : sYear));
        } else {
            m_edit.add(m_edit.textFrame(kDate, sYear));
            if (bDay)
                m_edit.add(m_edit.textFrame(kDateDay, number("%.2i%.2i", nDay, nMonth)));
        }
    }

    // The rating the read takes (this program's own popularimeter, else
    // the first) is the one the track may have changed: another player's
    // rating that the track holds unchanged is no reason to write one of
    // ours. A changed rating replaces only this program's frame, with its
    // play counter left 0 (play counts are not written); other players'
    // ratings stay.
    void rating()
    {
        const int nRating = m_t.getInt(eRating);
        int nRead = 0;
        std::uint32_t uReadCounter = 0;
        if (m_values.rating(nRead, uReadCounter) ? nRead == nRating : nRating < 0)
            return;
        for (const Id3v2StoredFrame& frame : m_layout.frames()) {
            id3v2values::Rating rating;
            if (frame.uReadId == kRating && id3v2values::rating(frame, rating) &&
                rating.sEmail == TagLibId3v2FileTag::kRatingOwner)
                m_edit.remove(frame);
        }
        if (nRating >= 0)
            m_edit.add(m_edit.ratingFrame(TagLibId3v2FileTag::kRatingOwner, static_cast<unsigned int>(nRating), 0));
    }

    Id3v2TagEdit& m_edit;
    const Id3v2Layout& m_layout;
    const Id3v2TrackValues& m_values;
    const ContentEntryTrack& m_t;
    GenericChanges& m_generic;
};

void putId3v1Field(const OM::GP::WString& sText, unsigned char* p, std::size_t uWidth)
{
    std::memset(p, 0, uWidth);
    putId3v1Text(libraryText(sText), reinterpret_cast<char*>(p), uWidth);
}

// The ID3v1 tag with the fields the track changed: every other byte stays.
void changeId3v1(unsigned char* p, const GenericChanges& changes, const ContentEntryTrack& t)
{
    if (changes.bTitle)
        putId3v1Field(t.getText(eTitle), p + 3, 30);
    if (changes.bArtist)
        putId3v1Field(t.getText(eArtist), p + 33, 30);
    if (changes.bAlbum)
        putId3v1Field(t.getText(eAlbum), p + 63, 30);
    if (changes.bYearCleared)
        std::memset(p + 93, 0, 4);
    // A zero byte before the last byte of the comment makes that byte the
    // track number (ID3v1.1).
    const bool bHasTrack = p[125] == 0;
    if (changes.bCommentCleared)
        std::memset(p + 97, 0, bHasTrack ? 28 : 30);
    if (changes.bTrackCleared && bHasTrack)
        p[126] = 0;
    if (changes.bGenre) {
        TagLib::ID3v1::Tag genre;
        setId3v1Genre(&genre, libraryText(t.getText(eGenre)));
        p[127] = static_cast<unsigned char>(genre.genreNumber());
    }
}

// The ID3v1 tag the library's save of an MPEG file makes where there is
// none: its fields from the edited ID3v2 tag. Empty when it holds nothing.
std::vector<unsigned char> newId3v1(const Id3v2TagEdit& edit)
{
    TagLib::ID3v1::Tag tag;
    tag.setTitle(libraryText(edit.firstText(kTitle)));
    tag.setArtist(libraryText(edit.firstText(kArtist)));
    tag.setAlbum(libraryText(edit.firstText(kAlbum)));
    tag.setComment(libraryText(edit.comment()));
    setId3v1Genre(&tag, libraryText(edit.genre()));
    const int nYear = leadingInt(edit.firstText(kDate).substr(0, 4));
    tag.setYear(nYear > 0 ? static_cast<unsigned int>(nYear) : 0);
    const int nTrack = leadingInt(edit.firstText(kTrack));
    tag.setTrack(nTrack > 0 ? static_cast<unsigned int>(nTrack) : 0);
    if (tag.isEmpty())
        return std::vector<unsigned char>();
    const TagLib::ByteVector bytes = renderId3v1Tag(tag);
    return std::vector<unsigned char>(bytes.data(), bytes.data() + bytes.size());
}

// The APE tag with the values the track changed, as the library's setters
// of the generic tag set them.
void changeApe(TagLib::APE::Tag& ape, const GenericChanges& changes, const ContentEntryTrack& t)
{
    if (changes.bTitle)
        ape.setTitle(libraryText(t.getText(eTitle)));
    if (changes.bArtist)
        ape.setArtist(libraryText(t.getText(eArtist)));
    if (changes.bAlbum)
        ape.setAlbum(libraryText(t.getText(eAlbum)));
    if (changes.bGenre)
        ape.setGenre(libraryText(t.getText(eGenre)));
    if (changes.bCommentCleared)
        ape.setComment(TagLib::String());
    if (changes.bYearCleared)
        ape.setYear(0);
    if (changes.bTrackCleared)
        ape.setTrack(0);
}

// Bytes of the file that a write replaces: the uOld bytes at uAt.
struct Splice {
    std::uint64_t uAt;
    std::uint64_t uOld;
    std::vector<unsigned char> bytes;
};

// Writes the splices into a copy of the file that then replaces it; they
// are given from the file's end towards its start, so that each stands where
// the file held it. `after`, when given, adjusts what the splices made (the
// sizes of the container). The copy is taken from nSourceFd, the descriptor
// the splices were found through, when it is not -1; `state` is the file's
// state as the write found it (a file changed since is left alone).
bool spliceThroughCopy(const std::string& sPath, int nSourceFd, const struct stat& state,
                       const std::vector<Splice>& splices, const std::function<bool(TagLib::IOStream&)>& after,
                       const std::vector<taglibtrack::ReadRegion>& read, const taglibtrack::AudioRange& audio,
                       std::string& sError)
{
    return saveThroughCopy(
        sPath, nSourceFd, &state,
        [&](TagLib::IOStream& stream) {
            for (const Splice& splice : splices) {
                stream.insert(TagLib::ByteVector(reinterpret_cast<const char*>(splice.bytes.data()),
                                                 static_cast<unsigned int>(splice.bytes.size())),
                              static_cast<unsigned long>(splice.uAt), static_cast<unsigned long>(splice.uOld));
            }
            return !after || after(stream);
        },
        &sError, read, audio);
}

// The ID3v2 tag as it was read, which a write replaces; none when the read
// holds other bytes than the tag's space.
taglibtrack::ReadRegion readTag(const Id3v2TaggedFile& file)
{
    taglibtrack::ReadRegion read;
    if (file.layout.size() == file.uTagSpace) {
        read.uAt = file.uTagAt;
        read.p = file.layout.bytes();
        read.uSize = file.layout.size();
    }
    return read;
}

// An AIFF file's chunks hold their sizes big-endian.
bool adjustBigEndian32(TagLib::IOStream& stream, std::uint64_t uAt, std::int64_t nDelta, std::uint32_t* pSet = nullptr)
{
    stream.seek(static_cast<long>(uAt));
    const TagLib::ByteVector old = stream.readBlock(4);
    if (old.size() != 4)
        return false;
    const std::uint32_t uValue = pSet ? *pSet : static_cast<std::uint32_t>(old.toUInt(true) + nDelta);
    stream.seek(static_cast<long>(uAt));
    stream.writeBlock(TagLib::ByteVector::fromUInt(uValue, true));
    return true;
}

// Bytes the file holds.
bool readFileBytes(const Id3v2TaggedFile& file, std::uint64_t uAt, std::uint64_t uSize,
                   std::vector<unsigned char>& out)
{
    out.resize(static_cast<std::size_t>(uSize));
    if (uSize == 0 || file.pSource->stream()->copySeen(uAt, out.size(), out.data()))
        return true;
    std::size_t uRead = 0;
    return fileio::preadAll(file.pSource->stream()->fd(), out.data(), out.size(), static_cast<off_t>(uAt), uRead) &&
           uRead == out.size();
}

// The space of the file's tag that the tag itself takes; the tag is
// rendered into it where it fits.
std::uint64_t ownTagSpace(const Id3v2TaggedFile& file)
{
    return file.layout.present() ? file.layout.size() : 0;
}

// Puts behind a rendered tag what the file holds behind its tag in the
// space the tag takes there (the rest of an AIFF file's "ID3 " chunk): none
// of it is the tag's padding.
bool appendBytesBehind(const Id3v2TaggedFile& file, std::vector<unsigned char>& tag)
{
    const std::uint64_t uOwn = ownTagSpace(file);
    if (file.uTagSpace <= uOwn)
        return true;
    std::vector<unsigned char> after;
    if (!readFileBytes(file, file.uTagAt + uOwn, file.uTagSpace - uOwn, after))
        return false;
    tag.insert(tag.end(), after.begin(), after.end());
    return true;
}

// Noting the bytes of the parse's file when its drive needs them
// (HeldBytes::forDriveOf).
HeldBytes heldForDriveOf(const Id3v2TaggedFile& file)
{
    TagLibFdStream* pStream = file.pSource->stream();
    const struct stat* pParsed = pStream->sizedState();
    return pParsed ? HeldBytes::forDriveOf(pStream->fd(), pParsed->st_dev) : HeldBytes::forDriveOf(pStream->fd());
}

// The tag as the "ID3 " chunk's data. Bytes the chunk held after the tag stay
// behind it.
bool writeAiff(const std::string& sPath, const struct stat& state, const Id3v2TaggedFile& file,
               const std::vector<unsigned char>& tag, std::string& sError)
{
    std::vector<unsigned char> data = tag;
    if (!appendBytesBehind(file, data)) {
        sError = "cannot read the \"ID3 \" chunk of " + sPath + " again";
        return false;
    }
    // The chunk's data keeps the even length chunks have.
    const std::size_t uData = data.size();
    const bool bPad = (data.size() & 1) != 0;
    if (bPad)
        data.push_back(0);
    std::vector<Splice> splices;
    std::int64_t nDelta = 0;
    if (file.bHasChunk) {
        const std::uint64_t uOld = file.uTagSpace + file.uTagPadding;
        nDelta = static_cast<std::int64_t>(data.size()) - static_cast<std::int64_t>(uOld);
        splices.push_back(Splice{file.uTagAt, uOld, std::move(data)});
    } else {
        std::vector<unsigned char> chunk{'I', 'D', '3', ' '};
        const TagLib::ByteVector size = TagLib::ByteVector::fromUInt(static_cast<unsigned int>(uData), true);
        chunk.insert(chunk.end(), size.begin(), size.end());
        chunk.insert(chunk.end(), data.begin(), data.end());
        nDelta = static_cast<std::int64_t>(chunk.size());
        splices.push_back(Splice{file.uChunkAt, 0, std::move(chunk)});
    }
    auto uTagSize = static_cast<std::uint32_t>(uData);
    // Every chunk copied but the sound is held (HeldBytes), the "NAME" chunk
    // among them.
    const int nFd = file.pSource->stream()->fd();
    taglibtrack::AudioRange audio;
    if (heldForDriveOf(file).noting() &&
        !riff::aiffSoundData(nFd, static_cast<std::uint64_t>(state.st_size), audio.uAt, audio.uSize))
        audio = taglibtrack::AudioRange();
    return spliceThroughCopy(
        sPath, nFd, state, splices,
        [&](TagLib::IOStream& stream) {
            return (!file.bHasChunk || adjustBigEndian32(stream, file.uChunkAt + 4, 0, &uTagSize)) &&
                   adjustBigEndian32(stream, 4, nDelta);
        },
        {readTag(file)}, audio, sError);
}

// Everything a write changes in the tags of an opened file.
struct Planned {
    Id3v2TagEdit edit;
    GenericChanges generic;
    // The ID3v1 tag as it will be (the file's with the fields changed, or a
    // new one), and whether that is another than the file holds; the file's
    // as read.
    std::vector<unsigned char> id3v1;
    bool bId3v1Changed = false;
    std::vector<unsigned char> id3v1Read;
    bool bApeChanged = false;
    // The APE tag's size in the file (its render counts the new one).
    std::uint64_t uApeSize = 0;

    explicit Planned(const Id3v2Layout& layout) : edit(layout) {}
    bool changesAnything() const { return edit.changed() || bId3v1Changed || bApeChanged; }
};

// False, with the cause, when the file's ID3v1 tag cannot be read again.
bool plan(const Id3v2TaggedFile& file, const ContentEntryTrack& t, const std::vector<unsigned char>* pPrivateTag,
          bool bPrivateTagOnly, Planned& planned, std::string& sError)
{
    const Id3v2TrackValues values(file.layout, file.neighbours);
    FrameTable table(planned.edit, file.layout, values, t, planned.generic);
    if (!bPrivateTagOnly)
        table.writeStandardFrames();
    table.bpm();
    table.privateTag(pPrivateTag);

    TagLib::MPEG::File* pMpeg = file.mpeg();
    const long nLength = file.pSource->stream()->length();
    if (file.neighbours.pId3v1) {
        if (nLength < static_cast<long>(kId3v1Size) ||
            !readFileBytes(file, static_cast<std::uint64_t>(nLength) - kId3v1Size, kId3v1Size, planned.id3v1)) {
            sError = "cannot read the ID3v1 tag again";
            return false;
        }
        planned.id3v1Read = planned.id3v1;
        changeId3v1(planned.id3v1.data(), planned.generic, t);
        planned.bId3v1Changed = planned.id3v1 != planned.id3v1Read;
    } else if (pMpeg) {
        // The library's save of an MPEG file makes an ID3v1 tag where there
        // is none.
        planned.id3v1 = newId3v1(planned.edit);
        planned.bId3v1Changed = !planned.id3v1.empty();
    }
    if (pMpeg && pMpeg->hasAPETag() && planned.generic.any()) {
        TagLib::APE::Tag* pApe = pMpeg->APETag(false);
        planned.uApeSize = pApe->footer()->completeTagSize();
        const TagLib::ByteVector before = pApe->render();
        changeApe(*pApe, planned.generic, t);
        planned.bApeChanged = pApe->render() != before;
    }
    return true;
}

// The size of an MPEG file's APE tag, which ends right before its ID3v1 tag
// (or the file); 0 without one.
std::uint64_t apeTagSize(TagLib::MPEG::File* pMpeg)
{
    return pMpeg && pMpeg->hasAPETag() ? pMpeg->APETag(false)->footer()->completeTagSize() : 0;
}

// The tags a write that changes nothing compared with what it would write:
// a file left as it is must still hold them when it is done.
HeldBytes keptTags(const std::string& sPath, const Id3v2TaggedFile& file, const Planned& planned)
{
    HeldBytes held = heldForDriveOf(file);
    tagread::addReadTo(sPath, held);
    const taglibtrack::ReadRegion tag = readTag(file);
    held.note(tag.uAt, tag.p, tag.uSize);
    const long nLength = file.pSource->stream()->length();
    if (!planned.id3v1Read.empty() && nLength >= static_cast<long>(kId3v1Size))
        held.note(static_cast<std::uint64_t>(nLength) - kId3v1Size, planned.id3v1Read.data(),
                  planned.id3v1Read.size());
    return held;
}

// The parse's file, for a new file to take the audio from while it is the
// file of `state`; else -1.
int parsedSource(const Id3v2TaggedFile& file, const struct stat& state)
{
    const struct stat* pParsed = file.pSource->stream()->sizedState();
    return pParsed && sameFileState(*pParsed, state) ? file.pSource->stream()->fd() : -1;
}

bool writeMpegOrFlac(const std::string& sPath, const struct stat& state, Id3v2TaggedFile& file, Planned& planned,
                     std::string& sError)
{
    std::vector<unsigned char> id3v2;
    if (planned.edit.changed()) {
        if (planned.edit.hasFrames() && !planned.edit.render(ownTagSpace(file), id3v2, sError))
            return false;
        if (planned.edit.hasFrames() && !appendBytesBehind(file, id3v2)) {
            sError = "cannot read the tags of " + sPath + " again";
            return false;
        }
    } else if (!readFileBytes(file, file.uTagAt, file.uTagSpace, id3v2)) {
        sError = "cannot read the tags of " + sPath + " again";
        return false;
    }
    const long nLength = file.pSource->stream()->length();
    TagLib::MPEG::File* pMpeg = file.mpeg();
    const bool bHasId3v1 = file.neighbours.pId3v1 != nullptr;
    if (file.uTagAt == 0 && !planned.bApeChanged) {
        MpegTagLayout layout;
        layout.uId3v2Size = file.uTagSpace;
        layout.bHasId3v1 = bHasId3v1;
        layout.pReadId3v2 = readTag(file).p;
        layout.pReadId3v1 = bHasId3v1 ? planned.id3v1Read.data() : nullptr;
        layout.uApeSize = apeTagSize(pMpeg);
        const int nSource = parsedSource(file, state);
        const TagLib::ByteVector v2(reinterpret_cast<const char*>(id3v2.data()),
                                    static_cast<unsigned int>(id3v2.size()));
        const TagLib::ByteVector v1(reinterpret_cast<const char*>(planned.id3v1.data()),
                                    static_cast<unsigned int>(planned.id3v1.size()));
        return writeMpegTags(sPath, layout, v2, v1, &sError, &state, nSource);
    }
    // An ID3v2 tag that does not stand at the start, or an APE tag that
    // changes: the parts are replaced in a copy, from the end on. A tag
    // written anew goes to the start, where every reader looks for it (one
    // reads a tag there alone, another may take a look-alike of a header in
    // the bytes before it for the tag); those bytes stay behind it.
    std::vector<Splice> splices;
    const std::uint64_t uLength = nLength > 0 ? static_cast<std::uint64_t>(nLength) : 0;
    const std::uint64_t uId3v1At = bHasId3v1 ? uLength - kId3v1Size : uLength;
    if (planned.bId3v1Changed)
        splices.push_back(Splice{uId3v1At, bHasId3v1 ? kId3v1Size : 0, planned.id3v1});
    if (planned.bApeChanged && pMpeg) {
        TagLib::APE::Tag* pApe = pMpeg->APETag(false);
        const std::uint64_t uOld = planned.uApeSize;
        const TagLib::ByteVector ape = pApe->render();
        splices.push_back(Splice{uId3v1At - uOld, uOld, std::vector<unsigned char>(ape.begin(), ape.end())});
    }
    if (planned.edit.changed() && file.uTagAt > 0) {
        splices.push_back(Splice{file.uTagAt, file.uTagSpace, {}});
        splices.push_back(Splice{0, 0, std::move(id3v2)});
    } else if (planned.edit.changed()) {
        splices.push_back(Splice{file.uTagAt, file.uTagSpace, std::move(id3v2)});
    }
    // The tags as read, which the new ones are made from; on a drive whose
    // times may not show an edit every other byte copied but the audio
    // between an MPEG file's tags is held (an APE tag left as it is).
    std::vector<taglibtrack::ReadRegion> read{readTag(file)};
    if (bHasId3v1)
        read.push_back({uId3v1At, planned.id3v1Read.data(), planned.id3v1Read.size()});
    const std::uint64_t uApe = apeTagSize(pMpeg);
    std::vector<unsigned char> apeRead;
    if (planned.bApeChanged) {
        if (!readFileBytes(file, uId3v1At - uApe, uApe, apeRead)) {
            sError = "cannot read the APE tag of " + sPath + " again";
            return false;
        }
        read.push_back({uId3v1At - uApe, apeRead.data(), apeRead.size()});
    }
    taglibtrack::AudioRange audio;
    if (pMpeg && uApe <= uId3v1At && uId3v1At - uApe > file.uTagAt + file.uTagSpace) {
        audio.uAt = file.uTagAt + file.uTagSpace;
        audio.uSize = uId3v1At - uApe - audio.uAt;
    }
    return spliceThroughCopy(sPath, parsedSource(file, state), state, splices, nullptr, read, audio, sError);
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
    // The values to write were read from the file in the state its read
    // took before reading them; the track's lookups have just found it in
    // `state`, which every road below compares with the file it opens. A
    // file changed between the two (by a tagger that put its modification
    // time back, too) is not written over with them.
    if (tagread::changedSinceRead(sPath, state))
        return failTagWrite(*track, sPath, tagread::changedText(sPath));
    // Every road below opens the file for writing, or checks it fully before
    // it makes a new file, before anything is changed.
    std::string sError;
    if (!SafeFileReplace::mayBeRewritten(state)) {
        (void)SafeFileReplace::isWritableFile(sPath, state, &sError);
        return failTagWrite(*track, sPath, sError);
    }
    // The read of the same track parsed an MPEG file a moment ago; while the
    // file is unchanged that parse serves.
    ParsedMpegFile parsed;
    if (eKind == eFileMPEG)
        parsed = mpegparse::take(sPath, state);
    Id3v2TaggedFile& file = parsed.file;
    // A read the drive failed (a pulled drive) is told as such: it is no
    // proof of the file's kind, and a parse that missed bytes is no ground
    // to write from.
    if (!file.pFile && !openId3v2File(eKind, sPath, eKind == eFileAIFF, file, sError)) {
        if (sError.empty())
            sError = eKind == eFileAIFF ? "not an AIFF file" : "not an MPEG audio file";
        return failTagWrite(*track, sPath, sError);
    }
    if (TagLib::MPEG::File* pMpeg = file.mpeg()) {
        // The library takes any file for an MPEG file, so one without a
        // single MPEG frame is refused here rather than given an ID3v2 tag
        // in front.
        using Known = ParsedMpegFile::Known;
        if (parsed.eHasFrame == Known::eNo || (parsed.eHasFrame == Known::eUnknown && pMpeg->firstFrameOffset() < 0))
            return failTagWrite(*track, sPath, "not an MPEG audio file");
    }

    // Kept from track to track: a tag of a kilobyte or more is a large
    // allocation each time.
    thread_local std::vector<unsigned char> privateTag;
    const KeptRoomCap<std::vector<unsigned char>> cap(privateTag);
    privateTag.clear();
    if (bWritePrivateTag)
        encodePrivateTag(privateTag, track, codecFlags(bWithAnalysisData));

    Planned planned(file.layout);
    if (!plan(file, *track, bWritePrivateTag ? &privateTag : nullptr, bPrivateTagOnly, planned, sError))
        return failTagWrite(*track, sPath, sError);
    // A file that holds what the write would write is left untouched (no
    // write, no new stamp), and done once what it holds is on the drive.
    if (!planned.changesAnything())
        return SafeFileReplace::keepAsIs(file.pSource->stream()->fd(), sPath, state, sError, keptTags(sPath, file, planned)) ||
               failTagWrite(*track, sPath, sError);

    bool bWritten = false;
    if (eKind == eFileAIFF) {
        // The tag keeps its own size where it fits.
        std::vector<unsigned char> tag;
        bWritten = planned.edit.render(ownTagSpace(file), tag, sError) &&
                   writeAiff(sPath, state, file, tag, sError);
    } else {
        bWritten = writeMpegOrFlac(sPath, state, file, planned, sError);
    }
    return bWritten || failTagWrite(*track, sPath, sError);
}
