#pragma once
// The standard values of a movie as a read takes them into a track, from
// the bytes of its movie atom: the items of the iTunes item list
// (moov/udta/meta/ilst, the last item of a value deciding), and, where that
// list gives no title, artist, album, genre, comment or date, the value the
// file keeps elsewhere: in a keys-based meta atom (QuickTime's handler
// "mdta", whose item list counts its values by the "keys" atom, as ffmpeg
// writes with "-movflags use_metadata_tags"), in moov/udta/meta or
// moov/meta, or in a QuickTime text atom of the user data (moov/udta/©nam).
//
// The reader fills the track from it; the writer compares the track with it
// and leaves the items of every value the track still holds as they are.

#include "Base/Database/AudioFileTags/mp4/Mp4Atoms.h"
#include "Base/Database/EContentEntryProperties.h"

#include "OM/GP/BoundedReader.h"
#include "OM/GP/Types.h"

#include <cstdint>

namespace mp4 {

class MovieValues {
public:
    // The texts of a track the items carry.
    enum eText : int {
        eTextTitle,
        eTextArtist,
        eTextAlbum,
        eTextGenre,
        eTextComment,
        eTextLabel,
        eTextKey,
        eTextRemixer,
        kTextCount
    };
    // The properties of the texts, by eText.
    static const EContentEntryProperties kTextProperties[kTextCount];

    template <class T>
    struct Value {
        // Whether the file gives the value at all.
        bool bRead = false;
        T value{};
    };

    // The values a read takes. Title to comment and the date: the item
    // list's when it gives one that is not empty, else the value kept
    // elsewhere.
    const Value<OM::GP::WString>& text(eText e) const;
    // The same, for a reader that takes the text away.
    Value<OM::GP::WString>& text(eText e)
    {
        return const_cast<Value<OM::GP::WString>&>(static_cast<const MovieValues&>(*this).text(e));
    }
    // The packed release date (year/1/1), 0 for a text without a year.
    const Value<std::int32_t>& releaseDate() const;
    // From the last "trkn" item of a track number above 0.
    const Value<int>& trackNumber() const noexcept { return m_trackNumber; }
    // From the last "trkn" item.
    const Value<int>& trackCount() const noexcept { return m_trackCount; }
    const Value<int>& tempo() const noexcept { return m_tempo; }
    const Value<int>& rating() const noexcept { return m_rating; }

    // The type of the first item the read maps whose value it could not read
    // for children that overrun the item: the item list was not read whole.
    // 0 when there is none.
    std::uint32_t damagedItem() const noexcept { return m_uDamagedItem; }

    // An item of the item list: true when it is one of the standard values
    // (read, or damaged), false for any other item.
    bool readItem(std::uint32_t uType, OM::GP::BoundedReader payload);
    // An item of a keys-based item list, by the name its key gives.
    void readKeyedItem(const unsigned char* pKey, std::size_t uKey, OM::GP::BoundedReader payload);
    // A child of moov/udta that is not a meta atom.
    void readUserDataAtom(std::uint32_t uType, OM::GP::BoundedReader payload);

private:
    // A text (title to comment) or the date (kTextCount) kept outside the
    // item list; the last one read counts.
    void keepElsewhere(int nValue, OM::GP::WString&& sText);

    Value<OM::GP::WString> m_texts[kTextCount];
    // Title to comment, kept outside the item list.
    Value<OM::GP::WString> m_elsewhere[eTextComment + 1];
    Value<std::int32_t> m_date;
    Value<std::int32_t> m_elsewhereDate;
    Value<int> m_trackNumber;
    Value<int> m_trackCount;
    Value<int> m_tempo;
    Value<int> m_rating;
    std::uint32_t m_uDamagedItem = 0;
};

// Where a walk of a movie hands the items of the item list that carry no
// standard value (private items, pictures, items of other applications).
class ItemSink {
public:
    // nTraceDepth: the trace depth of the item's children, 0 for none.
    virtual void otherItem(std::uint32_t uType, OM::GP::BoundedReader& payload, int nTraceDepth) = 0;

protected:
    ~ItemSink() = default;
};

// The size of the version and flags before the children of a meta atom: 4,
// or 0 for a meta atom that begins with its children at once (as QuickTime
// writes it).
std::size_t metaHeaderSize(const OM::GP::BoundedReader& payload);

// Walks the payload of a movie atom to its values. With nTraceDepth > 0
// every atom visited is traced, the movie's children at that depth; pSink,
// when given, receives the other items of the item list.
void readMovieValues(OM::GP::BoundedReader payload, MovieValues& values, int nTraceDepth, ItemSink* pSink);

} // namespace mp4
