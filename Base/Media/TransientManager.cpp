/*
 * Reads and writes one track's transient arrays through TrackCacheFiles. serializeTransientData
 * turns the arrays into a version-tagged block and back. getTransientData and createTransientData
 * wrap that block in the shared file header. The reading overload works on a copy and commits it
 * only after every read succeeded, so a damaged block never half-changes the caller's data.
 */
#include "Base/Media/TransientManager.h"

#include "Base/Media/TrackCacheFiles.h"

#include "OM/GP/FileManager.h"

#include <cstring>

OM::GP::FileName TransientManager::m_directory;

namespace {
constexpr std::uint8_t kBlockVersion = 1;
constexpr std::uint32_t kArrays = 2;
} // namespace

bool TransientManager::init(const OM::GP::FileName& root)
{
    return TrackCacheFiles::initFolder(m_directory, root, u"Transients");
}

void TransientManager::deInit() {}

bool TransientManager::createFileName(const TrackID& id, OM::GP::FileName& file, bool bCreate)
{
    return TrackCacheFiles::fileName(m_directory, id, file, bCreate);
}

bool TransientManager::existsTransientFile(const TrackID& id)
{
    OM::GP::FileName file;
    return createFileName(id, file, false) && OM::GP::FileManager::existsFile(file);
}

void TransientManager::serializeTransientData(std::vector<unsigned char>& out, const TransientData& data)
{
    out.push_back(kBlockVersion);
    TrackCacheFiles::appendU32(out, kArrays);
    for (const std::vector<double>& values : data.m_arrays) {
        TrackCacheFiles::appendU32(out, static_cast<std::uint32_t>(values.size()));
        for (double v : values) {
            std::uint64_t bits;
            // memcpy takes the double's bit pattern without aliasing problems, and the bytes are
            // then written low byte first.
            std::memcpy(&bits, &v, sizeof bits);
            for (int i = 0; i < 8; ++i)
                out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
        }
    }
}

bool TransientManager::serializeTransientData(OM::GP::BoundedReader& in, TransientData& data)
{
    if (in.u8() != kBlockVersion || in.failed())
        return false;
    const std::int32_t nArrays = static_cast<std::int32_t>(in.u32());
    // The count is read as signed. Values above 2 read only two arrays, and negative values read
    // none; for example, 0xFFFFFFFF becomes -1 and so 0 arrays.
    const int k = nArrays > 2 ? 2 : (nArrays < 0 ? 0 : nArrays);
    // Working on a copy means a failure leaves data untouched, and arrays the block does not reach
    // keep their old values.
    TransientData read = data;
    for (int i = 0; i < k; ++i) {
        const std::uint32_t m = in.u32();
        // The count is checked at 8 bytes per value before resize, so a huge count cannot force a
        // large allocation.
        if (!in.checkCount(m, 8, "transient count"))
            return false;
        std::vector<double>& values = read.m_arrays[static_cast<std::size_t>(i)];
        values.resize(m);
        for (std::uint32_t j = 0; j < m; ++j)
            values[j] = in.f64();
    }
    // Catches any failure during the f64 reads of the last array.
    if (in.failed())
        return false;
    data = std::move(read);
    return true;
}

bool TransientManager::getTransientData(const TrackID& id, TransientData& data, TrackID* pStoredId)
{
    if (id.isNull())
        return false;
    OM::GP::FileName file;
    std::vector<unsigned char> bytes;
    std::size_t offset = 0;
    // The identity goes to a local first, so *pStoredId is written only when the whole read
    // succeeds.
    TrackID stored;
    if (!createFileName(id, file, false) || !TrackCacheFiles::readFile(file, bytes, offset, &stored))
        return false;
    OM::GP::BoundedReader r(bytes, OM::GP::Endian::eLittleEndian);
    r.seek(offset);
    if (!serializeTransientData(r, data))
        return false;
    if (pStoredId)
        *pStoredId = stored;
    return true;
}

bool TransientManager::createTransientData(const TrackID& id, const TransientData& data)
{
    OM::GP::FileName file;
    if (!createFileName(id, file, true))
        return false;
    std::vector<unsigned char> body;
    serializeTransientData(body, data);
    return TrackCacheFiles::writeFile(file, id, body);
}
