// The cover-art cache's files: a version byte 8, the width and height as
// little-endian 32-bit values, then the pixels as bytes blue, green, red,
// alpha, row by row from the top.

#include "Base/Media/CoverArtManager.h"

#include "OM/GP/BoundedReader.h"
#include "OM/GP/FileManager.h"
#include "OM/GP/FileStream.h"
#include "OM/GP/FileTypeManager.h"
#include "OM/UIA/Picture.h"

#include <vector>

using OM::GP::FileName;
using OM::GP::WString;
using OM::UIA::Picture;

namespace {

constexpr std::size_t kHeaderBytes = 9;
// Readers older than the current writer wrote version 7 with the same
// layout; getCoverArt takes those too.
constexpr int kOldestReadableVersion = 7;

WString formatSuffix(int nFormat)
{
    return {static_cast<OM::GP::WChar>(u'0' + nFormat / 100 % 10), static_cast<OM::GP::WChar>(u'0' + nFormat / 10 % 10),
            static_cast<OM::GP::WChar>(u'0' + nFormat % 10)};
}

} // namespace

FileName CoverArtManager::getFinalFileName(const WString& sId, int nFormat) const
{
    WString sPath = m_directory.getFull();
    if (!sPath.empty() && sPath.back() != FileName::DIR_SEPARATOR)
        sPath += FileName::DIR_SEPARATOR;
    sPath += sId;
    sPath += formatSuffix(nFormat);
    FileName name(sPath);
    name.setType(OM::GP::FileTypeManager::getStdType(OM::GP::FileTypeManager::eUnknown));
    return name;
}

bool CoverArtManager::writePictureToCoverArtDir(const WString& sId, const Picture* pPicture, int nFormat)
{
    if (!pPicture || !isCoverArtId(sId))
        return false;
    const FileName file = getFinalFileName(sId, nFormat);
    // Opening empties the file: it changes whatever the write gives.
    noteStore(sId);
    OM::GP::FileStream stream;
    OM::GP::FileStorage& storage = stream.getFileStorage();
    if (!storage.open(file, OM::GP::IStorage::eWrite))
        return false;
    stream.setByteOrder(OM::GP::Endian::eLittleEndian);
    const std::size_t pixelBytes = std::size_t(pPicture->m_nWidth) * pPicture->m_nHeight * 4;
    bool ok = stream.writeU8(kFileVersion) == 1;
    ok = stream.writeU32(static_cast<std::uint32_t>(pPicture->m_nWidth)) == 4 && ok;
    ok = stream.writeU32(static_cast<std::uint32_t>(pPicture->m_nHeight)) == 4 && ok;
    // The words are little-endian in memory already: the file's byte order.
    ok = stream.writeRaw(pPicture->m_pPixels, pixelBytes) == pixelBytes && ok;
    ok = storage.close() && ok;
    // A cut file would still begin with the version byte and count as
    // present: take it away.
    if (!ok)
        OM::GP::FileManager::deleteFile(file);
    return ok;
}

int CoverArtManager::fileVersion(const FileName& file)
{
    OM::GP::FileStream stream;
    if (!stream.getFileStorage().open(file, OM::GP::IStorage::eRead))
        return -1;
    unsigned char version = 0;
    const bool ok = stream.readRaw(&version, 1) == 1;
    stream.getFileStorage().close();
    return ok ? version : -1;
}

Picture* CoverArtManager::readPictureFile(const WString& sId, int nFormat) const
{
    if (!m_bHasFolder || !isCoverArtId(sId))
        return nullptr;
    const FileName file = getFinalFileName(sId, nFormat);
    const std::string sPath = file.getSystemPath(false);
    if (sPath.empty())
        return nullptr;
    std::vector<unsigned char> bytes;
    if (!OM::GP::readWholeFile(sPath, bytes, kHeaderBytes + std::uint64_t(Picture::kMaxPixels) * 4))
        return nullptr;
    OM::GP::BoundedReader reader(bytes, OM::GP::Endian::eLittleEndian);
    const int version = reader.u8();
    const std::uint32_t width = reader.u32();
    const std::uint32_t height = reader.u32();
    if (!reader.ok() || version < kOldestReadableVersion || width > std::uint32_t(Picture::kMaxSide) ||
        height > std::uint32_t(Picture::kMaxSide))
        return nullptr;
    // The pixels must fill the rest of the file exactly.
    const std::size_t pixelBytes = std::size_t(width) * height * 4;
    if (reader.remaining() != pixelBytes || width == 0 || height == 0)
        return nullptr;
    std::unique_ptr<Picture> picture(new Picture());
    if (!picture->setSize(static_cast<int>(width), static_cast<int>(height), true) ||
        !reader.read(picture->m_pPixels, pixelBytes))
        return nullptr;
    return picture.release();
}

bool CoverArtManager::storeDecoded(WString& sId, FileName& file, bool bPNG)
{
    if (!m_bReady)
        return false;
    OM::GP::FileStream stream;
    if (!stream.getFileStorage().open(file, OM::GP::IStorage::eRead))
        return false;
    Picture picture;
    ++m_nDecoded;
    const bool bDecoded = bPNG ? picture.readPNG(stream, Picture::eVertical, false)
                               : picture.readJPG(stream, Picture::eVertical, false);
    stream.getFileStorage().close();
    if (!bDecoded)
        return false;
    return setCoverArt(sId, &picture);
}

bool CoverArtManager::setCoverArtPNG(WString& sId, FileName file)
{
    return storeDecoded(sId, file, true);
}

bool CoverArtManager::setCoverArtJPG(WString& sId, FileName file)
{
    return storeDecoded(sId, file, false);
}
