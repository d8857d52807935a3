#include "Base/Database/AudioFileTags/mp4/Mp4ValuesRead.h"

#include "Base/Database/AudioFileTags/TagText.h"
#include "Base/Database/AudioFileTags/id3v2/TagLibId3v2FileTag.h"
#include "Base/Database/AudioFileTags/mp4/Mp4Values.h"

#include "OM/GP/String.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace mp4 {

const EContentEntryProperties MovieValues::kTextProperties[kTextCount] = {
    eTitle, eArtist, eAlbum, eGenre, eComment, eLabel, eKey, eRemixer};

namespace {

constexpr std::uint32_t kKeys = fourCC("keys");
// The namespace of the keys QuickTime and ffmpeg name values by.
constexpr std::uint32_t kKeyNamespace = fourCC("mdta");
// A keys atom holds a few dozen keys; one that claims more is not taken.
constexpr std::uint32_t kMaxKeys = 4096;

// What a text item, a key or a user-data text atom carries: one of the
// texts title to comment, the date (kDate), or nothing (-1).
constexpr int kDate = MovieValues::kTextCount;

int valueOfItemType(std::uint32_t uType)
{
    switch (uType) {
    case kTitle:
        return MovieValues::eTextTitle;
    case kArtist:
        return MovieValues::eTextArtist;
    case kAlbum:
        return MovieValues::eTextAlbum;
    case kGenreText:
        return MovieValues::eTextGenre;
    case kComment:
        return MovieValues::eTextComment;
    case kDay:
        return kDate;
    default:
        return -1;
    }
}

// The keys ffmpeg writes (its own names of the values) and those of
// QuickTime.
int valueOfKey(const unsigned char* pKey, std::size_t uKey)
{
    static const struct {
        const char* pName;
        int nValue;
    } kKeyNames[] = {
        {"title", MovieValues::eTextTitle},
        {"artist", MovieValues::eTextArtist},
        {"album", MovieValues::eTextAlbum},
        {"genre", MovieValues::eTextGenre},
        {"comment", MovieValues::eTextComment},
        {"date", kDate},
        {"com.apple.quicktime.title", MovieValues::eTextTitle},
        {"com.apple.quicktime.artist", MovieValues::eTextArtist},
        {"com.apple.quicktime.album", MovieValues::eTextAlbum},
        {"com.apple.quicktime.genre", MovieValues::eTextGenre},
        {"com.apple.quicktime.comment", MovieValues::eTextComment},
    };
    for (const auto& key : kKeyNames) {
        if (std::strlen(key.pName) == uKey && std::memcmp(key.pName, pKey, uKey) == 0)
            return key.nValue;
    }
    return -1;
}

// The first text of a QuickTime text atom: its size, a language code, then
// the text, in UTF-8 (or, for the old Macintosh language codes, in an 8-bit
// code page) unless a byte order mark begins UTF-16.
bool readUserDataText(OM::GP::BoundedReader payload, OM::GP::WString& sText)
{
    const std::uint16_t uSize = payload.u16be();
    payload.skip(2);
    const unsigned char* p = payload.take(uSize);
    if (!p)
        return false;
    const char* pChars = reinterpret_cast<const char*>(p);
    if (uSize >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE))) {
        // The mark sets the order.
        tagtext::Utf16Order order = tagtext::Utf16Order::eBigEndian;
        sText = tagtext::readUtf16(pChars, uSize, order);
    } else
        sText = tagtext::readUtf8OrWindowsLatin1(pChars, uSize);
    return true;
}

using Key = std::pair<const unsigned char*, std::size_t>;

// The names of a keys atom's keys, in order; a key of another namespace
// keeps its place with no name. False for a table that does not fit.
bool readKeys(OM::GP::BoundedReader payload, std::vector<Key>& keys)
{
    payload.skip(kVersionFlagsSize);
    const std::uint32_t uCount = payload.u32be();
    if (!payload.ok() || uCount > kMaxKeys || uCount > payload.remaining() / kHeaderSize)
        return false;
    keys.reserve(uCount);
    for (std::uint32_t i = 0; i < uCount; ++i) {
        const std::uint32_t uSize = payload.u32be();
        const std::uint32_t uNamespace = payload.u32be();
        if (!payload.ok() || uSize < kHeaderSize || uSize - kHeaderSize > payload.remaining())
            return false;
        const unsigned char* pName = payload.take(uSize - kHeaderSize);
        keys.emplace_back(uNamespace == kKeyNamespace ? pName : nullptr, uSize - kHeaderSize);
    }
    return true;
}

int deeper(int nTraceDepth)
{
    return nTraceDepth > 0 ? nTraceDepth + 1 : 0;
}

// The items of an item list. The items of a keys-based list are counted
// from 1 by their type; any other item (this program's private item in such
// a list among them) is read by its type, when the list is the iTunes one.
void readItemList(OM::GP::BoundedReader& payload, const std::vector<Key>& keys, bool bItemList, MovieValues& values,
                  int nTraceDepth, ItemSink* pSink)
{
    Atom item;
    while (nextAtom(payload, item, nTraceDepth) == eStep::eAtom) {
        if (item.uType >= 1 && item.uType <= keys.size()) {
            const Key& key = keys[item.uType - 1];
            if (key.first)
                values.readKeyedItem(key.first, key.second, item.payload);
        } else if (bItemList && !values.readItem(item.uType, item.payload) && pSink) {
            pSink->otherItem(item.uType, item.payload, deeper(nTraceDepth));
        }
    }
}

// bItemList: the meta atom of moov/udta, whose item list is the one the
// writer keeps; the meta atom of moov lends keyed values only.
void readMeta(OM::GP::BoundedReader& payload, bool bItemList, MovieValues& values, int nTraceDepth, ItemSink* pSink)
{
    if (!payload.skip(metaHeaderSize(payload)))
        return;
    std::vector<Key> keys;
    Atom atom;
    while (nextAtom(payload, atom, nTraceDepth) == eStep::eAtom) {
        if (atom.uType == kKeys) {
            keys.clear();
            if (!readKeys(atom.payload, keys))
                keys.clear();
        } else if (atom.uType == kIlst) {
            readItemList(atom.payload, keys, bItemList, values, deeper(nTraceDepth), pSink);
        }
    }
}

} // namespace

const MovieValues::Value<OM::GP::WString>& MovieValues::text(eText e) const
{
    const Value<OM::GP::WString>& item = m_texts[e];
    if (e > eTextComment || (item.bRead && !item.value.empty()))
        return item;
    const Value<OM::GP::WString>& elsewhere = m_elsewhere[e];
    return (elsewhere.bRead && !elsewhere.value.empty()) || !item.bRead ? elsewhere : item;
}

const MovieValues::Value<std::int32_t>& MovieValues::releaseDate() const
{
    if (m_date.bRead && m_date.value > 0)
        return m_date;
    return (m_elsewhereDate.bRead && m_elsewhereDate.value > 0) || !m_date.bRead ? m_elsewhereDate : m_date;
}

bool MovieValues::readItem(std::uint32_t uType, OM::GP::BoundedReader payload)
{
    OM::GP::WString sText;
    bool bRead = true;
    switch (uType) {
    case kTitle:
    case kArtist:
    case kAlbum:
    case kGenreText:
    case kComment:
        bRead = readDataString(payload, sText);
        if (bRead)
            m_texts[valueOfItemType(uType)] = {true, std::move(sText)};
        break;
    case kGenreId: {
        int nId = -1;
        bRead = readDataGenreID(payload, nId);
        if (bRead && nId != -1)
            m_texts[eTextGenre] = {true, TagLibId3v2FileTag::getGenreString(nId)};
        break;
    }
    case kDay:
        bRead = readDataString(payload, sText);
        if (bRead)
            m_date = {true, releaseDateOfDayText(sText)};
        break;
    case kTrackNumber: {
        int nTrack = 0;
        int nCount = 0;
        bRead = readDataTrkn(payload, nTrack, nCount);
        if (bRead && nTrack > 0)
            m_trackNumber = {true, nTrack};
        if (bRead)
            m_trackCount = {true, nCount};
        break;
    }
    case kTempo: {
        int nBpm = 0;
        bRead = readDataBPM(payload, nBpm);
        if (bRead)
            m_tempo = {true, nBpm};
        break;
    }
    case kFreeform: {
        std::string sName;
        OM::GP::BoundedReader values = payload;
        const eFreeform eName = readITunesName(values, sName) ? freeformOf(sName) : eFreeform::eNone;
        if (eName == eFreeform::eNone)
            return true;
        bRead = readDataString(values.rest(), sText);
        if (!bRead)
            break;
        if (eName == eFreeform::eRating) {
            int nRating = 0;
            if (std::sscanf(OM::GP::wstrToUTF8(sText).c_str(), "%d", &nRating) != 1)
                nRating = 0;
            m_rating = {true, nRating};
        } else {
            const eText eValue = eName == eFreeform::eLabel ? eTextLabel
                                 : eName == eFreeform::eKey ? eTextKey
                                                            : eTextRemixer;
            m_texts[eValue] = {true, std::move(sText)};
        }
        break;
    }
    default:
        return false;
    }
    if (!bRead && m_uDamagedItem == 0 && !childrenFit(payload))
        m_uDamagedItem = uType;
    return true;
}

void MovieValues::readKeyedItem(const unsigned char* pKey, std::size_t uKey, OM::GP::BoundedReader payload)
{
    const int nValue = valueOfKey(pKey, uKey);
    OM::GP::WString sText;
    if (nValue >= 0 && readDataString(payload, sText))
        keepElsewhere(nValue, std::move(sText));
}

void MovieValues::readUserDataAtom(std::uint32_t uType, OM::GP::BoundedReader payload)
{
    const int nValue = valueOfItemType(uType);
    if (nValue < 0)
        return;
    // Some writers put an item of the iTunes form here: "data" children.
    OM::GP::WString sText;
    const bool bRead = payload.peekU32(4) == kData ? readDataString(payload, sText) : readUserDataText(payload, sText);
    if (bRead)
        keepElsewhere(nValue, std::move(sText));
}

void MovieValues::keepElsewhere(int nValue, OM::GP::WString&& sText)
{
    if (nValue == kDate)
        m_elsewhereDate = {true, releaseDateOfDayText(sText)};
    else
        m_elsewhere[nValue] = {true, std::move(sText)};
}

std::size_t metaHeaderSize(const OM::GP::BoundedReader& payload)
{
    const std::uint32_t uFirstChild = payload.peekU32(4);
    return uFirstChild == kHandler || uFirstChild == kKeys || uFirstChild == kIlst ? 0 : kVersionFlagsSize;
}

void readMovieValues(OM::GP::BoundedReader payload, MovieValues& values, int nTraceDepth, ItemSink* pSink)
{
    Atom atom;
    while (nextAtom(payload, atom, nTraceDepth) == eStep::eAtom) {
        if (atom.uType == kMeta) {
            readMeta(atom.payload, false, values, deeper(nTraceDepth), pSink);
        } else if (atom.uType == kUdta) {
            Atom child;
            const int nChildDepth = deeper(nTraceDepth);
            while (nextAtom(atom.payload, child, nChildDepth) == eStep::eAtom) {
                if (child.uType == kMeta)
                    readMeta(child.payload, true, values, deeper(nChildDepth), pSink);
                else
                    values.readUserDataAtom(child.uType, child.payload);
            }
        }
    }
}

} // namespace mp4
