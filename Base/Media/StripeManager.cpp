/*
 * Stores and reads one track's stripe bytes through TrackCacheFiles. That namespace supplies the
 * digest-based file name, the shared header and the write under a temporary name. This file adds
 * only the body: a 32-bit count followed by that many bytes. Every name is built from m_directory,
 * which init sets.
 */
#include "Base/Media/StripeManager.h"

#include "Base/Media/TrackCacheFiles.h"

#include "OM/GP/FileManager.h"

OM::GP::FileName StripeManager::m_directory;

bool StripeManager::init(const OM::GP::FileName& root)
{
    return TrackCacheFiles::initFolder(m_directory, root, u"Stripes");
}

void StripeManager::deInit() {}

bool StripeManager::createFileName(const TrackID& id, OM::GP::FileName& file, bool bCreate)
{
    return TrackCacheFiles::fileName(m_directory, id, file, bCreate);
}

bool StripeManager::existsStripeFile(const TrackID& id)
{
    OM::GP::FileName file;
    return createFileName(id, file, false) && OM::GP::FileManager::existsFile(file);
}

bool StripeManager::getStripeData(const TrackID& id, std::vector<char>& data, TrackID* pStoredId)
{
    // shrink_to_fit also releases the old buffer, so every early false return leaves data empty.
    data.clear();
    data.shrink_to_fit();
    if (id.isNull())
        return false;
    OM::GP::FileName file;
    std::vector<unsigned char> bytes;
    std::size_t offset = 0;
    if (!createFileName(id, file, false) || !TrackCacheFiles::readFile(file, bytes, offset, pStoredId))
        return false;
    OM::GP::BoundedReader r(bytes, OM::GP::Endian::eLittleEndian);
    r.seek(offset);
    const std::uint32_t n = r.u32();
    // p is set only when checkCount accepts n. data is filled only after r.ok() confirms the
    // reads, so a count larger than the file yields false with data still empty.
    const unsigned char* p = r.checkCount(n, 1, "stripe byte count") ? r.take(n) : nullptr;
    if (!r.ok())
        return false;
    data.assign(p, p + n);
    return true;
}

bool StripeManager::createStripeData(const TrackID& id, const std::vector<char>& data)
{
    OM::GP::FileName file;
    // Capping the size at kMaxFileBytes keeps the file within what readFile will load. It also
    // makes the cast to 32 bits below lossless, since 256 MiB is far under 2^32.
    if (!createFileName(id, file, true) || data.size() > TrackCacheFiles::kMaxFileBytes)
        return false;
    std::vector<unsigned char> body;
    body.reserve(4 + data.size());
    TrackCacheFiles::appendU32(body, static_cast<std::uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    return TrackCacheFiles::writeFile(file, id, body);
}
