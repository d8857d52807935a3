#pragma once
// What the collection and manager tests share: the services the entries
// need, tracks named after paths, a listener that records what it hears, a
// fixed clock, and a capture of the log.

#include "ContentEntryTestSupport.h"

#include "Base/Database/ContentCollection.h"
#include "Base/Database/ContentCollectionClock.h"
#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentCollectionMgrListener.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Utils/Log.h"

#include "OM/GP/FileName.h"
#include "OM/GP/FileTypeManager.h"

#include <TempDir.h>
#include <XmlLibraryScope.h>
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace collectiontest {

using entrytest::narrow;
using entrytest::w;

class CollectionTestBase : public entrytest::EntryTestBase {
protected:
    static void SetUpTestSuite()
    {
        EntryTestBase::SetUpTestSuite();
        // Track identities are indexed as Base64 text, made by the XML layer.
        s_pXml = std::make_unique<omtest::XmlLibraryScope>();
    }
    static void TearDownTestSuite()
    {
        s_pXml.reset();
        EntryTestBase::TearDownTestSuite();
    }
    void TearDown() override
    {
        ContentCollectionClock::setNowSource(nullptr);
        EntryTestBase::TearDown();
    }

    // A track of the file, keyed by it; its title is the name body.
    static SmartPtr<ContentEntryTrack> track(const std::string& sPath)
    {
        SmartPtr<ContentEntryTrack> made = newTrack();
        made->setFileName(OM::GP::FileName(w(sPath)), OM::GP::WString());
        return made;
    }
    static SmartPtr<const ContentEntry> asEntry(const SmartPtr<ContentEntryTrack>& made)
    {
        return SmartPtr<const ContentEntry>(made);
    }
    static ContentEntryTrack* asTrack(const SmartPtr<ContentEntry>& entry)
    {
        return entry && entry->getEntryType() == eContentEntryTypeTrack ? static_cast<ContentEntryTrack*>(entry.get())
                                                                         : nullptr;
    }
    static const ContentEntryTrack* asTrack(const SmartPtr<const ContentEntry>& entry)
    {
        return entry && entry->getEntryType() == eContentEntryTypeTrack
                   ? static_cast<const ContentEntryTrack*>(entry.get())
                   : nullptr;
    }

    static inline std::unique_ptr<omtest::XmlLibraryScope> s_pXml;
};

// Listeners hear on the owner thread; the recording is guarded all the same
// for the tests that commit from several threads.
class RecordingListener : public ContentCollectionMgrListener {
public:
    void onCollectionProgress(int, float) override {}
    void onEntriesCommitted(const std::set<ContentEntryPrimaryKey>& keys) override
    {
        std::lock_guard<std::mutex> lock(m_mx);
        m_vecEntryCalls.push_back(keys);
    }
    void onListsCommitted(const std::set<OM::GP::WString>& paths) override
    {
        std::lock_guard<std::mutex> lock(m_mx);
        m_vecListCalls.push_back(paths);
    }

    std::vector<std::set<ContentEntryPrimaryKey>> entryCalls()
    {
        std::lock_guard<std::mutex> lock(m_mx);
        return m_vecEntryCalls;
    }
    std::vector<std::set<OM::GP::WString>> listCalls()
    {
        std::lock_guard<std::mutex> lock(m_mx);
        return m_vecListCalls;
    }
    void forget()
    {
        std::lock_guard<std::mutex> lock(m_mx);
        m_vecEntryCalls.clear();
        m_vecListCalls.clear();
    }

private:
    std::mutex m_mx;
    std::vector<std::set<ContentEntryPrimaryKey>> m_vecEntryCalls;
    std::vector<std::set<OM::GP::WString>> m_vecListCalls;
};

// A manager of its own for every test, heard by a recording listener.
class ManagerTestBase : public CollectionTestBase {
protected:
    void SetUp() override
    {
        m_mgr = ContentCollectionMgr::create(nullptr, true, OM::GP::HThread());
        m_mgr->addListener(&m_listener);
    }
    void TearDown() override
    {
        m_mgr->removeListener(&m_listener);
        m_mgr->setChangeFlag(nullptr);
        m_mgr->reset(false);
        m_mgr.reset();
        CollectionTestBase::TearDown();
    }

    SmartPtr<ContentCollectionMgr> m_mgr;
    RecordingListener m_listener;
};

// The clock of the collection stopped at one local moment.
template <int Year, int Month, int Day, int Hour, int Minute, int Second>
bool fixedNow(std::tm& now)
{
    now = std::tm();
    now.tm_year = Year - 1900;
    now.tm_mon = Month - 1;
    now.tm_mday = Day;
    now.tm_hour = Hour;
    now.tm_min = Minute;
    now.tm_sec = Second;
    return true;
}

// Starts the log into a temporary file for its lifetime and keeps every line.
class LogCapture : public LogListener {
public:
    LogCapture()
    {
        const std::string sPath = m_dir.file("capture.log");
        OM::GP::FileName name(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(sPath.c_str())));
        name.setType(OM::GP::FileTypeManager::getStdType(OM::GP::FileTypeManager::eUnknown));
        m_bStarted = Log::init(name);
        std::atomic<bool> done{false};
        Log::addListener(this, &done);
        Log::log(eVerbosityInfo, u"capture");
    }
    ~LogCapture()
    {
        std::atomic<bool> done{false};
        Log::removeListener(this, &done);
        Log::log(eVerbosityInfo, u"capture end");
        if (m_bStarted)
            Log::deInit();
    }
    void onLogEntry(const LogEntry& entry) override
    {
        std::lock_guard<std::mutex> lock(m_mx);
        m_vecLines.push_back(narrow(entry.m_sText));
    }
    bool started() const { return m_bStarted; }
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(m_mx);
        return m_vecLines;
    }
    bool contains(const std::string& sPart)
    {
        for (const std::string& sLine : lines()) {
            if (sLine.find(sPart) != std::string::npos)
                return true;
        }
        return false;
    }

private:
    omtest::TempDir m_dir;
    bool m_bStarted = false;
    std::mutex m_mx;
    std::vector<std::string> m_vecLines;
};

} // namespace collectiontest
