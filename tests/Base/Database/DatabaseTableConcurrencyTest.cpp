// Reads of the column tables from several threads while one thread, as the
// collection's owner thread does, writes them. Run under ThreadSanitizer too.

#include "Base/Database/DatabaseTable.h"
#include "Base/Database/DatabaseTableIndexedMap.h"

#include "OM/GP/FileName.h"

#include "LibraryScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using OM::GP::FileName;
using OM::GP::WString;

class DatabaseTableConcurrency : public omtest::LibraryTest {
protected:
};

constexpr std::uint32_t kKeys = 300;
constexpr int kRounds = 12;
constexpr int kReaders = 4;

WString digits(std::uint32_t n)
{
    std::string s = std::to_string(n);
    return WString(s.begin(), s.end());
}

// "k<key>-<round>": a reader can tell whose value it got.
WString tag(std::uint32_t key, int round)
{
    return u"k" + digits(key) + u"-" + digits(std::uint32_t(round));
}

bool belongsTo(const WString& text, std::uint32_t key)
{
    const WString prefix = u"k" + digits(key) + u"-";
    return text.compare(0, prefix.size(), prefix) == 0;
}

TEST_F(DatabaseTableConcurrency, PlainTableReadersSeeWholeValuesWhileTheOwnerWrites)
{
    DatabaseTable<FileName> table;
    std::atomic<bool> done{false};
    std::atomic<bool> wrong{false};
    std::atomic<long> reads{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            std::uint32_t key = 1 + std::uint32_t(r);
            while (!done.load()) {
                key = key % (kKeys * 4) + 1;
                const bool has = table.hasData(key);
                const FileName name = table.getData(key);
                // Either the default (never set, removed, cleared) or a name
                // written for exactly this key.
                if (!name.empty() && !belongsTo(name.getNameBody(), key))
                    wrong = true;
                if (!name.empty() && name.getExtension() != u".mp3")
                    wrong = true;
                (void)has;
                ++reads;
            }
        });
    }

    // The writes start once a read runs, however the threads are scheduled.
    while (reads.load() == 0)
        std::this_thread::yield();
    for (int round = 0; round < kRounds; ++round) {
        // Every round reaches further, so the array grows under the readers.
        const std::uint32_t last = kKeys * std::uint32_t(1 + round % 4);
        for (std::uint32_t key = 1; key <= last; ++key)
            table.setData(key, FileName(u"Party Disk:Music:" + tag(key, round) + u".mp3"));
        for (std::uint32_t key = 3; key <= last; key += 7)
            table.removeDataFromPrimaryKey(key);
        if (round % 3 == 2)
            table.clear();
    }
    done = true;
    for (auto& t : readers)
        t.join();
    EXPECT_FALSE(wrong);
    EXPECT_GT(reads.load(), 0);
}

TEST_F(DatabaseTableConcurrency, IndexedTableReadersSeeWholeValuesWhileDataKeysAreRecycled)
{
    // Many keys per value and values that come and go, so data keys are freed
    // and handed to other values while the readers read.
    DatabaseTableIndexedMap<WString, lesscasecmp> table;
    DatabaseTableIndexedMap<std::int32_t> numbers;
    std::atomic<bool> done{false};
    std::atomic<bool> wrong{false};

    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            std::uint32_t key = 1 + std::uint32_t(r);
            while (!done.load()) {
                key = key % kKeys + 1;
                const std::uint32_t group = key % 5;
                const WString text = table.getData(key);
                if (!text.empty() && !belongsTo(text, group))
                    wrong = true;
                const std::int32_t n = numbers.getData(key);
                if (n != 0 && std::uint32_t(n) % 5 != group)
                    wrong = true;
                (void)table.hasData(key);
            }
        });
    }

    for (int round = 0; round < kRounds * 4; ++round) {
        for (std::uint32_t key = 1; key <= kKeys; ++key) {
            const std::uint32_t group = key % 5;
            table.setData(key, tag(group, round));
            numbers.setData(key, std::int32_t(group + 5 * std::uint32_t(round % 9)));
        }
        for (std::uint32_t key = std::uint32_t(round % 4) + 1; key <= kKeys; key += 4) {
            table.removeDataFromPrimaryKey(key);
            numbers.removeDataFromPrimaryKey(key);
        }
        if (round % 10 == 9) {
            table.clear();
            numbers.clear();
        }
    }
    done = true;
    for (auto& t : readers)
        t.join();
    EXPECT_FALSE(wrong);
    // Recycling kept the store small: one live value per group and round at
    // most, plus what waits in the free list.
    EXPECT_LE(table.getValueCount(), 1u + 5u * 10u);
}

TEST_F(DatabaseTableConcurrency, SortsAndRangesMakeTheOrderSideBySideWhileTheOwnerWrites)
{
    // The order of the values is made by the first sort or range search after
    // a write, under the read lock: readers that ask at once must neither
    // race on it nor see it half made.
    DatabaseTableIndexedMap<WString, lesscasecmp> titles;
    DatabaseTableIndexedMap<std::int32_t> bpms;
    std::atomic<bool> done{false};
    std::atomic<bool> wrong{false};
    std::vector<std::uint32_t> keys;
    for (std::uint32_t key = 1; key <= kKeys; ++key)
        keys.push_back(key);

    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                std::vector<std::int32_t> order(keys.size());
                for (std::size_t i = 0; i < order.size(); ++i)
                    order[i] = std::int32_t(i);
                titles.sort(keys, order, true);
                std::vector<bool> seen(order.size(), false);
                for (const std::int32_t row : order) {
                    if (row < 0 || std::size_t(row) >= seen.size() || seen[std::size_t(row)])
                        wrong = true;
                    else
                        seen[std::size_t(row)] = true;
                }
                std::set<std::uint32_t> found;
                bpms.getMatchingData(120.0f, SearchExpression::eSimilar, found);
                for (const std::uint32_t key : found) {
                    const std::int32_t bpm = bpms.getData(key);
                    // A key may have moved on since the search; a value it
                    // holds now is still one the owner writes.
                    if (bpm < 100 || bpm >= 150)
                        wrong = true;
                }
            }
        });
    }

    for (int round = 0; round < kRounds * 4; ++round) {
        for (std::uint32_t key = 1; key <= kKeys; ++key) {
            titles.setData(key, tag(key % 37, round));
            bpms.setData(key, std::int32_t(100 + (key * 7 + std::uint32_t(round)) % 50));
        }
        for (std::uint32_t key = std::uint32_t(round % 3) + 1; key <= kKeys; key += 3)
            titles.removeDataFromPrimaryKey(key);
    }
    done = true;
    for (auto& t : readers)
        t.join();
    EXPECT_FALSE(wrong);
}

TEST_F(DatabaseTableConcurrency, ContainsSearchesMakeTheMasksSideBySideWhileTheOwnerWrites)
{
    // A text column makes the summaries a contains-search skips values by at
    // the first such search after a write, under the read lock. The owner
    // gives every key a value of its own each round, so each key's old value
    // is replaced in place.
    DatabaseTableIndexedMap<WString, lesscasecmp> titles;
    std::atomic<bool> done{false};
    std::atomic<bool> wrong{false};
    std::atomic<long> searches{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                // Every value of a key starts with "k<key>-".
                std::set<std::uint32_t> found;
                titles.getMatchingData(u"K1", SearchExpression::eContains, found);
                for (const std::uint32_t key : found) {
                    if (digits(key)[0] != u'1')
                        wrong = true;
                }
                searches.fetch_add(1);
            }
        });
    }

    // The writes start once a search runs, however the threads are scheduled.
    while (searches.load() == 0)
        std::this_thread::yield();
    for (int round = 0; round < kRounds * 4; ++round) {
        for (std::uint32_t key = 1; key <= kKeys; ++key)
            titles.setData(key, tag(key, round));
        for (std::uint32_t key = std::uint32_t(round % 3) + 1; key <= kKeys; key += 3)
            titles.removeDataFromPrimaryKey(key);
    }
    done = true;
    for (auto& t : readers)
        t.join();
    EXPECT_FALSE(wrong);
    EXPECT_GT(searches.load(), 0);
    std::set<std::uint32_t> found;
    titles.getMatchingData(u"K1", SearchExpression::eContains, found);
    for (const std::uint32_t key : found)
        EXPECT_EQ(digits(key)[0], u'1') << key;
    // And every key with a value that matches is found.
    std::set<std::uint32_t> expected;
    for (std::uint32_t key = 1; key <= kKeys; ++key) {
        if (titles.hasData(key) && digits(key)[0] == u'1')
            expected.insert(key);
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(found, expected);
}

TEST_F(DatabaseTableConcurrency, TablesSharingALockAreWrittenRowByRow)
{
    // Two columns on one lock, written as one row under the write lock: a
    // reader holding the read lock finds both at the same round.
    constexpr std::int32_t kValues = kRounds * 4;
    using IntTable = DatabaseTableIndexedMap<std::int32_t>;
    IntTable first;
    IntTable second;
    AtomicReadWriteLock shared;
    shared.create();
    first.shareLock(shared);
    second.shareLock(shared);
    ASSERT_EQ(&first.lock(), &second.lock());
    std::atomic<bool> done{false};
    std::atomic<bool> wrong{false};
    std::atomic<long> reads{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            std::uint32_t key = 1 + std::uint32_t(r);
            while (!done.load()) {
                key = key % kKeys + 1;
                {
                    AtomicReadWriteLock::ReadGuard guard(shared);
                    for (std::int32_t v = 1; v <= kValues; ++v) {
                        if (first.holdsLocked(key, v) != second.holdsLocked(key, v))
                            wrong = true;
                    }
                }
                reads.fetch_add(1);
            }
        });
    }

    // The writes start once a read runs, however the threads are scheduled.
    while (reads.load() == 0)
        std::this_thread::yield();
    for (std::int32_t round = 1; round <= kValues; ++round) {
        for (std::uint32_t key = 1; key <= kKeys; ++key) {
            const std::uint32_t hash = IntTable::hashForSet(round);
            AtomicReadWriteLock::WriteGuard guard(shared);
            first.setDataLocked(key, round, hash);
            second.setDataLocked(key, round, hash);
        }
    }
    done = true;
    for (auto& t : readers)
        t.join();
    EXPECT_FALSE(wrong);
    EXPECT_EQ(first.getData(kKeys), kValues);
    EXPECT_EQ(second.getData(kKeys), kValues);
}

} // namespace

TEST_F(DatabaseTableConcurrency, DefaultValuesJoinAndLeaveWhileReadersRead)
{
    // Keys go back and forth between the default value, which takes its own
    // short road to data key 0, and values of their own, over a key range
    // that grows under the readers.
    DatabaseTableIndexedMap<WString, lesscasecmp> table;
    DatabaseTableIndexedMap<std::int32_t> numbers;
    std::atomic<bool> done{false};
    std::atomic<bool> wrong{false};

    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            std::uint32_t key = 1 + std::uint32_t(r);
            while (!done.load()) {
                key = key % (kKeys * 8) + 1;
                const WString text = table.getData(key);
                if (!text.empty() && !belongsTo(text, key))
                    wrong = true;
                const std::int32_t n = numbers.getData(key);
                if (n != 0 && std::uint32_t(n) != key)
                    wrong = true;
            }
        });
    }

    for (int round = 0; round < kRounds * 2; ++round) {
        if (round % 8 == 7) {
            table.clear();
            numbers.clear();
        }
        const std::uint32_t last = kKeys * std::uint32_t(1 + round % 8);
        for (std::uint32_t key = 1; key <= last; ++key) {
            const bool bDefault = (key + std::uint32_t(round)) % 3 == 0;
            table.setData(key, bDefault ? WString() : tag(key, round));
            numbers.setData(key, bDefault ? 0 : std::int32_t(key));
        }
    }
    done = true;
    for (auto& t : readers)
        t.join();
    EXPECT_FALSE(wrong);
    // Every key the last round set holds data, the default included.
    const std::uint32_t last = kKeys * std::uint32_t(1 + (kRounds * 2 - 1) % 8);
    for (std::uint32_t key = 1; key <= last; ++key) {
        ASSERT_TRUE(table.hasData(key)) << key;
        ASSERT_TRUE(numbers.hasData(key)) << key;
        const bool bDefault = (key + std::uint32_t(kRounds * 2 - 1)) % 3 == 0;
        EXPECT_EQ(table.getDataKey(key) == 0, bDefault) << key;
        EXPECT_EQ(numbers.getData(key), bDefault ? 0 : std::int32_t(key)) << key;
    }
}
