#pragma once
// The plain decimal text of a whole number, '-' before a negative one, with
// ASCII digits whatever the locale. Written backwards into the caller's
// buffer: the collection file holds several such numbers per element of
// every track, and none of them needs a string of its own.

#include <cstddef>
#include <cstdint>

namespace SaxSerializationHelper {

// Units the longest text takes ("-9223372036854775808").
constexpr std::size_t kWholeNumberUnits = 20;

// Writes the text so that it ends just before pEnd, which has room for
// kWholeNumberUnits units before it; returns where the text begins.
inline char16_t* writeWholeNumber(std::int64_t nValue, char16_t* pEnd)
{
    char16_t* pFirst = pEnd;
    // Many numbers (cue types, repeats, ratings) are a single digit.
    if (static_cast<std::uint64_t>(nValue) < 10) {
        *--pFirst = static_cast<char16_t>(u'0' + nValue);
        return pFirst;
    }
    std::uint64_t nLeft = nValue < 0 ? 0 - static_cast<std::uint64_t>(nValue) : static_cast<std::uint64_t>(nValue);
    // Two digits a step.
    static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                     "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                     "8081828384858687888990919293949596979899";
    while (nLeft >= 100) {
        const std::size_t nPair = static_cast<std::size_t>(nLeft % 100) * 2;
        nLeft /= 100;
        *--pFirst = static_cast<char16_t>(kPairs[nPair + 1]);
        *--pFirst = static_cast<char16_t>(kPairs[nPair]);
    }
    if (nLeft >= 10) {
        const std::size_t nPair = static_cast<std::size_t>(nLeft) * 2;
        *--pFirst = static_cast<char16_t>(kPairs[nPair + 1]);
        *--pFirst = static_cast<char16_t>(kPairs[nPair]);
    } else {
        *--pFirst = static_cast<char16_t>(u'0' + nLeft);
    }
    if (nValue < 0)
        *--pFirst = u'-';
    return pFirst;
}

} // namespace SaxSerializationHelper
