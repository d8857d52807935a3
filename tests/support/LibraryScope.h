#pragma once
// Starts the platform library for a test unless something else already did,
// and stops it again with the object.

#include "OM/GP/Lib.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace omtest {

class LibraryScope {
public:
    LibraryScope()
    {
        if (!OM::GP::Lib::s_bInitialized) {
            m_bStarted = OM::GP::Lib::init(0, u"", OM::GP::Lib::kVersion, OM::GP::Lib::kFlavour);
            if (!m_bStarted)
                throw std::runtime_error("platform library did not start");
        }
    }
    ~LibraryScope()
    {
        if (m_bStarted)
            OM::GP::Lib::deInit();
    }
    LibraryScope(const LibraryScope&) = delete;
    LibraryScope& operator=(const LibraryScope&) = delete;

private:
    bool m_bStarted = false;
};

// A fixture whose suite runs with the library started.
class LibraryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_pLibrary = new LibraryScope(); }
    static void TearDownTestSuite()
    {
        delete s_pLibrary;
        s_pLibrary = nullptr;
    }

private:
    static inline LibraryScope* s_pLibrary = nullptr;
};

} // namespace omtest
