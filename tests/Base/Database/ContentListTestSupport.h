#pragma once
// What the list tests share: a manager on the test's thread, tracks named by
// one letter, and a check of the list's row bookkeeping.

#include "ContentEntryTestSupport.h"

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntryDir.h"
#include "Base/Database/ContentList.h"

#include "OM/GP/Thread.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace listtest {

class ContentListTestBase : public entrytest::EntryTestBase {
protected:
    void SetUp() override
    {
        m_mgr = ContentCollectionMgr::create(nullptr, true, OM::GP::HThread());
        ASSERT_TRUE(m_mgr);
    }
    void TearDown() override
    {
        // Lists hold the manager; the manager may hold lists of its tree.
        m_lists.clear();
        if (m_mgr)
            m_mgr->reset(false);
        m_mgr.reset();
        entrytest::EntryTestBase::TearDown();
    }

    SmartPtr<ContentList> makeList(EContentListTypes eType = eContentListTypeList)
    {
        SmartPtr<ContentList> list = ContentList::create(nullptr, eType, m_mgr, false);
        m_lists.push_back(list);
        return list;
    }

    // A track of the file "Crates:<letter>.mp3", not yet in the collection.
    SmartPtr<ContentEntryTrack> track(char cLetter)
    {
        const OM::GP::WString sPath = u"Crates:" + entrytest::w(std::string(1, cLetter)) + u".mp3";
        SmartPtr<ContentEntryTrack> entry = newTrack();
        entry->setFileName(OM::GP::FileName(sPath), OM::GP::WString());
        m_letters[entry->getPrimaryKey()] = cLetter;
        return entry;
    }

    // A directory entry of the folder "Crates:<letter>:".
    SmartPtr<ContentEntry> directory(char cLetter)
    {
        SmartPtr<ContentEntry> entry = newEntry(eContentEntryTypeDir);
        static_cast<ContentEntryDir*>(entry.get())
            ->setFileName(OM::GP::FileName(u"Crates:" + entrytest::w(std::string(1, cLetter)) + u":"));
        m_letters[entry->getPrimaryKey()] = cLetter;
        return entry;
    }

    // Appends one track per letter; tracks of the same letter share a key.
    void fill(const SmartPtr<ContentList>& list, const std::string& sLetters)
    {
        for (char c : sLetters)
            ASSERT_GE(list->add(SmartPtr<const ContentEntry>(track(c)), -1, false, false, false, nullptr, 0), 0);
    }

    ContentEntryPrimaryKey key(char cLetter)
    {
        for (const auto& known : m_letters) {
            if (known.second == cLetter)
                return known.first;
        }
        return track(cLetter)->getPrimaryKey();
    }

    // The rows as letters ('?' for a key no letter was made for).
    std::string letters(const SmartPtr<ContentList>& list) const
    {
        std::string sResult;
        for (int i = 0; i < list->getNumEntries(); ++i) {
            const auto it = m_letters.find(*list->getEntryPrimaryKey(i));
            sResult += it == m_letters.end() ? '?' : it->second;
        }
        return sResult;
    }

    // The selected rows as letters.
    std::string selected(const SmartPtr<ContentList>& list) const
    {
        std::string sResult;
        for (int i = 0; i < list->getNumEntries(); ++i) {
            if (list->getSelection(i))
                sResult += m_letters.at(*list->getEntryPrimaryKey(i));
        }
        return sResult;
    }

    void select(const SmartPtr<ContentList>& list, const std::string& sLetters)
    {
        for (int i = 0; i < list->getNumEntries(); ++i)
            list->setSelection(i, sLetters.find(m_letters.at(*list->getEntryPrimaryKey(i))) != std::string::npos);
    }

    // Every row stands in its key's row set, every row set holds exactly the
    // rows of its key, and no key without rows keeps a set.
    ::testing::AssertionResult positionsExact(const SmartPtr<ContentList>& list) const
    {
        std::map<ContentEntryPrimaryKey, ContentList::RowSet> expected;
        for (int i = 0; i < list->getNumEntries(); ++i)
            expected[*list->getEntryPrimaryKey(i)].insert(i);
        for (const auto& rows : expected) {
            const ContentList::RowSet* pActual = list->getPositions(rows.first);
            if (!pActual)
                return ::testing::AssertionFailure() << "key " << rows.first.getValue() << " has no row set";
            if (*pActual != rows.second)
                return ::testing::AssertionFailure() << "row set of key " << rows.first.getValue() << " is wrong";
        }
        for (const auto& known : m_letters) {
            if (expected.count(known.first) == 0 && list->getPositions(known.first) != nullptr)
                return ::testing::AssertionFailure() << "key " << known.first.getValue() << " has rows left over";
        }
        return ::testing::AssertionSuccess();
    }

    SmartPtr<ContentCollectionMgr> m_mgr;
    std::vector<SmartPtr<ContentList>> m_lists;
    std::map<ContentEntryPrimaryKey, char> m_letters;
};

} // namespace listtest
