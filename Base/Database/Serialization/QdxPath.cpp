#include "Base/Database/Serialization/QdxPath.h"

#include "Base/Utils/KeptRoom.h"

#include "OM/GP/FileName.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Non-overlapping occurrences, left to right; what a replacement inserts is
// not searched again.
void replaceAll(OM::GP::WString& text, const OM::GP::WString& what, const OM::GP::WString& with)
{
    std::size_t pos = text.find(what);
    if (pos == OM::GP::WString::npos)
        return;
    OM::GP::WString result;
    result.reserve(text.size() + text.size() / 2);
    std::size_t from = 0;
    while (pos != OM::GP::WString::npos) {
        result.append(text, from, pos - from);
        result.append(with);
        from = pos + what.size();
        pos = text.find(what, from);
    }
    result.append(text, from, OM::GP::WString::npos);
    text.swap(result);
}

bool usesEscapes(int version)
{
    return version == 13 || version == 14;
}

// The index of the first '/' or separator in the path, or its size when it
// holds neither: a file name or a volume rarely holds one.
std::size_t firstSpecial(std::u16string_view path)
{
    const OM::GP::WChar separator = OM::GP::FileName::DIR_SEPARATOR;
    const std::size_t size = path.size();
    std::size_t i = 0;
#ifdef __SSE2__
    const auto hits = [&](std::size_t at) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(path.data() + at));
        const __m128i special = _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(u'/')),
                                             _mm_cmpeq_epi16(units, _mm_set1_epi16(separator)));
        return static_cast<unsigned>(_mm_movemask_epi8(special));
    };
    if (size >= 8) {
        for (; size - i >= 8; i += 8) {
            if (const unsigned nMask = hits(i))
                return i + static_cast<std::size_t>(__builtin_ctz(nMask)) / 2;
        }
        // The last eight units, some of them seen already (without a hit).
        if (i < size) {
            if (const unsigned nMask = hits(size - 8))
                return size - 8 + static_cast<std::size_t>(__builtin_ctz(nMask)) / 2;
        }
        return size;
    }
#endif
    for (; i < size; ++i) {
        if (path[i] == u'/' || path[i] == separator)
            return i;
    }
    return size;
}

// The escape of a '/' or separator unit: '/' first either way, then the
// unit itself when it is a '/' or the notation escapes (the separator is
// ':'). Returns the end; writes a unit past it when it gives one only.
template <bool bEscapes>
inline OM::GP::WChar* writeEscape(OM::GP::WChar unit, OM::GP::WChar* pOut)
{
    static_assert(OM::GP::FileName::DIR_SEPARATOR == u':', "the escape spells the separator itself");
    pOut[0] = u'/';
    pOut[1] = unit;
    return pOut + (bEscapes || unit == u'/' ? 2 : 1);
}

// Writes the file's notation of `path` at `pOut`, which has room for two
// units per unit of the path and eight more; returns the end. With the
// escapes, '/' first becomes "//" and then the separator "/:"; neither step
// makes what the other looks for, so one pass does both.
template <bool bEscapes>
OM::GP::WChar* writePathToFile(std::u16string_view path, OM::GP::WChar* pOut)
{
    static_assert(OM::GP::FileName::DIR_SEPARATOR != u'/', "the separator must differ from its escape");
    const OM::GP::WChar* const pIn = path.data();
    const std::size_t size = path.size();
    std::size_t i = 0;
#ifdef __SSE2__
    // Eight units at a time, stored whole and kept up to the first special
    // one: the output never runs behind the input, so the room of eight more
    // units covers every store. A path holds a special unit every few
    // units, so no call is made per segment.
    const __m128i slash = _mm_set1_epi16(u'/');
    const __m128i separator = _mm_set1_epi16(OM::GP::FileName::DIR_SEPARATOR);
    while (size - i >= 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pIn + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), units);
        const unsigned nMask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, slash), _mm_cmpeq_epi16(units, separator))));
        if (nMask == 0) {
            pOut += 8;
            i += 8;
            continue;
        }
        const std::size_t nPlain = static_cast<std::size_t>(__builtin_ctz(nMask)) / 2;
        pOut = writeEscape<bEscapes>(pIn[i + nPlain], pOut + nPlain);
        i += nPlain + 1;
    }
#endif
    for (; i < size; ++i) {
        const OM::GP::WChar unit = pIn[i];
        if (unit == u'/' || unit == OM::GP::FileName::DIR_SEPARATOR)
            pOut = writeEscape<bEscapes>(unit, pOut);
        else
            *pOut++ = unit;
    }
    return pOut;
}

} // namespace

std::u16string_view pathToFile(int version, std::u16string_view path)
{
    const std::size_t nPlain = firstSpecial(path);
    if (nPlain == path.size())
        return path;
    // Kept per thread: the view handed back lives until the next call.
    thread_local std::u16string tText;
    dropLargeRoom(tText);
    const std::size_t nNeeded = 2 * path.size() + 8;
    if (tText.size() < nNeeded)
        tText.resize(std::max<std::size_t>(nNeeded, 512));
    if (nPlain > 0)
        std::memcpy(tText.data(), path.data(), nPlain * sizeof(OM::GP::WChar));
    OM::GP::WChar* const pOut = tText.data() + nPlain;
    const OM::GP::WChar* const pEnd = usesEscapes(version) ? writePathToFile<true>(path.substr(nPlain), pOut)
                                                           : writePathToFile<false>(path.substr(nPlain), pOut);
    return {tText.data(), static_cast<std::size_t>(pEnd - tText.data())};
}

OM::GP::WString convertPath(bool toFile, int version, const OM::GP::WString& path)
{
    if (toFile)
        return OM::GP::WString(pathToFile(version, path));

    static const OM::GP::WString sSlash(u"/");
    static const OM::GP::WString sEscapedSlash(u"//");
    static const OM::GP::WString sEscapedDirSep(u"/:");
    const OM::GP::WChar separator = OM::GP::FileName::DIR_SEPARATOR;
    const OM::GP::WString sDirSep(1, separator);

    if (usesEscapes(version)) {
        OM::GP::WString result(path);
        replaceAll(result, sEscapedDirSep, sDirSep);
        replaceAll(result, sEscapedSlash, sSlash);
        return result;
    }

    OM::GP::WString result;
    result.reserve(path.size() + path.size() / 4);
    const std::size_t size = path.size();
    for (std::size_t i = 0; i < size; ++i) {
        const OM::GP::WChar unit = path[i];
        if (unit == u'/') {
            if (i + 1 < size && path[i + 1] == u'/') {
                result.push_back(u'/');
                ++i;
            } else {
                result.push_back(separator);
            }
        } else {
            result.push_back(unit);
        }
    }
    return result;
}
