/*
 * Tests the RemovableDrives registry: a static vector of volume infos, two maps from id and from
 * name to that vector's indices, and a read-write lock that init installs and deInit clears. Each
 * test starts from init and ends by removing every volume and calling deInit, so the static state
 * does not carry from one test to the next. The tests check four things: a missed lookup leaves
 * its output untouched; adding a volume replaces any entry that shares its id or its name; both
 * maps keep pointing at matching vector entries after removals; and lookups stay correct while
 * another thread adds and removes.
 */
#include "Base/Utils/RemovableDrives.h"

#include "Base/Utils/ReadWriteLock.h"

#include "LibraryScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using Info = RemovableDrives::VolumeInfo;

class DrivesTestBase : public omtest::LibraryTest {
protected:
    void SetUp() override { RemovableDrives::init(nullptr); }
    void TearDown() override
    {
        // A test may have called deInit, and removeVolume fails without the lock, so the lock is
        // brought back before the sweep.
        RemovableDrives::init(nullptr);
        // Removes the front entry until none is left; the break keeps a failing removal from
        // looping forever.
        while (!RemovableDrives::m_vecVolumeInfos.empty()) {
            if (!RemovableDrives::removeVolume(RemovableDrives::m_vecVolumeInfos.front().m_sId))
                break;
        }
        // Clears the lock so the next SetUp starts from a null pointer.
        RemovableDrives::deInit();
    }

    // Every map entry points at the vector element that carries its key.
    static void expectConsistent()
    {
        // Equal sizes together with the key checks below mean no map entry is stale or extra.
        EXPECT_EQ(RemovableDrives::m_mapVolumeId2InfoIdx.size(), RemovableDrives::m_vecVolumeInfos.size());
        EXPECT_EQ(RemovableDrives::m_mapVolumeName2InfoIdx.size(), RemovableDrives::m_vecVolumeInfos.size());
        for (const auto& [id, index] : RemovableDrives::m_mapVolumeId2InfoIdx) {
            // ASSERT stops this helper before an out-of-range index is used to read the vector.
            ASSERT_LT(index, RemovableDrives::m_vecVolumeInfos.size());
            EXPECT_EQ(RemovableDrives::m_vecVolumeInfos[index].m_sId, id);
        }
        for (const auto& [name, index] : RemovableDrives::m_mapVolumeName2InfoIdx) {
            ASSERT_LT(index, RemovableDrives::m_vecVolumeInfos.size());
            EXPECT_EQ(RemovableDrives::m_vecVolumeInfos[index].m_sName, name);
        }
    }
};

using RemovableDrivesTest = DrivesTestBase;
using RemovableDrivesConcurrency = DrivesTestBase;

// Sentinel: comparing against it after a failed lookup shows the output argument was not written.
const Info kUntouched{u"untouched name", u"untouched id"};

TEST_F(RemovableDrivesTest, EmptyRegistryFindsNothingAndLeavesInfoAlone)
{
    Info info = kUntouched;
    EXPECT_FALSE(RemovableDrives::getVolumeInfoFromId(u"1234-ABCD", info));
    EXPECT_FALSE(RemovableDrives::getVolumeInfoFromName(u"USB STICK", info));
    // The empty name is a miss like any other.
    EXPECT_FALSE(RemovableDrives::getVolumeInfoFromName(u"", info));
    EXPECT_EQ(info.m_sName, kUntouched.m_sName);
    EXPECT_EQ(info.m_sId, kUntouched.m_sId);
}

// The registry emptied and filled again answers as it holds.
TEST_F(RemovableDrivesTest, EmptiedAndRefilledRegistryAnswersAsItHolds)
{
    Info info = kUntouched;
    ASSERT_TRUE(RemovableDrives::addVolume({u"Party Disk", u"id-1"}));
    ASSERT_TRUE(RemovableDrives::removeVolume(u"id-1"));
    EXPECT_FALSE(RemovableDrives::getVolumeInfoFromId(u"id-1", info));
    EXPECT_FALSE(RemovableDrives::getVolumeInfoFromName(u"Party Disk", info));
    EXPECT_EQ(info.m_sId, kUntouched.m_sId);

    // Re-adding the removed volume works, and then a second id under the same name replaces the
    // first.
    ASSERT_TRUE(RemovableDrives::addVolume({u"Party Disk", u"id-1"}));
    ASSERT_TRUE(RemovableDrives::addVolume({u"Party Disk", u"id-2"}));
    EXPECT_FALSE(RemovableDrives::getVolumeInfoFromId(u"id-1", info));
    ASSERT_TRUE(RemovableDrives::getVolumeInfoFromName(u"Party Disk", info));
    EXPECT_EQ(info.m_sId, u"id-2");
}

// With the lock pointer null, every call answers false rather than touching the tables.
TEST_F(RemovableDrivesTest, LookupsOutsideInitAnswerNotFoundInsteadOfUsingANullLock)
{
    ASSERT_TRUE(RemovableDrives::addVolume({u"Party Disk", u"id-1"}));
    RemovableDrives::deInit();
    ASSERT_EQ(RemovableDrives::m_pLockRW.load(), nullptr);

    Info info = kUntouched;
    EXPECT_FALSE(RemovableDrives::getVolumeInfoFromId(u"id-1", info));
    EXPECT_FALSE(RemovableDrives::getVolumeInfoFromName(u"Party Disk", info));
    EXPECT_EQ(info.m_sId, kUntouched.m_sId);
    EXPECT_FALSE(RemovableDrives::addVolume({u"Other", u"id-2"}));
    EXPECT_FALSE(RemovableDrives::removeVolume(u"id-1"));

    // The tables outlive the lock; a new init finds the volume again.
    RemovableDrives::init(nullptr);
    // The volume added before deInit is still held, because deInit only drops the lock.
    EXPECT_TRUE(RemovableDrives::getVolumeInfoFromId(u"id-1", info));
    EXPECT_EQ(info.m_sName, u"Party Disk");
}

TEST_F(RemovableDrivesTest, SecondInitKeepsTheLockAndDeInitTwiceIsHarmless)
{
    ReadWriteLock* pLock = RemovableDrives::m_pLockRW.load();
    ASSERT_NE(pLock, nullptr);
    // A second init keeps the existing lock instead of swapping it under possible readers.
    RemovableDrives::init(nullptr);
    EXPECT_EQ(RemovableDrives::m_pLockRW.load(), pLock);
    RemovableDrives::deInit();
    RemovableDrives::deInit();
    EXPECT_EQ(RemovableDrives::m_pLockRW.load(), nullptr);
    // Leaves a lock in place again, as the other tests expect after SetUp.
    RemovableDrives::init(nullptr);
}

TEST_F(RemovableDrivesTest, NamesAndIdsAreMatchedExactly)
{
    ASSERT_TRUE(RemovableDrives::addVolume({u"Party Disk", u"A1B2"}));
    // byName picks which lookup is used, and found is the expected answer for key.
    struct Case {
        const char* label;
        bool byName;
        std::u16string key;
        bool found;
    } const cases[] = {
        {"name as registered", true, u"Party Disk", true},
        {"name in lower case", true, u"party disk", false},
        {"name in capitals", true, u"PARTY DISK", false},
        {"name prefix", true, u"Party", false},
        {"name with more", true, u"Party Disk 2", false},
        {"id as registered", false, u"A1B2", true},
        {"id in lower case", false, u"a1b2", false},
        {"name used as id", false, u"Party Disk", false},
    };
    for (const auto& c : cases) {
        // Tags any failure inside the loop with the case's label.
        SCOPED_TRACE(c.label);
        Info info = kUntouched;
        const bool found = c.byName ? RemovableDrives::getVolumeInfoFromName(c.key, info)
                                    : RemovableDrives::getVolumeInfoFromId(c.key, info);
        EXPECT_EQ(found, c.found);
        if (c.found) {
            EXPECT_EQ(info.m_sName, u"Party Disk");
            EXPECT_EQ(info.m_sId, u"A1B2");
        } else {
            // On a miss, the name left untouched shows the info was not overwritten.
            EXPECT_EQ(info.m_sName, kUntouched.m_sName);
        }
    }
}

TEST_F(RemovableDrivesTest, ChangesKeepBothMapsPointingAtTheirVolumes)
{
    ASSERT_TRUE(RemovableDrives::addVolume({u"Alpha", u"id-a"}));
    ASSERT_TRUE(RemovableDrives::addVolume({u"Beta", u"id-b"}));
    ASSERT_TRUE(RemovableDrives::addVolume({u"Gamma", u"id-c"}));
    expectConsistent();

    // Removing the first renumbers the others.
    EXPECT_TRUE(RemovableDrives::removeVolume(u"id-a"));
    EXPECT_FALSE(RemovableDrives::removeVolume(u"id-a"));
    // Worked case: Alpha 0, Beta 1, Gamma 2 become Beta 0, Gamma 1, and both maps must now hold 1
    // for Gamma.
    expectConsistent();
    Info info;
    EXPECT_TRUE(RemovableDrives::getVolumeInfoFromName(u"Gamma", info));
    EXPECT_EQ(info.m_sId, u"id-c");

    // The same volume mounted under a new name: the old name is gone.
    ASSERT_TRUE(RemovableDrives::addVolume({u"Beta 2", u"id-b"}));
    expectConsistent();
    EXPECT_FALSE(RemovableDrives::getVolumeInfoFromName(u"Beta", info));
    EXPECT_TRUE(RemovableDrives::getVolumeInfoFromId(u"id-b", info));
    EXPECT_EQ(info.m_sName, u"Beta 2");

    // Another volume taking a known name replaces the one that had it.
    ASSERT_TRUE(RemovableDrives::addVolume({u"Gamma", u"id-d"}));
    expectConsistent();
    EXPECT_FALSE(RemovableDrives::getVolumeInfoFromId(u"id-c", info));
    EXPECT_TRUE(RemovableDrives::getVolumeInfoFromName(u"Gamma", info));
    EXPECT_EQ(info.m_sId, u"id-d");
    // Only Beta 2 (id-b) and Gamma (id-d) remain; id-c went with its name.
    EXPECT_EQ(RemovableDrives::m_vecVolumeInfos.size(), 2u);
}

// Four readers run 2000 rounds of two lookups each while this thread adds and removes one volume
// 300 times.
TEST_F(RemovableDrivesConcurrency, LookupsRunAlongsideChanges)
{
    ASSERT_TRUE(RemovableDrives::addVolume({u"Fixed", u"id-fixed"}));
    // Fixed amounts of work on both sides: readers are preferred, so readers
    // that never paused could keep the writer out for as long as they run.
    std::atomic<bool> wrong{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                Info info;
                if (!RemovableDrives::getVolumeInfoFromName(u"Fixed", info) || info.m_sId != u"id-fixed")
                    wrong = true;
                Info other;
                // A volume that comes and goes: when found, it is whole.
                if (RemovableDrives::getVolumeInfoFromId(u"id-moving", other) && other.m_sName != u"Moving")
                    wrong = true;
            }
        });
    }
    for (int i = 0; i < 300; ++i) {
        // Return values are not checked here; only what the readers see and the final map state
        // count.
        RemovableDrives::addVolume({u"Moving", u"id-moving"});
        RemovableDrives::removeVolume(u"id-moving");
    }
    for (auto& t : readers)
        t.join();
    EXPECT_FALSE(wrong);
    // After the last removal, only the fixed volume should be left, and both maps must agree with
    // it.
    expectConsistent();
}

} // namespace
