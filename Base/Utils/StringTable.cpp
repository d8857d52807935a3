/*
 * Defines the message table, which starts empty, and its not-found text. The three
 * excluded-character sets stay empty here.
 */
#include "Base/Utils/StringTable.h"

const OM::GP::WString StringTable::s_sNotFound = u"???";
std::map<std::string, OM::GP::WString> StringTable::s_StringTable;

namespace StringUtil {

namespace {
const std::array<std::set<char16_t>, 3> s_scExcludedChars;
} // namespace

const std::array<std::set<char16_t>, 3>& excludedChars()
{
    return s_scExcludedChars;
}

} // namespace StringUtil
