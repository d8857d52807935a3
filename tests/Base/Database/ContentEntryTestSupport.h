#pragma once
// What the entry tests share: the services an entry needs (platform library,
// the process's primary keys, the track statics) and small helpers.

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Utils/RefCount.h"
#include "Base/Utils/SmartPtr.h"

#include "TrackServicesScope.h"

#include "OM/GP/FileName.h"
#include "OM/GP/Types.h"

#include <LibraryScope.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace entrytest {

// Released entries wait in the deletion queue (the deletion thread is not
// started here) until a fixture drains it.
class EntryTestBase : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pLibrary = std::make_unique<omtest::LibraryScope>();
        s_pServices = std::make_unique<TrackServicesScope>();
    }
    static void TearDownTestSuite()
    {
        s_pServices.reset();
        s_pLibrary.reset();
    }
    void TearDown() override { RefCount::processDelete(false); }

    static SmartPtr<ContentEntryTrack> newTrack(const OM::GP::FileName& name = OM::GP::FileName())
    {
        return SmartPtr<ContentEntryTrack>(static_cast<ContentEntryTrack*>(
            ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, name)));
    }
    static SmartPtr<ContentEntry> newEntry(EContentEntryTypes eType)
    {
        return SmartPtr<ContentEntry>(ContentEntry::createInternal(nullptr, eType, nullptr, OM::GP::FileName()));
    }
    static ContentEntryPrimaryKey keyOf(const OM::GP::WString& sPath)
    {
        return PrimaryKeyManager::getInstance()->getPrimaryKeyFromFileName(OM::GP::FileName(sPath));
    }

    static inline std::unique_ptr<omtest::LibraryScope> s_pLibrary;
    static inline std::unique_ptr<TrackServicesScope> s_pServices;
};

inline OM::GP::WString w(const std::string& text)
{
    return OM::GP::WString(text.begin(), text.end());
}

inline std::string narrow(const OM::GP::WString& text)
{
    return std::string(text.begin(), text.end());
}

// The manager stands only for itself here.
class TestCollectionMgr : public ContentCollectionMgr {
public:
    static SmartPtr<ContentCollectionMgr> create() { return SmartPtr<ContentCollectionMgr>(new TestCollectionMgr()); }
};

} // namespace entrytest
