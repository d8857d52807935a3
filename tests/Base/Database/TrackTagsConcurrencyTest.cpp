#include "TrackFileTestSupport.h"

#include "OwnMountTable.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

namespace {

// Holds the process-wide tag lock on a thread of its own until released, as
// a long tag write elsewhere would.
class TagLockHolder {
public:
    TagLockHolder()
    {
        m_holder = std::async(std::launch::async, [this] {
            ContentEntryTrack::m_csGlobalTagRWLock.enter();
            m_held.set_value();
            m_release.get_future().wait();
            ContentEntryTrack::m_csGlobalTagRWLock.leave();
        });
        m_held.get_future().wait();
    }
    ~TagLockHolder() { release(); }
    TagLockHolder(const TagLockHolder&) = delete;
    TagLockHolder& operator=(const TagLockHolder&) = delete;

    void release()
    {
        if (m_bReleased)
            return;
        m_bReleased = true;
        m_release.set_value();
        m_holder.wait();
    }

private:
    std::promise<void> m_held;
    std::promise<void> m_release;
    std::future<void> m_holder;
    bool m_bReleased = false;
};

class TrackTagsConcurrency : public trackfiletest::TrackFileTestBase {
protected:
    // A missing file is looked for on every drive: only the test's own.
    omtest::OwnMountTable m_mounts;
    omtest::TempDir m_dir;
};

} // namespace

// A reader that finds no file must not wait for the tag lock: the lock may
// be held for the whole of a long tag write on another thread.
TEST_F(TrackTagsConcurrency, MissingFileIsNotReadUnderTheTagLock)
{
    SmartPtr<ContentEntryTrack> missing = newTrack(m_dir.file("gone.mp3"));
    SmartPtr<ContentEntryTrack> present = newTrack(m_dir.write("present.wma", "x"));
    ASSERT_TRUE(missing);
    ASSERT_TRUE(present);

    TagLockHolder holder;
    std::future<std::int32_t> missingRead =
        std::async(std::launch::async, [&missing] { return missing->readFileTag(false); });
    ASSERT_EQ(missingRead.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the read of a missing file waited for the tag lock";
    EXPECT_EQ(missingRead.get(), 1);

    // The same wait shows that a file that exists is read under the lock.
    std::future<std::int32_t> presentRead =
        std::async(std::launch::async, [&present] { return present->readFileTag(false); });
    EXPECT_EQ(presentRead.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    holder.release();
    EXPECT_EQ(presentRead.get(), 2);
}
