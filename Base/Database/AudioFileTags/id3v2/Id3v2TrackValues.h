#pragma once
// What a read takes into a track from an ID3v2 tag and the tags beside it,
// property by property, as the frame table of the reader says. The reader
// stores these values; the writer compares the track with them, so that a
// frame whose value the track did not change is left as the file holds it
// (the comparison reads the very bytes the file holds, the same way).

#include "Base/Database/AudioFileTags/id3v2/Id3v2Layout.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Numbers.h"

#include "OM/GP/Types.h"

#include <cstdint>
#include <vector>

namespace TagLib {
class Tag;
namespace ID3v1 {
class Tag;
}
} // namespace TagLib

// The tags the generic tag of a file asks besides its ID3v2 tag.
struct Id3v2Neighbours {
    // Asked before the ID3v2 tag (a FLAC file's Xiph comment), or null.
    TagLib::Tag* pBefore = nullptr;
    // Asked after it (an MPEG file's APE tag, then its ID3v1 tag), or null.
    TagLib::Tag* pAfter = nullptr;
    // The file's ID3v1 tag, whose genre is a number, or null.
    TagLib::ID3v1::Tag* pId3v1 = nullptr;
    // The title an AIFF file holds in its "NAME" chunk, asked after the
    // ID3v2 tag; empty without one.
    OM::GP::WString sTitle;
};

class Id3v2TrackValues {
public:
    Id3v2TrackValues(const Id3v2Layout& layout, const Id3v2Neighbours& neighbours)
        : m_layout(layout), m_neighbours(neighbours)
    {
    }

    enum EText {
        eTitle,        // generic: "TIT2", else the tags beside, else "NAME"
        eAlbum,        // generic: "TALB"
        eArtist,       // generic: "TPE1"
        eGenre,        // generic: "TCON", a genre number named
        eContentGroup, // "TIT1"
        eLabel,        // "TPUB"
        eComposer,     // "TCOM"
        eRemixer,      // "TPE4"
        eProducer,     // "TIPL"
        eKey,          // "TKEY", "o" read as "off"
        eComment,      // the first "COMM" without description
        eLyrics,       // the first "USLT"
    };
    // Whether a read stores a text, and the text as the track takes it
    // (cleaned up, a genre number named).
    bool text(EText eText, OM::GP::WString& sOut) const;
    // The text a read takes before the clean-up, empty when it stores none.
    OM::GP::WString rawText(EText eText) const;

    // Whether the file has a track number text; then its parts as a read
    // takes them ("5/12": 5 and 12; "5": 5 and 0). A negative part is not
    // stored.
    bool trackNumber(int& nNumber, int& nOf) const;
    // The tempo of the first "TBPM" frame; 0 when there is none.
    double bpm() const;
    // Whether a read stores a rating: from this program's own
    // popularimeter, else the first one.
    bool rating(int& nRating, std::uint32_t& uCounter) const;
    // Whether a read stores a release date, and the date, packed as year <<
    // 16 | month << 8 | day.
    bool releaseDate(std::int32_t& nPacked) const;
    // The year the generic tag gives: the first date frame's, else the tags
    // beside.
    unsigned int genericYear() const;
    // The texts of the date frames in the tag's order ("TDRC"; in a v2.3 tag
    // "TYER" with "TDAT" and "TIME" put together as the tag library does).
    void dateTexts(std::vector<OM::GP::WString>& out) const;

    // The frame a read takes a text from, or null.
    const Id3v2StoredFrame* textFrame(EText eText) const;
    // The frame a comment of this program is, its own: the first comment
    // without description.
    const Id3v2StoredFrame* ownComment() const;
    // The frame a read takes the rating from, or null.
    const Id3v2StoredFrame* ratingFrame() const;

private:
    OM::GP::WString genericText(std::uint32_t uId, OM::GP::WString (*pGet)(TagLib::Tag&)) const;
    OM::GP::WString genreText() const;

    const Id3v2Layout& m_layout;
    Id3v2Neighbours m_neighbours;
};

// The frame IDs the reader asks for, as numbers.
namespace id3v2ids {
constexpr std::uint32_t kTitle = id3v2Id("TIT2");
constexpr std::uint32_t kAlbum = id3v2Id("TALB");
constexpr std::uint32_t kArtist = id3v2Id("TPE1");
constexpr std::uint32_t kGenre = id3v2Id("TCON");
constexpr std::uint32_t kContentGroup = id3v2Id("TIT1");
constexpr std::uint32_t kLabel = id3v2Id("TPUB");
constexpr std::uint32_t kComposer = id3v2Id("TCOM");
constexpr std::uint32_t kRemixer = id3v2Id("TPE4");
constexpr std::uint32_t kProducer = id3v2Id("TIPL");
constexpr std::uint32_t kKey = id3v2Id("TKEY");
constexpr std::uint32_t kComment = id3v2Id("COMM");
constexpr std::uint32_t kLyrics = id3v2Id("USLT");
constexpr std::uint32_t kTrack = id3v2Id("TRCK");
constexpr std::uint32_t kBpm = id3v2Id("TBPM");
constexpr std::uint32_t kRating = id3v2Id("POPM");
constexpr std::uint32_t kDate = id3v2Id("TDRC");
constexpr std::uint32_t kDateDay = id3v2Id("TDAT");
constexpr std::uint32_t kDateTime = id3v2Id("TIME");
constexpr std::uint32_t kPrivate = id3v2Id("PRIV");
constexpr std::uint32_t kPicture = id3v2Id("APIC");
constexpr std::uint32_t kObject = id3v2Id("GEOB");
// v2.3's names of frames v2.4 renamed.
constexpr std::uint32_t kYearV3 = id3v2Id("TYER");
constexpr std::uint32_t kPeopleV3 = id3v2Id("IPLS");
constexpr std::uint32_t kOriginalYearV3 = id3v2Id("TORY");
constexpr std::uint32_t kOriginalDate = id3v2Id("TDOR");
} // namespace id3v2ids
