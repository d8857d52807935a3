/*
 * Supplies the char16_t specialisations of std::ctype and std::numpunct, which the standard
 * library does not provide, so char16_t streams can classify characters and read and write
 * numbers. Classification and case mapping cover only the ASCII range, taken from the classic "C"
 * table, and widening and narrowing map the units 0 to 0xFF one to one. The numbers use '.' as the
 * decimal point and apply no grouping, while the true and false names come from OM_GP_FormatArg.
 * The explicit num_get and num_put instantiations provide the number parsing and formatting code
 * for char16_t.
 */
#include "OM/GP/CharFacet.h"

#include "OM/GP/Translation.h"

namespace std {

// Each facet specialisation needs its own id so that use_facet and has_facet can find it in a
// locale.
locale::id ctype<char16_t>::id;
locale::id numpunct<char16_t>::id;

template class num_get<char16_t>;
template class num_put<char16_t>;

namespace {

// The "C" locale's classes of the ASCII range; every other unit has none.
inline ctype_base::mask classesOf(char16_t c)
{
    // Indexed only below 0x80, so a unit from 0x80 onwards never reads beyond the 128 ASCII
    // entries.
    return c < 0x80 ? ctype<char>::classic_table()[c] : ctype_base::mask();
}

} // namespace

ctype<char16_t>::~ctype() = default;

bool ctype<char16_t>::do_is(mask m, char_type c) const
{
    return (classesOf(c) & m) != 0;
}

const char16_t* ctype<char16_t>::do_is(const char_type* lo, const char_type* hi, mask* vec) const
{
    // Fills one mask per unit in [lo, hi) and returns hi.
    for (; lo < hi; ++lo, ++vec)
        *vec = classesOf(*lo);
    return hi;
}

const char16_t* ctype<char16_t>::do_scan_is(mask m, const char_type* lo, const char_type* hi) const
{
    // Returns the first unit with any class in m, or hi when none has one.
    while (lo < hi && !(classesOf(*lo) & m))
        ++lo;
    return lo;
}

const char16_t* ctype<char16_t>::do_scan_not(mask m, const char_type* lo,
                                             const char_type* hi) const
{
    // Returns the first unit with none of the classes in m, or hi.
    while (lo < hi && (classesOf(*lo) & m))
        ++lo;
    return lo;
}

char16_t ctype<char16_t>::do_toupper(char_type c) const
{
    // Only a to z change, so Latin letters such as U+00E9 come back unchanged.
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

const char16_t* ctype<char16_t>::do_toupper(char_type* lo, const char_type* hi) const
{
    for (; lo < hi; ++lo)
        *lo = do_toupper(*lo);
    return hi;
}

char16_t ctype<char16_t>::do_tolower(char_type c) const
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

const char16_t* ctype<char16_t>::do_tolower(char_type* lo, const char_type* hi) const
{
    for (; lo < hi; ++lo)
        *lo = do_tolower(*lo);
    return hi;
}

char16_t ctype<char16_t>::do_widen(char c) const
{
    // Passing through unsigned char maps bytes 0x80 to 0xFF to U+0080 to U+00FF instead of
    // sign-extending them.
    return static_cast<unsigned char>(c);
}

const char* ctype<char16_t>::do_widen(const char* lo, const char* hi, char_type* to) const
{
    for (; lo < hi; ++lo, ++to)
        *to = do_widen(*lo);
    return hi;
}

char ctype<char16_t>::do_narrow(char_type c, char dfault) const
{
    // Units up to 0xFF narrow to the same byte, which undoes do_widen; any higher unit gives
    // dfault.
    return c <= 0xFF ? static_cast<char>(c) : dfault;
}

const char16_t* ctype<char16_t>::do_narrow(const char_type* lo, const char_type* hi, char dfault,
                                           char* to) const
{
    for (; lo < hi; ++lo, ++to)
        *to = do_narrow(*lo, dfault);
    return hi;
}

numpunct<char16_t>::numpunct(size_t refs)
    : locale::facet(refs), m_sTrue(OM_GP_FormatArg("true")), m_sFalse(OM_GP_FormatArg("false"))
{
}

numpunct<char16_t>::~numpunct() = default;

char16_t numpunct<char16_t>::do_decimal_point() const
{
    return u'.';
}

char16_t numpunct<char16_t>::do_thousands_sep() const
{
    return u',';
}

string numpunct<char16_t>::do_grouping() const
{
    // An empty grouping string means digits are never grouped, so the separator is neither written
    // nor expected.
    return string();
}

u16string numpunct<char16_t>::do_truename() const
{
    return m_sTrue;
}

u16string numpunct<char16_t>::do_falsename() const
{
    return m_sFalse;
}

} // namespace std
