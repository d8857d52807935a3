#pragma once
// Database mode run in the benchmark's own process, as main() runs it, with
// the console output dropped.

#include "Converter/App.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace bench {

inline int convertInProcess(const std::string& drive)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = ::dup(1);
    const int savedErr = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::close(null);
    int result = -1;
    {
        App app;
        if (app.init()) {
            const std::string arg = "-d:" + drive + "/_Serato_";
            const char* argv[] = {"cratevert", arg.c_str()};
            result = app.run(2, argv);
            app.deInit();
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
    return result;
}

} // namespace bench
