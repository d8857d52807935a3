/*
 * Implements the helpers the stripe and transient caches share. fileName turns the identity's MD5
 * digest into a sub-folder and a file name. readFile loads the whole file, checks the version,
 * skips the stored size and copies the identity, then returns the offset where the body starts.
 * writeFile builds the same header and writes it with the body to a mkstemp file, which is renamed
 * over the cache name only after everything succeeded.
 */
#include "Base/Media/TrackCacheFiles.h"

#include "Base/Media/CacheFolders.h"
#include "Base/Media/MD5.h"
#include "Base/Utils/ZendrixFileTypes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using OM::GP::FileName;
using OM::GP::WString;

namespace TrackCacheFiles {

namespace {

// write may write fewer bytes than asked, so the loop continues until all n are done. EINTR
// retries, while an error or a zero-byte write ends with false.
bool writeAll(int fd, const unsigned char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t done = ::write(fd, p, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        p += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

} // namespace

bool initFolder(FileName& directory, const FileName& root, const char16_t* sName)
{
    directory = root;
    directory.setFull(CacheFolders::below(root, sName));
    return CacheFolders::ensure(directory);
}

bool fileName(const FileName& directory, const TrackID& id, FileName& file, bool bCreate)
{
    std::uint32_t digest[4];
    // Equal identities give equal digests, so they always map to the same sub-folder and file.
    MD5().transformByteArray(reinterpret_cast<const char*>(id.data()), static_cast<int>(TrackID::size()), digest);
    const WString sSub = CacheFolders::subFolderPath(directory, digest);
    // Without bCreate the name is built even when the folders do not exist.
    if (bCreate && (!CacheFolders::ensure(directory) || !CacheFolders::ensure(FileName(sSub))))
        return false;
    file.clear();
    file.setFull(sSub + CacheNames::digestText(digest));
    if (ZendrixFileTypes* pTypes = ZendrixFileTypes::getInstance())
        file.setType(pTypes->m_hTypeSTR);
    return true;
}

bool readFile(const FileName& file, std::vector<unsigned char>& bytes, std::size_t& bodyOffset, TrackID* pStoredId)
{
    const std::string sPath = file.getSystemPath(false);
    // readWholeFile is capped at kMaxFileBytes, which bounds the allocation a damaged file can
    // cause.
    if (sPath.empty() || !OM::GP::readWholeFile(sPath, bytes, kMaxFileBytes))
        return false;
    OM::GP::BoundedReader r(bytes, OM::GP::Endian::eLittleEndian);
    if (r.u8() != kFileVersion)
        return false;
    // The stored size is read and ignored; the identity is always read as TrackID::size() bytes.
    r.u32();
    TrackID scratch;
    // The scratch identity lets the header be consumed even when the caller does not want the
    // stored identity.
    TrackID& stored = pStoredId ? *pStoredId : scratch;
    if (!r.read(stored.data(), TrackID::size()))
        return false;
    bodyOffset = r.pos();
    return true;
}

void appendU32(std::vector<unsigned char>& out, std::uint32_t value)
{
    // Bytes go out low byte first: 0x01020304 becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

bool writeFile(const FileName& file, const TrackID& id, const std::vector<unsigned char>& body)
{
    const std::string sPath = file.getSystemPath(false);
    if (sPath.empty())
        return false;
    std::vector<unsigned char> header;
    header.reserve(kHeaderBytes);
    header.push_back(kFileVersion);
    appendU32(header, static_cast<std::uint32_t>(TrackID::size()));
    header.insert(header.end(), id.data(), id.data() + TrackID::size());

    // The temporary file sits beside the target, so the rename stays on one file system and
    // replaces the old file in one step. mkstemp fills in the XXXXXX.
    std::string sTemp = sPath + ".partXXXXXX";
    const int fd = ::mkstemp(&sTemp[0]);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, header.data(), header.size()) && writeAll(fd, body.data(), body.size());
    // close runs even after a failed write, so the descriptor is always released. A failed close
    // also fails the whole write.
    ok = (::close(fd) == 0) && ok;
    ok = ok && std::rename(sTemp.c_str(), sPath.c_str()) == 0;
    if (!ok)
        ::unlink(sTemp.c_str());
    return ok;
}

} // namespace TrackCacheFiles
