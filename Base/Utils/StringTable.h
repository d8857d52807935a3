#pragma once
// The message table (identifier -> text) and the character sets of the
// string utilities. Both start empty; what would fill them is not part of
// this program.

#include "OM/GP/Types.h"

#include <array>
#include <map>
#include <set>
#include <string>

class StringTable {
public:
    // "???": the text for an identifier the table does not hold.
    static const OM::GP::WString s_sNotFound;
    static std::map<std::string, OM::GP::WString> s_StringTable;
};

namespace StringUtil {
// The three excluded-character sets, empty until a start-up fills them.
const std::array<std::set<char16_t>, 3>& excludedChars();
} // namespace StringUtil
