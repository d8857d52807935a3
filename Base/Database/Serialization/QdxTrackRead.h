#pragma once
// Reading one "ENTRY" element into a new track: the entry's attributes, its
// children LOCATION, ALBUM, INFO, TEMPO, LOUDNESS, CUE_V2 and the legacy CUE
// and LOOPS, corrections for old versions, and at the end tag the commit to
// the collection manager or the addition to a legacy playlist.

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/ContentList.h"
#include "Base/Database/Serialization/QdxCueNode.h"
#include "Base/Database/Serialization/SaxNode.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/AtomicCounter.h"

#include <cstdint>

namespace QdxSax {

// The children. Each is a part of its ENTRY reader and holds that reader's
// track; the reader hands the same one out for each such child element, and
// it is done with the element at its end tag (or when the read stops), with
// nothing to release.
class TrackLocationReadWrapper : public SaxNodeRead {
public:
    TrackLocationReadWrapper(ContentEntryTrack* pTrack, std::int32_t nVersion) : m_pTrack(pTrack), m_nVersion(nVersion)
    {
    }
    const OM::GP::WString& getSaxNodeName() const override;
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    void handleSaxParseEndElem() override {}

private:
    ContentEntryTrack* m_pTrack;
    std::int32_t m_nVersion;
};

class TrackAlbumReadWrapper : public SaxNodeRead {
public:
    TrackAlbumReadWrapper(ContentEntryTrack* pTrack, std::int32_t nVersion) : m_pTrack(pTrack), m_nVersion(nVersion) {}
    const OM::GP::WString& getSaxNodeName() const override;
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    void handleSaxParseEndElem() override {}

private:
    ContentEntryTrack* m_pTrack;
    [[maybe_unused]] std::int32_t m_nVersion; // the album's form does not depend on it
};

class TrackInfoReadWrapper : public SaxNodeRead {
public:
    TrackInfoReadWrapper(ContentEntryTrack* pTrack, std::int32_t nVersion) : m_pTrack(pTrack), m_nVersion(nVersion) {}
    const OM::GP::WString& getSaxNodeName() const override;
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    void handleSaxParseEndElem() override {}

private:
    ContentEntryTrack* m_pTrack;
    std::int32_t m_nVersion;
};

class TrackTempoReadWrapper : public SaxNodeRead {
public:
    TrackTempoReadWrapper(ContentEntryTrack* pTrack, std::int32_t nVersion) : m_pTrack(pTrack), m_nVersion(nVersion) {}
    const OM::GP::WString& getSaxNodeName() const override;
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    void handleSaxParseEndElem() override {}

private:
    ContentEntryTrack* m_pTrack;
    [[maybe_unused]] std::int32_t m_nVersion; // the tempo's form does not depend on it
};

class TrackLoudnessReadWrapper : public SaxNodeRead {
public:
    explicit TrackLoudnessReadWrapper(ContentEntryTrack* pTrack) : m_pTrack(pTrack) {}
    const OM::GP::WString& getSaxNodeName() const override;
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    void handleSaxParseEndElem() override {}

private:
    ContentEntryTrack* m_pTrack;
};

// Made on the heap by the COLLECTION or the legacy PLAYLIST reader; deletes
// itself at its end tag, or without any commit when the read stops early.
class ContentEntryTrackReadWrapper : public SaxNodeRead {
public:
    // With a manager the track is committed into the counter's batch (the
    // counter belongs to the COLLECTION reader, which outlives this node and
    // ends the batch); with a legacy list instead it is appended to the list.
    ContentEntryTrackReadWrapper(const SmartPtr<ContentEntryTrack>& track, const SmartPtr<ContentCollectionMgr>& manager,
                                 OM::GP::AtomicCounter* pCounter, std::int32_t nVersion, bool bStamp,
                                 const SmartPtr<ContentList>& legacyList = SmartPtr<ContentList>());

    const OM::GP::WString& getSaxNodeName() const override;
    // Resets the track, then MODIFIED_DATE, MODIFIED_TIME, AUDIO_ID, TITLE,
    // ARTIST. An AUDIO_ID that does not decode into at most 256 bytes throws.
    void handleSaxParseAttrs(const SaxNodeAttributes& attributes) override;
    // Unknown children are skipped with their contents.
    SaxNodeRead* handleSaxParseChild(const XMLCh* name) override;
    void handleSaxParseEndElem() override;
    void onSaxParseAbort() override;

private:
    SmartPtr<ContentEntryTrack> m_spTrack;
    SmartPtr<ContentCollectionMgr> m_spManager;
    OM::GP::AtomicCounter* m_pCounter;
    std::int32_t m_nVersion;
    bool m_bStamp;
    SmartPtr<ContentList> m_spLegacyList;

    TrackLocationReadWrapper m_location;
    TrackAlbumReadWrapper m_album;
    TrackInfoReadWrapper m_info;
    TrackTempoReadWrapper m_tempo;
    TrackLoudnessReadWrapper m_loudness;
    CueReadNode m_cue;
};

// The ID3v1 genre name of the number, with the common extensions, for 0 to
// 147; the empty text for any other number.
OM::GP::WString genreNameOfId(int nGenre);

} // namespace QdxSax
