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
// file holds in its ID3v2 tag alone is not added to the list, nor the file's
// name that a track whose file holds no title takes for one. The new file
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
// track gives and the private item. A file with a "bext" chunk gets no
// copies: ffmpeg shows that chunk's description and date, which an INFO
// item would replace; nor does the write give such a file the track's
// comment item where its lists hold none. The title is the exception: where
// no INFO list holds one and the ID3v2 tag does, every file gets its copy,
// whatever else its lists hold ("bext" chunk or not: no INFO item but the
// comment and the date hides what ffmpeg shows of that chunk), so that a
// title set in the ID3v2 tag after a conversion is shown too.
//
// A list we write that holds a private item also holds a text item of ours
// ("OZTX", the private tag's owner) before it. The tag library reads each
// INFO item as text, drops the private item and every item it gets no text
// from (empty ones, ones of zero bytes, code page 1252), and saves a list
// without items, a "LIST" chunk too short for its type that ffmpeg refuses,
// where nothing else is left: whatever the user clears there, our item is
// left. It is made anew at every write and no value of the file is read
// from it.
//
// The record. A write to a file whose tags hold a value leaves a record of
// what they then held: for each of these six ids, the text the INFO lists
// give a read and the text the ID3v2 tag holds, and whether the list's text
// is a copy of ours; and whether the list carries copies. It stands in a
// chunk of its own ("OZIR"), where the first one stood, else at the end of
// the RIFF body, and, in a file with an "id3 " chunk, in a private frame of
// ours in its tag as well (owner "ZENDRIX4 INFO", not the private tag's).
// Taggers rewrite the INFO list as they like (the tag library drops our
// private item and ends each item with a zero byte), and some make the ID3v2
// tag anew without the frames they do not know, but they keep the RIFF
// chunks they do not know, which ffmpeg passes over. The frame also keeps
// the tag there when the user removes its last text: the tag library removes
// the chunk of a tag left without frames, which would read as the whole tag
// removed. A read takes the chunk's record, else the frame's: a tool that
// copies an ID3v2 tag from another file may bring our frame along.
//
// What the record tells. An INFO text changed since the record is the
// user's newest value, and so is an ID3v2 text set since: an INFO text that
// still reads as recorded is stale once the ID3v2 tag holds another text; a
// read takes the ID3v2 text and a write replaces the stale items by it. An
// ID3v2 text set to the INFO item's own text makes nothing stale: the item
// stays what it was, the user's or our copy. An ID3v2 text the user removed
// (a frame removed or emptied, a tag made anew without it) takes only our
// copy of it along; an INFO text of the user's own stays the newest value
// the file holds. Where the whole ID3v2 tag is gone (no "id3 " chunk holds a
// frame), the copies it left are the list's own. A value the record shows
// the file held and neither tag holds now the user removed: the track's
// goes, though the private tag still holds it.
//
// Who wrote an item decides whether it is our copy, never texts that meet.
// An item is our copy only while it holds the very bytes our writer gives a
// copy (its UTF-8 text, no zero byte): a tagger that saves the list writes
// each item anew, ending it with a zero byte (the tag library, kid3 and
// ffmpeg do), and the user may have typed its text there. Such an item,
// like any we can not tell from the user's, is the user's: it stays when
// its ID3v2 text goes. A record of this version lists its copies ("CPYD");
// one of an earlier version does not, and there an item is a copy where its
// two texts are equal, it holds our bytes, and the version made copies of
// that field: every field where the record says the list carries copies
// ("COPY"), else the title alone. A record that means what the write would
// record is left as it stands: its file is not rewritten for the record's
// form alone.
//
// Without a record of the list's texts (a file another tool tagged, one
// whose record a tool dropped, one an earlier version recorded only the
// copies of) every INFO item is the file's own, a title that is the file's
// name among them; only where a list holds our private item, so that a
// version of ours wrote it, does such a title (what an earlier version gave
// a track of no title) give way to the ID3v2 tag's title. Records of earlier
// versions are read as well: one in an "OZIR" sub-chunk of the private
// item, and one of copies in an "OZCP" sub-chunk of it (which lists the
// copies' bytes, and says the list carries copies), while the "id3 " chunk
// stays.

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
struct Id3v2StoredFrame;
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
    // What the private items of one INFO list recorded, in an earlier
    // version, of the copies the list holds: the body of each copy as it was
    // written.
    struct CopyRecord {
        // Whether a private item of the list holds a record (even an empty
        // one).
        bool bFound = false;
        // Bit i: an item of kCopiedIds[i] is recorded.
        std::uint32_t uItems = 0;
        std::array<OM::GP::BoundedReader, std::size(kCopiedIds)> bodies;
        // The record of a file without an "id3 " chunk, if the private item
        // holds one.
        bool bListRecord = false;
        OM::GP::BoundedReader listRecord;
        // Whether the list holds a private item of ours at all.
        bool bPrivateItem = false;
    };
    // The record of the list whose items begin where `items` stands.
    static CopyRecord copyRecordOf(OM::GP::BoundedReader items);
    // Moves an INFO list's body, read past its type, to its first item:
    // over the list's size, which some writers repeat there.
    static void skipRepeatedSize(OM::GP::BoundedReader& body);

    // The texts of the copied ids, by their index in kCopiedIds.
    using CopiedTexts = std::array<OM::GP::WString, std::size(kCopiedIds)>;
    // The owner of the private frame of the ID3v2 tag that holds the record.
    static constexpr char kRecordOwner[] = "ZENDRIX4 INFO";
    // What a record of ours holds (see above): bit i of uItems, an entry of
    // kCopiedIds[i]; of uCopies, that the INFO text of the entry is a copy
    // of the ID3v2 tag's.
    struct InfoRecord {
        bool bFound = false;
        bool bCopies = false;
        std::uint32_t uItems = 0;
        CopiedTexts asInfo;
        CopiedTexts asId3;
        // Whether the record lists its copies (an earlier version's does
        // not).
        bool bCopyList = false;
        std::uint32_t uCopies = 0;
        // Whether the INFO text of the entry of kCopiedIds[i] was written as
        // a copy; it is one still while its item holds our bytes.
        bool isCopy(std::size_t i) const;
    };
    // Whether the bytes of an INFO item, whose text reads as sText, are
    // those our writer gives that text: no tagger has written it since.
    static bool holdsOwnBytes(const unsigned char* pBytes, std::size_t uBytes, const OM::GP::WString& sText);
    // Takes the text of an INFO item into sText where it holds one (an
    // empty item beside one that holds a text does not clear it), and sets
    // bit i of uOwnBytes to whether the item holds our bytes.
    static void takeItemText(const riff::Chunk& item, std::size_t i, OM::GP::WString& sText, std::uint32_t& uOwnBytes);
    // Whether a frame of the ID3v2 tag is ours, that holds the record.
    static bool isRecordFrame(const Id3v2StoredFrame& frame);
    static void parseRecord(const unsigned char* p, std::size_t n, InfoRecord& record);
    static std::vector<unsigned char> recordBytes(const InfoRecord& record);
    // Takes the record of a private item (the first) into m_listRecord, an
    // earlier version's record of copies into m_legacyRecord, and notes a
    // list that holds a private item.
    void takeListRecords(const CopyRecord& copies);
    // Once the chunks are read: takes the record of the first record chunk
    // of the RIFF body (its body, null for none), else the ID3v2 tag's.
    void takeRecords(const std::vector<unsigned char>* pChunkBody);
    // The record that counts: the record chunk's, else the ID3v2 tag's,
    // else an earlier version's in the private item, else an earlier
    // version's of copies while the file has an "id3 " chunk; null for none.
    const InfoRecord* record() const;
    // The ID3v2 tag's text of kCopiedIds[i].
    const OM::GP::WString& id3Text(std::size_t i) const;
    // Whether the INFO text of kCopiedIds[i] is stale (see above); bOwnBytes:
    // its item holds our bytes.
    bool isStale(std::size_t i, const OM::GP::WString& sInfo, bool bOwnBytes) const;
    // Whether a record found in the file says what the new one does, the
    // items a read of the new list takes holding our bytes where bit i of
    // uOwnBytes is set.
    bool meansNewRecord(const InfoRecord& found, std::uint32_t uOwnBytes) const;
    // The title a track of no title gets: the file's name without its
    // extension.
    static OM::GP::WString fileTitleOf(const ContentEntryTrack& track);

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
        // The text of each copied id, as a read takes it: the last item of
        // all lists that is not empty.
        CopiedTexts texts;
        // The copied ids whose texts are stale (bit i: kCopiedIds[i]).
        std::uint32_t uStale = 0;
        // The texts that stay as they are (bit i: kInfoTexts[i]).
        std::uint32_t uTexts = 0;
        // Whether a list holds the track number item the track gives, and
        // whether the rebuild has kept it (only the first one stays).
        bool bTrackNumberHeld = false;
        bool bTrackNumberKept = false;
        // The copied ids that items hold a text of, stale ones left out
        // (bit i: kCopiedIds[i]).
        std::uint32_t uHeldItems = 0;
        // The copied ids that the lists hold an item of, empty ones too
        // (bit i: kCopiedIds[i]).
        std::uint32_t uFoundItems = 0;
        // The copied ids whose text comes from an item that holds our bytes
        // (bit i: kCopiedIds[i]).
        std::uint32_t uOwnBytes = 0;
    };
    // Takes what the body of one INFO list holds (its type first) into
    // `kept`; the lists in the file's order.
    bool findKeptItems(OM::GP::BoundedReader body, KeptItems& kept);
    // Decides, once every list is read, which texts stay and whether the
    // first list carries copies of the ID3v2 tag.
    void settleKeptItems(KeptItems& kept);
    // Appends the rebuilt body of an INFO list (type included). Items of a
    // kept text stay in every list, other text items and stale items go;
    // only the first INFO list takes the track's new items, the copies and
    // the private tag.
    bool rebuildInfoList(OM::GP::BoundedReader body, bool bFirst, KeptItems& kept, std::vector<unsigned char>& out);
    // A private chunk: its sub-chunks but "free", an earlier version's
    // records of copies and the private tags that decode (tags of a newer
    // version, damaged ones stay byte for byte), and with bFresh the new
    // tag. Without bFresh a chunk left empty is dropped.
    bool writeZendrixExtended(OM::GP::BoundedReader* pBody, bool bFresh, std::vector<unsigned char>& out);
    // The private tag an "OZDB" chunk carries: the body of its last "data"
    // sub-chunk. False when it has none.
    static bool privateTagOf(OM::GP::BoundedReader body, const unsigned char*& pTag, std::size_t& uTag);
    // Appends the text items of the track but those kept (bit i: the item
    // of kInfoTexts[i]), then, with bTrackNumber, the track number.
    void addInfoTags(std::vector<unsigned char>& out, std::uint32_t uKept, bool bTrackNumber) const;
    // Appends a copy of each value of the ID3v2 tag that the track does not
    // change and no item of the file holds, where the first list carries
    // copies, the item it replaces was stale, or it is the title; and makes
    // the record of what the lists give a read (m_newRecord), and notes which
    // of the items a read takes hold our bytes (m_uNewOwnBytes).
    void addCopies(std::vector<unsigned char>& out, const KeptItems& kept);
    // The "id3 " chunk with the new record in its tag; false when it holds
    // that record already or the tag can not take it.
    bool recordedId3Chunk(const std::vector<unsigned char>& record, std::vector<unsigned char>& chunk);
    // The body of the track number item the track gives; false when it
    // gives none (no number of 1 or more).
    bool trackNumberItem(unsigned char (&body)[4]) const;

    // The INFO texts a read found (the last item of each id that is not
    // empty), which of them it found (empty ones too), and the texts of the
    // ID3v2 chunks.
    InfoTexts m_asInfoText;
    std::uint32_t m_uInfoFound = 0;
    // The texts of m_asInfoText whose items hold our bytes (bit i).
    std::uint32_t m_uInfoOwnBytes = 0;
    InfoTexts m_asId3Text;
    // The date of the ID3v2 chunks, whether the file has one, and whether
    // one holds an ID3v2 tag: a frame. The tag library removes a chunk of
    // a tag left without frames; mutagen leaves it.
    OM::GP::WString m_sId3Date;
    bool m_bId3Chunk = false;
    bool m_bId3Tag = false;
    // The records found: the record chunk's, the ID3v2 tag's (and whether
    // a tag holds one, its bytes read once the chunks are), the private
    // item's and an earlier version's of copies.
    InfoRecord m_chunkRecord;
    InfoRecord m_frameRecord;
    bool m_bFrameRecord = false;
    std::vector<unsigned char> m_vecFrameRecord;
    InfoRecord m_listRecord;
    InfoRecord m_legacyRecord;
    // The title a track of no title gets, and whether an INFO list holds a
    // private item of ours: only then may a title that is the file's name
    // be one a version of ours wrote.
    OM::GP::WString m_sFileTitle;
    bool m_bOwnPrivateItem = false;
    // During a write: the first "id3 " chunk, its body and tag, and its
    // frame holding our record (null for none); whether the file has a
    // "bext" chunk.
    riff::FileChunk m_id3Chunk;
    std::vector<unsigned char> m_vecId3Body;
    std::unique_ptr<Id3v2Layout> m_pId3Layout;
    const Id3v2StoredFrame* m_pRecordFrame = nullptr;
    bool m_bBext = false;
    // Whether the first INFO list carries copies of the ID3v2 tag, and the
    // record the write leaves.
    bool m_bWriteCopies = false;
    InfoRecord m_newRecord;
    std::uint32_t m_uNewOwnBytes = 0;
    std::uint32_t m_nPrivateTagSize;
    bool m_bExtendedWritten;
    bool m_bPrivateTagFound;
    TagReadRoad* m_pReadRoad = nullptr;
};
