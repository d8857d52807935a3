#pragma once
// What the search tests share: the entry services plus the XML layer (the
// track identity's Base64 text goes through it), and tracks with a file name
// and so a primary key of their own.

#include "ContentEntryTestSupport.h"

#include "OM/XML/Lib.h"

#include <gtest/gtest.h>

namespace searchtest {

class SearchTestBase : public entrytest::EntryTestBase {
protected:
    static void SetUpTestSuite()
    {
        EntryTestBase::SetUpTestSuite();
        if (!OM::XML::Lib::s_bInitialized) {
            ASSERT_TRUE(OM::XML::Lib::init(OM::XML::Lib::kVersion, OM::XML::Lib::kFlavour));
            s_bStartedXml = true;
        }
    }
    static void TearDownTestSuite()
    {
        if (s_bStartedXml)
            OM::XML::Lib::deInit();
        s_bStartedXml = false;
        EntryTestBase::TearDownTestSuite();
    }

    static SmartPtr<ContentEntryTrack> namedTrack(const OM::GP::WString& sPath)
    {
        SmartPtr<ContentEntryTrack> track = newTrack();
        track->setFileName(OM::GP::FileName(sPath), OM::GP::WString());
        return track;
    }

    static inline bool s_bStartedXml = false;
};

} // namespace searchtest
