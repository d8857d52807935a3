#include "OM/GP/Format.h"

#include <sstream>

namespace OM {
namespace GP {

namespace {

const std::locale* buildLocale()
{
    // Each step keeps the ones before, as the facets are added one by one.
    static const std::locale c = std::locale::classic();
    static const std::locale withCtype(c, new std::ctype<char16_t>);
    static const std::locale withPunct(withCtype, new std::numpunct<char16_t>);
    static const std::locale withGet(withPunct, new std::num_get<char16_t>);
    static const std::locale* numbers = new std::locale(withGet, new std::num_put<char16_t>);
    // The standard library makes a locale's number-punctuation cache on the
    // first number written or read, and readers look for it without a lock.
    // Making it here, under the one-time guard, means no two threads race to
    // make it later.
    std::basic_ostringstream<char16_t> out;
    out.imbue(*numbers);
    out << 1 << 0.5 << true;
    std::basic_istringstream<char16_t> in(std::u16string(u"1"));
    in.imbue(*numbers);
    int one = 0;
    in >> one;
    return numbers;
}

} // namespace

const std::locale& Format::getLocale()
{
    // A local static is built under the compiler's thread-safe guard; the
    // locale is never destroyed, so streams made while the process ends can
    // still use it.
    static const std::locale* locale = buildLocale();
    return *locale;
}

LexicalCast<int>::LexicalCast(const WString& text)
{
    std::basic_stringstream<char16_t> in(text, std::ios::in | std::ios::out);
    in.imbue(Format::getLocale());
    int value = 0;
    in >> value;
    // Out of range, num_get stores the nearest limit and fails.
    if (!in.fail())
        m_iValue = value;
}

} // namespace GP
} // namespace OM
