#pragma once
// The start-up checks of a library that end the process: each case runs in a
// child, which must exit with 1 after the one line "<prefix><line number>".

#include "RunInChild.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

namespace omtest {

struct FatalCase {
    const char* name;
    void (*body)();
};

// The line numbers the cases named.
template <std::size_t N>
std::set<std::string> fatalLines(const std::string& prefix, const FatalCase (&cases)[N])
{
    std::set<std::string> lines;
    for (const FatalCase& c : cases) {
        ChildResult r = runInChild(c.body);
        EXPECT_EQ(r.exitCode, 1) << c.name;
        if (r.stdErr.rfind(prefix, 0) != 0) {
            ADD_FAILURE() << c.name << ": " << r.stdErr;
            continue;
        }
        std::string line = r.stdErr.substr(prefix.size());
        if (line.size() < 2 || line.back() != '\n') {
            ADD_FAILURE() << c.name << ": " << r.stdErr;
            continue;
        }
        line.pop_back();
        EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << r.stdErr;
        lines.insert(line);
    }
    return lines;
}

} // namespace omtest
