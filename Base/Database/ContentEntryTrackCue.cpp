#include "Base/Database/ContentEntryTrackCue.h"

#include <cstddef>
#include <mutex>
#include <unordered_set>

namespace {

// Names a marker import gives are short; these bounds keep what outside
// files can put into the pool small, whatever they hold.
constexpr std::size_t kMaxPooledLength = 32;
constexpr std::size_t kMaxPooledNames = 4096;

class NamePool {
public:
    // The pool's copy of the text, or null when it is not taken.
    const OM::GP::WString* find(const OM::GP::WString& sName)
    {
        if (sName.size() > kMaxPooledLength)
            return nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_names.find(sName);
        if (it == m_names.end()) {
            if (m_names.size() >= kMaxPooledNames)
                return nullptr;
            it = m_names.insert(sName).first;
        }
        // The set's nodes do not move: the address stays good.
        return &*it;
    }

private:
    std::mutex m_mutex;
    std::unordered_set<OM::GP::WString> m_names;
};

// Made once and never destroyed: cues in static storage may be destroyed
// or read after it would have been.
NamePool& pool()
{
    static NamePool* const s_pPool = new NamePool;
    return *s_pPool;
}

// The name of a new cue, shared by all of them. Every cue is made through a
// constructor that asks for it first, so only the first cue made can meet a
// failed allocation here.
const OM::GP::WString& unnamed()
{
    static const OM::GP::WString* const s_pUnnamed = pool().find(u"Unnamed");
    return *s_pUnnamed;
}

std::uintptr_t pooled(const OM::GP::WString& sText)
{
    return reinterpret_cast<std::uintptr_t>(&sText);
}

} // namespace

static_assert(alignof(OM::GP::WString) > 1, "the low bit of a text's address is free");

ContentEntryTrackCue::ContentEntryTrackCue() : m_uName(pooled(unnamed()))
{
    reset();
}

ContentEntryTrackCue::ContentEntryTrackCue(const ContentEntryTrackCue& other)
    : m_uName(other.copyOfName()), m_nDisplayOrder(other.m_nDisplayOrder), m_nType(other.m_nType),
      m_dStart(other.m_dStart), m_dLength(other.m_dLength), m_nRepeats(other.m_nRepeats), m_nHotCue(other.m_nHotCue)
{
}

ContentEntryTrackCue::ContentEntryTrackCue(ContentEntryTrackCue&& other) noexcept
    : m_uName(other.m_uName), m_nDisplayOrder(other.m_nDisplayOrder), m_nType(other.m_nType),
      m_dStart(other.m_dStart), m_dLength(other.m_dLength), m_nRepeats(other.m_nRepeats), m_nHotCue(other.m_nHotCue)
{
    other.m_uName = pooled(unnamed());
}

ContentEntryTrackCue& ContentEntryTrackCue::operator=(const ContentEntryTrackCue& other)
{
    if (this == &other)
        return *this;
    const std::uintptr_t uName = other.copyOfName();
    dropName();
    m_uName = uName;
    copyValues(other);
    return *this;
}

ContentEntryTrackCue& ContentEntryTrackCue::operator=(ContentEntryTrackCue&& other) noexcept
{
    if (this == &other)
        return *this;
    dropName();
    m_uName = other.m_uName;
    other.m_uName = pooled(unnamed());
    copyValues(other);
    return *this;
}

// A name the pool refused (too long, or the pool full) is copied as it is:
// the pool never shrinks, so asking it again would only cost its lock.
std::uintptr_t ContentEntryTrackCue::copyOfName() const
{
    if (!(m_uName & kOwnedName))
        return m_uName;
    return reinterpret_cast<std::uintptr_t>(new OM::GP::WString(getName())) | kOwnedName;
}

void ContentEntryTrackCue::copyValues(const ContentEntryTrackCue& other) noexcept
{
    m_nDisplayOrder = other.m_nDisplayOrder;
    m_nType = other.m_nType;
    m_dStart = other.m_dStart;
    m_dLength = other.m_dLength;
    m_nRepeats = other.m_nRepeats;
    m_nHotCue = other.m_nHotCue;
}

ContentEntryTrackCue::~ContentEntryTrackCue()
{
    dropName();
}

void ContentEntryTrackCue::dropName() noexcept
{
    if (m_uName & kOwnedName)
        delete reinterpret_cast<const OM::GP::WString*>(m_uName & ~kOwnedName);
    m_uName = pooled(unnamed());
}

void ContentEntryTrackCue::setName(const OM::GP::WString& sName)
{
    if (const OM::GP::WString* pPooled = pool().find(sName)) {
        dropName();
        m_uName = pooled(*pPooled);
        return;
    }
    // Made before the old name goes: the new text may be the old one, and a
    // failed allocation leaves the cue as it was.
    auto* pOwn = new OM::GP::WString(sName);
    dropName();
    m_uName = reinterpret_cast<std::uintptr_t>(pOwn) | kOwnedName;
}

void ContentEntryTrackCue::reset()
{
    dropName();
    m_nDisplayOrder = 0;
    m_nType = eCueTypeCue;
    m_dStart = 0.0;
    m_dLength = 0.0;
    m_nRepeats = kRepeatsNone;
    m_nHotCue = kHotCueNone;
}
