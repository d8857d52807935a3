#pragma once
// The fixture of the tests that run the converter over a drive of the
// test's own (see FuseDrive.h): the drive in the test's folder, the library's
// folder on it, and the converter's temporary folder beside it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AudioFixture.h"
#include "FuseDrive.h"
#include "HeldRun.h"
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

    omtest::TempDir m_dir;
    audiotest::Fixture m_audio{m_dir};
    seratotest::StopPortLock m_portLock{false};
    // Unmounted first, before the lock is let go and the folder removed.
    FuseDrive m_drive{m_dir};
};

} // namespace cratevert_test
