#pragma once
// The record of one audio track: a collection entry with the 48 numbered
// properties of EContentEntryProperties, a modified bit per property, the cue
// list, the audio identity and the file location.
//
// Every change of a property goes through markAsModified: it sets the
// property's modified bit and, for a property written into the audio file's
// tags, marks the tags as out of step with the record. The modified bits
// drive the partial copy (copyTo with only-modified), through which a working
// copy's changes reach the collection's stored track.

#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrackCue.h"
#include "Base/Database/EContentEntryProperties.h"
#include "Base/Database/SharedValue.h"
#include "Base/Database/SparseTextTable.h"
#include "Base/Database/SparseValue.h"
#include "Base/Database/TrackID.h"

#include "OM/GP/CriticalSection.h"
#include "OM/GP/FileName.h"
#include "OM/GP/Types.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace OM {
namespace GP {
struct FileStatus;
}
namespace OKL {
class AlphaNumericalValue;
}
} // namespace OM

class ContentEntryTrack : public ContentEntry {
public:
    using CueList = std::vector<ContentEntryTrackCue>;
    // Chunks of the private tag that the tag codec does not interpret, by
    // chunk ids, with their raw bytes, written back unchanged.
    using UnknownChunkMap = std::map<std::uint32_t, std::map<std::uint32_t, std::vector<char>>>;

    // Serialises every read and write of an audio file's tags, process-wide.
    // Usable between staticInit and staticDeinit.
    static OM::GP::CriticalSection m_csGlobalTagRWLock;
    // Indexed by property number: whether the property is written into the
    // audio file's tags. Empty until staticInit.
    static std::vector<bool> s_vecIsPropertyWrittenInFileTag;
    // Music folders searched for a file that has moved.
    static std::vector<OM::GP::WString> s_vecMusicDirs;
    // Tag-writing mode 0, 1 or 2.
    static std::int32_t s_nID3Mode;
    static bool s_bPlaceGridMarker;
    static OM::GP::WString s_sArchiveSeparator;

    // Once at start-up, before any track is used; throws std::bad_alloc when
    // no lock can be had.
    static void staticInit();
    // Once at shut-down; the tag-written set stays.
    static void staticDeinit();

    // ContentEntry
    EContentEntryTypes getEntryType() const override { return eContentEntryTypeTrack; }
    bool matchRegularExpression(const SearchExpression& expression) const override;
    // Copies the keys and every property (with bOnlyModified: those whose
    // modified bit is set here, or all when bit 0 is set) into a track,
    // marking on the target what changed, and hands over the tags-in-sync
    // flag. False, changing nothing, for a target that is null or not a
    // track.
    bool copyTo(const SmartPtr<ContentEntry>& target, bool bOnlyModified) const override;
    // Makes the next readability check run again; always true.
    bool verify() override;
    bool isVerified() const override { return (m_nStateFlags & eStateVerified) != 0; }
    bool isReadable() const override { return (m_nStateFlags & eStateReadable) != 0; }
    void resetModifiedFlags() override { m_modified.reset(); }
    bool isModified(EContentEntryProperties eProperty) const override;
    // For another track the track comparison below, else the base one.
    bool isEqual(const SmartPtr<const ContentEntry>& other) const override;
    // Same primary key, texts, the compared numbers, audio identity, key and
    // cue lists. Not compared: 1 to 3, 23, 36, 37, 39 to 46, the location
    // beyond the key and the tags-in-sync flag. A NaN on either side of a
    // float counts as equal.
    bool isEqual(const SmartPtr<const ContentEntryTrack>& other) const;
    bool isEqual(const SmartPtr<ContentEntryTrack>& other) const;

    // Track search (ContentEntryTrackSearch.cpp). A chain is read left to
    // right without precedence: A OR B AND C is (A OR B) AND C.
    // One term, without its chain: true when any field it names matches.
    bool matchSingleExpression(const SearchExpression& term) const;
    // The text test of a text-mode term: 0 equal (letter case ignored), 1
    // does not contain, 2 sorts after, 3 sorts before (code units, case
    // counts), 5 contains; containment as findInString sees it, and an empty
    // term text stands for the empty value.
    bool matchString(OM::GP::WString sValue, const SearchExpression& term) const;
    // The number test of a number-mode term: 0 equal, 1 not equal, 2
    // greater, 3 less, 4 within SearchExpression::s_fSimilarRange.
    bool matchFloat(float fValue, const SearchExpression& term) const;

    // The value of a list column (EContentListColumns 2 to 27) as lists show
    // and sort it; "unknown property" for any other column.
    void getValue(int nColumn, OM::OKL::AlphaNumericalValue& value) const;

    // Back to the defaults: key 0, numbers 0 or -1, no cues, no modified bit,
    // tags not in sync. Texts, the identity and the location stay.
    void reset();
    // Back to a new track's state in every value: what reset() covers, and
    // every text, the identity, the location, the volume id, the kept tag
    // chunks and the checkout key. The application and collection stay. One
    // track can so carry file after file through a tag read and a commit.
    void resetToNew();
    // Ignores a number outside 0 to 47.
    void markAsModified(EContentEntryProperties eProperty);

    // Typed access by property number. Texts: 6 to 21, 41, 42, 44, 45.
    // Numbers: 1, 2, 22, 28 to 36, 38 to 40, 43, 46. Flags: 3, 37. Floats: 23
    // to 27. A getter asked for a property of another kind gives the empty
    // text or 0; the setters then change nothing. The setters store the value
    // and mark the property when it differed, and tell whether it did. A
    // text's reference stays valid (showing the text's later values) while
    // the track lives.
    // The text and number getters are inline: the track index reads two
    // dozen properties on every commit.
    const OM::GP::WString& getText(EContentEntryProperties eProperty) const
    {
        if (const OM::GP::WString* pText = textOf(eProperty))
            return *pText;
        return textOfAnotherKind();
    }
    std::int32_t getInt(EContentEntryProperties eProperty) const
    {
        if (const std::int32_t* pInt = intField(eProperty))
            return *pInt;
        return numberOfAnotherKind();
    }
    std::uint32_t getFlags(EContentEntryProperties eProperty) const;
    float getFloat(EContentEntryProperties eProperty) const;
    bool setText(EContentEntryProperties eProperty, const OM::GP::WString& sValue);
    bool setText(EContentEntryProperties eProperty, OM::GP::WString&& sValue);
    bool setInt(EContentEntryProperties eProperty, std::int32_t nValue);
    bool setFlags(EContentEntryProperties eProperty, std::uint32_t nValue);
    bool setFloat(EContentEntryProperties eProperty, float fValue);

    const TrackID& getAudioId() const noexcept { return m_trackId.get(); }
    // Marks property 4 when the identity changed.
    bool setAudioId(const TrackID& id);

    // The setters an importer fills a track through: each stores the value
    // and marks the property when it differs from the stored one (texts
    // compared unit by unit, so a change of case counts). Numbers are taken
    // as given. A date is packed as year << 16 | month << 8 | day, or 0 when
    // it is not a day of the years 1 to 3000.
    void setTitle(const OM::GP::WString& sTitle);
    void setArtist(const OM::GP::WString& sArtist);
    void setAlbum(const OM::GP::WString& sAlbum);
    void setGenre(const OM::GP::WString& sGenre);
    void setComment(const OM::GP::WString& sComment);
    void setBitRate(int nBitRate);
    void setPlayTime(int nSeconds);
    void setRating(int nRating);
    void setTrackNum(int nTrackNum);
    void setImportDate(int nDay, int nMonth, int nYear);
    void setLastPlayedDate(int nDay, int nMonth, int nYear);

    // The file location: the primary key stands for the file name. Gives the
    // track the name and its key; marks 5 (and 39 and 6 as they change) when
    // the key's name changes. Always true.
    bool setFileName(const OM::GP::FileName& name, const OM::GP::WString& sVolumeId);
    // Takes back what setFileName gives: the key, the volume id, the file
    // size, the title and every modified mark go back to a new track's. A
    // track that held nothing else is then what a new one is, and can carry
    // the next file name.
    void clearLocation();
    const OM::GP::WString& getVolumeId() const noexcept { return m_rareTexts.get(kSlotVolumeId); }
    const OM::GP::FileName& getLocationFileName() const noexcept { return m_fileName.get(); }
    // The file's directory below a music folder, ':'-separated.
    const OM::GP::WString& getRelativeDirectory() const noexcept { return m_rareTexts.get(kSlotRelativeDir); }
    void setRelativeDirectory(const OM::GP::WString& sDir) { m_rareTexts.set(kSlotRelativeDir, sDir); }
    bool isAudioCDTrack() const noexcept { return m_bAudioCDTrack; }
    void setVolumeId(const OM::GP::WString& sId) { m_rareTexts.set(kSlotVolumeId, sId); }
    // The part of the second of the file's modification stamp the record saw
    // (nanoseconds), or -1 when unknown (a stamp loaded from a collection
    // file). Lets a touch within the same second count as a change.
    std::int32_t getModifiedNanoseconds() const noexcept { return m_nModifiedNanoseconds; }
    void setModifiedNanoseconds(std::int32_t n) noexcept { m_nModifiedNanoseconds = n; }

    // File location and checks.
    static bool convertQDXPathToFileName(const OM::GP::WString& sVolume, const OM::GP::WString& sDir,
                                         const OM::GP::WString& sFile, OM::GP::FileName* pResult,
                                         IAppBase* pApplication, int nVersion);
    bool checkReadability(bool bSchedule);
    bool checkFile(const OM::GP::FileName* pHint);
    bool checkAudioTrack(const OM::GP::FileName* pHint);
    void determineSizeInKB();
    void updateModifiedDateFromFile();
    // Size and stamp of the file in the given state (as a write left it).
    void takeFileStatus(const OM::GP::FileStatus& status);

    // Tag reading and writing under the process-wide tag lock; results 0
    // done, 1 failed, 2 no tag support, 3 audio-CD track, 4 the file changed
    // since the record was brought up to date.
    std::int32_t readFileTag(bool b);
    std::int32_t writeFileTag(bool b);
    std::int32_t removeZendrixFileTag();
    bool checkTagsUpToDate() const;
    bool bringUpToDate(bool bSchedule, bool bAnalyze, int nPriority);
    void scheduleReadTags();
    void scheduleWriteTags();
    void processPersistentFlags();

    // Whether the stripe / transient cache holds a file for the track; the
    // answer is remembered until asked again with bRecheck.
    bool hasStripe(bool bRecheck);
    bool hasTransients(bool bRecheck);

    // Sets the tempo (23 and 24, quality 25 at 1.0) from the cached
    // transients; with placeGridMarker (or s_bPlaceGridMarker) the grid
    // markers give way to one "AutoGrid" marker on the beat at or before
    // fPosition (milliseconds). False, with one log line and the track
    // unchanged, for a track never analysed, a locked tempo, missing
    // transients or no tempo found.
    bool determineBPM(float fPosition, bool bPlaceGridMarker);

    // Sorted by start.
    const CueList& getCues() const noexcept { return m_vecCues; }
    // Inserts a copy after every cue that starts at or before it and gives
    // its index; with bAutoMap then gives free hot-cue slots out. Marks 47.
    int addCue(const ContentEntryTrackCue& cue, bool bAutoMap);
    // Puts a copy at the end, unsorted and unmarked: the collection-file
    // reader keeps the cues in the order the file lists them.
    void appendCue(const ContentEntryTrackCue& cue) { m_vecCues.push_back(cue); }
    // Replaces the whole list, which must be sorted by start. Marks 47.
    void replaceCues(CueList cues);
    // Gives every cue without a slot the lowest slot no cue holds, while any
    // is free. Marks 47.
    void autoMapHotCues();
    // Each marks 47. An index past the end removes nothing.
    void removeCue(std::size_t nIndex);
    void removeAllCues();
    // Takes every cue's hot-cue slot away.
    void clearHotCues();

    bool getTagsInSync() const noexcept { return m_bTagsInSync; }
    void setTagsInSync(bool bInSync) noexcept { m_bTagsInSync = bInSync; }

    // Travel with the cue list: copied whenever property 47 is. The
    // writable map is made on first use.
    UnknownChunkMap& getUnknownChunks();
    const UnknownChunkMap& getUnknownChunks() const noexcept;
    // A copy of chunks; none kept takes no map.
    void setUnknownChunks(const UnknownChunkMap& chunks);

    // The short summary of the analysis state shown to the user.
    const OM::GP::WString& getAnalyzeString() const noexcept { return m_sAnalyzeString.get(); }
    void rebuildAnalyzeString();

    // Stripe and transients both present.
    bool isAnalyzed() const noexcept;
    // Which parts of the record carry anything worth writing out.
    bool hasLocationData() const noexcept { return !getPrimaryKey().isNull(); }
    bool hasAlbumData() const noexcept;
    bool hasTempoData() const noexcept;
    bool hasLoudnessData() const noexcept;
    bool hasInfoData() const noexcept;
    // The key text's note as a semitone above C: 0 to 12, -1 without a note
    // letter. Only the first two characters count.
    std::int32_t getKeyNote() const noexcept;

protected:
    ~ContentEntryTrack() override;

private:
    friend class ContentEntry;

    ContentEntryTrack(IAppBase* pApplication, const SmartPtr<ContentCollection>& collection,
                      const OM::GP::FileName& name);

    // Slots of m_rareTexts: the rare text properties take the first
    // kRareTextSlots (see rareTextSlot), then the volume id and the relative
    // directory.
    static constexpr int kRareTextSlots = 16;
    static constexpr int kSlotVolumeId = 16;
    static constexpr int kSlotRelativeDir = 17;

    // hasStripe(true) and hasTransients(true) in one: the flags set once,
    // the analysis text rebuilt once.
    void recheckAnalysisFiles();

    // Where each property lives, by property number: the member of a common
    // text, number, flags or float field, or the rare-text slot; none of
    // them for the properties with a road of their own (0, 4, 5, 47). The
    // field accessors below and copyTo read it.
    struct Field {
        // Which of the members below the property has, for a switch.
        enum EKind : std::uint8_t { eNone, eText, eRare, eNumber, eFlags, eReal };

        OM::GP::WString ContentEntryTrack::*pText = nullptr;
        std::int32_t ContentEntryTrack::*pInt = nullptr;
        std::uint32_t ContentEntryTrack::*pFlags = nullptr;
        float ContentEntryTrack::*pFloat = nullptr;
        int nRareSlot = -1;
        EKind eKind = eNone;

        static constexpr Field none() { return Field(); }
        static constexpr Field text(OM::GP::WString ContentEntryTrack::*p)
        {
            Field f;
            f.pText = p;
            f.eKind = eText;
            return f;
        }
        static constexpr Field rare(int nSlot)
        {
            Field f;
            f.nRareSlot = nSlot;
            f.eKind = eRare;
            return f;
        }
        static constexpr Field number(std::int32_t ContentEntryTrack::*p)
        {
            Field f;
            f.pInt = p;
            f.eKind = eNumber;
            return f;
        }
        static constexpr Field flags(std::uint32_t ContentEntryTrack::*p)
        {
            Field f;
            f.pFlags = p;
            f.eKind = eFlags;
            return f;
        }
        static constexpr Field real(float ContentEntryTrack::*p)
        {
            Field f;
            f.pFloat = p;
            f.eKind = eReal;
            return f;
        }
    };
    // One row per property, kContentEntryPropertyCount of them (the
    // definition counts its rows).
    static const Field s_aFields[];
    // The properties of each kind, in property order, for copyTo.
    struct FieldsByKind;
    static const FieldsByKind& fieldsByKind();
    // The property's place in m_rareTexts, -1 for any other property.
    static int rareTextSlot(EContentEntryProperties eProperty) noexcept;

    // The field of a property of that kind, or null for a property of
    // another kind. Texts are found by textOf (rare ones live in
    // m_rareTexts) and stored by storeText.
    std::int32_t* intField(EContentEntryProperties eProperty) noexcept
    {
        return const_cast<std::int32_t*>(static_cast<const ContentEntryTrack*>(this)->intField(eProperty));
    }
    std::uint32_t* flagsField(EContentEntryProperties eProperty) noexcept;
    float* floatField(EContentEntryProperties eProperty) noexcept;
    const std::int32_t* intField(EContentEntryProperties eProperty) const noexcept
    {
        if (eProperty < 0 || eProperty >= kContentEntryPropertyCount)
            return nullptr;
        std::int32_t ContentEntryTrack::*pInt = s_aFields[eProperty].pInt;
        return pInt ? &(this->*pInt) : nullptr;
    }
    const std::uint32_t* flagsField(EContentEntryProperties eProperty) const noexcept;
    const float* floatField(EContentEntryProperties eProperty) const noexcept;
    // The member holding one of the common texts, or null.
    OM::GP::WString* commonText(EContentEntryProperties eProperty) noexcept;
    // The text of a text property, or null for a property of another kind.
    const OM::GP::WString* textOf(EContentEntryProperties eProperty) const noexcept
    {
        if (eProperty < 0 || eProperty >= kContentEntryPropertyCount)
            return nullptr;
        const Field& field = s_aFields[eProperty];
        if (field.pText)
            return &(this->*field.pText);
        return field.nRareSlot < 0 ? nullptr : &m_rareTexts.get(field.nRareSlot);
    }
    // Stores a text property (which must be one) and tells whether it
    // changed; marks nothing.
    template <class Text>
    bool storeText(EContentEntryProperties eProperty, Text&& sValue);

    // What getText and getInt give for a property of another kind, with the
    // failed runtime check.
    static const OM::GP::WString& textOfAnotherKind();
    static std::int32_t numberOfAnotherKind();

    bool isEqualTrack(const ContentEntryTrack& other) const;
    // Copies one of the properties without a field of their own (4, 5, 47)
    // into the target as copyTo does.
    void copyPropertyTo(ContentEntryTrack& target, EContentEntryProperties eProperty) const;

    // The identity as the track's code reads it (isNull, the Base64 text),
    // kept out of line.
    struct IsNullTrackID {
        bool operator()(const TrackID& id) const noexcept { return id.isNull(); }
    };
    struct IsEmptyFileName {
        bool operator()(const OM::GP::FileName& name) const noexcept { return name.empty(); }
    };
    class SparseTrackID : public SparseValue<TrackID, IsNullTrackID> {
    public:
        using SparseValue<TrackID, IsNullTrackID>::operator=;
        bool isNull() const noexcept { return isDefault(); }
        void getStringBase64(OM::GP::WString& out) const { get().getStringBase64(out); }
    };

    // The analysis text: "No" on every track never analysed, so the common
    // values are shared constants and only another text takes the heap.
    class AnalyzeText {
    public:
        AnalyzeText() noexcept;
        AnalyzeText(const AnalyzeText&) = delete;
        AnalyzeText& operator=(const AnalyzeText&) = delete;
        AnalyzeText& operator=(const OM::GP::WString& sText);
        ~AnalyzeText();
        const OM::GP::WString& get() const noexcept { return *m_pText; }
        operator const OM::GP::WString&() const noexcept { return *m_pText; }
        void clear() noexcept;
        // The text "No" of a track never analysed, without comparing texts.
        void setNo() noexcept;

    private:
        bool isOwned() const noexcept;
        void release() noexcept;

        const OM::GP::WString* m_pText;
    };

    // The fields are laid out for size, not in property order: a track is
    // held twice on the commit road (the working copy and the collection's
    // own) and 10^5 times in a large collection.
    std::bitset<kContentEntryPropertyCount> m_modified;
    // The texts set on almost every track are members; every other text
    // (kept by rareTextSlot), the volume id and the relative directory take
    // room only once set.
    OM::GP::WString m_sTitle;
    OM::GP::WString m_sArtist;
    OM::GP::WString m_sAlbum;
    OM::GP::WString m_sGenre;
    SparseTextTable m_rareTexts;
    // Null while no chunk is kept.
    std::unique_ptr<UnknownChunkMap> m_pUnknownChunks;
    AnalyzeText m_sAnalyzeString;
    CueList m_vecCues;
    // Null until the track is analysed or its tag carries one.
    SparseTrackID m_trackId;
    // Mostly empty: the key names the file. Where set, a collection file's
    // tracks all hold their reader's folder: one shared copy.
    SharedValue<OM::GP::FileName, IsEmptyFileName> m_fileName;
    std::int32_t m_nModifiedDate;
    std::int32_t m_nModifiedTime;
    std::int32_t m_nModifiedNanoseconds = -1;
    std::int32_t m_nLastPlayedDate;
    std::int32_t m_nImportDate;
    std::int32_t m_nReleaseDate;
    std::int32_t m_nReserved38;
    std::int32_t m_nBitRate;
    float m_fBpmTransientCoherence;
    float m_fBpm;
    float m_fBpmQuality;
    std::int32_t m_nPlayTime;
    std::int32_t m_nTrackNum;
    std::int32_t m_nOfTracks;
    float m_fPerceivedDb;
    float m_fPeakDb;
    std::int32_t m_nPlayCount;
    std::int32_t m_nRating;
    std::uint32_t m_nPersistentFlags;
    std::int32_t m_nReserved36;
    std::uint32_t m_nStateFlags;
    std::int32_t m_nFileSizeKB;
    std::int32_t m_nLastPlayedTime;
    std::int32_t m_nColor;
    std::int32_t m_nPrivateTagSize;
    bool m_bTagsInSync;
    bool m_bAudioCDTrack;
};

// Notation of archived and CD locations.
extern const OM::GP::WString sc_sCDMarker;
extern const OM::GP::WString sc_sArchiveMarkerStart;
extern const OM::GP::WString sc_sArchiveMarkerStop;
