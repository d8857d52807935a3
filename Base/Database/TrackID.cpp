#include "Base/Database/TrackID.h"

#include <cstring>

#include "OM/XML/Atom.h"

#include <algorithm>

bool TrackID::isNull() const noexcept
{
    // Asked many times per track (every analysis text rebuild): compared
    // as a block, not byte by byte.
    static const std::array<std::uint8_t, kSize> s_null{};
    return std::memcmp(m_bytes.data(), s_null.data(), kSize) == 0;
}

void TrackID::getStringBase64(OM::GP::WString& out) const
{
    OM::XML::Atom atom;
    atom.setBinary(m_bytes.data(), static_cast<int>(kSize));
    out = atom.getString();
}
