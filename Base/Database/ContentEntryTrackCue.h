#pragma once
// One cue point, loop, fade mark or grid marker of a track, held by value in
// the track's cue list. A new cue is in the reset state: "Unnamed", at 0 ms,
// no length, no repeats, no hot-cue slot.

#include "OM/GP/Types.h"

#include <cstdint>
#include <utility>

class ContentEntryTrackCue {
public:
    // The kinds of marker; the type is stored as read, so other numbers occur.
    enum ECueType : std::int32_t {
        eCueTypeCue = 0,
        eCueTypeFadeIn = 1,
        eCueTypeFadeOut = 2,
        eCueTypeGrid = 4,
        eCueTypeLoop = 5,
    };

    // Hot-cue slots are 0 to kHotCueSlotCount - 1.
    static constexpr std::int32_t kHotCueSlotCount = 8;
    static constexpr std::int32_t kHotCueNone = -1;
    static constexpr std::int32_t kRepeatsNone = -1;

    ContentEntryTrackCue() { reset(); }
    ContentEntryTrackCue(const ContentEntryTrackCue&) = default;
    ContentEntryTrackCue(ContentEntryTrackCue&&) noexcept = default;
    ContentEntryTrackCue& operator=(const ContentEntryTrackCue&) = default;
    ContentEntryTrackCue& operator=(ContentEntryTrackCue&&) noexcept = default;
    virtual ~ContentEntryTrackCue();

    void reset();

    const OM::GP::WString& getName() const noexcept { return m_sName; }
    void setName(const OM::GP::WString& sName) { m_sName = sName; }
    void setName(OM::GP::WString&& sName) noexcept { m_sName = std::move(sName); }
    std::int32_t getDisplayOrder() const noexcept { return m_nDisplayOrder; }
    void setDisplayOrder(std::int32_t nOrder) noexcept { m_nDisplayOrder = nOrder; }
    std::int32_t getType() const noexcept { return m_nType; }
    void setType(std::int32_t nType) noexcept { m_nType = nType; }
    // Milliseconds.
    double getStart() const noexcept { return m_dStart; }
    void setStart(double dStart) noexcept { m_dStart = dStart; }
    // Milliseconds; loops only.
    double getLength() const noexcept { return m_dLength; }
    void setLength(double dLength) noexcept { m_dLength = dLength; }
    // A loop's repeat count, kRepeatsNone for none.
    std::int32_t getRepeats() const noexcept { return m_nRepeats; }
    void setRepeats(std::int32_t nRepeats) noexcept { m_nRepeats = nRepeats; }
    // The slot, or kHotCueNone.
    std::int32_t getHotCue() const noexcept { return m_nHotCue; }
    void setHotCue(std::int32_t nHotCue) noexcept { m_nHotCue = nHotCue; }

private:
    OM::GP::WString m_sName;
    std::int32_t m_nDisplayOrder;
    std::int32_t m_nType;
    double m_dStart;
    double m_dLength;
    std::int32_t m_nRepeats;
    std::int32_t m_nHotCue;
};
