#pragma once
// The platform library and a started cover-art cache in a test's own folder.

#include "Base/Media/CoverArtManager.h"

#include "OM/GP/FileName.h"
#include "LibraryScope.h"
#include "OM/UIA/Picture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace mediatest {

// The cache's lock and its file names need the started library: one per
// suite.
using omtest::LibraryTest;

// An opaque w x h picture: red across, green down, blue from the seed.
inline std::unique_ptr<OM::UIA::Picture> gradient(int w, int h, std::uint32_t seed = 0)
{
    auto p = std::make_unique<OM::UIA::Picture>();
    EXPECT_TRUE(p->setSize(w, h, true));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->m_pPixels[std::size_t(y) * w + x] =
                0xFF000000u | std::uint32_t(x * 255 / w) << 16 | std::uint32_t(y * 255 / h) << 8 | (seed & 0xFF);
    return p;
}

// The colon-path folder name of a system folder.
inline OM::GP::FileName folderName(const std::string& sSystemPath)
{
    const std::string s = sSystemPath + "/";
    OM::GP::FileName name;
    name.setPath(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(s.c_str())),
                 OM::GP::FileName::eVolumeGiven);
    return name;
}

inline std::string narrow(const OM::GP::WString& s)
{
    return std::string(s.begin(), s.end());
}

// A cache started on <temp>/Temp_ (so its folder is <temp>/Temp_/Coverart),
// stopped with the object.
class StartedCache {
public:
    explicit StartedCache(bool bWithFolder = true)
    {
        if (bWithFolder) {
            m_sRoot = m_dir.file("Temp_");
            if (::mkdir(m_sRoot.c_str(), 0700) != 0)
                throw std::runtime_error("no root folder");
        }
        if (!CoverArtManager::staticInit(bWithFolder ? folderName(m_sRoot) : OM::GP::FileName()))
            throw std::runtime_error("cover-art cache did not start");
    }
    ~StartedCache() { CoverArtManager::staticDeinit(); }
    StartedCache(const StartedCache&) = delete;
    StartedCache& operator=(const StartedCache&) = delete;

    CoverArtManager& cache() { return *CoverArtManager::m_pIAmTheOnlyOne; }
    std::string coverArtDir() const { return m_sRoot + "/Coverart"; }
    // The system path of the file of (id, format).
    std::string fileOf(const OM::GP::WString& sId, int nFormat) const
    {
        std::string s = narrow(sId);
        s[3] = '/';
        return coverArtDir() + "/" + s + "00" + char('0' + nFormat);
    }
    const omtest::TempDir& dir() const { return m_dir; }

private:
    omtest::TempDir m_dir;
    std::string m_sRoot;
};

} // namespace mediatest
