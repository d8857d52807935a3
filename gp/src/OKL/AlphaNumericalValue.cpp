/*
 * Holds a sortable value that is a number, a text or empty. Numbers sit as raw bytes in one slot,
 * are written and read through memcpy, and are told apart by the type field. Sorting puts numbers
 * before texts, and texts before empty values. Conversion to int rounds half to even, and
 * conversion to float saturates at infinity.
 */
#include "OM/OKL/AlphaNumericalValue.h"

#include "OM/GP/Format.h"
#include "OM/GP/String.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace OM {
namespace OKL {

namespace {

bool isNumber(std::int32_t eType)
{
    // Relies on the enum order: every type from eFloat to eDouble counts as a number and is read
    // by numberOf.
    return eType >= Value::eFloat && eType <= Value::eDouble;
}

// Numbers, then texts, then empty values.
int typeRank(std::int32_t eType)
{
    if (isNumber(eType))
        return 0;
    return eType == Value::eString ? 1 : 2;
}

double numberOf(const Value& value)
{
    switch (value.m_eType) {
    case Value::eFloat:
        return value.slotFloat();
    case Value::eDouble:
        return value.slotDouble();
    default:
        // The integer types share the 32-bit int slot.
        return value.slotInt();
    }
}

// Nearest integer, a half going to the even neighbour, without relying on the
// floating-point rounding mode; 0 outside the int range.
int roundHalfEven(double dValue)
{
    // NaN fails both comparisons and so also gives 0.
    if (!(dValue >= double(INT_MIN) - 0.5 && dValue <= double(INT_MAX) + 0.5))
        return 0;
    const double dFloor = std::floor(dValue);
    const double dFraction = dValue - dFloor;
    double dRounded = dFloor;
    // For 2.5 the floor 2 is even and stays; for 3.5 the odd floor 3 becomes 4; for -2.5 the floor
    // -3 is odd, so the result is -2.
    if (dFraction > 0.5 || (dFraction == 0.5 && std::fmod(dFloor, 2.0) != 0.0))
        dRounded = dFloor + 1.0;
    // A value within half a unit of the limit can still round past it: INT_MAX + 0.5 has an odd
    // floor and would become INT_MAX + 1.
    if (dRounded < double(INT_MIN) || dRounded > double(INT_MAX))
        return 0;
    return static_cast<int>(dRounded);
}

float readFloat(const OM::GP::WString& sText)
{
    std::basic_stringstream<OM::GP::WChar> in(sText, std::ios::in | std::ios::out);
    // Reads with the program's formatting locale, so the decimal separator is that locale's.
    in.imbue(OM::GP::Format::getLocale());
    float fValue = 0.0f;
    in >> fValue;
    // Out of range, num_get stores the nearest limit and fails.
    return in.fail() ? 0.0f : fValue;
}

} // namespace

void Value::setFloat(float fValue)
{
    m_eType = eFloat;
    std::memcpy(m_value, &fValue, sizeof fValue);
}

void Value::setInt(int nValue)
{
    m_eType = eInt;
    const std::int32_t n = nValue;
    std::memcpy(m_value, &n, sizeof n);
}

float Value::slotFloat() const
{
    float f;
    std::memcpy(&f, m_value, sizeof f);
    return f;
}

std::int32_t Value::slotInt() const
{
    std::int32_t n;
    std::memcpy(&n, m_value, sizeof n);
    return n;
}

double Value::slotDouble() const
{
    double d;
    std::memcpy(&d, m_value, sizeof d);
    return d;
}

void AlphaNumericalValue::setString(const OM::GP::WString& sValue)
{
    m_eType = eString;
    m_sValue = sValue;
}

bool AlphaNumericalValue::operator<(const AlphaNumericalValue& other) const
{
    const int nRank = typeRank(m_eType);
    const int nOtherRank = typeRank(other.m_eType);
    if (nRank != nOtherRank)
        return nRank < nOtherRank;
    switch (nRank) {
    case 0: {
        const double a = numberOf(*this);
        const double b = numberOf(other);
        if (std::isnan(a) || std::isnan(b))
            return std::isnan(a) && !std::isnan(b);
        return a < b;
    }
    case 1:
        return OM::GP::wstrcmpc(m_sValue.c_str(), other.m_sValue.c_str(), false) < 0;
    default:
        // Empty values are all equal to each other.
        return false;
    }
}

int AlphaNumericalValue::getInt() const
{
    switch (m_eType) {
    case eString:
        return OM::GP::LexicalCast<int>(m_sValue);
    case eFloat:
        return roundHalfEven(slotFloat());
    case eInt:
    case eInt2:
    case eInt3:
        return slotInt();
    case eDouble:
        return roundHalfEven(slotDouble());
    default:
        return 0;
    }
}

float AlphaNumericalValue::getFloat() const
{
    switch (m_eType) {
    case eString:
        return readFloat(m_sValue);
    case eFloat:
        return slotFloat();
    case eInt:
    case eInt2:
    case eInt3:
        return static_cast<float>(slotInt());
    case eDouble: {
        const double d = slotDouble();
        // Clamped before the cast, since converting a double beyond float's range is undefined in
        // C++.
        if (d > double(FLT_MAX))
            return std::numeric_limits<float>::infinity();
        if (d < -double(FLT_MAX))
            return -std::numeric_limits<float>::infinity();
        return static_cast<float>(d);
    }
    default:
        return 0.0f;
    }
}

} // namespace OKL
} // namespace OM
