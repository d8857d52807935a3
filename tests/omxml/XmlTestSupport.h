#pragma once

#include <gtest/gtest.h>

#include "OM/XML/Lib.h"

namespace omtest {

// Starts the XML layer once for tests that need the parser; it stays
// started for the rest of the process.
inline void ensureXmlStarted()
{
    if (!OM::XML::Lib::s_bInitialized) {
        ASSERT_TRUE(OM::XML::Lib::init(OM::XML::Lib::kVersion, OM::XML::Lib::kFlavour));
    }
}

} // namespace omtest
