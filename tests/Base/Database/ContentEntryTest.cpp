/*
 * Unit tests for the base content entry and its directory subtype: translating type names both
 * ways, the createInternal factory, an entry's link to its collection and manager, the
 * case-folding find, key-based equality, the checkout key, the directory's fixed answers and copy
 * rules, and the search expression term's defaults and chain copy. The fixtures come from
 * EntryTestBase, which sets up the library and track services once per suite and drains the
 * deletion queue after each test. The death test observes, in a child process, a collection whose
 * count has already reached zero.
 */
#include "ContentEntryTestSupport.h"

#include "Base/Database/ContentCollection.h"
#include "Base/Database/ContentEntryDir.h"
#include "Base/Database/SearchExpression.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace entrytest;
using OM::GP::FileName;
using OM::GP::WString;

using ContentEntryTest = EntryTestBase;
using ContentEntryDirTest = EntryTestBase;
using ContentEntryDeathTest = EntryTestBase;

TEST(ContentEntryTypeNames, TranslateBothWays)
{
    struct Case {
        const char16_t* pText;
        EContentEntryTypes eType;
    };
    const Case cases[] = {
        {u"TRACK", eContentEntryTypeTrack}, {u"track", eContentEntryTypeNone}, {u"TRACKS", eContentEntryTypeNone},
        {u"TRAC", eContentEntryTypeNone},   {u"", eContentEntryTypeNone},      {nullptr, eContentEntryTypeNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContentEntry::translateTypeStringToEnum(c.pText), c.eType) << (c.pText ? narrow(c.pText) : "null");

    EXPECT_EQ(ContentEntry::translateTypeEnumToString(eContentEntryTypeTrack), u"TRACK");
    for (int nType : {0, 2, 3, -1})
        EXPECT_EQ(ContentEntry::translateTypeEnumToString(static_cast<EContentEntryTypes>(nType)), u"???") << nType;
}

// The factory builds only the two known entry types and returns null for any other number,
// including ones outside the enum such as -1 and 1000. Neither entry gets a primary key at
// creation.
TEST_F(ContentEntryTest, CreateInternalMakesTracksAndDirectoriesOnly)
{
    const FileName name(u"Vol:Music:Song.mp3");
    for (int nType : {0, 3, -1, 1000})
        EXPECT_EQ(ContentEntry::createInternal(nullptr, static_cast<EContentEntryTypes>(nType), nullptr, name), nullptr)
            << nType;

    SmartPtr<ContentEntry> track(ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, name));
    ASSERT_TRUE(track);
    EXPECT_EQ(track->getEntryType(), eContentEntryTypeTrack);
    EXPECT_TRUE(track->getPrimaryKey().isNull());
    // The track keeps the given name, in full, as its location.
    EXPECT_EQ(static_cast<ContentEntryTrack*>(track.get())->getLocationFileName().getFull(), u"Vol:Music:Song.mp3");

    // A directory takes no name from the factory.
    SmartPtr<ContentEntry> dir(ContentEntry::createInternal(nullptr, eContentEntryTypeDir, nullptr, name));
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->getEntryType(), eContentEntryTypeDir);
    EXPECT_TRUE(static_cast<ContentEntryDir*>(dir.get())->getFileName().empty());
    EXPECT_TRUE(dir->getPrimaryKey().isNull());
}

TEST_F(ContentEntryTest, EntryReachesTheManagerThroughItsCollection)
{
    // A bare test manager is enough: the entry reaches it only through the collection's pointer.
    SmartPtr<ContentCollectionMgr> mgr = TestCollectionMgr::create();
    SmartPtr<ContentCollection> collection = ContentCollection::create(nullptr, mgr.get());

    SmartPtr<ContentEntry> entry(
        ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, collection.get(), FileName()));
    EXPECT_EQ(entry->getContentCollection(), collection.get());
    SmartPtr<ContentCollectionMgr> reached = entry->getContentCollectionMgr();
    EXPECT_EQ(reached.get(), mgr.get());

    // The entry holds no reference on its collection: ours is the only one.
    EXPECT_EQ(collection->addRef(true), 2);
    EXPECT_EQ(collection->release(), 1);

    // A copy is made for the same collection.
    SmartPtr<ContentEntry> copy = entry->copy();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getContentCollection(), collection.get());

    // With the collection cleared, the route to the manager is cut and an empty pointer comes
    // back.
    entry->setContentCollection(nullptr);
    EXPECT_FALSE(entry->getContentCollectionMgr());
}

// Runs in a process of its own, where the deletion thread never starts, so a
// collection whose count reached 0 is still queued and its memory intact.
TEST_F(ContentEntryDeathTest, CreateInternalDoesNotReviveADyingCollection)
{
    // The threadsafe style runs the child as a new run of the test binary rather than a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The last reference is dropped, so the count is 0 and the object sits in the deletion queue.
    // createInternal, handed that pointer, must still build the entry but leave it with no
    // collection. std::_Exit skips destructors and exit handlers, and exit code 0 is the pass
    // signal.
    EXPECT_EXIT(
        {
            SmartPtr<ContentCollectionMgr> mgr = TestCollectionMgr::create();
            SmartPtr<ContentCollection> collection = ContentCollection::create(nullptr, mgr.get());
            ContentCollection* pDying = collection.get();
            collection.reset();
            SmartPtr<ContentEntry> entry(
                ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, pDying, FileName()));
            std::_Exit(entry && !entry->getContentCollection() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// find upper-cases each text unit before comparing but takes the pattern as given, so a lower-case
// pattern never matches. It returns the index of the first matching unit or -1. An empty pattern
// gives 0 in a non-empty text, but -1 in an empty one.
TEST_F(ContentEntryTest, FindFoldsTheTextButNotThePattern)
{
    struct Case {
        const char16_t* pText;
        const char16_t* pPattern;
        int nPosition;
    };
    const Case cases[] = {
        {u"ABC", u"", 0},
        {u"", u"A", -1},
        {u"", u"", -1},
        {u"ABC", u"ABCD", -1},
        {u"ab", u"B", 1},
        {u"ab", u"b", -1},
        {u"xab", u"AB", 1},
        // A partial match that fails is retried from its next unit.
        {u"xaab", u"AB", 2},
        {u"AAB", u"AB", 1},
        {u"Deep House", u"HOUSE", 5},
        // A non-ASCII pattern unit meets the upper-cased text.
        {u"caf\u00e9", u"CAF\u00c9", 0},
        {u"\u00e9a", u"A", 1},
        // A non-ASCII text unit against an ASCII pattern unit stays as it is.
        {u"\u00e9", u"E", -1},
    };
    SmartPtr<ContentEntry> entry = newEntry(eContentEntryTypeTrack);
    for (const Case& c : cases)
        EXPECT_EQ(entry->find(c.pText, c.pPattern), c.nPosition) << narrow(c.pText) << " / " << narrow(c.pPattern);
}

// Base equality needs the same entry type as well as the same key: a track and a directory that
// both hold key 7 are unequal in both directions, and a null pointer is never equal.
TEST_F(ContentEntryTest, BaseEqualityIsTypeAndKey)
{
    SmartPtr<ContentEntry> track = newEntry(eContentEntryTypeTrack);
    SmartPtr<ContentEntry> dir = newEntry(eContentEntryTypeDir);
    track->setPrimaryKey(ContentEntryPrimaryKey(7));
    dir->setPrimaryKey(ContentEntryPrimaryKey(7));

    EXPECT_FALSE(track->isEqual(SmartPtr<const ContentEntry>()));
    EXPECT_FALSE(dir->isEqual(SmartPtr<const ContentEntry>()));
    EXPECT_FALSE(dir->isEqual(track));
    EXPECT_FALSE(track->isEqual(dir));
}

// The checkout key is a snapshot. It stays null until setCheckoutPrimaryKey copies the current
// key, and it keeps 3 after the primary key moves to 4.
TEST_F(ContentEntryTest, CheckoutKeyFollowsThePrimaryKeyOnlyWhenAsked)
{
    SmartPtr<ContentEntry> entry = newEntry(eContentEntryTypeDir);
    entry->setPrimaryKey(ContentEntryPrimaryKey(3));
    EXPECT_TRUE(entry->getCheckoutPrimaryKey().isNull());
    entry->setCheckoutPrimaryKey();
    entry->setPrimaryKey(ContentEntryPrimaryKey(4));
    EXPECT_EQ(entry->getCheckoutPrimaryKey(), ContentEntryPrimaryKey(3));
    EXPECT_EQ(entry->getPrimaryKey(), ContentEntryPrimaryKey(4));
}

// A directory gives fixed answers. It never matches a search and verify returns false, yet it
// reports itself verified and readable. It reports every property as modified, even right after
// resetModifiedFlags.
TEST_F(ContentEntryDirTest, FixedAnswers)
{
    SmartPtr<ContentEntry> dir = newEntry(eContentEntryTypeDir);
    EXPECT_FALSE(dir->matchRegularExpression(SearchExpression()));
    EXPECT_FALSE(dir->verify());
    EXPECT_TRUE(dir->isVerified());
    EXPECT_TRUE(dir->isReadable());
    dir->resetModifiedFlags();
    for (int p = 0; p < kContentEntryPropertyCount; ++p)
        EXPECT_TRUE(dir->isModified(static_cast<EContentEntryProperties>(p))) << p;
}

// Only a's name is set; equality looks at the key alone, so b matches once it takes a's key and
// stops matching when the key is one higher.
TEST_F(ContentEntryDirTest, DirectoriesWithTheSameKeyAreEqualWhateverTheirNames)
{
    SmartPtr<ContentEntry> a = newEntry(eContentEntryTypeDir);
    SmartPtr<ContentEntry> b = newEntry(eContentEntryTypeDir);
    static_cast<ContentEntryDir*>(a.get())->setFileName(FileName(u"Vol:Music:Crates:"));
    b->setPrimaryKey(a->getPrimaryKey());
    EXPECT_TRUE(a->isEqual(b));
    b->setPrimaryKey(ContentEntryPrimaryKey(a->getPrimaryKey().getValue() + 1));
    EXPECT_FALSE(a->isEqual(b));
}

TEST_F(ContentEntryDirTest, CopyTakesKeysAndNameAndTheNamesKey)
{
    SmartPtr<ContentEntry> source = newEntry(eContentEntryTypeDir);
    auto* pSource = static_cast<ContentEntryDir*>(source.get());
    // Setting a directory's name also gives it the key that PrimaryKeyManager maps the path to,
    // which keyOf looks up for the check.
    pSource->setFileName(FileName(u"Vol:Music:Sets:"));
    const ContentEntryPrimaryKey key = keyOf(u"Vol:Music:Sets:");
    EXPECT_EQ(source->getPrimaryKey(), key);
    // The checkout key is set so the copy can be seen to carry it.
    source->setCheckoutPrimaryKey();

    SmartPtr<ContentEntry> copy = source->copy();
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->getEntryType(), eContentEntryTypeDir);
    EXPECT_NE(copy.get(), source.get());
    EXPECT_EQ(copy->getPrimaryKey(), key);
    EXPECT_EQ(copy->getCheckoutPrimaryKey(), key);
    EXPECT_EQ(static_cast<ContentEntryDir*>(copy.get())->getFileName().getFull(), u"Vol:Music:Sets:");
    EXPECT_TRUE(copy->isEqual(source));
}

// copyTo refuses a null target and a target of another type. It returns false and leaves the
// track's primary and checkout keys at 5.
TEST_F(ContentEntryDirTest, RefusedTargetKeepsItsKeys)
{
    SmartPtr<ContentEntry> dir = newEntry(eContentEntryTypeDir);
    dir->setPrimaryKey(ContentEntryPrimaryKey(11));
    dir->setCheckoutPrimaryKey();

    SmartPtr<ContentEntry> track = newEntry(eContentEntryTypeTrack);
    track->setPrimaryKey(ContentEntryPrimaryKey(5));
    track->setCheckoutPrimaryKey();

    EXPECT_FALSE(dir->copyTo(SmartPtr<ContentEntry>(), false));
    EXPECT_FALSE(dir->copyTo(track, false));
    EXPECT_EQ(track->getPrimaryKey(), ContentEntryPrimaryKey(5));
    EXPECT_EQ(track->getCheckoutPrimaryKey(), ContentEntryPrimaryKey(5));
}

// A default term is a text "contains" on field 0 with an empty value, value 0 and an And join, and
// it has no next term. The shared similar range is 2.5.
TEST(SearchExpressionTerm, DefaultTermAndChainCopy)
{
    SearchExpression term;
    EXPECT_EQ(term.m_nFieldId, 0);
    EXPECT_EQ(term.m_eOperator, SearchExpression::eContains);
    EXPECT_EQ(term.m_eValueMode, SearchExpression::eValueText);
    EXPECT_TRUE(term.m_sValue.empty());
    EXPECT_EQ(term.m_fValue, 0.0f);
    EXPECT_EQ(term.m_eJoin, SearchExpression::eJoinAnd);
    EXPECT_FALSE(term.m_pNext);
    EXPECT_EQ(SearchExpression::s_fSimilarRange, 2.5f);

    // A long chain is copied and freed without recursing once per term.
    SearchExpression* pTail = &term;
    // Each term after the head gets field id i % 17, so a term copied to the wrong position shows
    // up. The head keeps 0, which matches 0 % 17, so all 200001 terms can be checked with one
    // formula.
    for (int i = 1; i <= 200000; ++i) {
        pTail->m_pNext = std::make_unique<SearchExpression>();
        pTail = pTail->m_pNext.get();
        pTail->m_nFieldId = i % 17;
    }
    SearchExpression copy;
    // The copy must be a deep copy of the whole chain. The test completes only if copying, and
    // later freeing both 200001-term chains, does not run out of stack.
    copy = term;
    int nTerms = 0;
    int nWrong = 0;
    for (const SearchExpression* p = &copy; p; p = p->m_pNext.get()) {
        // The comparison yields 0 or 1, so nWrong counts the terms whose field id is out of place.
        nWrong += p->m_nFieldId != nTerms % 17;
        ++nTerms;
    }
    EXPECT_EQ(nTerms, 200001);
    EXPECT_EQ(nWrong, 0);
}

} // namespace
