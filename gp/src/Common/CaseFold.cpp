#include "Common/CaseFold.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace OM {
namespace GP {

WString foldCase(const WString& sText)
{
    WString folded(sText);
    bool bAscii = true;
    for (WChar& c : folded) {
        if (c >= 0x80) {
            bAscii = false;
            break;
        }
        if (c >= u'A' && c <= u'Z')
            c = static_cast<WChar>(c + (u'a' - u'A'));
    }
    if (bAscii)
        return folded;
    // Full folding can grow the text (U+00DF becomes "ss"); no unit maps to
    // more than three.
    folded.assign(sText.size() * 3 + 1, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), sText.data(),
                                    static_cast<int32_t>(sText.size()), U_FOLD_CASE_DEFAULT, &err);
    if (U_FAILURE(err))
        return sText;
    folded.resize(static_cast<std::size_t>(n));
    return folded;
}

} // namespace GP
} // namespace OM
