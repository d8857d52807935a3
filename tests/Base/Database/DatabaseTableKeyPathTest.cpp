#include "ContentEntryTestSupport.h"

#include "Base/Database/DatabaseTableIndexedMap.h"
#include "Base/Database/DatabaseTableKeyPath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using entrytest::narrow;
using OM::GP::WString;
using Op = SearchExpression::EOperator;
using TextTable = DatabaseTableIndexedMap<WString, lesscasecmp>;

// Paths that no two of differ only in letter case: on them the path column
// must answer exactly as a case-insensitive text column holding the same
// paths does.
const char16_t* const kPaths[] = {
    u"Music:KeyPath:b.mp3",   u"Music:KeyPath:A.mp3",          u"Music:KeyPath:\u00c4rger.flac",
    u"Music:KeyPath:c d.MP3", u"Other:Sets:zz top.wav",        u"Music:KeyPath:a:deep.mp3",
    u"Music:KeyPath:10.mp3",  u"Music:KeyPath:stra\u00dfe.mp3",
};

class DatabaseTableKeyPathTest : public entrytest::EntryTestBase {
protected:
    void SetUp() override
    {
        for (const char16_t* pPath : kPaths) {
            const std::uint32_t key = keyOf(pPath).getValue();
            m_keys.push_back(key);
            m_column.add(key);
            m_reference.setData(key, pPath);
        }
    }

    std::vector<std::uint32_t> search(const TextTable& table, const WString& value, Op eOperator) const
    {
        std::vector<std::uint32_t> found;
        table.appendMatchingKeys(value, eOperator, found);
        return found;
    }

    std::vector<std::int32_t> sorted(const TextTable& table, const std::vector<std::uint32_t>& keys,
                                     std::vector<std::int32_t> order, bool bAscending) const
    {
        table.sort(keys, order, bAscending);
        return order;
    }

    std::vector<std::uint32_t> m_keys;
    DatabaseTableKeyPath m_column;
    TextTable m_reference;
};

} // namespace

TEST_F(DatabaseTableKeyPathTest, SearchesAnswerAsTheTextColumn)
{
    struct Row {
        Op eOperator;
        const char16_t* pValue;
        std::size_t nExpected;
    };
    const Row rows[] = {
        {SearchExpression::eEqual, u"music:keypath:a.MP3", 1},
        {SearchExpression::eEqual, u"Music:KeyPath:\u00e4rger.flac", 1},
        {SearchExpression::eEqual, u"Music:KeyPath:", 0},
        {SearchExpression::eContains, u"MP3", 6},
        {SearchExpression::eContains, u"STRASSE", 1},
        {SearchExpression::eContains, u"", 0},
        {SearchExpression::eNotEqual, u"MP3", 2},
        {SearchExpression::eNotEqual, u"", 8},
        {SearchExpression::eGreater, u"Music:KeyPath:a", 6},
        {SearchExpression::eLess, u"Music:KeyPath:a", 2},
        {SearchExpression::eSimilar, u"Music", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(int(r.eOperator)) + " " + narrow(r.pValue));
        const std::vector<std::uint32_t> found = search(m_column, r.pValue, r.eOperator);
        EXPECT_EQ(found, search(m_reference, r.pValue, r.eOperator));
        EXPECT_EQ(found.size(), r.nExpected);
    }
}

TEST_F(DatabaseTableKeyPathTest, SortsAsTheTextColumn)
{
    // A key the column does not hold, a repeated key and positions outside
    // the keys come first or stay, as in every column.
    std::vector<std::uint32_t> keys = m_keys;
    keys.push_back(keyOf(u"Music:KeyPath:not held.mp3").getValue());
    keys.push_back(m_keys[3]);
    const std::vector<std::int32_t> order = {9, 0, 8, 1, 2, 3, 4, 5, 6, 7, -1, 42};
    for (const bool bAscending : {true, false}) {
        SCOPED_TRACE(bAscending);
        EXPECT_EQ(sorted(m_column, keys, order, bAscending), sorted(m_reference, keys, order, bAscending));
    }
    // Case-insensitive: "A.mp3" (position 1) before "b.mp3" (position 0).
    const std::vector<std::int32_t> two = sorted(m_column, m_keys, {0, 1}, true);
    EXPECT_EQ(two, (std::vector<std::int32_t>{1, 0}));
}

TEST_F(DatabaseTableKeyPathTest, HoldsKeysAndReadsTheirPathsFromTheRegistry)
{
    EXPECT_EQ(narrow(m_column.getData(m_keys[1])), "Music:KeyPath:A.mp3");
    const std::uint32_t other = keyOf(u"Music:KeyPath:other.mp3").getValue();
    EXPECT_FALSE(m_column.hasData(other));
    EXPECT_TRUE(m_column.getData(other).empty());
    EXPECT_FALSE(m_column.hasData(other + 100000));

    // Read through the text column's interface, as the track index hands
    // its columns out.
    const TextTable& asText = m_column;
    m_column.setData(other, u"ignored: the key's own path is the value");
    EXPECT_TRUE(asText.hasData(other));
    EXPECT_EQ(narrow(asText.getData(other)), "Music:KeyPath:other.mp3");
    EXPECT_EQ(search(asText, u"OTHER.MP3", SearchExpression::eContains), std::vector<std::uint32_t>{other});

    m_column.removeDataFromPrimaryKey(other);
    EXPECT_FALSE(m_column.hasData(other));
    EXPECT_TRUE(search(m_column, u"OTHER.MP3", SearchExpression::eContains).empty());
    m_column.clear();
    EXPECT_FALSE(m_column.hasData(m_keys[0]));
    EXPECT_TRUE(search(m_column, u"", SearchExpression::eNotEqual).empty());
}

// The questions on the store, asked through the text column's interface,
// agree with the data: each held key's data key holds that key alone and its
// path; the count is the empty text and one path per held key.
TEST_F(DatabaseTableKeyPathTest, StoreQuestionsThroughTheTextColumnAgreeWithTheData)
{
    DatabaseTableKeyPath column;
    const TextTable& asText = column;
    EXPECT_FALSE(asText.isChanged());
    EXPECT_EQ(asText.getValueCount(), 1u);
    EXPECT_EQ(asText.getDataKey(m_keys[0]), TextTable::kNoDataKey);
    EXPECT_TRUE(asText.getValueOfDataKey(0).empty());
    EXPECT_TRUE(asText.getKeys(0).empty());

    for (const std::uint32_t key : m_keys)
        column.add(key);
    column.add(m_keys[0]);
    EXPECT_TRUE(asText.isChanged());
    EXPECT_EQ(asText.getValueCount(), 1 + m_keys.size());
    std::set<std::uint32_t> dataKeys;
    for (const std::uint32_t key : m_keys) {
        const std::uint32_t d = asText.getDataKey(key);
        ASSERT_NE(d, TextTable::kNoDataKey) << key;
        EXPECT_NE(d, 0u) << key;
        dataKeys.insert(d);
        EXPECT_EQ(asText.getKeys(d), TextTable::KeySet{key});
        EXPECT_EQ(asText.getValueOfDataKey(d), asText.getData(key));
    }
    EXPECT_EQ(dataKeys.size(), m_keys.size());

    const std::uint32_t gone = asText.getDataKey(m_keys[2]);
    column.removeDataFromPrimaryKey(m_keys[2]);
    column.removeDataFromPrimaryKey(m_keys[2]);
    EXPECT_EQ(asText.getDataKey(m_keys[2]), TextTable::kNoDataKey);
    EXPECT_TRUE(asText.getKeys(gone).empty());
    EXPECT_EQ(asText.getValueCount(), m_keys.size());
    column.clear();
    EXPECT_EQ(asText.getValueCount(), 1u);
    EXPECT_EQ(asText.getDataKey(m_keys[0]), TextTable::kNoDataKey);
}

TEST_F(DatabaseTableKeyPathTest, PathsInAnotherLetterCaseKeepTheirOwnText)
{
    // The registry gives each its own key; the column shows each its own
    // path, finds both as equal to either, and sorts them as one value.
    const std::uint32_t lower = keyOf(u"Music:KeyPath:case.mp3").getValue();
    const std::uint32_t upper = keyOf(u"Music:KeyPath:CASE.mp3").getValue();
    ASSERT_NE(lower, upper);
    m_column.add(upper);
    m_column.add(lower);
    EXPECT_EQ(narrow(m_column.getData(lower)), "Music:KeyPath:case.mp3");
    EXPECT_EQ(narrow(m_column.getData(upper)), "Music:KeyPath:CASE.mp3");
    const std::vector<std::uint32_t> both = search(m_column, u"music:keypath:Case.MP3", SearchExpression::eEqual);
    EXPECT_EQ(both.size(), 2u);
    EXPECT_EQ(sorted(m_column, {upper, lower}, {1, 0}, true), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(sorted(m_column, {upper, lower}, {1, 0}, false), (std::vector<std::int32_t>{1, 0}));
}

// The owner thread registers new paths and adds their keys (the registry's
// write lock inside nothing, the column's write lock) while readers search,
// sort and read the column (the column's read lock, the registry's inside).
// Run under ThreadSanitizer too.
TEST_F(DatabaseTableKeyPathTest, ReadersSeeWholePathsWhileTheOwnerAddsKeys)
{
    constexpr int kNew = 400;
    constexpr int kReaders = 3;
    std::atomic<bool> done{false};
    std::atomic<bool> wrong{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            while (!done.load() && !wrong.load()) {
                std::vector<std::uint32_t> found = search(m_column, u"RACE-", SearchExpression::eContains);
                // Every 50th key leaves right after it came: one found may have
                // left before it is read, and then reads as the empty path. A
                // key that left never comes back, so one that reads as empty
                // must not be held afterwards.
                const auto readsWhole = [&](std::uint32_t key, const WString& sPath) {
                    if (sPath.empty())
                        return !m_column.hasData(key);
                    return narrow(sPath).rfind("Music:KeyPath:race-", 0) == 0;
                };
                for (const std::uint32_t key : found) {
                    if (!readsWhole(key, m_column.getData(key)))
                        wrong = true;
                }
                std::vector<std::int32_t> order(found.size());
                for (std::size_t i = 0; i < order.size(); ++i)
                    order[i] = std::int32_t(order.size() - 1 - i);
                m_column.sort(found, order, true);
                // Ascending by path: "race-10" before "race-9", never a gap;
                // a key that has left since is passed over.
                std::vector<WString> paths;
                for (const std::int32_t row : order) {
                    const std::uint32_t key = found[std::size_t(row)];
                    WString sPath = m_column.getData(key);
                    if (!readsWhole(key, sPath))
                        wrong = true;
                    else if (!sPath.empty())
                        paths.push_back(std::move(sPath));
                }
                for (std::size_t i = 1; i < paths.size(); ++i) {
                    if (lesscasecmp()(paths[i], paths[i - 1]))
                        wrong = true;
                }
            }
        });
    }
    for (int n = 0; n < kNew && !wrong.load(); ++n) {
        const std::uint32_t key = keyOf(u"Music:KeyPath:race-" + entrytest::w(std::to_string(n)) + u".mp3").getValue();
        m_column.add(key);
        if (n % 50 == 0)
            m_column.removeDataFromPrimaryKey(key);
    }
    done = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_FALSE(wrong.load());
    EXPECT_EQ(search(m_column, u"RACE-", SearchExpression::eContains).size(), std::size_t(kNew - kNew / 50));
}
