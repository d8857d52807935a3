#pragma once
// The sample tag bodies of Serato's checked in with the tests
// (tests/data/serato/serato-tags).

#include <string>

#include "TempDir.h"

namespace seratotest {

// The bytes of the sample at `rel` below the samples' folder.
inline std::string sample(const std::string& rel)
{
    return omtest::readFile(omtest::dataDir() + "/serato/serato-tags/" + rel);
}

} // namespace seratotest
