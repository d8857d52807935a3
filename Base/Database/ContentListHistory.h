#pragma once
// The play history: a list whose every row carries when its entry started,
// how long it played and on which deck. The records are kept parallel to the
// rows through every edit; the composite operations of ContentList reach
// add, remove and move through their slots and so keep them in step too.

#include "Base/Database/ContentList.h"

#include <cstdint>
#include <vector>

class ContentListHistory : public ContentList {
public:
    struct DataExt {
        float m_fStartTime = 0.0f;  // time of day, seconds
        std::int32_t m_nStartDate = 0; // year << 16 | month << 8 | day, 0 for none
        float m_fDuration = 0.0f;   // seconds
        std::int32_t m_nDeck = -1;  // 0 for the first deck, -1 for none
    };

    // False, leaving the outputs alone, for a row that does not exist.
    bool getExtendedData(int nRow, float& fStartTime, int& nStartDate, float& fDuration, int& nDeck) const;
    // False for a row that does not exist.
    bool setExtendedData(int nRow, float fStartTime, int nStartDate, float fDuration, int nDeck);

    // ContentList
    void adjustExtendedDataOrder(const std::vector<int>& order) override;
    // Only from another history list, and only between rows that exist.
    void copyExtendedData(int nRow, const SmartPtr<const ContentList>& source, int nSourceRow) override;
    EContentListTypes getContentListType() const override { return eContentListTypeHistory; }
    int add(const SmartPtr<const ContentEntry>& entry, int nPosition, bool bForceCommit, bool bSpare,
            bool bRejectDuplicate, OM::GP::AtomicCounter* pCounter, int nCommitFlags) override;
    int addStored(const ContentEntryPrimaryKey& key, EContentEntryTypes eType, int nPosition) override;
    bool remove(int nRow) override;
    using ContentList::remove;
    bool move(int nFrom, int nTo) override;
    bool clear() override;
    bool hasExtendedData() const override { return true; }
    // Columns 28 start date and time, 29 duration and 30 deck come from the
    // row's record (an empty text for a row outside the list); the others
    // as in any list.
    void getEntryValue(int nRow, int nColumn, OM::OKL::AlphaNumericalValue& value) const override;

protected:
    friend class ContentList;

    ContentListHistory(IAppBase* pApplication, const SmartPtr<ContentCollectionMgr>& manager, bool bCollectionList);
    ~ContentListHistory() override;

private:
    bool isRecord(int nRow) const noexcept { return nRow >= 0 && nRow < getNumEntries(); }
    // An empty record for the new row (none when the add gave -1); gives the
    // row.
    int insertRecord(int nRow);

    std::vector<DataExt> m_vecExtendedData;
};
