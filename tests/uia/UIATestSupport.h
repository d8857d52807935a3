#pragma once
// Helpers shared by the socket and name-service tests.

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "OM/GP/CriticalSection.h"

namespace uiatest {

// Locks take their records from the library's pool; the pool's set-up is
// idempotent, so every fixture can ask for it.
inline void ensureLockPool()
{
    OM::GP::CriticalSection::staticInit();
}

// The kernel names of this process's threads (/proc/self/task/*/comm).
inline std::vector<std::string> threadNames()
{
    std::vector<std::string> names;
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream in(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(in, name))
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

inline int countThreads(const std::string& kernelName)
{
    int count = 0;
    for (const std::string& name : threadNames())
        count += (name == kernelName) ? 1 : 0;
    return count;
}

// The open socket descriptors of this process and what they point to
// ("socket:[N]").
inline std::map<int, std::string> socketDescriptors()
{
    std::map<int, std::string> links;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return links;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        char target[256];
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = ::readlink(path.c_str(), target, sizeof(target) - 1);
        if (n > 0) {
            target[n] = 0;
            if (std::string(target).rfind("socket:", 0) == 0)
                links[std::atoi(entry->d_name)] = target;
        }
    }
    ::closedir(dir);
    return links;
}

inline std::set<std::string> socketLinks()
{
    std::set<std::string> links;
    for (const auto& entry : socketDescriptors())
        links.insert(entry.second);
    return links;
}

// Polls the condition every millisecond for at most `ms` milliseconds.
inline bool waitUntil(const std::function<bool()>& condition, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace uiatest
