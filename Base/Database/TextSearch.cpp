#include "Base/Database/TextSearch.h"

#include "OM/GP/String.h"

#include <algorithm>

namespace {

OM::GP::WChar asciiUpper(OM::GP::WChar c)
{
    return c >= u'a' && c <= u'z' ? static_cast<OM::GP::WChar>(c - (u'a' - u'A')) : c;
}

bool isAscii(const OM::GP::WString& sText)
{
    return std::all_of(sText.begin(), sText.end(), [](OM::GP::WChar c) { return c < 0x80; });
}

template <class Pred>
int search(const OM::GP::WString& sText, const OM::GP::WString& sPattern, Pred pred)
{
    if (sText.size() < sPattern.size())
        return -1;
    const auto found = std::search(sText.begin(), sText.end(), sPattern.begin(), sPattern.end(), pred);
    return found == sText.end() && !sPattern.empty() ? -1 : static_cast<int>(found - sText.begin());
}

} // namespace

int findInString(const OM::GP::WString& sText, const OM::GP::WString& sPattern)
{
    if (sText.empty())
        return -1;
    // Most texts are ASCII: they are upper-cased unit by unit on the fly,
    // without a copy.
    if (isAscii(sText))
        return search(sText, sPattern, [](OM::GP::WChar t, OM::GP::WChar p) { return asciiUpper(t) == p; });
    OM::GP::WString sUpper(sText);
    OM::GP::toUpper(sUpper);
    return search(sUpper, sPattern, [](OM::GP::WChar t, OM::GP::WChar p) { return t == p; });
}
