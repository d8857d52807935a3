/*
 * Holds one audio track's properties and records which of them have changed since the flags were
 * last reset. Each property number indexes the row table s_aFields. A row says whether the value
 * lives in a member text, a number, a flag word, a float or a rare-text slot, or whether it needs
 * code of its own. The setters, the getters, copyTo and isEqualTrack find fields through it.
 * fieldsByKind groups the rows once for whole copies. markAsModified also clears m_bTagsInSync for
 * properties written into file tags, which needs staticInit to have filled the tag mask first.
 */
#include "Base/Database/ContentEntryTrack.h"

#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Utils/Log.h"

#include <cmath>
#include <cstddef>
#include <utility>

// Set up by staticInit and released by staticDeinit.
OM::GP::CriticalSection ContentEntryTrack::m_csGlobalTagRWLock;
// One slot per property, true for those in kTagWrittenProperties; empty until staticInit runs.
std::vector<bool> ContentEntryTrack::s_vecIsPropertyWrittenInFileTag;
std::vector<OM::GP::WString> ContentEntryTrack::s_vecMusicDirs;
std::int32_t ContentEntryTrack::s_nID3Mode = 0;
bool ContentEntryTrack::s_bPlaceGridMarker = false;
OM::GP::WString ContentEntryTrack::s_sArchiveSeparator = u";";

const OM::GP::WString sc_sCDMarker = u"CD";
const OM::GP::WString sc_sArchiveMarkerStart = u"*A:";
const OM::GP::WString sc_sArchiveMarkerStop = u"*";

namespace {

// The properties written into an audio file's tags.
const EContentEntryProperties kTagWrittenProperties[] = {
    eAudioId,     eLocation,   eTitle,       eArtist,   eAlbum,        eGenre,      eLabel,     eComment,
    eLyrics,      eComment2,   eRemixer,     eProducer, eMix,          eCatalogNo,  eComposer,  eContentGroup,
    eCoverArtId,  eKey,        eBitRate,     eBpm,      eBpmQuality,   ePeakDb,     ePerceivedDb, ePlayTime,
    eRating,      eOfTracks,   eTrackNum,    eImportDate, eReleaseDate, eReserved38, eCues,
};
static_assert(sizeof(kTagWrittenProperties) / sizeof(kTagWrittenProperties[0]) == 31,
              "31 properties are written into the tags");
// The change bits and s_uWrittenInFileTag shift by property number, so more than 64 properties
// would not fit the mask.
static_assert(kContentEntryPropertyCount <= 64, "a bit for each property");

// The table s_vecIsPropertyWrittenInFileTag as bits, made beside it by
// staticInit: every change of a property asks it.
std::uint64_t s_uWrittenInFileTag = 0;

// What isEqual compares besides identity, key text and cues, in its order.
const EContentEntryProperties kComparedProperties[] = {
    eTitle,   eArtist,   eAlbum,      eLabel,       eGenre,       eComment,  eLyrics,     eComment2,
    eRemixer, eProducer, eCoverArtId, eMix,         eCatalogNo,   eComposer, eContentGroup,
    eLastPlayedDate, eReserved38, eImportDate, eReleaseDate, eBitRate, eBpm, eBpmQuality, ePlayTime,
    eTrackNum, eOfTracks, ePerceivedDb, ePeakDb, ePlayCount, eRating,
};

// Floats are equal as the processor's ordered test has them: a NaN on either
// side counts as equal, so it never marks a change nor makes two tracks
// differ. Written out because == alone is false for a NaN.
template <class F>
bool floatsMatch(F a, F b) noexcept
{
    // Example: floatsMatch(1.5f, 1.5f) and floatsMatch(NaN, 2.0f) are true; floatsMatch(1.5f,
    // 2.0f) is false.
    return a == b || std::isnan(a) || std::isnan(b);
}

bool cuesMatch(const ContentEntryTrackCue& a, const ContentEntryTrackCue& b) noexcept
{
    // Every cue field must agree; start and length go through floatsMatch.
    return a.getName() == b.getName() && a.getDisplayOrder() == b.getDisplayOrder() && a.getType() == b.getType() &&
           floatsMatch(a.getStart(), b.getStart()) && floatsMatch(a.getLength(), b.getLength()) &&
           a.getRepeats() == b.getRepeats() && a.getHotCue() == b.getHotCue();
}

bool isPropertyNumber(int nProperty) noexcept
{
    // Guards every table lookup: a negative or too large property number finds no row.
    return nProperty >= 0 && nProperty < kContentEntryPropertyCount;
}

// Returned by reference from textOfAnotherKind, so it must live for the whole program.
const OM::GP::WString kNoText;

// What the const getUnknownChunks hands out when a track has no map, so reading never allocates.
const ContentEntryTrack::UnknownChunkMap kNoChunks;

// Whether one file name may stand for the other in every part a caller can
// read. (FileName's == compares the system paths the two resolve to.)
bool sameFileName(const OM::GP::FileName& a, const OM::GP::FileName& b)
{
    // False whenever either name has a secondary part, even for two copies of the same name.
    return a.getKind() == b.getKind() && a.getType() == b.getType() && !a.getSecondary() && !b.getSecondary() &&
           a.getFull() == b.getFull() && a.getVolume() == b.getVolume() && a.getDir() == b.getDir() &&
           a.getNameBody() == b.getNameBody() && a.getExtension() == b.getExtension();
}

// The shared values of the analysis text.
const OM::GP::WString kAnalyzeEmpty;
// AnalyzeText points at one of these two instead of holding a string of its own.
const OM::GP::WString kAnalyzeNo = u"No";

} // namespace

// Indexed by property number; the rare texts take their slots in property
// order.
const ContentEntryTrack::Field ContentEntryTrack::s_aFields[] = {
    Field::none(),                                            // eWholeEntry
    Field::number(&ContentEntryTrack::m_nModifiedDate),       // eModifiedDate
    Field::number(&ContentEntryTrack::m_nModifiedTime),       // eModifiedTime
    Field::flags(&ContentEntryTrack::m_nStateFlags),          // eStateFlags
    Field::none(),                                            // eAudioId
    Field::none(),                                            // eLocation
    Field::text(&ContentEntryTrack::m_sTitle),                // eTitle
    Field::text(&ContentEntryTrack::m_sArtist),               // eArtist
    Field::text(&ContentEntryTrack::m_sAlbum),                // eAlbum
    Field::text(&ContentEntryTrack::m_sGenre),                // eGenre
    Field::rare(0),                                           // eLabel
    Field::rare(1),                                           // eComment
    Field::rare(2),                                           // eLyrics
    Field::rare(3),                                           // eComment2
    Field::rare(4),                                           // eRemixer
    Field::rare(5),                                           // eProducer
    Field::rare(6),                                           // eMix
    Field::rare(7),                                           // eCatalogNo
    Field::rare(8),                                           // eComposer
    Field::rare(9),                                           // eContentGroup
    Field::rare(10),                                          // eCoverArtId
    Field::rare(11),                                          // eKey
    Field::number(&ContentEntryTrack::m_nBitRate),            // eBitRate
    Field::real(&ContentEntryTrack::m_fBpmTransientCoherence), // eBpmTransientCoherence
    Field::real(&ContentEntryTrack::m_fBpm),                  // eBpm
    Field::real(&ContentEntryTrack::m_fBpmQuality),           // eBpmQuality
    Field::real(&ContentEntryTrack::m_fPeakDb),               // ePeakDb
    Field::real(&ContentEntryTrack::m_fPerceivedDb),          // ePerceivedDb
    Field::number(&ContentEntryTrack::m_nPlayTime),           // ePlayTime
    Field::number(&ContentEntryTrack::m_nPlayCount),          // ePlayCount
    Field::number(&ContentEntryTrack::m_nRating),             // eRating
    Field::number(&ContentEntryTrack::m_nOfTracks),           // eOfTracks
    Field::number(&ContentEntryTrack::m_nTrackNum),           // eTrackNum
    Field::number(&ContentEntryTrack::m_nImportDate),         // eImportDate
    Field::number(&ContentEntryTrack::m_nLastPlayedDate),     // eLastPlayedDate
    Field::number(&ContentEntryTrack::m_nReleaseDate),        // eReleaseDate
    Field::number(&ContentEntryTrack::m_nReserved36),         // eReserved36
    Field::flags(&ContentEntryTrack::m_nPersistentFlags),     // ePersistentFlags
    Field::number(&ContentEntryTrack::m_nReserved38),         // eReserved38
    Field::number(&ContentEntryTrack::m_nFileSizeKB),         // eFileSizeKB
    Field::number(&ContentEntryTrack::m_nLastPlayedTime),     // eLastPlayedTime
    Field::rare(12),                                          // eBeatportId
    Field::rare(13),                                          // eSubGenre
    Field::number(&ContentEntryTrack::m_nColor),              // eColor
    Field::rare(14),                                          // eVinylTrack
    Field::rare(15),                                          // eIsrc
    Field::number(&ContentEntryTrack::m_nPrivateTagSize),     // ePrivateTagSize
    Field::none(),                                            // eCues
};

// The properties by the kind of their field, each list in property order.
// The ones without a field are split: the identity and the location are
// copied before every other property, the cue list after them.
struct ContentEntryTrack::FieldsByKind {
    // Each array holds property numbers and is sized for the case of every property in one kind;
    // the counts below say how many are used.
    int aFirst[kContentEntryPropertyCount];
    int aText[kContentEntryPropertyCount];
    int aRare[kContentEntryPropertyCount];
    int aNumber[kContentEntryPropertyCount];
    int aFlags[kContentEntryPropertyCount];
    int aReal[kContentEntryPropertyCount];
    int aLast[kContentEntryPropertyCount];
    int nFirst = 0;
    int nText = 0;
    int nRare = 0;
    int nNumber = 0;
    int nFlags = 0;
    int nReal = 0;
    int nLast = 0;
};

const ContentEntryTrack::FieldsByKind& ContentEntryTrack::fieldsByKind()
{
    // Built once on first use from s_aFields, starting after eWholeEntry. With the table as given,
    // aFirst holds eAudioId then eLocation and aLast holds eCues.
    static const FieldsByKind kinds = [] {
        FieldsByKind k;
        for (int n = eWholeEntry + 1; n < kContentEntryPropertyCount; ++n) {
            switch (s_aFields[n].eKind) {
            case Field::eText: k.aText[k.nText++] = n; break;
            case Field::eRare: k.aRare[k.nRare++] = n; break;
            case Field::eNumber: k.aNumber[k.nNumber++] = n; break;
            case Field::eFlags: k.aFlags[k.nFlags++] = n; break;
            case Field::eReal: k.aReal[k.nReal++] = n; break;
            case Field::eNone:
                // eCues goes last on its own because copying it also brings the unknown chunks
                // along.
                if (n == eCues)
                    k.aLast[k.nLast++] = n;
                else
                    k.aFirst[k.nFirst++] = n;
                break;
            }
        }
        return k;
    }();
    return kinds;
}

int ContentEntryTrack::rareTextSlot(EContentEntryProperties eProperty) noexcept
{
    // A property without a row would read past the table.
    static_assert(sizeof(s_aFields) / sizeof(s_aFields[0]) == kContentEntryPropertyCount,
                  "one field row per property");
    // -1 for a number outside the table; otherwise the slot stored in the property's row.
    return isPropertyNumber(eProperty) ? s_aFields[eProperty].nRareSlot : -1;
}

// A new text points at the shared empty string and owns nothing.
ContentEntryTrack::AnalyzeText::AnalyzeText() noexcept : m_pText(&kAnalyzeEmpty) {}

ContentEntryTrack::AnalyzeText& ContentEntryTrack::AnalyzeText::operator=(const OM::GP::WString& sText)
{
    // If the text already held is passed in, nothing is done, so an owned string is never freed or
    // overwritten while it is being read.
    if (&sText == m_pText)
        return *this;
    // An empty text or one equal to kAnalyzeNo shares a constant, so these commonest values cost
    // no allocation; any owned string is freed first.
    if (sText == kAnalyzeEmpty || sText == kAnalyzeNo) {
        release();
        m_pText = sText.empty() ? &kAnalyzeEmpty : &kAnalyzeNo;
    } else if (isOwned()) {
        *const_cast<OM::GP::WString*>(m_pText) = sText;
    } else {
        // Reached only when nothing is owned; an owned string was reused in place just above.
        m_pText = new OM::GP::WString(sText);
    }
    return *this;
}

ContentEntryTrack::AnalyzeText::~AnalyzeText()
{
    release();
}

void ContentEntryTrack::AnalyzeText::clear() noexcept
{
    release();
}

void ContentEntryTrack::AnalyzeText::setNo() noexcept
{
    release();
    m_pText = &kAnalyzeNo;
}

bool ContentEntryTrack::AnalyzeText::isOwned() const noexcept
{
    // Only a pointer to neither shared constant counts as owned, and only such a string may
    // release delete.
    return m_pText != &kAnalyzeEmpty && m_pText != &kAnalyzeNo;
}

void ContentEntryTrack::AnalyzeText::release() noexcept
{
    if (isOwned())
        delete m_pText;
    // After release the text always reads as the shared empty one.
    m_pText = &kAnalyzeEmpty;
}

ContentEntryTrack::ContentEntryTrack(IAppBase* pApplication, const SmartPtr<ContentCollection>& collection,
                                     const OM::GP::FileName& name)
    : ContentEntry(pApplication, collection)
{
    // Assigned with sameFileName as the test of whether two names are the same.
    m_fileName.assign(name, sameFileName);
    // The volume id and the relative directory live in the rare-text table past the property
    // slots; the assert keeps them from overlapping a property's slot.
    static_assert(kRareTextSlots <= kSlotVolumeId && kSlotVolumeId < kSlotRelativeDir &&
                      kSlotRelativeDir < SparseTextTable::kSlotCount,
                  "the volume id and relative directory slots lie beside the rare texts");
    // Sets the key, the numbers and the cues; the member texts start empty as constructed.
    reset();
}

ContentEntryTrack::~ContentEntryTrack() = default;

void ContentEntryTrack::staticInit()
{
    // Must run before any track marks a change. Until then s_uWrittenInFileTag is 0, and no change
    // clears m_bTagsInSync.
    m_csGlobalTagRWLock.init();
    s_vecIsPropertyWrittenInFileTag.assign(kContentEntryPropertyCount, false);
    s_uWrittenInFileTag = 0;
    // The vector and the mask give the same answer; markAsModified reads only the mask.
    for (EContentEntryProperties eProperty : kTagWrittenProperties) {
        s_vecIsPropertyWrittenInFileTag[eProperty] = true;
        s_uWrittenInFileTag |= std::uint64_t{1} << eProperty;
    }
}

void ContentEntryTrack::staticDeinit()
{
    m_csGlobalTagRWLock.deInit();
}

// Sets the key, numbers, flags, analysis text and cues back to their start values. The texts, the
// identity and the file name stay as they are; resetToNew clears those. -1 marks play time,
// rating, file size, last played time and colour as absent, which hasInfoData tests with >= 0.
void ContentEntryTrack::reset()
{
    setPrimaryKey(ContentEntryPrimaryKey(0));

    m_nModifiedDate = 0;
    m_nModifiedTime = 0;
    m_nModifiedNanoseconds = -1;
    m_nStateFlags = 0;
    m_nBitRate = 0;
    m_fBpmTransientCoherence = 0.0f;
    m_fBpm = 0.0f;
    m_fBpmQuality = 0.0f;
    m_fPeakDb = 0.0f;
    m_fPerceivedDb = 0.0f;
    m_nPlayCount = 0;
    m_nOfTracks = 0;
    m_nTrackNum = 0;
    m_nImportDate = 0;
    m_nLastPlayedDate = 0;
    m_nReleaseDate = 0;
    m_nReserved36 = 0;
    m_nPersistentFlags = 0;
    m_nPrivateTagSize = 0;
    m_nPlayTime = -1;
    m_nRating = -1;
    m_nReserved38 = -1;
    m_nFileSizeKB = -1;
    m_nLastPlayedTime = -1;
    m_nColor = -1;
    m_sAnalyzeString.clear();
    m_bAudioCDTrack = false;

    m_vecCues.clear();
    rebuildAnalyzeString();

    // The flags are cleared after every field is written, so the reset itself counts as no change;
    // the tags are then marked out of sync.
    resetModifiedFlags();
    m_bTagsInSync = false;
}

void ContentEntryTrack::resetToNew()
{
    m_sTitle.clear();
    m_sArtist.clear();
    m_sAlbum.clear();
    m_sGenre.clear();
    m_rareTexts.clear();
    m_pUnknownChunks.reset();
    // Emptied as it is, without making and checking a null identity.
    m_trackId = SparseTrackID();
    m_fileName = SharedValue<OM::GP::FileName, IsEmptyFileName>();
    reset();
    // The key is 0 now; a checked-out track's checkout key goes with it.
    setCheckoutPrimaryKey();
}

// Example: eTitle is in kTagWrittenProperties, so a title change also clears m_bTagsInSync;
// ePlayCount is not, so counting a play leaves it as it was.
void ContentEntryTrack::markAsModified(EContentEntryProperties eProperty)
{
    if (!OM_RTCHECK(isPropertyNumber(eProperty)))
        return;
    const auto nProperty = static_cast<std::size_t>(eProperty);
    m_modified.set(nProperty);
    if ((s_uWrittenInFileTag >> nProperty) & 1u)
        m_bTagsInSync = false;
}

// False for a number outside the table, after the check fails.
bool ContentEntryTrack::isModified(EContentEntryProperties eProperty) const
{
    if (!OM_RTCHECK(isPropertyNumber(eProperty)))
        return false;
    return m_modified.test(static_cast<std::size_t>(eProperty));
}

// Null for a number outside the table or a row without a member text; storeText then treats the
// property as a rare text.
OM::GP::WString* ContentEntryTrack::commonText(EContentEntryProperties eProperty) noexcept
{
    OM::GP::WString ContentEntryTrack::*pText = isPropertyNumber(eProperty) ? s_aFields[eProperty].pText : nullptr;
    return pText ? &(this->*pText) : nullptr;
}

template <class Text>
bool ContentEntryTrack::storeText(EContentEntryProperties eProperty, Text&& sValue)
{
    // A member text is compared first, so an unchanged value writes nothing. For a rare text the
    // comparison is left to m_rareTexts.set, and its answer is passed back.
    if (OM::GP::WString* pText = commonText(eProperty)) {
        if (*pText == sValue)
            return false;
        *pText = std::forward<Text>(sValue);
        return true;
    }
    return m_rareTexts.set(rareTextSlot(eProperty), std::forward<Text>(sValue));
}

std::uint32_t* ContentEntryTrack::flagsField(EContentEntryProperties eProperty) noexcept
{
    std::uint32_t ContentEntryTrack::*pFlags = isPropertyNumber(eProperty) ? s_aFields[eProperty].pFlags : nullptr;
    return pFlags ? &(this->*pFlags) : nullptr;
}

float* ContentEntryTrack::floatField(EContentEntryProperties eProperty) noexcept
{
    float ContentEntryTrack::*pFloat = isPropertyNumber(eProperty) ? s_aFields[eProperty].pFloat : nullptr;
    return pFloat ? &(this->*pFloat) : nullptr;
}

const std::uint32_t* ContentEntryTrack::flagsField(EContentEntryProperties eProperty) const noexcept
{
    // The const versions reuse the others and write nothing.
    return const_cast<ContentEntryTrack*>(this)->flagsField(eProperty);
}

const float* ContentEntryTrack::floatField(EContentEntryProperties eProperty) const noexcept
{
    return const_cast<ContentEntryTrack*>(this)->floatField(eProperty);
}

const OM::GP::WString& ContentEntryTrack::textOfAnotherKind()
{
    // The answer when a property of another kind is read as a text, after the check fails.
    OM_RTCHECK(false);
    return kNoText;
}

std::int32_t ContentEntryTrack::numberOfAnotherKind()
{
    OM_RTCHECK(false);
    return 0;
}

std::uint32_t ContentEntryTrack::getFlags(EContentEntryProperties eProperty) const
{
    const std::uint32_t* pField = flagsField(eProperty);
    // 0, after the check fails, for a property without a flag word.
    return OM_RTCHECK(pField) ? *pField : 0;
}

float ContentEntryTrack::getFloat(EContentEntryProperties eProperty) const
{
    const float* pField = floatField(eProperty);
    return OM_RTCHECK(pField) ? *pField : 0.0f;
}

// textOf must find a text for the property. storeText then decides whether the value changed, and
// only a change is marked.
bool ContentEntryTrack::setText(EContentEntryProperties eProperty, const OM::GP::WString& sValue)
{
    if (!OM_RTCHECK(textOf(eProperty)) || !storeText(eProperty, sValue))
        return false;
    markAsModified(eProperty);
    return true;
}

bool ContentEntryTrack::setText(EContentEntryProperties eProperty, OM::GP::WString&& sValue)
{
    if (!OM_RTCHECK(textOf(eProperty)) || !storeText(eProperty, std::move(sValue)))
        return false;
    markAsModified(eProperty);
    return true;
}

// An equal value gives false and marks nothing.
bool ContentEntryTrack::setInt(EContentEntryProperties eProperty, std::int32_t nValue)
{
    std::int32_t* pField = intField(eProperty);
    if (!OM_RTCHECK(pField) || *pField == nValue)
        return false;
    *pField = nValue;
    markAsModified(eProperty);
    return true;
}

bool ContentEntryTrack::setFlags(EContentEntryProperties eProperty, std::uint32_t nValue)
{
    std::uint32_t* pField = flagsField(eProperty);
    if (!OM_RTCHECK(pField) || *pField == nValue)
        return false;
    *pField = nValue;
    markAsModified(eProperty);
    return true;
}

// The value is written even when it matches, so a NaN can replace a number, or the reverse,
// without counting as a change. Example: 120.0 is stored and NaN is given; the field becomes NaN
// and the answer is false.
bool ContentEntryTrack::setFloat(EContentEntryProperties eProperty, float fValue)
{
    float* pField = floatField(eProperty);
    if (!OM_RTCHECK(pField))
        return false;
    const bool bChanged = !floatsMatch(*pField, fValue);
    *pField = fValue;
    if (bChanged)
        markAsModified(eProperty);
    return bChanged;
}

ContentEntryTrack::UnknownChunkMap& ContentEntryTrack::getUnknownChunks()
{
    // Made on first use through this getter; the const getter never allocates.
    if (!m_pUnknownChunks)
        m_pUnknownChunks = std::make_unique<UnknownChunkMap>();
    return *m_pUnknownChunks;
}

const ContentEntryTrack::UnknownChunkMap& ContentEntryTrack::getUnknownChunks() const noexcept
{
    return m_pUnknownChunks ? *m_pUnknownChunks : kNoChunks;
}

void ContentEntryTrack::setUnknownChunks(const UnknownChunkMap& chunks)
{
    // An empty map frees the storage instead of keeping an empty one. Passing the track's own map
    // copies nothing.
    if (chunks.empty())
        m_pUnknownChunks.reset();
    else if (&chunks != m_pUnknownChunks.get())
        getUnknownChunks() = chunks;
}

// eAudioId is written into tags, so a new identity also marks the tags out of sync.
bool ContentEntryTrack::setAudioId(const TrackID& id)
{
    if (m_trackId == id)
        return false;
    m_trackId = id;
    markAsModified(eAudioId);
    return true;
}

bool ContentEntryTrack::copyTo(const SmartPtr<ContentEntry>& target, bool bOnlyModified) const
{
    // Checked before anything is copied, so a refused target keeps its keys.
    // Every entry of the track type is a ContentEntryTrack (createInternal).
    ContentEntry* pEntry = target.get();
    if (!pEntry || pEntry->getEntryType() != eContentEntryTypeTrack)
        return false;
    auto* pTarget = static_cast<ContentEntryTrack*>(pEntry);
    // The base copies the two keys; the target is known to be non-null here, so it succeeds.
    if (!ContentEntry::copyTo(target, bOnlyModified))
        return false;

    // Kind by kind, straight to each field: a whole copy visits every
    // property, and finding each one's field cost more than the copying.
    // The order matters in two places only: the location comes before the
    // texts and numbers (a new name may give the target a title and reset
    // its file size, both copied after it), and the analysis text is made
    // once the state flags, the identity and the loudness are in.
    ContentEntryTrack& to = *pTarget;
    // The bit of eWholeEntry (property 0, copied as such nowhere) asks for
    // everything.
    const bool bAll = !bOnlyModified || m_modified.test(eWholeEntry);
    // Example: with bOnlyModified true and only eTitle's bit set on the source, only the title is
    // copied; with eWholeEntry's bit set, everything is.
    const auto wanted = [&](int nProperty) { return bAll || m_modified.test(static_cast<std::size_t>(nProperty)); };
    const FieldsByKind& kinds = fieldsByKind();
    for (int i = 0; i < kinds.nFirst; ++i) {
        if (wanted(kinds.aFirst[i]))
            copyPropertyTo(to, static_cast<EContentEntryProperties>(kinds.aFirst[i]));
    }
    // The texts held as members, the numbers and the flags: compared, and
    // copied and marked where they differ.
    const auto copyFields = [&](const int* aProperty, int nCount, auto memberOf) {
        for (int i = 0; i < nCount; ++i) {
            const int nProperty = aProperty[i];
            if (!wanted(nProperty))
                continue;
            const auto pMember = memberOf(s_aFields[nProperty]);
            // The row's member pointer reads the same field on both tracks; equal values stay
            // unmarked.
            if (to.*pMember != this->*pMember) {
                to.*pMember = this->*pMember;
                to.markAsModified(static_cast<EContentEntryProperties>(nProperty));
            }
        }
    };
    copyFields(kinds.aText, kinds.nText, [](const Field& field) { return field.pText; });
    // Most tracks have no rare text on either side.
    const int nRare = m_rareTexts.neverSet() && to.m_rareTexts.neverSet() ? 0 : kinds.nRare;
    for (int i = 0; i < nRare; ++i) {
        const int nProperty = kinds.aRare[i];
        if (!wanted(nProperty))
            continue;
        // Mostly empty on both sides: compared before anything is set.
        const int nSlot = s_aFields[nProperty].nRareSlot;
        const OM::GP::WString& sValue = m_rareTexts.get(nSlot);
        // set reports whether the slot changed, and only then is the property marked.
        if (to.m_rareTexts.get(nSlot) != sValue && to.m_rareTexts.set(nSlot, sValue))
            to.markAsModified(static_cast<EContentEntryProperties>(nProperty));
    }
    copyFields(kinds.aNumber, kinds.nNumber, [](const Field& field) { return field.pInt; });
    // The nanoseconds have no property of their own: they ride with eModifiedTime and are never
    // marked.
    if (wanted(eModifiedTime))
        to.m_nModifiedNanoseconds = m_nModifiedNanoseconds;
    copyFields(kinds.aFlags, kinds.nFlags, [](const Field& field) { return field.pFlags; });
    bool bRebuild = false;
    for (int i = 0; i < kinds.nReal; ++i) {
        const int nProperty = kinds.aReal[i];
        if (!wanted(nProperty))
            continue;
        // Written even when matching, as in setFloat; only a real change is marked.
        float& targetValue = to.*s_aFields[nProperty].pFloat;
        const float fValue = this->*s_aFields[nProperty].pFloat;
        const bool bChanged = !floatsMatch(targetValue, fValue);
        targetValue = fValue;
        if (bChanged)
            to.markAsModified(static_cast<EContentEntryProperties>(nProperty));
        // The analysis text is rebuilt whenever the perceived loudness was copied, changed or not.
        // The flags and the identity were copied earlier.
        if (nProperty == ePerceivedDb)
            bRebuild = true;
    }
    if (bRebuild)
        to.rebuildAnalyzeString();
    for (int i = 0; i < kinds.nLast; ++i) {
        if (wanted(kinds.aLast[i]))
            copyPropertyTo(to, static_cast<EContentEntryProperties>(kinds.aLast[i]));
    }
    // Set last because each markAsModified above may have cleared it; the target ends with the
    // source's sync state.
    pTarget->m_bTagsInSync = m_bTagsInSync;
    return true;
}

void ContentEntryTrack::copyPropertyTo(ContentEntryTrack& target, EContentEntryProperties eProperty) const
{
    // Handles the three properties that have no field row.
    if (eProperty == eAudioId) {
        // Most tracks have no identity on either side.
        if (!m_trackId.isNull() || !target.m_trackId.isNull())
            target.setAudioId(m_trackId);
    } else if (eProperty == eLocation) {
        // The target first takes the file name the manager holds for the source's key, with the
        // source's volume id, and then the source's name object itself.
        target.setFileName(PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(getPrimaryKey()),
                           getVolumeId());
        target.m_fileName = m_fileName;
    } else if (eProperty == eCues) {
        // Marked even when the lists were equal. The private tag's kept
        // chunks go along: a tag reader decodes into a copy, and only this
        // way do another writer's chunks reach the next write of the file.
        target.m_vecCues = m_vecCues;
        target.setUnknownChunks(getUnknownChunks());
        target.markAsModified(eCues);
    }
}

// A track compared with a track gets the full comparison; anything else falls back to type and
// key.
bool ContentEntryTrack::isEqual(const SmartPtr<const ContentEntry>& other) const
{
    const ContentEntry* pOther = other.get();
    if (!pOther)
        return false;
    if (pOther->getEntryType() == getEntryType()) {
        if (const auto* pTrack = dynamic_cast<const ContentEntryTrack*>(pOther))
            return isEqualTrack(*pTrack);
    }
    return ContentEntry::isEqual(other);
}

bool ContentEntryTrack::isEqual(const SmartPtr<const ContentEntryTrack>& other) const
{
    return other && isEqualTrack(*other);
}

bool ContentEntryTrack::isEqual(const SmartPtr<ContentEntryTrack>& other) const
{
    return other && isEqualTrack(*other);
}

bool ContentEntryTrack::isEqualTrack(const ContentEntryTrack& other) const
{
    if (&other == this)
        return true;
    if (other.getEntryType() != getEntryType() || other.getPrimaryKey() != getPrimaryKey())
        return false;
    // Each listed property is compared by its kind, in list order, stopping at the first
    // difference; a property that is none of the three kinds is passed over.
    for (EContentEntryProperties eProperty : kComparedProperties) {
        if (const OM::GP::WString* pText = textOf(eProperty)) {
            if (*pText != *other.textOf(eProperty))
                return false;
        } else if (const std::int32_t* pInt = intField(eProperty)) {
            if (*pInt != *other.intField(eProperty))
                return false;
        } else if (const float* pFloat = floatField(eProperty)) {
            if (!floatsMatch(*pFloat, *other.floatField(eProperty)))
                return false;
        }
    }
    // The identity and eKey are compared beside the list.
    if (m_trackId != other.m_trackId || getText(eKey) != other.getText(eKey))
        return false;
    // Cues must match pair by pair in the same order; the same cues in another order count as
    // different.
    if (m_vecCues.size() != other.m_vecCues.size())
        return false;
    for (std::size_t i = 0; i < m_vecCues.size(); ++i) {
        if (!cuesMatch(m_vecCues[i], other.m_vecCues[i]))
            return false;
    }
    return true;
}

// Clears eStateVerified when it is set and marks the state flags as changed; answers true either
// way.
bool ContentEntryTrack::verify()
{
    if (m_nStateFlags & eStateVerified) {
        m_nStateFlags &= ~static_cast<std::uint32_t>(eStateVerified);
        markAsModified(eStateFlags);
    }
    return true;
}

bool ContentEntryTrack::isAnalyzed() const noexcept
{
    // Both bits are needed: a track with a stripe but no transients is not analyzed.
    const std::uint32_t nBoth = eStateHasStripe | eStateHasTransients;
    return (m_nStateFlags & nBoth) == nBoth;
}

bool ContentEntryTrack::hasAlbumData() const noexcept
{
    // A track count, a track number from 1, or an album name is enough.
    return m_nOfTracks > 0 || m_nTrackNum >= 1 || !m_sAlbum.empty();
}

bool ContentEntryTrack::hasTempoData() const noexcept
{
    return m_fBpm > 0.0f || m_fBpmQuality > 0.0f;
}

bool ContentEntryTrack::hasLoudnessData() const noexcept
{
    return m_fPeakDb != 0.0f || m_fPerceivedDb != 0.0f;
}

bool ContentEntryTrack::hasInfoData() const noexcept
{
    const auto hasText = [this](EContentEntryProperties eProperty) { return !getText(eProperty).empty(); };
    // Numbers whose start value is -1 count from 0; the others count when positive or non-zero, so
    // a freshly reset track has no info data.
    return m_nBitRate != 0 || hasText(eGenre) || hasText(eLabel) || hasText(eComment) || hasText(eLyrics) ||
           hasText(eComment2) || hasText(eKey) || hasText(eRemixer) || hasText(eProducer) || m_nPlayCount > 0 ||
           m_nPlayTime >= 0 || m_nRating >= 0 || m_nImportDate > 0 || m_nLastPlayedDate > 0 || m_nReleaseDate > 0 ||
           m_nPersistentFlags != 0 || m_nFileSizeKB >= 0 || m_nLastPlayedTime >= 0 || hasText(eBeatportId) ||
           hasText(eSubGenre) || m_nColor >= 0 || hasText(eVinylTrack) || hasText(eIsrc);
}

// Example: "Db" gives 2 - 1 = 1, "F#m" gives 6, and "Cb" gives -1 and then 11. Only the second
// character is read, so "Dbm" gives 1 too. An empty key, or one that does not start with A to G,
// gives -1.
std::int32_t ContentEntryTrack::getKeyNote() const noexcept
{
    const OM::GP::WString& sKey = getText(eKey);
    if (sKey.empty())
        return -1;
    std::int32_t nNote;
    switch (sKey[0]) {
    case u'A': nNote = 9; break;
    case u'B': nNote = 11; break;
    case u'C': nNote = 0; break;
    case u'D': nNote = 2; break;
    case u'E': nNote = 4; break;
    case u'F': nNote = 5; break;
    case u'G': nNote = 7; break;
    default: return -1;
    }
    if (sKey.size() > 1) {
        if (sKey[1] == u'b')
            --nNote;
        else if (sKey[1] == u'#')
            ++nNote;
    }
    // B# stays 12: only a flat below C wraps round.
    if (nNote < 0)
        nNote += 12;
    return nNote;
}
