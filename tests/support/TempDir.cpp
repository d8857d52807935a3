/*
 * Creates a uniquely named folder under the system temp directory and removes it with everything
 * in it when the object dies. It also offers helpers to build paths in that folder and write files
 * there, read a file whole, list a folder's names and find the test data folder.
 */
#include "TempDir.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace omtest {

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "omtest-XXXXXX").string();
    // mkdtemp fills in the six X's in place, so tmpl then holds the created path.
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    m_sPath = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Let a test that removed write rights still be cleaned up.
    for (auto it = std::filesystem::recursive_directory_iterator(m_sPath, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Adding owner rights to each real folder lets remove_all delete its entries. Symlinks are
        // skipped so nothing outside the folder is changed.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(m_sPath, ec);
}

std::string TempDir::file(const std::string& name) const
{
    return m_sPath + "/" + name;
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const
{
    std::string p = file(name);
    // Missing parent folders are made first, so a name like "a/b.bin" works.
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + p);
    return p;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        }
        ::closedir(dir);
    }
    // The sort makes the order independent of readdir. A missing folder gives an empty list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string dataDir()
{
#ifdef OM_TEST_DATA_DIR
    return OM_TEST_DATA_DIR;
#else
    // Without the build define, this path is relative to the working directory.
    return "tests/data";
#endif
}

} // namespace omtest
