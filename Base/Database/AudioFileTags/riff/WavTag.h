#pragma once
// The tag class of WAV files, with its own RIFF chunk walker and the ID3v2
// walk (Id3v2Layout) for the tag of an "id3 " chunk: no tag library.
//
// Reading takes the text items of the "LIST" chunk of type "INFO" into the
// track, the private tag from its "OMZD" sub-chunk and the Serato markers
// from the ID3v2 tag of an "id3 " (or "ID3 ") chunk, whose title, artist,
// album, genre and comment stand in for the INFO items the list lacks;
// then it merges standard and private values and migrates the markers.
// Writing makes a complete new file: every chunk is copied unchanged but
// "free" chunks and the INFO list, which is rebuilt from the track with the
// private tag (a file without an INFO list gets one at the end of the RIFF
// body); items whose value did not change stay as they are, and a text the
// file holds in its ID3v2 tag alone is not added to the list. The new file
// is walked again and compared with the original before it is renamed over
// it; a file that already holds what the write would give it is left
// untouched. A file whose tags a read refuses (an ID3v2 chunk whose tag
// does not read whole among them) is refused by the write as well.
//
// Copies of the ID3v2 tag in the INFO list. ffmpeg's WAV reader (and the
// players and media servers built on it) takes a file's INFO items and
// drops its ID3v2 tag as soon as the file has a single one, our private
// item included. Where a file's tags live in its "id3 " chunk and no INFO
// list held a title, artist, album, genre, comment or date item, the list
// we write therefore also carries the tag's values of these as INFO items
// ("INAM", "IART", "IPRD", "IGNR", "ICMT", "ICRD"), beside the items the
// track gives and the private item, which records the copies byte for byte
// in an "OZCP" sub-chunk. An item that still matches its record is ours: a
// read passes it over (the ID3v2 tag gives the value, as before the copy),
// and every write makes the copies anew from the tag as it is then, so an
// edit of the "id3 " chunk by a tagger reaches the INFO list at the next
// conversion. An item that no longer matches (another tool wrote it) is
// the file's own and is never replaced by a copy. A file once given copies
// keeps getting them while its "id3 " chunk stays.

#include "Base/Database/AudioFileTags/ContainerTag.h"
#include "Base/Database/AudioFileTags/riff/RiffChunks.h"
#include "Base/Database/EContentEntryProperties.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

class ContentEntryTrack;
class Id3v2Layout;
class TagReadRoad;

class WavTag : public ContainerTag {
public:
    WavTag();
    ~WavTag();

    int readTagInternal(const SmartPtr<ContentEntryTrack>& track, bool bQuickRead, bool bWithAnalysisData) override;
    int writeTagInternal(const SmartPtr<const ContentEntryTrack>& track, bool bWritePrivateTag,
                         bool bWithAnalysisData, bool bPrivateTagOnly) override;

    // The INFO text items and the track's properties they carry, in the
    // order the writer appends them.
    struct InfoText {
        std::uint32_t uId;
        EContentEntryProperties eProperty;
    };
    static constexpr InfoText kInfoTexts[] = {{riff::kTitle, eTitle},
                                              {riff::kAlbum, eAlbum},
                                              {riff::kArtist, eArtist},
                                              {riff::kGenre, eGenre},
                                              {riff::kComment, eComment}};

    // The INFO items a list we write carries as copies of the ID3v2 tag's
    // values: the texts of kInfoTexts in their order, then the date.
    static constexpr std::uint32_t kCopiedIds[] = {riff::kTitle, riff::kAlbum, riff::kArtist,
                                                   riff::kGenre, riff::kComment, riff::kDate};
    static constexpr std::size_t kCopiedDate = std::size(kInfoTexts);

    // INFO text: the bytes up to the first zero, however many, read as
    // UTF-8, or as Windows code page 1252 when they are not UTF-8.
    static OM::GP::WString readDataString(const unsigned char* pBytes, std::size_t uSize);

    // What a read takes from an ID3v2 tag for the INFO texts (by their
    // index in kInfoTexts), as the ID3v2 reader reads them; a text already
    // in `texts` stays.
    using InfoTexts = std::array<OM::GP::WString, std::size(kInfoTexts)>;
    static void readId3Texts(const Id3v2Layout& layout, InfoTexts& texts);

private:
    // What the private items of one INFO list record of the copies the list
    // holds: the body of each copy as it was written.
    struct CopyRecord {
        // Whether a private item of the list holds a record (even an empty
        // one).
        bool bFound = false;
        // Bit i: an item of kCopiedIds[i] is recorded.
        std::uint32_t uItems = 0;
        std::array<OM::GP::BoundedReader, std::size(kCopiedIds)> bodies;
        // Whether the item is a recorded copy, unchanged.
        bool holds(const riff::Chunk& item) const;
    };
    // The record of the list whose items begin where `items` stands.
    static CopyRecord copyRecordOf(OM::GP::BoundedReader items);
    // Moves an INFO list's body, read past its type, to its first item:
    // over the list's size, which some writers repeat there.
    static void skipRepeatedSize(OM::GP::BoundedReader& body);

    bool readList(OM::GP::BoundedReader& body);
    bool readZendrixExtended(OM::GP::BoundedReader& body);
    bool readZendrixBinary(OM::GP::BoundedReader& body);
    // The texts of an ID3v2 chunk and, during a read, its markers; false,
    // with the cause, when the chunk can not be read or its tag does not
    // read whole. A write reads them as well: it refuses a file whose tags
    // a read refuses.
    bool readId3Chunk(const AudioFileInput& file, const riff::FileChunk& chunk);

    // What the INFO lists of a file hold, read before any is rebuilt.
    struct KeptItems {
        // The text of each, as a read takes it: the last item of all lists.
        InfoTexts texts;
        // The texts that stay as they are (bit i: kInfoTexts[i]).
        std::uint32_t uTexts = 0;
        // Whether a list holds the track number item the track gives, and
        // whether the rebuild has kept it (only the first one stays).
        bool bTrackNumberHeld = false;
        bool bTrackNumberKept = false;
        // Whether a list records copies of the ID3v2 tag, and the copied ids
        // that items other than copies hold (bit i: kCopiedIds[i]).
        bool bCopiesRecorded = false;
        std::uint32_t uHeldItems = 0;
    };
    // Takes what the body of one INFO list holds (its type first) into
    // `kept`; the lists in the file's order.
    bool findKeptItems(OM::GP::BoundedReader body, KeptItems& kept);
    // Decides, once every list is read, which texts stay and whether the
    // first list carries copies of the ID3v2 tag.
    void settleKeptItems(KeptItems& kept);
    // Appends the rebuilt body of an INFO list (type included). Items of a
    // kept text stay in every list, other text items and the copies go;
    // only the first INFO list takes the track's new items, the copies and
    // the private tag.
    bool rebuildInfoList(OM::GP::BoundedReader body, bool bFirst, KeptItems& kept, std::vector<unsigned char>& out);
    // A private chunk: its sub-chunks but "free", the records of copies and
    // the private tags that decode (tags of a newer version, damaged ones
    // stay byte for byte), and with bFresh the record of the copies made
    // and the new tag. Without bFresh a chunk left empty is dropped.
    bool writeZendrixExtended(OM::GP::BoundedReader* pBody, bool bFresh, std::vector<unsigned char>& out);
    // The private tag an "OZDB" chunk carries: the body of its last "data"
    // sub-chunk. False when it has none.
    static bool privateTagOf(OM::GP::BoundedReader body, const unsigned char*& pTag, std::size_t& uTag);
    // Appends the text items of the track but those kept (bit i: the item
    // of kInfoTexts[i]), then, with bTrackNumber, the track number.
    void addInfoTags(std::vector<unsigned char>& out, std::uint32_t uKept, bool bTrackNumber) const;
    // Appends, when the first list carries copies, a copy of each value of
    // the ID3v2 tag that neither the track gives anew nor an item of the
    // file holds; keeps them for the record.
    void addCopies(std::vector<unsigned char>& out, const KeptItems& kept);
    // The body of the track number item the track gives; false when it
    // gives none (no number of 1 or more).
    bool trackNumberItem(unsigned char (&body)[4]) const;

    // The INFO texts a read found (the last item of each id), which of them
    // it found, and the texts of the ID3v2 chunks.
    InfoTexts m_asInfoText;
    std::uint32_t m_uInfoFound = 0;
    InfoTexts m_asId3Text;
    // The date of the ID3v2 chunks, and whether the file has one.
    OM::GP::WString m_sId3Date;
    bool m_bId3Chunk = false;
    // Whether the first INFO list carries copies of the ID3v2 tag, and the
    // copy items written.
    bool m_bWriteCopies = false;
    std::vector<unsigned char> m_vecCopies;
    std::uint32_t m_nPrivateTagSize;
    bool m_bExtendedWritten;
    bool m_bPrivateTagFound;
    TagReadRoad* m_pReadRoad = nullptr;
};
