#include "Base/Database/AudioFileTags/replace/HeldBytes.h"

#include "Base/Database/AudioFileTags/replace/FileIO.h"

#include <sys/vfs.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>

namespace {

// File system types (statfs f_type) of linux/magic.h.
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kFuseMagic = 0x65735546;

std::size_t digestOf(const void* p, std::size_t n)
{
    return std::hash<std::string_view>()(std::string_view(static_cast<const char*>(p), n));
}

} // namespace

bool HeldBytes::timesMayHideChange(int nFd)
{
    struct statfs fs;
    if (::fstatfs(nFd, &fs) != 0)
        return true;
    const long nType = static_cast<long>(fs.f_type);
    return nType == kMsdosMagic || nType == kExfatMagic || nType == kFuseMagic;
}

void HeldBytes::note(std::uint64_t uAt, const void* p, std::size_t n)
{
    if (n > 0)
        m_vecRegions.push_back(Region{uAt, n, digestOf(p, n)});
}

std::uint64_t HeldBytes::size() const noexcept
{
    std::uint64_t uSize = 0;
    for (const Region& region : m_vecRegions)
        uSize += region.uSize;
    return uSize;
}

bool HeldBytes::stillHeldBy(int nFd, const std::string& sPath, std::string& sError) const
{
    std::string buffer;
    for (const Region& region : m_vecRegions) {
        buffer.resize(static_cast<std::size_t>(region.uSize));
        std::size_t uRead = 0;
        if (!fileio::preadAll(nFd, &buffer[0], buffer.size(), static_cast<off_t>(region.uAt), uRead)) {
            sError = "cannot read " + sPath + " again (" + std::strerror(errno) + ")";
            return false;
        }
        if (uRead != buffer.size() || digestOf(buffer.data(), buffer.size()) != region.uDigest) {
            sError = sPath + " was changed by another program";
            return false;
        }
    }
    return true;
}
