#pragma once
// An ordered list of collection entries held by their primary keys: a
// playlist or crate, the play history, a dynamic list, or the list of all
// tracks.
//
// A list never holds entry objects. The entries live in the collection of the
// list's manager and are fetched from it when needed; adding an entry the
// collection lacks commits it there first. The same key may stand in several
// rows. Beside the rows the list keeps, for every key, the set of rows where
// it stands, so duplicate checks, removal by key and key changes cost a
// lookup, not a scan; a key in one row takes no more than its hash entry.
//
// A list has no lock: one thread edits it at a time (lists reach the manager's
// tree through ContentCollectionMgr::commitList). Its operations call each
// other through their virtual slots, so a derived list's overrides take part
// in the composite ones (removeSelected, copyTo, addContentList, ...).

#include "Base/Database/ContentEntryPrimaryKey.h"
#include "Base/Database/ContentListRowSet.h"
#include "Base/Database/EContentEntryTypes.h"
#include "Base/Database/EContentListColumns.h"
#include "Base/Database/EContentListTypes.h"
#include "Base/Database/EListSortDirection.h"
#include "Base/Database/SearchExpression.h"
#include "Base/Utils/RefCount.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/AtomicCounter.h"
#include "OM/GP/FileName.h"
#include "OM/GP/FileType.h"
#include "OM/GP/Types.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace OM {
namespace OKL {
class AlphaNumericalValue;
}
} // namespace OM

class ContentCollectionMgr;
class ContentEntry;
class IAppBase;
class ProgressIndicator;

class ContentList : public RefCount {
public:
    // One row.
    struct IndexInfo {
        ContentEntryPrimaryKey m_key;
        bool m_bSelected = false;
        // Whether the row was counted as a track row when it was added. The
        // entry may have left the collection by the time the row goes, so the
        // row itself remembers what to uncount.
        bool m_bTrack = false;
    };

    // Column number (EContentListColumns) and direction, most significant
    // first.
    using SortCriteria = std::list<std::pair<unsigned int, eListSortDirection>>;

    // How the list is shown. The list keeps and copies it; of its fields it
    // interprets only the selection anchor.
    struct DisplayInfo {
        // The row whose selection was set last, -1 for none. Edits keep it on
        // the same row.
        int m_nSelectionAnchor = -1;
        int m_nViewValue1 = 0;
        int m_nViewValue2 = 0;
        SortCriteria m_sortCriteria;
        OM::GP::WString m_sViewText;
        // A search kept with the view settings; the list never evaluates it.
        SearchExpression m_filter;
        int m_nViewValue3 = 0;
    };

    // The rows of one key, ascending.
    using RowSet = ContentListRowSet;

    // A ContentList for type 0, a ContentListHistory for 1, a
    // ContentListDynamic for 2; empty for any other type. The collection-list
    // flag marks the manager's list of all tracks.
    static SmartPtr<ContentList> create(IAppBase* pApplication, EContentListTypes eType,
                                        const SmartPtr<ContentCollectionMgr>& manager, bool bCollectionList);

    // "LIST", "PROTOCOL", "DYNAMIC"; "???" for anything else.
    static OM::GP::WString translateTypeEnumToString(EContentListTypes eType);
    // Exact, case-sensitive: "PROTOCOL" 1, "DYNAMIC" 2; "LIST", "SET", null
    // and every other text 0.
    static EContentListTypes translateTypeStringToEnum(const OM::GP::WChar* pText);

    // Lists that keep data beside their rows override these two; a plain list
    // has none. adjustExtendedDataOrder: the rows were reordered so that new
    // row k is old row order[k]. copyExtendedData: the source's data of
    // sourceRow now belongs to row.
    virtual void adjustExtendedDataOrder(const std::vector<int>& order);
    virtual void copyExtendedData(int nRow, const SmartPtr<const ContentList>& source, int nSourceRow);
    virtual EContentListTypes getContentListType() const;
    virtual OM::GP::WString getContentListTypeAsString() const;

    // Adds every file of the group found in the folder of the name's volume
    // and directory (and below it when recursive), one track each, at the
    // position (negative: at the end), all in one commit batch. The abort
    // flag, when given, is read between files and may be set from another
    // thread; the progress indicator, when given, hears about every 16th
    // file. Gives the number of rows added.
    virtual int addDirectory(const OM::GP::FileName& folder, int nPosition, bool bRecursive,
                             OM::GP::FileTypeGroupHandle hGroup, bool bRejectDuplicate,
                             const std::atomic<bool>* pAbort, ProgressIndicator* pProgress);
    // Inserts a row of the entry's key at the position (negative or past the
    // end: appended). An entry the collection does not hold, or any entry with
    // bForceCommit, is committed first: in a batch of its own when pCounter is
    // null, else into the caller's batch, whose endCommit is the caller's.
    // With bRejectDuplicate a key already in the list adds no row (a commit
    // made stands). bSpare is not used. Gives the new row, or -1.
    virtual int add(const SmartPtr<const ContentEntry>& entry, int nPosition, bool bForceCommit, bool bSpare,
                    bool bRejectDuplicate, OM::GP::AtomicCounter* pCounter, int nCommitFlags);
    // Inserts a row of a key the collection holds already, counted as an
    // entry of the type, at the position (as add places it); it never
    // commits, so no entry is needed. Gives the new row, or -1 and no row
    // when the collection does not hold the key (add then takes the entry).
    virtual int addStored(const ContentEntryPrimaryKey& key, EContentEntryTypes eType, int nPosition);
    // Adds the source's entries in their order (only its selected rows when
    // asked) at the position, with add's meaning of the flags; with
    // bExpandDirectories a directory entry becomes the files of its folder.
    // Gives the first new row, -1 when none was added.
    virtual int addContentList(const SmartPtr<const ContentList>& source, int nPosition, bool bForceCommit,
                               bool bSelectedOnly, bool bSpare, bool bExpandDirectories, bool bRejectDuplicate);
    // False when the row does not exist.
    virtual bool remove(int nRow);
    // Removes the rows from the highest down; true.
    virtual bool remove(const std::set<int>& rows);
    // Removes every row of the keys; gives how many.
    virtual int remove(const std::set<ContentEntryPrimaryKey>& keys);
    virtual bool removeSelected();
    // Keeps the first row of every key; true.
    virtual bool removeDuplicates();
    // Moves one row, the rows between closing up. False when either index is
    // out of range.
    virtual bool move(int nFrom, int nTo);
    // Drops every row; sort criteria, filter and play cursor stay. True.
    virtual bool clear();
    // Replaces the sort criteria; the rows stay as they are. True.
    virtual bool sort(const SortCriteria& criteria);
    // A new list of the same type, application and manager (not the
    // collection list) with the rows, their selection, the display info and
    // the name; empty when it cannot be made or filled.
    virtual SmartPtr<ContentList> copy(bool bSelectedOnly) const;
    // The same with the given rows in the given order.
    virtual SmartPtr<ContentList> mappedCopy(const std::vector<int>& rows) const;
    // Clears the target and fills it with the display info and the rows (all,
    // the selected ones, or the given ones in the given order). False when a
    // row's entry cannot be added (the rows added so far stay) and for the
    // list itself as target.
    virtual bool copyTo(const SmartPtr<ContentList>& target, bool bSelectedOnly, const std::vector<int>* pRows) const;
    // Moves the selected rows, in their order, into one block at the target
    // row (negative or past the end: at the end). True.
    virtual bool moveSelectedEntries(int nTarget);
    // The first, next or previous row whose entry has the type, -1 when none.
    // A key the collection no longer holds matches no type. getPrev from a
    // negative row or one past the end starts at the last row.
    virtual int getFirst(EContentEntryTypes eType) const;
    virtual int getNext(int nRow, EContentEntryTypes eType) const;
    virtual int getPrev(int nRow, EContentEntryTypes eType) const;
    // Kept for the list's owner; not checked.
    virtual int getPlayCursor() const;
    virtual void setPlayCursor(int nRow);
    // The row's key; null outside the rows.
    virtual const ContentEntryPrimaryKey* getEntryPrimaryKey(int nRow) const;
    // The entry of the row's key as the manager hands it out; empty outside
    // the rows and for a key the collection does not hold.
    virtual SmartPtr<const ContentEntry> getEntry(int nRow) const;
    // The lowest selected row, -1 when none.
    virtual int getTopSelection() const;
    // The lowest selected row above the given one, -1 when none or when the
    // row after the given one does not exist.
    virtual int getNextSelection(int nRow) const;
    // Clears every selection bit; no anchor.
    virtual void clearSelection();
    // Selects every row; the anchor is row 0 (none for an empty list).
    virtual void selectAll();
    // Sets or clears the row's bit and makes the row the anchor either way;
    // nothing for a row that does not exist.
    virtual void setSelection(int nRow, bool bSelected);
    // False for a row that does not exist.
    virtual bool getSelection(int nRow) const;
    virtual bool hasExtendedData() const;
    // The value of a list cell (EContentListColumns): "entry not found" for
    // a row outside the list or an entry the collection no longer holds,
    // "entry not a track" for any other entry type; column 1 the number
    // row + 1, columns 0 and 24 an empty text, every other column the
    // track's own value (ContentEntryTrack::getValue).
    virtual void getEntryValue(int nRow, int nColumn, OM::OKL::AlphaNumericalValue& value) const;

    // Writes the list's tracks as an XHTML page with one table of the given
    // columns (EContentListColumns). The file takes the standard "unknown"
    // type. False when the page cannot be made or written; an existing file
    // then keeps its bytes.
    bool writeHTML(OM::GP::FileName& file, const std::vector<EContentListColumns>& columns) const;

    // Every row of the old key takes the new key. False when the old key is
    // not in the list. Selection, counters and change level stay.
    bool replaceEntry(const ContentEntryPrimaryKey& oldKey, const ContentEntryPrimaryKey& newKey);
    // The manager's call when an entry's key changed: replaceEntry.
    bool onEntryPrimaryKeyChanged(const ContentEntryPrimaryKey& oldKey, const ContentEntryPrimaryKey& newKey);

    int getNumEntries() const noexcept { return static_cast<int>(m_vecIndex.size()); }
    // The rows that were added as tracks and are still in the list.
    std::uint32_t getNumTracks() const noexcept { return m_uNumTracks; }
    // The rows of the key, ascending; null when the key is not in the list.
    const RowSet* getPositions(const ContentEntryPrimaryKey& key) const;
    bool containsEntry(const ContentEntryPrimaryKey& key) const { return m_mapPositions.count(key) != 0; }

    // 0 as made, at least 1 once cleared, 2 once edited; it never goes down.
    int getChangeLevel() const noexcept { return m_nChangeLevel; }
    const DisplayInfo& getDisplayInfo() const noexcept { return m_displayInfo; }
    bool isCollectionList() const noexcept { return m_bCollectionList; }

    const OM::GP::WString& getName() const noexcept { return m_sName; }
    void setName(const OM::GP::WString& sName) { m_sName = sName; }
    // The path of the manager's tree node that holds the list; empty while it
    // sits in no node.
    const OM::GP::WString& getTreePath() const noexcept { return m_sTreePath; }
    void setTreePath(const OM::GP::WString& sPath) { m_sTreePath = sPath; }

    IAppBase* getApplication() const noexcept { return m_pApplication; }
    const SmartPtr<ContentCollectionMgr>& getContentCollectionMgr() const noexcept { return m_spContentCollectionMgr; }

protected:
    ContentList(IAppBase* pApplication, const SmartPtr<ContentCollectionMgr>& manager, bool bCollectionList);
    ~ContentList() override;

    // Copies the row at nFrom over the row at nTo and moves the index in the
    // key's row set along.
    void moveIndex(int nFrom, int nTo);

private:
    // The row of add and addStored, the commit done.
    int insertRow(const ContentEntryPrimaryKey& key, bool bTrack, int nPosition);

    bool isRow(int nRow) const noexcept { return nRow >= 0 && static_cast<std::size_t>(nRow) < m_vecIndex.size(); }
    void raiseChangeLevel(int nLevel) noexcept
    {
        if (m_nChangeLevel < nLevel)
            m_nChangeLevel = nLevel;
    }
    // The file-type group of tracks for expanding a directory entry.
    OM::GP::FileTypeGroupHandle getTracksGroup() const;

    SmartPtr<ContentCollectionMgr> m_spContentCollectionMgr;
    IAppBase* m_pApplication;
    OM::GP::WString m_sName;
    std::vector<IndexInfo> m_vecIndex;
    std::unordered_map<ContentEntryPrimaryKey, RowSet> m_mapPositions;
    int m_nChangeLevel = 0;
    DisplayInfo m_displayInfo;
    int m_nPlayCursor = -1;
    std::uint32_t m_uNumTracks = 0;
    bool m_bCollectionList;
    OM::GP::WString m_sTreePath;
};
