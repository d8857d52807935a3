/*
 * Reads and writes the values of MP4 item atoms. Readers take a payload reader by value and walk
 * its children with nextAtom, mostly through forEachChild. They pick out the "data" children and
 * read their value past the type indicator and locale. Output arguments stay untouched when no
 * child matches. Writers append big-endian atoms to a byte vector and compute each size before the
 * bytes it covers. patchU32 later fills in a size left as zero, and copyAtom writes a parsed atom
 * back out.
 */
#include "Base/Database/AudioFileTags/mp4/Mp4Values.h"

#include "Base/Database/AudioFileTags/TagText.h"
#include "Base/Database/AudioFileTags/mp4/Mp4Atoms.h"
#include "Base/Database/ContentCollectionClock.h"

#include "OM/GP/String.h"

#include <cstdlib>
#include <cstring>

namespace mp4 {

namespace {

// Walks the children of an item: calls f(type, size, child payload) for
// each; false as soon as a child does not fit, or for an empty item.
template <class F>
bool forEachChild(OM::GP::BoundedReader& payload, F&& f)
{
    // An item with no children at all counts as damaged, unlike a walk that reaches its end
    // normally.
    if (payload.size() == 0)
        return false;
    Atom child;
    for (;;) {
        switch (nextAtom(payload, child, 0)) {
        case eStep::eEnd:
            return true;
        case eStep::eBroken:
            return false;
        case eStep::eAtom:
            // A callback that returns false stops the walk early, and the walk still reports
            // success; readPicture relies on this.
            if (!f(child))
                return true;
            break;
        }
    }
}

constexpr std::size_t kLocaleSize = 4;
constexpr std::uint32_t kIndicatorUtf16 = 2;

// The value of a "data" child of a standard item, past type indicator and
// locale; false when the child is too small for them.
bool dataValue(Atom& child, OM::GP::BoundedReader& value, std::uint32_t* pIndicator = nullptr)
{
    const std::uint32_t uIndicator = child.payload.u32be();
    if (!child.payload.skip(kLocaleSize))
        return false;
    if (pIndicator)
        *pIndicator = uIndicator;
    // The value is everything left in the child after the 4-byte indicator and 4-byte locale.
    value = child.payload.rest();
    return true;
}

} // namespace

OM::GP::WString dataText(const unsigned char* p, std::size_t n, std::uint32_t uIndicator)
{
    // The whole text is decoded: one cut at a byte count could end inside a
    // character and make all of it invalid.
    const char* pChars = reinterpret_cast<const char*>(p);
    // Every indicator but 2, including 1 and 0, goes to the UTF-8 or Windows-Latin-1 reader.
    if (uIndicator != kIndicatorUtf16)
        return tagtext::readUtf8OrWindowsLatin1(pChars, n);
    // The UTF-16 read starts from big-endian order, and the order is passed by reference to the
    // reader.
    tagtext::Utf16Order order = tagtext::Utf16Order::eBigEndian;
    return tagtext::readUtf16(pChars, n, order);
}

bool readDataString(OM::GP::BoundedReader payload, OM::GP::WString& sValue)
{
    OM::GP::WString sText;
    // With several "data" children, the last one that reads wins; sValue changes only when the
    // whole item walks cleanly.
    const bool bOk = forEachChild(payload, [&](Atom& child) {
        OM::GP::BoundedReader value;
        std::uint32_t uIndicator = 0;
        if (child.uType == kData && dataValue(child, value, &uIndicator))
            sText = dataText(value.current(), value.remaining(), uIndicator);
        return true;
    });
    if (bOk)
        sValue = sText;
    return bOk;
}

bool readDataGenreID(OM::GP::BoundedReader payload, int& nId)
{
    return forEachChild(payload, [&](Atom& child) {
        OM::GP::BoundedReader value;
        // The stored genre id is one-based, so a stored 18 gives 17; only a child holding exactly
        // two value bytes is taken.
        if (child.uType == kData && child.uSize == kDataValueOffset + 2 && dataValue(child, value))
            nId = static_cast<int>(value.u16be()) - 1;
        return true;
    });
}

bool readDataTrkn(OM::GP::BoundedReader payload, int& nTrack, int& nCount)
{
    return forEachChild(payload, [&](Atom& child) {
        OM::GP::BoundedReader value;
        // The value is 8 bytes: 2 pad bytes, track, count, then 2 pad bytes. For example, 00 00 00
        // 05 00 0C 00 00 gives track 5 of 12.
        if (child.uType == kData && child.uSize == kDataValueOffset + 8 && dataValue(child, value)) {
            value.skip(2);
            nTrack = value.u16be();
            nCount = value.u16be();
        }
        return true;
    });
}

bool readDataBPM(OM::GP::BoundedReader payload, int& nBpm)
{
    return forEachChild(payload, [&](Atom& child) {
        OM::GP::BoundedReader value;
        if (child.uType == kData && child.uSize == kDataValueOffset + 2 && dataValue(child, value))
            nBpm = value.u16be();
        return true;
    });
}

bool readPicture(OM::GP::BoundedReader payload, int nIndex, const unsigned char*& pData, std::size_t& uLength)
{
    uLength = 0;
    pData = nullptr;
    int nCount = 0;
    return forEachChild(payload, [&](Atom& child) {
        OM::GP::BoundedReader value;
        // nIndex is one-based and counts every child, "data" or not. If that child is no "data"
        // atom, the walk stops with uLength 0 and still reports success.
        if (++nCount == nIndex && child.uType == kData && dataValue(child, value)) {
            uLength = value.remaining();
            pData = value.current();
            return false;
        }
        return nCount < nIndex;
    });
}

// The last "data" atom wins. The pointer leads into the buffer behind payload, so it is valid only
// while that buffer lives.
bool privateTagOf(OM::GP::BoundedReader payload, const unsigned char*& pTag, std::size_t& uTag)
{
    pTag = nullptr;
    uTag = 0;
    Atom atom;
    while (nextAtom(payload, atom, 0) == eStep::eAtom) {
        if (atom.uType == kData) {
            uTag = atom.payload.remaining();
            pTag = atom.payload.current();
        }
    }
    return pTag != nullptr;
}

// payload is taken by reference, so after success it is positioned just past the "name" atom.
bool readITunesName(OM::GP::BoundedReader& payload, std::string& sName)
{
    Atom mean;
    if (nextAtom(payload, mean, 0) != eStep::eAtom || mean.uType != kMean ||
        !mean.payload.skip(kVersionFlagsSize))
        return false;
    const std::size_t uMeanLength = std::strlen(kITunesMean);
    // The "mean" text must match kITunesMean exactly, with no terminator or trailing bytes.
    if (mean.payload.remaining() != uMeanLength ||
        std::memcmp(mean.payload.current(), kITunesMean, uMeanLength) != 0)
        return false;
    Atom name;
    if (nextAtom(payload, name, 0) != eStep::eAtom || name.uType != kName || !name.payload.skip(kVersionFlagsSize))
        return false;
    // The name is taken as raw bytes, with no character decoding.
    const unsigned char* p = name.payload.current();
    sName.assign(reinterpret_cast<const char*>(p), name.payload.remaining());
    return true;
}

bool childrenFit(OM::GP::BoundedReader payload)
{
    Atom child;
    eStep eNext;
    while ((eNext = nextAtom(payload, child, 0)) == eStep::eAtom) {
    }
    // The result is true only when every child parses and the walk ends without a broken atom.
    return eNext == eStep::eEnd;
}

eFreeform freeformOf(const std::string& sName)
{
    if (sName == "rating wmp")
        return eFreeform::eRating;
    if (sName == "mixartist")
        return eFreeform::eRemixer;
    if (sName == "publisher")
        return eFreeform::eLabel;
    if (sName == "initialkey")
        return eFreeform::eKey;
    return eFreeform::eNone;
}

std::int32_t releaseDateOfDayText(const OM::GP::WString& sText)
{
    const std::string sUtf8 = OM::GP::wstrToUTF8(sText);
    // atoi reads only leading digits, so "2019-05-03" gives 2019 and the date packs as January 1.
    // Text that is not numeric, or a year outside 1 to 3000, gives 0.
    const int nYear = std::atoi(sUtf8.c_str());
    if (nYear < 1 || nYear > 3000)
        return 0;
    return ContentCollectionClock::packDate(nYear, 1, 1);
}

void putU32(std::vector<unsigned char>& out, std::uint32_t u)
{
    out.push_back(static_cast<unsigned char>(u >> 24));
    out.push_back(static_cast<unsigned char>(u >> 16));
    out.push_back(static_cast<unsigned char>(u >> 8));
    out.push_back(static_cast<unsigned char>(u));
}

void putU16(std::vector<unsigned char>& out, std::uint16_t u)
{
    out.push_back(static_cast<unsigned char>(u >> 8));
    out.push_back(static_cast<unsigned char>(u));
}

// out must already hold four bytes at uPos, which a putU32(out, 0) placeholder written earlier
// provides.
void patchU32(std::vector<unsigned char>& out, std::size_t uPos, std::uint32_t u)
{
    out[uPos] = static_cast<unsigned char>(u >> 24);
    out[uPos + 1] = static_cast<unsigned char>(u >> 16);
    out[uPos + 2] = static_cast<unsigned char>(u >> 8);
    out[uPos + 3] = static_cast<unsigned char>(u);
}

void copyAtom(std::vector<unsigned char>& out, const Atom& atom)
{
    // The size is written as parsed, and the payload bytes follow unchanged.
    putU32(out, atom.uSize);
    putU32(out, atom.uType);
    out.insert(out.end(), atom.payload.data(), atom.payload.data() + atom.payload.size());
}

namespace {

void putBytes(std::vector<unsigned char>& out, const void* p, std::size_t n)
{
    const unsigned char* pBytes = static_cast<const unsigned char*>(p);
    out.insert(out.end(), pBytes, pBytes + n);
}

// A "data" atom of a standard item: header, type indicator, locale, value.
void putDataAtom(std::vector<unsigned char>& out, std::uint32_t uIndicator, const void* pValue, std::size_t n)
{
    // The size counts kDataValueOffset plus the value. Since this writes 16 bytes before the
    // value, the fixed sizes 32 and 26 below are 8 outer header bytes plus 16 plus the value.
    putU32(out, static_cast<std::uint32_t>(kDataValueOffset + n));
    putU32(out, kData);
    putU32(out, uIndicator);
    putU32(out, 0);
    putBytes(out, pValue, n);
}

constexpr std::uint32_t kIndicatorUtf8 = 1;
constexpr std::uint32_t kIndicatorInteger = 21;

} // namespace

void writeDataString(std::vector<unsigned char>& out, std::uint32_t uType, const OM::GP::WString& sText)
{
    const std::string sUtf8 = OM::GP::wstrToUTF8(sText);
    // The outer item size is the text plus its own 8-byte header plus the "data" atom's fixed
    // part.
    putU32(out, static_cast<std::uint32_t>(sUtf8.size() + kHeaderSize + kDataValueOffset));
    putU32(out, uType);
    putDataAtom(out, kIndicatorUtf8, sUtf8.data(), sUtf8.size());
}

void writeDataTrkn(std::vector<unsigned char>& out, int nTrack, int nCount)
{
    // Track and count keep only their low 16 bits; for example, 300 is written as 01 2C.
    const unsigned char value[8] = {0,
                                    0,
                                    static_cast<unsigned char>(nTrack >> 8),
                                    static_cast<unsigned char>(nTrack),
                                    static_cast<unsigned char>(nCount >> 8),
                                    static_cast<unsigned char>(nCount),
                                    0,
                                    0};
    putU32(out, 32);
    putU32(out, kTrackNumber);
    putDataAtom(out, 0, value, sizeof(value));
}

void writeDataBPM(std::vector<unsigned char>& out, int nBpm)
{
    const unsigned char value[2] = {static_cast<unsigned char>(nBpm >> 8), static_cast<unsigned char>(nBpm)};
    putU32(out, 26);
    putU32(out, kTempo);
    putDataAtom(out, kIndicatorInteger, value, sizeof(value));
}

void writeDataITunes(std::vector<unsigned char>& out, const char* pName, const OM::GP::WString& sValue)
{
    const std::string sValueUtf8 = OM::GP::wstrToUTF8(sValue);
    const std::size_t uName = std::strlen(pName);
    const std::size_t uMean = std::strlen(kITunesMean);
    // 64 is the fixed headers, 8 outer, 12 "mean", 12 "name" and 16 "data", which make 48, plus 16
    // for the mean text. It matches the bytes written only while kITunesMean is 16 bytes long.
    putU32(out, static_cast<std::uint32_t>(uName + sValueUtf8.size() + 64));
    putU32(out, kFreeform);
    putU32(out, static_cast<std::uint32_t>(kHeaderSize + kVersionFlagsSize + uMean));
    putU32(out, kMean);
    putU32(out, 0);
    putBytes(out, kITunesMean, uMean);
    putU32(out, static_cast<std::uint32_t>(kHeaderSize + kVersionFlagsSize + uName));
    putU32(out, kName);
    putU32(out, 0);
    putBytes(out, pName, uName);
    putDataAtom(out, kIndicatorUtf8, sValueUtf8.data(), sValueUtf8.size());
}

void writeDataArray(std::vector<unsigned char>& out, std::uint32_t uType, const std::vector<unsigned char>& bytes)
{
    // This "data" atom has no indicator or locale, only its header and the bytes, so the item is
    // the bytes plus two 8-byte headers.
    putU32(out, static_cast<std::uint32_t>(bytes.size() + 2 * kHeaderSize));
    putU32(out, uType);
    putU32(out, static_cast<std::uint32_t>(bytes.size() + kHeaderSize));
    putU32(out, kData);
    putBytes(out, bytes.data(), bytes.size());
}

} // namespace mp4
