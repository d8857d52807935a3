#pragma once
// The fixture of the tests that run the converter over a drive of the
// test's own (see FuseDrive.h): the drive in the test's folder, the library's
// folder on it, and the converter's temporary folder beside it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "AudioFixture.h"
#include "FuseDrive.h"
#include "HeldRun.h"
#include "SeratoSamples.h"
#include "StopPortLock.h"
#include "TempDir.h"

namespace cratevert_test {

class DriveRunTest : public ::testing::Test {
protected:
    bool mount(Driver driver) { return m_drive.mount(driver); }

    std::string drive() const { return m_drive.path(); }
    std::string tmpDir() const { return m_dir.file("tmp"); }
    std::string serato() const { return drive() + "/_Serato_"; }
    std::string exported() const { return serato() + "/Serato Database Import.qdx"; }

    // A converter run with the arguments, held at the points given (see
    // HoldShim.c), with its temporary folder in the test's.
    HeldRun::Options run(const std::vector<std::string>& args, const std::string& hold = std::string()) const
    {
        HeldRun::Options options;
        options.args = args;
        options.hold = hold;
        options.tmpDir = tmpDir();
        return options;
    }

    // drive/Music/<name>, a file of the kind with Serato markers (none in an
    // Ogg file), made beside the drive and written whole (the drivers cannot
    // grow a file in place); the library's folders. The file's bytes; empty
    // when it could not be made.
    std::string makeTrack(const std::string& kind, const std::string& name)
    {
        const std::string made = m_dir.file("tools/" + name);
        const std::string payload =
            kind == "ogg" ? std::string() : seratotest::sample("markers_id3/hotcue-00m00s-red.bin");
        if (!m_audio.make(made, kind, 1) || (!payload.empty() && !m_audio.inject(kind, made, payload)))
            return std::string();
        const std::string bytes = omtest::readFile(made);
        ::mkdir((drive() + "/Music").c_str(), 0755);
        ::mkdir(serato().c_str(), 0755);
        ::mkdir((serato() + "/Subcrates").c_str(), 0755);
        return putWhole(drive() + "/Music/" + name, bytes) ? bytes : std::string();
    }

    // The new files that wait in the folder: the names that begin with '.'.
    static std::vector<std::string> waitingIn(const std::string& folder)
    {
        std::vector<std::string> waiting;
        for (const std::string& name : omtest::namesIn(folder)) {
            if (name[0] == '.')
                waiting.push_back(name);
        }
        return waiting;
    }

    omtest::TempDir m_dir;
    audiotest::Fixture m_audio{m_dir};
    seratotest::StopPortLock m_portLock{false};
    // Unmounted first, before the lock is let go and the folder removed.
    FuseDrive m_drive{m_dir};
};

} // namespace cratevert_test
