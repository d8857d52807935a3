#pragma once

#include <string>
#include <vector>

namespace omtest {

// A private folder under the system's temporary folder, removed with all it
// holds (symbolic links are removed, never followed) when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_sPath; }
    // path() + "/" + name
    std::string file(const std::string& name) const;
    // Writes the bytes to path()/name and returns the full path.
    std::string write(const std::string& name, const std::string& bytes) const;

private:
    std::string m_sPath;
};

std::string readFile(const std::string& path);
// The names in a folder but "." and "..", sorted; none when it cannot be
// read.
std::vector<std::string> namesIn(const std::string& folder);
// Directory of the checked-in test data (tests/data).
std::string dataDir();

} // namespace omtest
