#include "Base/Database/TrackID.h"

#include "OM/XML/Atom.h"

#include <algorithm>

bool TrackID::isNull() const noexcept
{
    return std::all_of(m_bytes.begin(), m_bytes.end(), [](std::uint8_t b) { return b == 0; });
}

void TrackID::getStringBase64(OM::GP::WString& out) const
{
    OM::XML::Atom atom;
    atom.setBinary(m_bytes.data(), static_cast<int>(kSize));
    out = atom.getString();
}
