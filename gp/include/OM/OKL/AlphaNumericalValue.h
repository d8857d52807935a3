#pragma once
// The value of one list cell: a number (float, int or double) or a UTF-16
// text, tagged with a type code. Display code fills one per cell and list
// sorters compare them with operator<.
//
// A plain value type: copied member by member, no sharing. The setters change
// only the type code and their own field, so a value set to a number keeps
// the text it held before and the other way round; callers read m_sValue
// directly when the type code is eString.

#include "OM/GP/Types.h"

#include <cstdint>

namespace OM {
namespace OKL {

class Value {
public:
    enum EType : std::int32_t {
        eFloat = 0,
        eInt = 1,
        // Two more integer kinds, read exactly like eInt.
        eInt2 = 2,
        eInt3 = 3,
        eDouble = 4,
        eString = 5,
        // Any other code is an empty value.
    };

    void setFloat(float fValue);
    void setInt(int nValue);

    // The number slot read as the given kind. A float or int occupies the
    // slot's first four bytes.
    float slotFloat() const;
    std::int32_t slotInt() const;
    double slotDouble() const;

    std::int32_t m_eType = eString;
    unsigned char m_value[8] = {};
};

class AlphaNumericalValue : public Value {
public:
    AlphaNumericalValue() = default;

    void setString(const OM::GP::WString& sValue);

    // A strict weak order over values of any type codes: numbers first (by
    // value, whatever their kind; a NaN before every other number), then
    // texts (case-insensitive, each up to its first NUL unit), then empty
    // values, which are equal to one another. Within one list column, where
    // all values carry one code, this is the plain order of that kind.
    bool operator<(const AlphaNumericalValue& other) const;

    // A text is read as a decimal number with the process-wide number locale
    // (leading blanks skipped, reading stops at the first unit that cannot
    // continue it); no number, or one out of range, gives 0. A float or
    // double is rounded to the nearest integer, a half to the even one; one
    // outside the int range, or not a number, gives 0.
    int getInt() const;
    // A text is read the same way ('.' as decimal point, optional exponent);
    // a double beyond the float range becomes an infinity of its sign.
    float getFloat() const;

    OM::GP::WString m_sValue;
};

} // namespace OKL
} // namespace OM
