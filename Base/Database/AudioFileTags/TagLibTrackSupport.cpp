#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"

#include "Base/Database/AudioFileTags/ContentEntryUtils.h"
#include "Base/Utils/KeptRoom.h"
#include "Base/Database/AudioFileTags/replace/FileIO.h"
#include "Base/Database/AudioFileTags/privatetag/MetadataCodec.h"
#include "Base/Database/AudioFileTags/replace/ReplaceBatch.h"
#include "Base/Database/AudioFileTags/replace/ReplaceFolders.h"
#include "Base/Database/AudioFileTags/replace/SafeFileReplace.h"
#include "Base/Database/AudioFileTags/TagHandOver.h"
#include "Base/Database/AudioFileTags/NewFileStream.h"
#include "Base/Database/AudioFileTags/TagReadRecord.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Media/CoverArtManager.h"

#include "OM/GP/DiskLookupScope.h"
#include "OM/GP/FileName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace taglibtrack {

namespace {

using OM::GP::isHighSurrogate;
using OM::GP::isLowSurrogate;

// Whether the unit at i is a surrogate without its partner: a high one not
// followed by a low one, or a low one not preceded by a high one.
bool isLoneSurrogate(const OM::GP::WString& sText, std::size_t i)
{
    const std::uint32_t c = sText[i];
    if (isHighSurrogate(c))
        return i + 1 == sText.size() || !isLowSurrogate(sText[i + 1]);
    if (isLowSurrogate(c))
        return i == 0 || !isHighSurrogate(sText[i - 1]);
    return false;
}

} // namespace

TagLib::String convertFromGPString(const OM::GP::WString& sText)
{
    // The library keeps its text as UTF-16 units, one per wchar_t, and
    // renders every encoding from them: a character beyond U+FFFF goes in
    // as the surrogate pair the track holds. A surrogate without its partner
    // has no UTF-8 form, and the library's UTF-8 render of a text holding
    // one is empty: it becomes U+FFFD, as in this program's own UTF-8 texts.
    std::wstring wide(sText.begin(), sText.end());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        if (isLoneSurrogate(sText, i))
            wide[i] = 0xFFFD;
    }
    return TagLib::String(wide);
}

namespace {

template <class Unit>
bool holdsUnits(const Unit* pText, std::size_t uLength, const OM::GP::WString& sText)
{
    if (uLength != sText.size())
        return false;
    for (std::size_t i = 0; i < uLength; ++i) {
        const std::uint32_t c = static_cast<std::uint32_t>(pText[i]);
        if (c != sText[i] && !(c == 0xFFFD && isLoneSurrogate(sText, i)))
            return false;
    }
    return true;
}

} // namespace

bool holdsText(const TagLib::String& text, const OM::GP::WString& sText)
{
    return holdsUnits(text.toCWString(), text.size(), sText);
}

bool holdsText(const OM::GP::WString& text, const OM::GP::WString& sText)
{
    return holdsUnits(text.data(), text.size(), sText);
}

void convertToGPString(const TagLib::String& sText, OM::GP::WString& out)
{
    // Read in place (toWString() would copy the text first). The library's
    // units are UTF-16, one per wchar_t, taken one for one.
    const wchar_t* pText = sText.toCWString();
    const std::size_t uLength = sText.size();
    out.resize(uLength);
    for (std::size_t i = 0; i < uLength; ++i)
        out[i] = static_cast<OM::GP::WChar>(pText[i]);
}

OM::GP::WString convertToGPString(const TagLib::String& sText)
{
    OM::GP::WString out;
    convertToGPString(sText, out);
    return out;
}

const OM::GP::WString& cleanedText(const TagLib::String& sText, void (*limit)(OM::GP::WString&))
{
    thread_local OM::GP::WString t_sText;
    // The caller of the call before is done with its text by now.
    dropLargeRoom(t_sText);
    convertToGPString(sText, t_sText);
    limit(t_sText);
    return t_sText;
}

void limitText(OM::GP::WString& sText)
{
    bool bAllBlank = true;
    for (OM::GP::WChar& c : sText) {
        if (c <= 0x1F)
            c = 0x20;
        if (c != 0x20)
            bAllBlank = false;
    }
    if (bAllBlank)
        sText.clear();
}

std::string latin1(const TagLib::String& sText)
{
    return sText.to8Bit(false);
}

std::string existingFileOf(const ContentEntryTrack& track, struct stat* pState)
{
    if (track.getPrimaryKey().isNull())
        return std::string();
    const OM::GP::FileName& name = PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(track.getPrimaryKey());
    if (name.empty())
        return std::string();
    // Resolved, so that a file reached through a symbolic link is replaced
    // where it lies and the link stays a link. A track's write follows its
    // read at once: the name resolved for the read serves the write too.
    static OM::GP::WString s_sLastName;
    static std::string s_sLastPath;
    const OM::GP::WString& sFull = name.getFull();
    if (s_sLastPath.empty() || !OM::GP::sameUnits(s_sLastName, sFull)) {
        s_sLastPath = name.getSystemPath(true);
        s_sLastName = sFull;
    }
    if (s_sLastPath.empty())
        return std::string();
    // Every look at the file goes through the name its folder holds (a
    // folder that ignores letter case may hold it spelt otherwise than the
    // track's name).
    std::string sPath = ReplaceFolders::heldPath(s_sLastPath);
    // The track's lookups have just asked for the file's state (its
    // existence check before a read, its stamp check before a write): that
    // answer serves rather than a second question, when they asked by the
    // same name.
    struct stat st;
    if ((sPath != s_sLastPath || !OM::GP::DiskLookupScope::keptFileStatus(sPath, st)) &&
        ::stat(sPath.c_str(), &st) != 0) {
        s_sLastName.clear();
        return std::string();
    }
    // A replacement of this very file that still waits is finished first:
    // whoever asks reads or writes the file.
    if (ReplaceBatch::settleBefore(st) && ::stat(sPath.c_str(), &st) != 0)
        return std::string();
    if (S_ISDIR(st.st_mode))
        return std::string();
    if (pState)
        *pState = st;
    return sPath;
}

SmartPtr<ContentEntryTrack> copyAsTrack(const ContentEntryTrack& track)
{
    SmartPtr<ContentEntry> entry = track.copy();
    SmartPtr<ContentEntryTrack> copy;
    if (entry && entry->getEntryType() == eContentEntryTypeTrack)
        copy.assignFromSmartPointer(static_cast<ContentEntryTrack*>(entry.get()));
    return copy;
}

SmartPtr<ContentEntryTrack> scratchCopyOf(const ContentEntryTrack& track)
{
    SmartPtr<ContentEntryTrack> copy = copyAsTrack(track);
    if (copy)
        copy->resetModifiedFlags();
    return copy;
}

void dropStaleCoverArt(ContentEntryTrack& track)
{
    const OM::GP::WString& sId = track.getText(eCoverArtId);
    if (sId.empty())
        return;
    CoverArtManager* pCache = CoverArtManager::m_pIAmTheOnlyOne;
    if (!pCache || !pCache->exists(sId))
        track.setText(eCoverArtId, OM::GP::WString());
}

bool decodePrivateTag(const unsigned char* pData, std::size_t uSize, const SmartPtr<ContentEntryTrack>& track,
                      int nFlags)
{
    if (!pData || uSize == 0 || !track)
        return false;
    return MetadataCodec::decodeMetadata(pData, uSize, track, nFlags) == 0;
}

bool privateTagDecodes(const unsigned char* pData, std::size_t uSize, const ContentEntryTrack& track,
                       const std::vector<unsigned char>& fresh)
{
    if (!pData || uSize == 0)
        return false;
    if (uSize == fresh.size() && std::memcmp(pData, fresh.data(), uSize) == 0)
        return true;
    const SmartPtr<ContentEntryTrack> scratch = copyAsTrack(track);
    return scratch && MetadataCodec::decodeMetadata(pData, uSize, scratch, MetadataCodec::eFlagCheckOnly) ==
                          MetadataCodec::eDecodeOk;
}

namespace {
// What the tag encoder takes at first, and the padding of a tag that grew.
constexpr std::int32_t kMinEncodeRoom = 1024;
constexpr std::size_t kGrownPadding = 512;
} // namespace

void encodePrivateTag(std::vector<unsigned char>& out, const SmartPtr<const ContentEntryTrack>& track, int nFlags)
{
    out.clear();
    if (!track)
        return;
    // Room for a tag of the size the last read found and the padding a
    // larger one gets, so that the padding does not move the tag.
    const std::int32_t nOld = track->getInt(ePrivateTagSize);
    out.reserve(static_cast<std::size_t>(std::max(nOld, kMinEncodeRoom)) + kGrownPadding);
    MetadataCodec::encodeMetadata(out, track, nFlags);
    const int nPadding = ContentEntryUtils::calcPaddingBytes(nOld >= 0, nOld, static_cast<int>(out.size()));
    if (nPadding >= 0)
        MetadataCodec::addPadding(out, nPadding);
}

std::vector<unsigned char> encodePrivateTag(const SmartPtr<const ContentEntryTrack>& track, int nFlags)
{
    std::vector<unsigned char> out;
    encodePrivateTag(out, track, nFlags);
    return out;
}

namespace {

// What copyTo(track, false) does, for the properties where the merged track
// can differ from the track. The merged track began as a scratch copy of the
// track before the standard values were read into it: its modified bits name
// every property the decoding and the merge changed, and the track's own
// bits include every property the standard read changed. Any other property
// holds the same value on both sides, and copying it would neither change
// nor mark it. The cue list is marked by every copy, and the analysis text
// is rebuilt by every copy of the perceived level: both are copied always.
// The location is copied when the volume ids differ, the one part of it that
// a copy can change. The scratch copy's bits are set for the partial copy;
// its tags-in-sync flag, which the copy hands over, is kept as it was.
void copyChangesBack(ContentEntryTrack& merged, const SmartPtr<ContentEntryTrack>& track)
{
    const ContentEntryTrack& t = *track;
    const bool bInSync = merged.getTagsInSync();
    for (int nProperty = eWholeEntry + 1; nProperty < kContentEntryPropertyCount; ++nProperty) {
        const auto eProperty = static_cast<EContentEntryProperties>(nProperty);
        const bool bCopy = eProperty == eLocation
                               ? merged.getVolumeId() != t.getVolumeId()
                               : eProperty == eCues || eProperty == ePerceivedDb || t.isModified(eProperty);
        if (bCopy)
            merged.markAsModified(eProperty);
    }
    merged.setTagsInSync(bInSync);
    merged.copyTo(track, true);
}

} // namespace

void mergeRead(const SmartPtr<ContentEntryTrack>& track, const SmartPtr<ContentEntryTrack>& earlier,
               const SmartPtr<ContentEntryTrack>& privateTrack, bool bFound, std::size_t uPrivateSize)
{
    if (ContentEntryTrack* pMerged = ContentEntryUtils::mergeIntoReference(earlier, privateTrack, track, bFound))
        copyChangesBack(*pMerged, track);
    if (bFound) {
        // Chunks a newer writer added stay with the track, so that writing
        // it back does not drop them.
        track->setUnknownChunks(static_cast<const ContentEntryTrack&>(*privateTrack).getUnknownChunks());
        track->setInt(ePrivateTagSize, static_cast<std::int32_t>(uPrivateSize));
    }
}

bool takeCoverArt(ContentEntryTrack& track, const unsigned char* pData, std::size_t uSize)
{
    OM::GP::WString sId;
    if (!TagHandOver::extractCoverArt(sId, pData, uSize))
        return false;
    track.setText(eCoverArtId, sId);
    return true;
}

namespace {

template <class Text>
int leadingIntOf(const Text& w)
{
    std::size_t i = 0;
    const bool bNegative = i < w.size() && w[i] == L'-';
    if (bNegative)
        ++i;
    long long nValue = 0;
    for (; i < w.size() && w[i] >= L'0' && w[i] <= L'9'; ++i) {
        if (nValue <= 0x7fffffffLL)
            nValue = nValue * 10 + (w[i] - L'0');
    }
    if (nValue > 0x7fffffffLL)
        nValue = 0x7fffffffLL;
    return static_cast<int>(bNegative ? -nValue : nValue);
}

} // namespace

int leadingInt(const TagLib::String& sText)
{
    return leadingIntOf(sText.toWString());
}

int leadingInt(const OM::GP::WString& sText)
{
    return leadingIntOf(sText);
}

double parseBpmText(const std::string& sText)
{
    std::size_t i = 0;
    while (i < sText.size() && (sText[i] == ' ' || sText[i] == '\t'))
        ++i;
    double fValue = 0.0;
    bool bDigits = false;
    for (; i < sText.size() && sText[i] >= '0' && sText[i] <= '9'; ++i) {
        fValue = fValue * 10.0 + (sText[i] - '0');
        bDigits = true;
    }
    if (!bDigits)
        return 0.0;
    if (i < sText.size() && (sText[i] == '.' || sText[i] == ',')) {
        double fScale = 0.1;
        for (++i; i < sText.size() && sText[i] >= '0' && sText[i] <= '9'; ++i) {
            fValue += (sText[i] - '0') * fScale;
            fScale /= 10.0;
        }
    }
    return fValue;
}

namespace {

// Copies the bytes [uFrom, uTo) of the source to the end of the new file:
// the audio and the regions read as they are, every other range held as
// copied.
bool copyRange(SafeFileReplace& replace, int nSource, std::uint64_t uFrom, std::uint64_t uTo,
               const std::vector<ReadRegion>& read, const AudioRange& audio)
{
    // The ranges copied as they are, [begin, end), in file order.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> plain;
    const auto add = [&](std::uint64_t uAt, std::uint64_t uCount) {
        const std::uint64_t uBegin = std::max(uAt, uFrom);
        const std::uint64_t uEnd = uAt >= uTo || uCount > uTo - uAt ? uTo : uAt + uCount;
        if (uBegin < uEnd)
            plain.emplace_back(uBegin, uEnd);
    };
    add(audio.uAt, audio.uSize);
    for (const ReadRegion& region : read)
        add(region.uAt, region.p ? region.uSize : 0);
    std::sort(plain.begin(), plain.end());
    std::uint64_t uAt = uFrom;
    for (const auto& range : plain) {
        if (range.first > uAt && !replace.copyHeldFrom(nSource, uAt, range.first - uAt))
            return false;
        const std::uint64_t uBegin = std::max(uAt, range.first);
        if (range.second > uBegin && !replace.copyFrom(nSource, uBegin, range.second - uBegin))
            return false;
        uAt = std::max(uAt, range.second);
    }
    return uAt >= uTo || replace.copyHeldFrom(nSource, uAt, uTo - uAt);
}

} // namespace

bool saveThroughCopy(const std::string& sPath, int nSourceFd, const struct stat* pState,
                     const std::function<bool(TagLib::IOStream&)>& edit, std::string* pError,
                     const std::vector<ReadRegion>& read, const AudioRange& audio)
{
    struct stat st;
    std::string sOpenError;
    const int nSource = nSourceFd >= 0 ? nSourceFd
                                        : fileio::openRegularFile(sPath, O_RDONLY, st, sOpenError,
                                                                  fileio::DriveRead::eOncePerConversion);
    if (nSource < 0) {
        if (pError)
            *pError = sOpenError + ": " + sPath;
        return false;
    }
    SafeFileReplace replace(sPath);
    bool bOk = ::fstat(nSource, &st) == 0 && replace.begin(nSource, pState);
    if (bOk) {
        for (const ReadRegion& region : read)
            replace.expectHeld(region.uAt, region.p, region.uSize);
        tagread::forEachRead(sPath,
                             [&](std::uint64_t uAt, const void* p, std::size_t n) { replace.expectHeld(uAt, p, n); });
    }
    std::string sWhy;
    if (bOk) {
        // The library's changes are made in memory, over the original; the
        // new file is then written once, from start to end.
        NewFileStream stream(nSource, static_cast<std::uint64_t>(st.st_size), sPath);
        bOk = edit(stream) && !stream.failed();
        if (!bOk)
            sWhy = stream.failed() ? stream.error() : "the tag library could not save " + sPath;
        bOk = bOk && stream.writeInto(replace, [&](std::uint64_t uAt, std::uint64_t uCount) {
            return copyRange(replace, nSource, uAt, uAt + uCount, read, audio);
        });
        if (!bOk && sWhy.empty())
            sWhy = stream.error();
    }
    bOk = bOk && replace.commit();
    if (nSource != nSourceFd)
        ::close(nSource);
    if (!bOk && pError)
        *pError = !sWhy.empty() ? sWhy : replace.error().empty() ? "cannot read " + sPath : replace.error();
    return bOk;
}

} // namespace taglibtrack
