#include "Converter/SeratoPaths.h"
#include "Converter/DriveSpelling.h"
#include "Converter/SeratoPlaylistConverter.h"
#include "Converter/UnicodeFormLookup.h"

#include "Base/Database/PrimaryKeyManager.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using OM::GP::FileName;
using OM::GP::sameUnits;
using OM::GP::WChar;
using OM::GP::WString;

WChar slashToDirSeparator(WChar c)
{
    return c == u'/' ? FileName::DIR_SEPARATOR : c;
}

WChar convertSeratoCrateEntryChar(WChar c)
{
    if (c == u'/')
        return FileName::DIR_SEPARATOR;
    if (c == FileName::DIR_SEPARATOR)
        return u'/';
    return c;
}

void convertSeratoCrateEntry(WString& sText)
{
    for (WChar& c : sText)
        c = convertSeratoCrateEntryChar(c);
}

void SeratoPlaylistConverter::convertSlashToDirSeparator(WString& sText) const
{
    for (WChar& c : sText)
        c = slashToDirSeparator(c);
}

void SeratoPlaylistConverter::convertSlashToDirSeparator(FileName& name) const
{
    WString sFull = name.getFull();
    convertSlashToDirSeparator(sFull);
    name.setFull(sFull);
}

void SeratoPlaylistConverter::buildAbsoluteSongPath(const FileName& base, const WString& sSeratoPath,
                                                    FileName& result) const
{
    result.setFull(SeratoTrackPaths(base.getVolume()).build(sSeratoPath));
}

SeratoTrackPaths::SeratoTrackPaths(const WString& sVolume) : m_sVolume(sVolume), m_sOnVolume(sVolume)
{
    m_sOnVolume += FileName::DIR_SEPARATOR;
}

const WString& SeratoTrackPaths::build(const WString& sSeratoPath)
{
    // The base is a colon path already (made from a system path), so its
    // volume is taken as it stands: swapping its '/' would break a volume or
    // folder whose name holds a ':'. The first folder of the Serato path is
    // compared as text: the disk is asked only when it is named like the
    // volume.
    const std::size_t nPrefix = m_sVolume.size() + 1;
    const std::size_t nUnits = sSeratoPath.size();
    m_sOnVolume.resize(nPrefix + nUnits);
    WChar* const pPath = &m_sOnVolume[nPrefix];
    const WChar* const pFrom = sSeratoPath.data();
    static_assert(FileName::DIR_SEPARATOR == u':', "the separators swap with one flip");
    // The first '/' becomes the first separator.
    const std::size_t nFirst = static_cast<std::size_t>(std::find(pFrom, pFrom + nUnits, u'/') - pFrom);
    std::size_t i = 0;
#ifdef __SSE2__
    // Eight units at a time; ':' ^ '/' is 0x15, one flip swaps either into
    // the other.
    for (; nUnits - i >= 8; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pFrom + i));
        const __m128i separators = _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16(u':')),
                                                _mm_cmpeq_epi16(units, _mm_set1_epi16(u'/')));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pPath + i),
                         _mm_xor_si128(units, _mm_and_si128(separators, _mm_set1_epi16(u':' ^ u'/'))));
    }
#endif
    for (; i < nUnits; ++i)
        pPath[i] = convertSeratoCrateEntryChar(pFrom[i]);
    m_bLastOther = false;
    if (nFirst == m_sVolume.size() && m_sVolume.compare(0, nFirst, pPath, nFirst) == 0) {
        m_sOther.assign(pPath, nUnits);
        // The root's name is empty: a path beginning with '/' reads one way
        // only, from the root.
        m_bLastOther = m_sVolume.empty() || takeOtherReading();
    }
    return m_bLastOther ? m_sOther : m_sOnVolume;
}

bool SeratoTrackPaths::takeOtherReading()
{
    // On a drive mounted at .../MUSIC that keeps its tracks in MUSIC/House,
    // Serato's MUSIC/House/a.mp3 is the drive's MUSIC/House/a.mp3; read from
    // the volume's name it would be House/a.mp3 at the drive's top, a file
    // the library may never have named. That reading is taken only when it
    // alone names a file. A name the drive spells in another normalization
    // form counts as the name.
    WString sSpelt;
    const auto spelt = [&sSpelt](const FileName& name) {
        return !namesNoFile(name) && UnicodeFormLookup::find(name, sSpelt) &&
               FileName(sSpelt).getKind() == FileName::eKindFile;
    };
    FileName reading;
    if (reading.setFullFound(m_sOnVolume) && reading.getKind() == FileName::eKindFile)
        return false;
    if (spelt(reading)) {
        m_sOther = sSpelt;
        return true;
    }
    if (reading.setFullFound(m_sOther) && reading.getKind() == FileName::eKindFile)
        return true;
    if (spelt(reading)) {
        m_sOther = sSpelt;
        return true;
    }
    return false;
}

bool SeratoTrackPaths::takeOtherForm()
{
    WString sSpelt;
    if (namesNoFile(m_name) || !UnicodeFormLookup::find(m_name, sSpelt))
        return false;
    m_name.clear();
    m_name.setFull(sSpelt);
    // The lookup takes names in ASCII as given: where names fold, they too
    // are spelt as the drive holds them.
    takeHeldSpelling();
    return true;
}

bool SeratoTrackPaths::takeHeldSpelling()
{
    WString sHeld;
    if (m_name.getKind() != FileName::eKindFile || namesNoFile(m_name) || !DriveSpelling::find(m_name, sHeld))
        return false;
    m_name.clear();
    m_name.setFull(sHeld);
    return true;
}

ContentEntryPrimaryKey SeratoTrackPaths::keyOf(const WString& sFull)
{
    const PrimaryKeyManager* pKeys = PrimaryKeyManager::getInstance();
    return pKeys ? pKeys->findPrimaryKey(sFull) : ContentEntryPrimaryKey();
}

ContentEntryPrimaryKey SeratoTrackPaths::storedKey(const WString& sSeratoPath)
{
    return keyOf(build(sSeratoPath));
}

const FileName& SeratoTrackPaths::name(const WString& sSeratoPath)
{
    ContentEntryPrimaryKey key = storedKey(sSeratoPath);
    return nameOfLast(key);
}

const FileName& SeratoTrackPaths::nameOfLast(ContentEntryPrimaryKey& key)
{
    if (key.isNull()) {
        m_name.clear();
        // A name the disk knows may be spelt otherwise by the drive; only
        // one it does not know is looked for in another normalization form.
        if (m_name.setFullFound(m_bLastOther ? m_sOther : m_sOnVolume) ? !takeHeldSpelling() : !takeOtherForm())
            return m_name;
        key = keyOf(m_name.getFull());
        if (key.isNull())
            return m_name;
    }
    return PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(key);
}

const FileName& SeratoTrackPaths::registeredName(const WString& sSeratoPath)
{
    PrimaryKeyManager* pKeys = PrimaryKeyManager::getInstance();
    const WString& sFull = build(sSeratoPath);
    const std::uint32_t hash = PrimaryKeyIndex::hashOf(sFull);
    ContentEntryPrimaryKey key = pKeys->findPrimaryKey(sFull, hash);
    if (key.isNull()) {
        m_name.clear();
        const bool bFound = m_name.setFullFound(sFull);
        if (bFound ? takeHeldSpelling() : takeOtherForm()) {
            // The drive's spelling, which an earlier path may have
            // registered already.
            key = pKeys->getPrimaryKeyFromFileName(m_name);
        } else {
            // The parse gives an existing folder its trailing separator:
            // that path is another one, looked up on its own.
            key = sameUnits(m_name.getFull(), sFull) ? pKeys->getPrimaryKeyFromFileName(m_name, hash)
                                                     : pKeys->getPrimaryKeyFromFileName(m_name);
        }
    }
    return pKeys->getFileNameFromPrimaryKey(key);
}

namespace {

// The first '.' from p on, or pEnd.
const WChar* findDot(const WChar* p, const WChar* pEnd)
{
#ifdef __SSE2__
    // Eight units at a time: a name's dots are few and late.
    for (; pEnd - p >= 8; p += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned uDots = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, _mm_set1_epi16(u'.'))));
        if (uDots != 0)
            return p + __builtin_ctz(uDots) / 2;
    }
#endif
    return std::find(p, pEnd, u'.');
}

} // namespace

bool namesNoFile(const FileName& file)
{
    // A "." or ".." component: a dot that starts a component and ends it,
    // alone or with a second dot. One pass looking for dots, which most
    // names hold once, before the extension.
    const WString& sFull = file.getFull();
    const WChar* const pBegin = sFull.data();
    const WChar* const pEnd = pBegin + sFull.size();
    for (const WChar* p = findDot(pBegin, pEnd); p != pEnd; p = findDot(p + 1, pEnd)) {
        if (p != pBegin && p[-1] != FileName::DIR_SEPARATOR)
            continue;
        const WChar* q = p + 1;
        if (q != pEnd && *q == u'.')
            ++q;
        if (q == pEnd || *q == FileName::DIR_SEPARATOR)
            return true;
    }
    return false;
}
