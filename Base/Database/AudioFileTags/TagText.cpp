#include "Base/Database/AudioFileTags/TagText.h"

#include "OM/GP/CharSequence.h"
#include "OM/GP/String.h"

#include <cstring>

namespace tagtext {

OM::GP::WString readUtf8OrWindowsLatin1(const char* p, std::size_t n)
{
    const void* pZero = n > 0 ? std::memchr(p, 0, n) : nullptr;
    const std::size_t uLength = pZero ? static_cast<std::size_t>(static_cast<const char*>(pZero) - p) : n;
    const OM::GP::CharSequence<char> bytes(p, uLength);
    OM::GP::WString sText = OM::GP::StringEncoding(bytes, OM::GP::StringEncoding::eUTF8);
    if (sText.empty() && uLength > 0)
        sText = OM::GP::StringEncoding(bytes, OM::GP::StringEncoding::eWindowsLatin1);
    return sText;
}

} // namespace tagtext
