#pragma once
// What the analysis and job-queue tests share: track identities, beat lists,
// the stripe and transient caches started in a test's own folder, and an
// analysis engine that hands back fixed results.

#include "Base/Database/TrackID.h"
#include "Base/Media/ContentEntryTrackAnalyzer.h"
#include "Base/Media/StripeManager.h"
#include "Base/Media/TransientManager.h"

#include "OM/GP/FileName.h"

#include <TempDir.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace analysistest {

inline TrackID identity(unsigned char seed)
{
    TrackID id;
    for (std::size_t i = 0; i < TrackID::size(); ++i)
        id.data()[i] = static_cast<unsigned char>(seed ^ i);
    return id;
}

inline std::vector<double> beatsEvery(double ms, double last)
{
    std::vector<double> v;
    for (double t = 0; t <= last; t += ms)
        v.push_back(t);
    return v;
}

inline OM::GP::FileName folderOf(const std::string& path)
{
    const std::string s = path + "/";
    OM::GP::FileName name;
    name.setPath(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(s.c_str())),
                 OM::GP::FileName::eVolumeGiven);
    return name;
}

// The stripe and transient caches in a folder of their own while the object
// lives.
class StartedTrackCaches {
public:
    StartedTrackCaches()
    {
        EXPECT_TRUE(StripeManager::init(folderOf(m_dir.path())));
        EXPECT_TRUE(TransientManager::init(folderOf(m_dir.path())));
    }
    ~StartedTrackCaches()
    {
        StripeManager::m_directory.clear();
        TransientManager::m_directory.clear();
    }
    StartedTrackCaches(const StartedTrackCaches&) = delete;
    StartedTrackCaches& operator=(const StartedTrackCaches&) = delete;

private:
    omtest::TempDir m_dir;
};

// An engine that hands back fixed results. It can hold a job until told to
// go on, and take m_nWorkSteps steps of a tenth of a millisecond, as a real
// engine decodes; it stops when it finds the abort flag set after the hold
// or at a step. It counts the analyses it finished, per file.
class FakeEngine : public TrackAnalysisEngine {
public:
    bool analyzeFile(const OM::GP::FileName& file, ContentEntryTrackAnalyzer*, std::vector<char>& stripe,
                     TransientManager::TransientData& transients, TrackID& trackId, int& nPlayTime,
                     float& fPerceivedDb, float& fPeakDb, int& nBitrate, const std::atomic<bool>* pAbort) override
    {
        {
            std::unique_lock<std::mutex> lock(m_mx);
            m_bInside = true;
            m_cv.notify_all();
            m_cv.wait(lock, [&] { return !m_bHold; });
        }
        ++m_nCalls;
        for (int nStep = 0;; ++nStep) {
            if (pAbort && pAbort->load()) {
                ++m_nAborted;
                return false;
            }
            if (nStep == m_nWorkSteps)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (!m_bSucceed)
            return false;
        stripe = {'s', 't'};
        transients.m_arrays[0] = beatsEvery(500.0, 30000.0);
        trackId = m_id;
        nPlayTime = 215;
        fPerceivedDb = -3.5f;
        fPeakDb = -0.25f;
        nBitrate = 320000;
        std::lock_guard<std::mutex> lock(m_mx);
        ++m_finished[file.getFull()];
        return true;
    }
    void waitInside()
    {
        std::unique_lock<std::mutex> lock(m_mx);
        m_cv.wait(lock, [&] { return m_bInside; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mx);
        m_bHold = false;
        m_cv.notify_all();
    }
    // The analyses of the file that ran to their end.
    int finished(const OM::GP::FileName& file)
    {
        std::lock_guard<std::mutex> lock(m_mx);
        const auto found = m_finished.find(file.getFull());
        return found == m_finished.end() ? 0 : found->second;
    }

    TrackID m_id = identity(0x5a);
    bool m_bSucceed = true;
    bool m_bHold = false;
    int m_nWorkSteps = 0;
    std::atomic<int> m_nCalls{0};
    std::atomic<int> m_nAborted{0};

private:
    std::mutex m_mx;
    std::condition_variable m_cv;
    bool m_bInside = false;
    std::map<OM::GP::WString, int> m_finished;
};

} // namespace analysistest
