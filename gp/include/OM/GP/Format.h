#pragma once
// The process-wide number locale for UTF-16 text, and the two helpers built
// on it. Numbers come out and go in with '.' as decimal point, no digit
// grouping and ASCII digits, whatever the user's settings.

#include <locale>
#include <string>

#include <boost/format.hpp>

#include "OM/GP/CharFacet.h"
#include "OM/GP/Types.h"

namespace OM {
namespace GP {

class Format {
public:
    // The "C" locale with the 16-bit character facet, number punctuation,
    // num_get and num_put. Built once, on the first call from any thread;
    // never destroyed. Imbue every 16-bit stream that formats or parses
    // numbers with it.
    static const std::locale& getLocale();
};

template <typename T>
class LexicalCast;

// A decimal int read from UTF-16 text: white space skipped, an optional sign,
// digits up to the first unit that is not one. 0 when there is no number or
// it does not fit in an int.
template <>
class LexicalCast<int> {
public:
    explicit LexicalCast(const WString& text);
    operator int() const { return m_iValue; }

private:
    int m_iValue = 0;
};

namespace DETAIL {

// boost::format over Ch with the number locale, given the format text ("%1%")
// and one argument. Boost's format errors pass to the caller.
template <typename Ch, typename Arg>
std::basic_string<Ch> BasicFormat(const Ch* format, const Arg& arg)
{
    boost::basic_format<Ch> f(format, Format::getLocale());
    f % arg;
    return f.str();
}

} // namespace DETAIL
} // namespace GP
} // namespace OM
