#pragma once
// One cue point, loop, fade mark or grid marker of a track, held by value in
// the track's cue list. A new cue is in the reset state: "Unnamed", at 0 ms,
// no length, no repeats, no hot-cue slot.
//
// A large collection holds millions of cues, nearly all named by a handful
// of texts ("Unnamed", the numbered names a marker import gives), and every
// commit copies a track's cues. So a cue holds its name by pointer: a short
// name is shared from a process-wide pool that never gives a text back, a
// long one (or any name once the pool is full) is the cue's own. A cue is
// 40 bytes and copying it allocates nothing for a pooled name. It has no
// virtual operations: nothing derives from it, and a table pointer in every
// one of those millions of cues would buy nothing.

#include "OM/GP/Types.h"

#include <cstdint>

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

    ContentEntryTrackCue();
    ContentEntryTrackCue(const ContentEntryTrackCue& other);
    ContentEntryTrackCue(ContentEntryTrackCue&& other) noexcept;
    ContentEntryTrackCue& operator=(const ContentEntryTrackCue& other);
    ContentEntryTrackCue& operator=(ContentEntryTrackCue&& other) noexcept;
    ~ContentEntryTrackCue();

    void reset();

    // Valid until the name is set again or the cue goes.
    const OM::GP::WString& getName() const noexcept
    {
        return *reinterpret_cast<const OM::GP::WString*>(m_uName & ~kOwnedName);
    }
    void setName(const OM::GP::WString& sName);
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
    // Set in m_uName when the text is the cue's own, not the pool's.
    static constexpr std::uintptr_t kOwnedName = 1;

    void dropName() noexcept;
    // Everything but the name.
    void copyValues(const ContentEntryTrackCue& other) noexcept;
    // The name as a copy of this cue holds it: a pooled one shared, an
    // owned one copied.
    std::uintptr_t copyOfName() const;

    // The address of the name's text, with kOwnedName.
    std::uintptr_t m_uName;
    std::int32_t m_nDisplayOrder;
    std::int32_t m_nType;
    double m_dStart;
    double m_dLength;
    std::int32_t m_nRepeats;
    std::int32_t m_nHotCue;
};
