#pragma once
// A test's name from a case's name: "mp3-lame" gives "mp3_lame", as
// GoogleTest takes letters, digits and underscores alone.

#include <cctype>
#include <string>

namespace omtest {

inline std::string testName(std::string sCase)
{
    for (char& c : sCase)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return sCase;
}

} // namespace omtest
