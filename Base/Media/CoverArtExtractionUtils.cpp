/*
 * Turns the bytes of an embedded picture into a cover-art id. The bytes are written to a uniquely
 * named temporary file in the cache's folder, the cover-art cache decodes and stores them, and the
 * temporary file is then deleted. The cache instance must already be started and must have a
 * folder. Bytes seen before in this run are matched by size and MD5 digest through the cache's
 * extraction memo, which skips the decode.
 */
#include "Base/Media/CoverArtExtractionUtils.h"

#include "Base/Media/CoverArtManager.h"
#include "Base/Media/MD5.h"

#include "OM/GP/FileManager.h"
#include "OM/GP/FileStream.h"
#include "OM/GP/FileTypeManager.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

using OM::GP::FileName;
using OM::GP::WString;

namespace {

constexpr unsigned char png_hdr[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr unsigned char jpg_hdr_jfif[4] = {0xFF, 0xD8, 0xFF, 0xE0};
constexpr unsigned char jpg_hdr_exif[4] = {0xFF, 0xD8, 0xFF, 0xE1};

// All threads share this counter; the atomic increment gives each call its own number.
std::atomic<unsigned> s_nTempCounter{0};

// A name no other extraction uses, in this process or another one sharing
// the folder: a left-over file of an earlier run is never decoded again.
FileName tempFileName(const FileName& folder, bool bPNG)
{
    WString sPath = folder.getFull();
    if (!sPath.empty() && sPath.back() != FileName::DIR_SEPARATOR)
        sPath += FileName::DIR_SEPARATOR;
    // The process id keeps names apart between processes, and the counter keeps them apart within
    // one process.
    const std::string sName = "tmp" + std::to_string(::getpid()) + "_" + std::to_string(s_nTempCounter++) +
                              (bPNG ? ".png" : ".jpg");
    sPath.append(sName.begin(), sName.end());
    FileName name(sPath);
    name.setType(OM::GP::FileTypeManager::getStdType(OM::GP::FileTypeManager::eUnknown));
    return name;
}

// Writes the bytes to a new file (emptied if one is there); false when any
// write or the close fails.
bool writeTempFile(const FileName& name, const char* pData, std::size_t size)
{
    OM::GP::FileStream stream;
    OM::GP::FileStorage& storage = stream.getFileStorage();
    if (!storage.open(name, OM::GP::IStorage::eWrite))
        return false;
    const bool bWritten = stream.writeRaw(pData, size) == size;
    return storage.close() && bWritten;
}

} // namespace

bool CoverArtExtractionUtils::extractCoverArt(WString& sId, const char* pData, int size)
{
    // More than eight bytes are required, so the eight-byte header comparison below stays inside
    // the data.
    if (!pData || size <= 8)
        return false;
    CoverArtManager* pCache = CoverArtManager::m_pIAmTheOnlyOne;
    if (!pCache || !pCache->isReady() || !pCache->hasFolder())
        return false;

    bool bPNG = false;
    if (std::memcmp(pData, png_hdr, sizeof png_hdr) == 0)
        bPNG = true;
    else if (std::memcmp(pData, jpg_hdr_jfif, sizeof jpg_hdr_jfif) != 0 &&
             std::memcmp(pData, jpg_hdr_exif, sizeof jpg_hdr_exif) != 0)
        return false;

    std::uint32_t digest[4];
    MD5().transformByteArray(pData, size, digest);
    WString sKnown;
    // A memo hit is not enough on its own: the id's pictures must also still be in memory or on
    // disk.
    if (pCache->findExtracted(std::size_t(size), digest, sKnown) && pCache->exists(sKnown)) {
        sId = sKnown;
        return true;
    }

    const FileName temp = tempFileName(pCache->getCollectionDir(), bPNG);
    bool bResult = false;
    WString sNewId;
    if (writeTempFile(temp, pData, std::size_t(size)))
        bResult = bPNG ? pCache->setCoverArtPNG(sNewId, temp) : pCache->setCoverArtJPG(sNewId, temp);
    // The temporary file is deleted whatever the outcome, so none outlives the call.
    OM::GP::FileManager::deleteFile(temp);
    // When a cache file could not be written the decode still yields an id. That id is passed on,
    // though false is returned.
    if (!sNewId.empty())
        sId = sNewId;
    // Only a full success is remembered, so bytes that failed are decoded again next time.
    if (bResult)
        pCache->rememberExtracted(std::size_t(size), digest, sNewId);
    return bResult;
}
