#include "Base/Database/TrackID.h"

#include "OM/XML/Atom.h"


bool TrackID::isNull() const noexcept
{
    // Asked several times per tag read, nearly always of a null identity:
    // one pass without early exit lets the compiler take the bytes in wide
    // words.
    std::uint8_t uAny = 0;
    for (const std::uint8_t b : m_bytes)
        uAny |= b;
    return uAny == 0;
}

void TrackID::getStringBase64(OM::GP::WString& out) const
{
    OM::XML::Atom atom;
    atom.setBinary(m_bytes.data(), static_cast<int>(kSize));
    out = atom.getString();
}
