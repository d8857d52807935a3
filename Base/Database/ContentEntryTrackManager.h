#pragma once
// The track index of one collection: copies of the searchable and sortable
// properties of every stored track, in per-key column tables, so that a
// search or a sort works on each column's value index instead of visiting
// every track. The tracks keep their own data; the collection hands every
// track it stores or updates to addContentEntryTrack and tells the index of
// every removal.
// The file path column copies nothing: it reads each key's path from the key
// registry (DatabaseTableKeyPath), so the registry (PrimaryKeyManager's
// instance) must outlive the index.
//
// A key that leaves the index leaves every column, whatever its family, so a
// search on any column never finds a track the collection no longer holds.
//
// The indexed columns, the file path column included, share one lock:
// addContentEntryTrack compares a track's row under one read lock and writes
// what changed under one write lock, so a reader sees a track's indexed
// values either all before or all after a commit (the audio identity
// column, on the same lock, is written just after that write section). Every column operation takes
// the lock on its own and none holds it across another column's operation,
// since the lock does not nest. A key is written by one commit at a time
// (the collection commits on its owner thread): what was found unchanged
// under the read lock is not compared again under the write lock.

#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/DatabaseTable.h"
#include "Base/Database/DatabaseTableIndexedMap.h"
#include "Base/Database/DatabaseTableKeyPath.h"
#include "Base/Database/EContentEntryTypes.h"
#include "Base/Database/EListSortDirection.h"
#include "Base/Database/SearchExpression.h"
#include "Base/Utils/SmartPtr.h"

#include "OM/GP/CriticalSection.h"
#include "OM/GP/FileName.h"
#include "OM/GP/Types.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace OM {
namespace OKL {
class AlphaNumericalValue;
}
} // namespace OM

class ContentEntryTrackManager {
public:
    using TextColumn = DatabaseTableIndexedMap<OM::GP::WString, lesscasecmp>;
    using IntColumn = DatabaseTableIndexedMap<std::int32_t>;
    using FloatColumn = DatabaseTableIndexedMap<float>;
    using BoolColumn = DatabaseTableIndexedMap<bool>;
    using DateTimeColumn = DatabaseTableIndexedMap<boost::posix_time::ptime>;
    // Case-sensitive: Base64 texts differ by letter case.
    using TrackIdColumn = DatabaseTableIndexedMap<OM::GP::WString>;

    static constexpr int kTextColumns = 22;
    static constexpr int kIntColumns = 14;
    static constexpr int kFloatColumns = 5;
    static constexpr int kBoolColumns = 3;
    static constexpr int kDateTimeColumns = 2;

    // The columns as numbered within their family.
    enum ETextColumn : int {
        eTextArtist = 0,
        eTextTitle = 1,
        eTextAlbum = 2,
        eTextLabel = 3,
        eTextGenre = 4,
        eTextKey = 5,
        eTextComment = 6,
        eTextComment2 = 7,
        eTextLyrics = 8,
        eTextRemixer = 9,
        eTextProducer = 10,
        eTextMix = 11,
        eTextCatalogNo = 12,
        eTextCoverArtId = 15,
        eTextFilePath = 21,
    };
    enum EIntColumn : int {
        eIntImportDate = 0,
        eIntReleaseDate = 1,
        eIntPlayTime = 3,
        eIntBitRateKbps = 4,
        eIntTrackNum = 5,
        // The album's number of tracks, for the track number's text.
        eIntOfTracks = 6,
        eIntPlayCount = 7,
        eIntRating = 8,
        eIntStateFlags = 12,
        eIntLastPlayedDate = 13,
    };
    enum EFloatColumn : int {
        eFloatBpm = 1,
    };
    enum EBoolColumn : int {
        eBoolAnalyzed = 2,
    };

    // Throws when a column's lock cannot be created.
    ContentEntryTrackManager();
    ~ContentEntryTrackManager();
    ContentEntryTrackManager(const ContentEntryTrackManager&) = delete;
    ContentEntryTrackManager& operator=(const ContentEntryTrackManager&) = delete;

    // Stores the track's indexed properties under its primary key, replacing
    // what the columns held for it.
    void addContentEntryTrack(SmartPtr<ContentEntryTrack>& track);
    // The same under another key: for a stored track whose map key changed
    // before its own key fields follow.
    void addContentEntryTrack(std::uint32_t key, const ContentEntryTrack& track);
    // The key leaves every column.
    void removeTrack(std::uint32_t key);
    // Every key leaves every column.
    void removeAllTracks();

    // Adds the key of every track that satisfies the one term (its chain is
    // not followed); never removes keys. A text-mode term whose text reads
    // wholly as a number also searches the numeric columns, with the similar
    // operator.
    void matchSingleExpression(const SearchExpression& term, std::set<std::uint32_t>& keys) const;
    // The keys, ascending, of every track the chain that starts at the term
    // selects: each term as above, combined with the result so far by the
    // join of the term before it (0 AND, 1 OR), left to right without
    // precedence; any other join selects nothing.
    void matchExpression(const SearchExpression& first, std::vector<std::uint32_t>& keys) const;
    // Reorders the rows (positions in keys) by the list column given first,
    // ascending for direction 0, else descending; columns 1, 24 and above 27
    // leave the rows as they are.
    void sortList(const std::vector<std::uint32_t>& keys, std::vector<std::int32_t>& rows,
                  const std::pair<unsigned int, eListSortDirection>& by) const;
    // The display value of a list column (EContentListColumns) of the key's
    // track, from the columns; column 0 leaves the value as it was.
    void getPropertyString(std::uint32_t key, int nColumn, OM::OKL::AlphaNumericalValue& value) const;

    // Whether addContentEntryTrack fills the track-identity column; off when
    // the index is made.
    void setTrackIdIndexed(bool bIndexed) { m_bIndexTrackId.store(bIndexed); }
    bool isTrackIdIndexed() const { return m_bIndexTrackId.load(); }

    // The file path column is a column of its own that reads the paths from
    // the key registry (DatabaseTableKeyPath).
    const TextColumn& getTextColumn(int n) const
    {
        return n == eTextFilePath ? static_cast<const TextColumn&>(m_filePaths) : m_aText[n];
    }
    const IntColumn& getIntColumn(int n) const { return m_aInt[n]; }
    const FloatColumn& getFloatColumn(int n) const { return m_aFloat[n]; }
    const BoolColumn& getBoolColumn(int n) const { return m_aBool[n]; }
    const DateTimeColumn& getDateTimeColumn(int n) const { return m_aDateTime[n]; }
    const TrackIdColumn& getTrackIdColumn() const { return m_trackId; }
    const DatabaseTable<OM::GP::FileName>& getFileNameTable() const { return m_fileNames; }
    const DatabaseTable<EContentEntryTypes>& getEntryTypeTable() const { return m_entryTypes; }
    const DatabaseTable<ContentEntryTrack::CueList>& getCueListTable() const { return m_cueLists; }

    // The columns a term on all fields searches, in this order.
    const std::vector<int>& getTextSearchList() const { return m_vecTextSearch; }
    const std::vector<int>& getIntSearchList() const { return m_vecIntSearch; }
    const std::vector<int>& getFloatSearchList() const { return m_vecFloatSearch; }

private:
    // Calls f with every column on m_rowLock, the file path column included.
    template <class F>
    void forEachIndexedColumn(F f)
    {
        for (TextColumn& column : m_aText)
            f(column);
        f(m_filePaths);
        for (IntColumn& column : m_aInt)
            f(column);
        for (FloatColumn& column : m_aFloat)
            f(column);
        for (BoolColumn& column : m_aBool)
            f(column);
        for (DateTimeColumn& column : m_aDateTime)
            f(column);
        f(m_trackId);
    }

    // One term's keys as marks, one byte by key (1 for a key selected), in
    // place of what marks held.
    void markTerm(const SearchExpression& term, std::vector<std::uint8_t>& marks) const;

    // The lock of the indexed columns below; made before them.
    AtomicReadWriteLock m_rowLock;
    // Text column eTextFilePath stays empty: m_filePaths stands for it. It
    // reads the key registry, which outlives the index.
    std::array<TextColumn, kTextColumns> m_aText;
    DatabaseTableKeyPath m_filePaths;
    std::array<IntColumn, kIntColumns> m_aInt;
    std::array<FloatColumn, kFloatColumns> m_aFloat;
    std::array<BoolColumn, kBoolColumns> m_aBool;
    std::array<DateTimeColumn, kDateTimeColumns> m_aDateTime;
    TrackIdColumn m_trackId;
    // Plain columns; nothing fills them yet, but a removed key leaves them
    // like every other column.
    DatabaseTable<OM::GP::FileName> m_fileNames;
    DatabaseTable<EContentEntryTypes> m_entryTypes;
    DatabaseTable<ContentEntryTrack::CueList> m_cueLists;

    std::atomic<bool> m_bIndexTrackId{false};
    std::vector<int> m_vecTextSearch;
    std::vector<int> m_vecIntSearch;
    std::vector<int> m_vecFloatSearch;

    // The keys of removed tracks leave this set; nothing else reads or fills
    // it.
    mutable OM::GP::CriticalSection m_csKeys;
    std::set<std::uint32_t> m_setKeys;
};
