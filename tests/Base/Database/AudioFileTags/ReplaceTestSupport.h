#pragma once
// What the replacement tests share: files written and read whole, a folder's
// names, and a replacement of a file's whole contents.

#include "Base/Database/AudioFileTags/SafeFileReplace.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace replacetest {

inline std::vector<std::string> namesIn(const std::string& sDir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(sDir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline void writeFile(const std::string& sPath, const std::string& sContents)
{
    std::ofstream(sPath, std::ios::binary) << sContents;
}

// Replaces the file's contents; on failure the reason goes to standard error.
inline bool replaceWith(const std::string& sPath, const std::string& sContents)
{
    SafeFileReplace replace(sPath);
    if (replace.begin() && replace.write(sContents.data(), sContents.size()) && replace.commit())
        return true;
    std::fprintf(stderr, "%s\n", replace.error().c_str());
    return false;
}

} // namespace replacetest
