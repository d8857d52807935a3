// The stripe, transient and artwork chunks. They carry what the track record
// does not hold but the caches do: writing copies the cached data of the
// track into the tag, reading puts the tag's data back into the caches.
// Every missing piece on the writing side (no identity, no cache file, no
// cached picture) simply leaves the chunk out.
//
// The stripe and transient chunks are keyed by the track's audio identity.
// "AUID" sorts before both, so a tag written here has set the identity by
// the time they are read; met before any identity they store nothing.

#include "Base/Database/AudioFileTags/privatetag/MetadataCodec.h"

#include "Base/Database/ContentEntryTrack.h"
#include "Base/Media/CoverArtManager.h"
#include "Base/Media/StripeManager.h"
#include "Base/Media/TransientManager.h"

#include "OM/GP/BoundedReader.h"
#include "OM/GP/FileName.h"
#include "OM/UIA/Picture.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The artwork chunk's layout: format 8 separates the id's sub-folder with
// '/', format 7 with a backslash; formats up to 6 are not read.
constexpr std::uint8_t kArtworkFormat = 8;
constexpr std::uint8_t kArtworkBackslashFormat = 7;
constexpr char16_t kArtworkSeparator = u'/';
constexpr char16_t kArtworkOldSeparator = u'\\';

CoverArtManager* coverArtCache()
{
    return CoverArtManager::m_pIAmTheOnlyOne;
}

OM::GP::WString withSeparator(OM::GP::WString sId, char16_t from, char16_t to)
{
    std::replace(sId.begin(), sId.end(), from, to);
    return sId;
}

} // namespace

bool MetadataCodec::processStripe(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t, int nFlags)
{
    if (nFlags & eFlagNoAnalysisData)
        return true;
    const std::uint32_t nBytes = in.u32();
    if (!in.checkCount(nBytes, 1, "stripe byte count"))
        return false;
    const unsigned char* pStripe = in.take(nBytes);
    if (!in.ok())
        return false;
    const TrackID& identity = context.track->getAudioId();
    if (!identity.isNull() && !(nFlags & eFlagCheckOnly)) {
        // The cache's write result is not the tag's concern: a stripe that
        // could not be stored is analysed again later.
        StripeManager::createStripeData(identity, std::vector<char>(pStripe, pStripe + nBytes));
    }
    return true;
}

bool MetadataCodec::processStripe(ChunkWriter& out, ReadWriteData& context, std::uint32_t, int nFlags)
{
    if (nFlags & eFlagNoAnalysisData)
        return true;
    const TrackID& identity = context.track->getAudioId();
    std::vector<char> stripe;
    // getStripeData answers false for a missing file too, so the file is
    // looked up only once.
    if (identity.isNull() || !StripeManager::getStripeData(identity, stripe, nullptr))
        return true;
    out.u32(static_cast<std::uint32_t>(stripe.size()));
    out.raw(stripe.data(), stripe.size());
    return true;
}

bool MetadataCodec::processTransients(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t,
                                      int nFlags)
{
    if (nFlags & eFlagNoAnalysisData)
        return true;
    TransientManager::TransientData data;
    if (!TransientManager::serializeTransientData(in, data)) {
        // A block of another version is a layout this reader does not
        // know: only this chunk is skipped and the rest of the tag decodes.
        // Counts beyond the payload are damage and refuse the tag.
        return in.ok();
    }
    const TrackID& identity = context.track->getAudioId();
    if (!identity.isNull() && !(nFlags & eFlagCheckOnly))
        TransientManager::createTransientData(identity, data);
    return true;
}

bool MetadataCodec::processTransients(ChunkWriter& out, ReadWriteData& context, std::uint32_t, int nFlags)
{
    if (nFlags & eFlagNoAnalysisData)
        return true;
    const TrackID& identity = context.track->getAudioId();
    TransientManager::TransientData data;
    if (identity.isNull() || !TransientManager::getTransientData(identity, data, nullptr))
        return true;
    std::vector<unsigned char> block;
    TransientManager::serializeTransientData(block, data);
    out.raw(block.data(), block.size());
    return true;
}

bool MetadataCodec::processArtwork(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t, int nFlags)
{
    if (nFlags & eFlagNoArtwork)
        return true;
    const std::uint8_t nFormat = in.u8();
    if (!in.ok())
        return false;
    if (nFormat < kArtworkBackslashFormat)
        return true;
    const std::uint32_t nWidth = in.u32();
    const std::uint32_t nHeight = in.u32();
    const OM::GP::WString sStored = in.utf16Counted();
    const std::uint64_t nPixels = std::uint64_t(nWidth) * nHeight;
    if (!in.checkCount(nPixels, 4, "artwork pixel count"))
        return false;
    if (nFlags & eFlagCheckOnly)
        return in.skip(static_cast<std::size_t>(nPixels * 4));

    const OM::GP::WString sId =
        withSeparator(sStored, nFormat == kArtworkBackslashFormat ? kArtworkOldSeparator : kArtworkSeparator,
                      OM::GP::FileName::DIR_SEPARATOR);
    // The id ends up in the cache's file names: only the form the cache
    // makes itself is taken from a file. The pixels of a chunk with any
    // other id can still give the picture its own id below.
    ContentEntryTrack& track = *context.track;
    const bool bKnownForm = CoverArtManager::isCoverArtId(sId);
    if (bKnownForm)
        track.setText(eCoverArtId, sId);

    CoverArtManager* pCache = coverArtCache();
    if (bKnownForm && pCache && pCache->exists(sId)) {
        in.skip(static_cast<std::size_t>(nPixels * 4));
        return in.ok();
    }
    const std::size_t nPixelBytes = static_cast<std::size_t>(nPixels * 4);
    OM::UIA::Picture picture;
    // An empty picture is never stored (the id read stays); neither is one
    // beyond the picture caps, which no cover art reaches.
    if (!pCache || nPixels == 0 || nWidth > std::uint32_t(OM::UIA::Picture::kMaxSide) ||
        nHeight > std::uint32_t(OM::UIA::Picture::kMaxSide) ||
        !picture.setSize(static_cast<int>(nWidth), static_cast<int>(nHeight), true)) {
        in.skip(nPixelBytes);
        return in.ok();
    }
    if (!in.read(picture.pixels(), nPixelBytes))
        return false;
    OM::GP::WString sNewId = sId;
    if (pCache->setCoverArt(sNewId, &picture))
        track.setText(eCoverArtId, sNewId);
    return true;
}

bool MetadataCodec::processArtwork(ChunkWriter& out, ReadWriteData& context, std::uint32_t, int nFlags)
{
    if (nFlags & eFlagNoArtwork)
        return true;
    const OM::GP::WString& sId = context.track->getText(eCoverArtId);
    CoverArtManager* pCache = coverArtCache();
    if (sId.empty() || !pCache || !pCache->exists(sId))
        return true;
    const std::unique_ptr<OM::UIA::Picture> picture(
        pCache->getCoverArt(sId, CoverArtManager::eFormatLarge, false));
    if (!picture || picture->width() < 0 || picture->height() < 0)
        return true;
    const std::size_t nPixelBytes = std::size_t(picture->width()) * std::size_t(picture->height()) * 4;
    out.u8(kArtworkFormat);
    out.u32(static_cast<std::uint32_t>(picture->width()));
    out.u32(static_cast<std::uint32_t>(picture->height()));
    out.utf16Counted(withSeparator(sId, OM::GP::FileName::DIR_SEPARATOR, kArtworkSeparator));
    out.raw(picture->pixels(), nPixelBytes);
    return true;
}
