#pragma once
// What a user did to the tags of one WAV file, and what each conversion must
// therefore show: a model kept by the edit-sequence test beside the file,
// from the edits alone. It knows nothing of how the converter tells its
// copies from the user's values; it knows which values the user set, in
// which tag, with which tool and when, which values the converter copied,
// and what each tool does to the parts of the file it does not edit.
//
// The rules:
// - Every value the user sets is stamped with the number of conversions
//   made before it. The value a conversion shows for a field is the user's
//   newest: of the two tags' values, the one with the later stamp; where
//   both were set since the same conversion (or both stood there before the
//   first), the INFO list's.
// - A value set to what its tag held at the last conversion is no change:
//   no converter sees an edit that was undone, and the value keeps the
//   stamp it had then (a tag rebuilt keeping its values among them).
// - A value the user removes (a field cleared or removed, the whole tag
//   removed, or a tag rebuilt without it) is no value; the other tag's, if
//   the user keeps one there, is then the newest, else there is none (the
//   file's name stands for a title in the export).
// - Who wrote an item decides, never texts that meet. A copy the converter
//   made in the INFO list is not the user's value while the list is as the
//   converter wrote it. A tool that saves the INFO list (the tag library
//   rewrites the whole list at every save, whichever tag changed) writes
//   every item anew: each copy then counts as the user's value, as old as
//   the last conversion, for the user may have retyped it there. An ID3v2
//   value set to the INFO item's own text makes nothing stale and changes no
//   item's kind; a user's item becomes a copy only where a newer ID3v2 value
//   replaced it with another text.
// - A value the user removes from the ID3v2 tag takes only a copy along.
//   Where no ID3v2 tag is left in the file as a conversion begins (no "id3 "
//   chunk, or one holding no frame), the copies left count as the list's
//   own. Whether a tag is left the model knows from the edits: a conversion
//   of a file with an "id3 " chunk leaves the converter's frame in its tag
//   wherever it records a value; the tag library and kid3 keep every frame
//   they do not edit (empty ones and foreign ones too) and drop the chunk of
//   a tag left without frames when they save; mutagen drops the frames of
//   no text when it saves and leaves the chunk of a tag without frames;
//   kid3's paste of the INFO list into the ID3v2 tag adds a user-defined
//   text frame for each item it knows no field of (our text item among
//   them).
// - After a conversion the INFO list holds the shown value of every field:
//   the user's item where it is the shown one, else a copy of the ID3v2
//   tag's value. A copy is made of the title in every file; of another
//   field where the list held an item of it (which the copy replaces), or
//   where the file carries copies: a file without a "bext" chunk with an
//   "id3 " chunk, once a conversion found no INFO item holding the shown
//   value of any field.
// - Two INFO lists: the converter and ffmpeg take, for each field, the last
//   item of all lists that holds a text; the converter writes its copies
//   into the first list and takes a replaced item out of every list. The
//   tag library (and kid3) read the first list alone and save one list of
//   what they read.
// - A file an earlier version converted starts from that version's record,
//   which does not list its copies: an item is a copy there only where its
//   two texts are equal, the item holds the converter's bytes and the
//   version made copies of that field (any field where the record says the
//   list carries copies, else the title alone); every other item is the
//   user's. That record stood in the ID3v2 tag alone: where a tool drops the
//   tag (or makes it anew) before a conversion, the file has no record, and
//   is one another tool tagged: its items are all its own, no value is
//   newer than another, and a title that is the file's name, in a list
//   holding our private item, stands for no title where the ID3v2 tag holds
//   another (what versions before the record made of a track of no title).

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace wavmodel {

enum Field { eTitle, eArtist, eAlbum, eGenre, eComment, kFields };

inline const char* fieldName(int f)
{
    static const char* const kNames[] = {"title", "artist", "album", "genre", "comment"};
    return kNames[f];
}

struct UserValue {
    std::string text;
    int stamp = 0;
};

// What the INFO lists hold of a field, as a reader takes it.
struct InfoItem {
    enum Kind { eNone, eUser, eCopy } kind = eNone;
    std::string text;
    int stamp = 0; // of a user's value
};

struct FieldState {
    // The ID3v2 tag's frame of the field: one holding the user's text, or
    // one holding no text.
    std::optional<UserValue> id3;
    bool bEmptyFrame = false;
    InfoItem info;
    // The text of the first list's item, while the file has two lists.
    std::string firstList;
    // What the tags held at the last conversion.
    std::optional<UserValue> id3AtConversion;
    InfoItem infoAtConversion;
};

// How an earlier version left a field: the INFO item's text and whether it
// holds that version's bytes for it (no zero byte), and the ID3v2 text.
struct EarlierField {
    std::string info;
    bool bOwnBytes = false;
    std::string id3;
};

class UserModel {
public:
    explicit UserModel(bool bBext) : m_bBext(bBext) {}

    // ---------------------------------------------------------------- starts

    // A file whose two INFO lists hold these texts ("" for no item), beside
    // the ID3v2 tag's.
    void startTwoLists(const std::array<std::string, kFields>& first, const std::array<std::string, kFields>& second,
                       const std::array<std::string, kFields>& id3)
    {
        for (int f = 0; f < kFields; ++f) {
            FieldState& field = m_fields[f];
            if (!id3[f].empty())
                field.id3 = UserValue{id3[f], 0};
            const std::string& text = second[f].empty() ? first[f] : second[f];
            if (!text.empty())
                field.info = InfoItem{InfoItem::eUser, text, 0};
            field.firstList = first[f];
        }
        m_bId3Chunk = hasId3Text();
        m_bTwoLists = true;
    }

    // A file an earlier version converted once (bId3Chunk: it has an "id3 "
    // chunk, whose tag then holds the record; bCopies: the record says the
    // list carries copies).
    void startEarlier(const std::array<EarlierField, kFields>& fields, bool bId3Chunk, bool bCopies)
    {
        bool bRecord = bCopies;
        for (int f = 0; f < kFields; ++f) {
            FieldState& field = m_fields[f];
            const EarlierField& earlier = fields[f];
            if (!earlier.id3.empty())
                field.id3 = UserValue{earlier.id3, 0};
            if (!earlier.info.empty()) {
                const bool bCopy = bId3Chunk && earlier.info == earlier.id3 && earlier.bOwnBytes &&
                                   (bCopies || f == eTitle);
                field.info = InfoItem{bCopy ? InfoItem::eCopy : InfoItem::eUser, earlier.info, 0};
                bRecord = true;
            }
        }
        m_bId3Chunk = bId3Chunk && (bRecord || hasId3Text());
        m_bRecordFrame = m_bId3Chunk && bRecord;
        m_bRecordChunk = !bId3Chunk && bRecord;
        m_bCarriesCopies = bCopies;
        m_bForeignItems = m_bPrivateItem = true;
        m_nConversions = 1;
        takeConversionState();
    }

    // ---------------------------------------------------------------- edits

    // The edits a tool makes to its tags, field by field (what a save does
    // around them is the tool's, below). A value set to what its tag held at
    // the last conversion keeps the stamp it had then.
    void setId3(int f, const std::string& text)
    {
        FieldState& field = m_fields[f];
        const std::optional<UserValue>& then = field.id3AtConversion;
        field.id3 = UserValue{text, then && then->text == text ? then->stamp : m_nConversions};
        field.bEmptyFrame = false;
    }
    void emptyId3(int f)
    {
        m_fields[f].id3.reset();
        m_fields[f].bEmptyFrame = true;
    }
    void removeId3(int f)
    {
        m_fields[f].id3.reset();
        m_fields[f].bEmptyFrame = false;
    }
    void setInfo(int f, const std::string& text)
    {
        FieldState& field = m_fields[f];
        const InfoItem& then = field.infoAtConversion;
        int stamp = m_nConversions;
        if (then.kind != InfoItem::eNone && then.text == text)
            stamp = then.kind == InfoItem::eUser ? then.stamp : lastConversionStamp();
        field.info = InfoItem{InfoItem::eUser, text, stamp};
        field.firstList = text;
    }
    void removeInfo(int f)
    {
        m_fields[f].info = InfoItem();
        m_fields[f].firstList.clear();
    }

    // The tag library (and kid3, built on it) before its edits: it reads the
    // first INFO list alone, and its save writes every item of the list
    // anew, a copy as the user's value, in one list of what it read, our
    // private item left out.
    void tagLibOpen()
    {
        // It reads no text from our private item, and drops it.
        m_bPrivateItem = false;
        for (FieldState& field : m_fields) {
            if (field.info.kind == InfoItem::eCopy)
                field.info = InfoItem{InfoItem::eUser, field.info.text, lastConversionStamp()};
        }
        if (m_bTwoLists) {
            m_bTwoLists = false;
            for (int f = 0; f < kFields; ++f) {
                FieldState& field = m_fields[f];
                if (field.firstList.empty())
                    removeInfo(f);
                else if (field.firstList != field.info.text)
                    setInfo(f, field.firstList);
            }
        }
    }
    // Its save: an ID3v2 tag of no frame goes with its chunk, one that holds
    // a frame gets a chunk; the INFO list is written as it holds items.
    void tagLibSave() { m_bId3Chunk = id3FramesHeld(); }
    // Its strip of a tag (no save): the tag's chunks go, nothing else moves.
    void tagLibStripId3()
    {
        for (int f = 0; f < kFields; ++f)
            removeId3(f);
        m_bRecordFrame = m_bForeignFrames = false;
        m_bId3Chunk = false;
    }
    void tagLibStripInfo()
    {
        for (int f = 0; f < kFields; ++f)
            removeInfo(f);
        m_bTwoLists = false;
        m_bForeignItems = m_bPrivateItem = false;
    }
    // kid3's paste of one tag into the other, between tagLibOpen and
    // tagLibSave (kid3 saves a file only where the paste changed it): into
    // the INFO list, every field the ID3v2 tag holds no text of is cleared;
    // into the ID3v2 tag, only the fields the list holds are set. Each item
    // or frame it knows no field of becomes one of its own in the other tag
    // (our text item a user-defined text frame, that frame an item).
    void pasteId3IntoInfo()
    {
        for (int f = 0; f < kFields; ++f) {
            if (m_fields[f].id3)
                setInfo(f, m_fields[f].id3->text);
            else
                removeInfo(f);
        }
        m_bForeignItems = m_bForeignItems || m_bForeignFrames;
    }
    void pasteInfoIntoId3()
    {
        for (int f = 0; f < kFields; ++f) {
            if (m_fields[f].info.kind != InfoItem::eNone)
                setId3(f, m_fields[f].info.text);
        }
        m_bForeignFrames = m_bForeignFrames || m_bForeignItems;
    }
    // The INFO list rebuilt by the tag library: stripped, then given values.
    void tagLibRebuildInfo() { tagLibStripInfo(); }

    // mutagen: its saves drop the frames of no text, and keep a tag of no
    // frame in its chunk; it never touches the INFO list.
    void mutagenSave()
    {
        for (FieldState& field : m_fields)
            field.bEmptyFrame = false;
        m_bId3Chunk = true;
    }
    // Its delete: the "id3 " chunk goes, and every frame with it.
    void mutagenDelete()
    {
        for (int f = 0; f < kFields; ++f)
            removeId3(f);
        m_bRecordFrame = m_bForeignFrames = false;
        m_bId3Chunk = false;
    }

    // ---------------------------------------------------------------- conversion

    // A conversion of the file, whose name (without ".wav") is sName.
    void convert(const std::string& sName)
    {
        // The copies left where no ID3v2 tag is left are the list's own.
        if (!hasId3Frames()) {
            for (FieldState& field : m_fields) {
                if (field.info.kind == InfoItem::eCopy)
                    field.info = InfoItem{InfoItem::eUser, field.info.text, lastConversionStamp()};
            }
        }
        // Without a record (an earlier version's, which stood in the ID3v2
        // tag alone, that a tool dropped), the file is one another tool
        // tagged: its INFO items are all its own, no value is newer than
        // another, and whether the list carries copies is decided anew. Its
        // title that is the file's name, in a list holding our
        // private item, stands for no title where the ID3v2 tag holds
        // another: versions before the record gave a track of no title its
        // file's name.
        if (!m_bRecordChunk && !(m_bRecordFrame && m_bId3Chunk)) {
            m_bCarriesCopies = false;
            for (FieldState& field : m_fields) {
                if (field.info.kind != InfoItem::eNone)
                    field.info = InfoItem{InfoItem::eUser, field.info.text, 0};
                if (field.id3)
                    field.id3->stamp = 0;
            }
            FieldState& title = m_fields[eTitle];
            if (m_bPrivateItem && title.info.kind == InfoItem::eUser && title.info.text == sName && title.id3 &&
                title.id3->text != sName)
                title.info.stamp = -1;
        }
        std::array<std::optional<std::string>, kFields> shown;
        bool bAnyHeld = false;
        for (int f = 0; f < kFields; ++f) {
            shown[f] = newest(m_fields[f]);
            const InfoItem& info = m_fields[f].info;
            bAnyHeld = bAnyHeld || (info.kind != InfoItem::eNone && shown[f] && info.text == *shown[f]);
        }
        m_bCarriesCopies = m_bId3Chunk && !m_bBext && (m_bCarriesCopies || !bAnyHeld);
        bool bRecord = m_bCarriesCopies;
        for (int f = 0; f < kFields; ++f) {
            FieldState& field = m_fields[f];
            InfoItem& info = field.info;
            if (shown[f] && info.kind != InfoItem::eNone && info.text == *shown[f]) {
                // The item stays, in every list.
            } else if (shown[f] && (f == eTitle || info.kind != InfoItem::eNone || m_bCarriesCopies)) {
                // Shown from the ID3v2 tag.
                info = InfoItem{InfoItem::eCopy, *shown[f], 0};
                field.firstList = info.text;
            } else {
                info = InfoItem();
                field.firstList.clear();
            }
            bRecord = bRecord || info.kind != InfoItem::eNone || field.id3;
        }
        // The record stands in a chunk of its own, and in the tag of an
        // "id3 " chunk, a frame of ours (which stays, if empty, where the
        // record is left empty).
        m_bRecordFrame = m_bId3Chunk && (m_bRecordFrame || bRecord);
        m_bRecordChunk = bRecord;
        m_bForeignItems = m_bPrivateItem = true;
        m_shown = shown;
        ++m_nConversions;
        takeConversionState();
    }

    // ---------------------------------------------------------------- what it knows

    // What the last conversion showed (none: no value).
    const std::optional<std::string>& shown(int f) const { return m_shown[f]; }
    // What the INFO lists give a reader of a field (the user's or a copy),
    // and the ID3v2 tag's user value; "" for none.
    std::string infoText(int f) const
    {
        return m_fields[f].info.kind == InfoItem::eNone ? std::string() : m_fields[f].info.text;
    }
    std::string id3Text(int f) const { return m_fields[f].id3 ? m_fields[f].id3->text : std::string(); }
    bool infoIsUsers(int f) const { return m_fields[f].info.kind == InfoItem::eUser; }
    bool infoIsCopy(int f) const { return m_fields[f].info.kind == InfoItem::eCopy; }
    // The text the tag library reads of a field: its first list's.
    std::string firstListText(int f) const { return m_bTwoLists ? m_fields[f].firstList : infoText(f); }
    int conversions() const { return m_nConversions; }
    bool id3Chunk() const { return m_bId3Chunk; }
    bool hasId3Frames() const { return m_bId3Chunk && id3FramesHeld(); }
    bool twoLists() const { return m_bTwoLists; }

private:
    static std::optional<std::string> newest(const FieldState& field)
    {
        const bool bInfo = field.info.kind == InfoItem::eUser;
        if (bInfo && (!field.id3 || field.info.stamp >= field.id3->stamp))
            return field.info.text;
        if (field.id3)
            return field.id3->text;
        return std::nullopt;
    }
    // Whether the ID3v2 tag a tool holds has a frame.
    bool id3FramesHeld() const
    {
        bool bFrames = m_bRecordFrame || m_bForeignFrames;
        for (const FieldState& field : m_fields)
            bFrames = bFrames || field.id3 || field.bEmptyFrame;
        return bFrames;
    }
    bool hasId3Text() const
    {
        bool bText = false;
        for (const FieldState& field : m_fields)
            bText = bText || field.id3;
        return bText;
    }
    // The stamp of a value as old as the last conversion: older than any set
    // since.
    int lastConversionStamp() const { return m_nConversions > 0 ? m_nConversions - 1 : 0; }
    void takeConversionState()
    {
        for (FieldState& field : m_fields) {
            field.id3AtConversion = field.id3;
            field.infoAtConversion = field.info;
        }
    }

    bool m_bBext;
    std::array<FieldState, kFields> m_fields;
    std::array<std::optional<std::string>, kFields> m_shown;
    int m_nConversions = 0;
    bool m_bCarriesCopies = false;
    // The ID3v2 tag: whether the file has an "id3 " chunk, whether its tag
    // holds the converter's frame (the record), and frames of no field.
    bool m_bId3Chunk = false;
    bool m_bRecordFrame = false;
    bool m_bForeignFrames = false;
    // The record's chunk.
    bool m_bRecordChunk = false;
    // The INFO lists: two of them; whether the first holds items of no field
    // (our text item among them), and whether a list holds our private item.
    bool m_bTwoLists = false;
    bool m_bForeignItems = false;
    bool m_bPrivateItem = false;
};

} // namespace wavmodel
