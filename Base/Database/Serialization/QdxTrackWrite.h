#pragma once
// Writing one track of the collection as the element "ENTRY" with its
// children "LOCATION", "ALBUM", "INFO", "TEMPO", "LOUDNESS" (each only when
// the track has data for it) and one "CUE_V2" per cue.

#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/Serialization/SaxNode.h"
#include "Base/Utils/SmartPtr.h"

#include <cstdint>

namespace QdxSax {

// Lives for one putNode call and keeps the track alive meanwhile.
class ContentEntryTrackWriteWrapper : public SaxNodeWrite {
public:
    explicit ContentEntryTrackWriteWrapper(const SmartPtr<ContentEntryTrack>& track) : m_spTrack(track) {}

    const OM::GP::WString& getSaxNodeName() const override;
    void putSaxNodeAttributes(SaxNodeAttributes& attributes) const override;
    void putSaxNodeChildren(SaxWriter* writer) const override;

private:
    SmartPtr<ContentEntryTrack> m_spTrack;
};

// The children; each lives on the stack of the ENTRY's putSaxNodeChildren.
class TrackLocationWriteWrapper : public SaxNodeWrite {
public:
    TrackLocationWriteWrapper(const ContentEntryTrack* pTrack, std::int32_t nVersion)
        : m_pTrack(pTrack), m_nVersion(nVersion)
    {
    }
    const OM::GP::WString& getSaxNodeName() const override;
    void putSaxNodeAttributes(SaxNodeAttributes& attributes) const override;

private:
    const ContentEntryTrack* m_pTrack;
    std::int32_t m_nVersion;
};

class TrackAlbumWriteWrapper : public SaxNodeWrite {
public:
    TrackAlbumWriteWrapper(const ContentEntryTrack* pTrack, std::int32_t nVersion)
        : m_pTrack(pTrack), m_nVersion(nVersion)
    {
    }
    const OM::GP::WString& getSaxNodeName() const override;
    void putSaxNodeAttributes(SaxNodeAttributes& attributes) const override;

private:
    const ContentEntryTrack* m_pTrack;
    [[maybe_unused]] std::int32_t m_nVersion; // the album's form does not depend on it
};

class TrackInfoWriteWrapper : public SaxNodeWrite {
public:
    explicit TrackInfoWriteWrapper(const ContentEntryTrack* pTrack) : m_pTrack(pTrack) {}
    const OM::GP::WString& getSaxNodeName() const override;
    void putSaxNodeAttributes(SaxNodeAttributes& attributes) const override;

private:
    const ContentEntryTrack* m_pTrack;
};

class TrackTempoWriteWrapper : public SaxNodeWrite {
public:
    explicit TrackTempoWriteWrapper(const ContentEntryTrack* pTrack) : m_pTrack(pTrack) {}
    const OM::GP::WString& getSaxNodeName() const override;
    void putSaxNodeAttributes(SaxNodeAttributes& attributes) const override;

private:
    const ContentEntryTrack* m_pTrack;
};

class TrackLoudnessWriteWrapper : public SaxNodeWrite {
public:
    explicit TrackLoudnessWriteWrapper(const ContentEntryTrack* pTrack) : m_pTrack(pTrack) {}
    const OM::GP::WString& getSaxNodeName() const override;
    void putSaxNodeAttributes(SaxNodeAttributes& attributes) const override;

private:
    const ContentEntryTrack* m_pTrack;
};

} // namespace QdxSax
