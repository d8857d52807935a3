#pragma once
// The character-classification and number-punctuation facets for 16-bit
// characters, which the standard library does not supply. With them the
// standard num_get and num_put work over char16_t, so 16-bit string streams
// and boost::format over UTF-16 text can format and parse numbers.
//
// Both are specializations of the standard templates. Every translation unit
// that uses a 16-bit stream must see them before it does, which is why
// OM/GP/Types.h includes this header.

#include <locale>
#include <string>

namespace std {

// ASCII only, the same on every machine: units below 0x80 are classified and
// cased as the "C" locale does; all others belong to no class and have no
// case. Widening and narrowing map bytes to U+0000..U+00FF and back.
template <>
class ctype<char16_t> : public locale::facet, public ctype_base {
public:
    typedef char16_t char_type;

    explicit ctype(size_t refs = 0) : locale::facet(refs) {}

    bool is(mask m, char_type c) const { return do_is(m, c); }
    const char_type* is(const char_type* lo, const char_type* hi, mask* vec) const
    {
        return do_is(lo, hi, vec);
    }
    const char_type* scan_is(mask m, const char_type* lo, const char_type* hi) const
    {
        return do_scan_is(m, lo, hi);
    }
    const char_type* scan_not(mask m, const char_type* lo, const char_type* hi) const
    {
        return do_scan_not(m, lo, hi);
    }
    char_type toupper(char_type c) const { return do_toupper(c); }
    const char_type* toupper(char_type* lo, const char_type* hi) const
    {
        return do_toupper(lo, hi);
    }
    char_type tolower(char_type c) const { return do_tolower(c); }
    const char_type* tolower(char_type* lo, const char_type* hi) const
    {
        return do_tolower(lo, hi);
    }
    char_type widen(char c) const { return do_widen(c); }
    const char* widen(const char* lo, const char* hi, char_type* to) const
    {
        return do_widen(lo, hi, to);
    }
    char narrow(char_type c, char dfault) const { return do_narrow(c, dfault); }
    const char_type* narrow(const char_type* lo, const char_type* hi, char dfault, char* to) const
    {
        return do_narrow(lo, hi, dfault, to);
    }

    static locale::id id;

protected:
    ~ctype() override;

    virtual bool do_is(mask m, char_type c) const;
    virtual const char_type* do_is(const char_type* lo, const char_type* hi, mask* vec) const;
    virtual const char_type* do_scan_is(mask m, const char_type* lo, const char_type* hi) const;
    virtual const char_type* do_scan_not(mask m, const char_type* lo, const char_type* hi) const;
    virtual char_type do_toupper(char_type c) const;
    virtual const char_type* do_toupper(char_type* lo, const char_type* hi) const;
    virtual char_type do_tolower(char_type c) const;
    virtual const char_type* do_tolower(char_type* lo, const char_type* hi) const;
    // A byte becomes the unit of the same value (0xE9 is U+00E9).
    virtual char_type do_widen(char c) const;
    virtual const char* do_widen(const char* lo, const char* hi, char_type* to) const;
    // Units up to 0xFF become their low byte, all others `dfault`.
    virtual char do_narrow(char_type c, char dfault) const;
    virtual const char_type* do_narrow(const char_type* lo, const char_type* hi, char dfault,
                                       char* to) const;
};

// '.' decimal point, no grouping; true and false named by the library's
// translation of "true" and "false".
template <>
class numpunct<char16_t> : public locale::facet {
public:
    typedef char16_t char_type;
    typedef u16string string_type;

    explicit numpunct(size_t refs = 0);

    char_type decimal_point() const { return do_decimal_point(); }
    char_type thousands_sep() const { return do_thousands_sep(); }
    string grouping() const { return do_grouping(); }
    string_type truename() const { return do_truename(); }
    string_type falsename() const { return do_falsename(); }

    static locale::id id;

protected:
    ~numpunct() override;

    virtual char_type do_decimal_point() const;
    virtual char_type do_thousands_sep() const;
    virtual string do_grouping() const;
    virtual string_type do_truename() const;
    virtual string_type do_falsename() const;

private:
    string_type m_sTrue;
    string_type m_sFalse;
};

// One instantiation of each, in the library.
extern template class num_get<char16_t>;
extern template class num_put<char16_t>;

} // namespace std
