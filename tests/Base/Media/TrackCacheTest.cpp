/*
 * Tests the two per-track file caches, StripeManager and TransientManager, against a temporary
 * folder. It covers the byte layout of their files, round trips, refusal of damaged or truncated
 * files, parsing of a transient block from a bounded reader, a write cut short by a file-size
 * limit, and a root that cannot hold a folder. Each test starts both caches on its own folder in
 * SetUp and clears their static folders in TearDown, so no test sees another's cache. Files are
 * read and written whole as bytes, so layouts can be built and checked by hand.
 */
#include "Base/Media/StripeManager.h"
#include "Base/Media/TransientManager.h"

#include "MediaTestSupport.h"

#include "OM/GP/BoundedReader.h"

#include <TempDir.h>
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Byte i is seed + 7 * i wrapped to a byte, so different seeds give identities that differ in
// their first byte.
TrackID identity(unsigned char seed)
{
    TrackID id;
    for (std::size_t i = 0; i < TrackID::size(); ++i)
        id.data()[i] = static_cast<unsigned char>(seed + i * 7);
    return id;
}

Bytes fileBytes(const OM::GP::FileName& file)
{
    std::ifstream in(file.getSystemPath(false), std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const OM::GP::FileName& file, const Bytes& bytes)
{
    std::ofstream out(file.getSystemPath(false), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            // Skips the . and .. entries so the count covers only real files and folders.
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        }
        ::closedir(d);
    }
    return names;
}

class TrackCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StripeManager::init(mediatest::folderName(m_dir.path())));
        ASSERT_TRUE(TransientManager::init(mediatest::folderName(m_dir.path())));
    }
    void TearDown() override
    {
        // Clearing the static folders leaves both caches unstarted for whatever test runs next in
        // the process.
        StripeManager::m_directory.clear();
        TransientManager::m_directory.clear();
    }
    // The library is started before the temporary folder exists and stopped only after the folder
    // is removed.
    omtest::LibraryScope m_library;
    omtest::TempDir m_dir;
};

TEST_F(TrackCacheTest, StripeFileLayoutAndRoundTrip)
{
    const TrackID id = identity(3);
    const std::vector<char> stripe = {'a', 'b', 'c', '\0', '\xff'};
    ASSERT_TRUE(StripeManager::createStripeData(id, stripe));
    ASSERT_TRUE(StripeManager::existsStripeFile(id));
    OM::GP::FileName file;
    ASSERT_TRUE(StripeManager::createFileName(id, file, false));
    const Bytes bytes = fileBytes(file);
    // Layout: version byte 4, then a little-endian 32-bit value {0, 1, 0, 0} = 256 giving the
    // identity's byte count, the 256 identity bytes at 5..260, the stripe's byte count at
    // 261..264, then the stripe itself. The header is 1 + 4 + 256 + 4 = 265 bytes.
    ASSERT_EQ(bytes.size(), 265u + stripe.size());
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ((Bytes{bytes[1], bytes[2], bytes[3], bytes[4]}), (Bytes{0, 1, 0, 0}));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 5, id.data(), 256));
    EXPECT_EQ((Bytes{bytes[261], bytes[262], bytes[263], bytes[264]}), (Bytes{5, 0, 0, 0}));

    // The read buffer starts non-empty to show that a read replaces its contents instead of
    // appending.
    std::vector<char> read = {'o', 'l', 'd'};
    TrackID stored;
    ASSERT_TRUE(StripeManager::getStripeData(id, read, &stored));
    EXPECT_EQ(read, stripe);
    EXPECT_EQ(stored, id);

    // A shorter stripe replaces the file whole; an empty one is 265 bytes.
    ASSERT_TRUE(StripeManager::createStripeData(id, {}));
    EXPECT_EQ(fileBytes(file).size(), 265u);
    read = {'x'};
    EXPECT_TRUE(StripeManager::getStripeData(id, read, nullptr));
    EXPECT_TRUE(read.empty());
    // The temporary names of the writes are gone.
    EXPECT_EQ(entriesOf(file.getSystemPath(false).substr(0, file.getSystemPath(false).rfind('/'))).size(), 1u);
}

TEST_F(TrackCacheTest, BadStripeFilesAreNotRead)
{
    const TrackID id = identity(9);
    ASSERT_TRUE(StripeManager::createStripeData(id, {'1', '2', '3'}));
    OM::GP::FileName file;
    StripeManager::createFileName(id, file, false);
    const Bytes good = fileBytes(file);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Each copy spoils one thing in the good file. One changes the version byte, one cuts the file
    // at 200 bytes inside the identity (5..260), and one sets the count to 0x7F0000FF, far beyond
    // the 3 stripe bytes present.
    Bytes v3 = good, v5 = good, cut = good, count = good;
    v3[0] = 3;
    v5[0] = 5;
    cut.resize(200);
    count[261] = 0xff;
    count[264] = 0x7f;
    const Case cases[] = {{"version 3", v3}, {"version 5", v5}, {"cut in the identity", cut}, {"count too large", count},
                          {"empty", {}}};
    for (const Case& c : cases) {
        writeBytes(file, c.bytes);
        std::vector<char> data = {'k'};
        // A refused file also leaves the output vector empty.
        EXPECT_FALSE(StripeManager::getStripeData(id, data, nullptr)) << c.name;
        EXPECT_TRUE(data.empty()) << c.name;
    }
    std::vector<char> data = {'k'};
    // A null identity and an identity with no file are refused the same way.
    EXPECT_FALSE(StripeManager::getStripeData(TrackID(), data, nullptr));
    EXPECT_FALSE(StripeManager::getStripeData(identity(10), data, nullptr));
}

TEST_F(TrackCacheTest, TransientFileLayoutAndRoundTrip)
{
    const TrackID id = identity(5);
    TransientManager::TransientData empty;
    ASSERT_TRUE(TransientManager::createTransientData(id, empty));
    OM::GP::FileName file;
    ASSERT_TRUE(TransientManager::createFileName(id, file, false));
    const Bytes bytes = fileBytes(file);
    // An empty record is the 261 bytes before the block plus a 13-byte block: version 1, the array
    // count 2 as four bytes, and a four-byte zero length for each of the two arrays.
    ASSERT_EQ(bytes.size(), 274u);
    EXPECT_EQ(Bytes(bytes.begin() + 261, bytes.end()), (Bytes{1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    TransientManager::TransientData data;
    data.m_arrays[0] = {0.0, 500.25, 1000.5};
    data.m_arrays[1] = {-1.0};
    ASSERT_TRUE(TransientManager::createTransientData(id, data));
    TransientManager::TransientData read;
    TrackID stored;
    ASSERT_TRUE(TransientManager::getTransientData(id, read, &stored));
    EXPECT_EQ(read.m_arrays, data.m_arrays);
    EXPECT_EQ(stored, id);

    // Both caches name one identity's files alike, in folders of their own.
    OM::GP::FileName stripeFile;
    StripeManager::createFileName(id, stripeFile, false);
    EXPECT_EQ(stripeFile.getNameBody(), file.getNameBody());
    EXPECT_NE(stripeFile.getFull(), file.getFull());
    EXPECT_NE(file.getFull().find(u":Transients:"), OM::GP::WString::npos);
}

// Builds a transient block by hand: a version byte, the array count as little-endian 32 bits, then
// for each array its length the same way followed by each double's eight bytes copied in the
// machine's own order.
Bytes block(std::uint8_t version, std::uint32_t arrays, const std::vector<std::vector<double>>& values)
{
    Bytes out = {version};
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(arrays >> (8 * i)));
    for (const auto& a : values) {
        const std::uint32_t n = static_cast<std::uint32_t>(a.size());
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<unsigned char>(n >> (8 * i)));
        for (double v : a) {
            unsigned char b[8];
            std::memcpy(b, &v, 8);
            out.insert(out.end(), b, b + 8);
        }
    }
    return out;
}

TEST_F(TrackCacheTest, TransientBlocks)
{
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
        std::vector<double> a0, a1;
        std::size_t left; // bytes the reader leaves unread
    };
    // Every case starts from keep0 and keep1, so an array that still holds them was left untouched
    // by the parser.
    const std::vector<double> keep0 = {7.0}, keep1 = {8.0, 9.0};
    Bytes five = block(1, 5, {{1.0}, {2.0}, {3.0}});
    Bytes huge = block(1, 2, {{1.0}});
    huge.insert(huge.end(), {0xff, 0xff, 0xff, 0x0f});
    Bytes cut = block(1, 1, {{1.0}});
    cut.resize(cut.size() - 3);
    // Only two array slots are filled. With five arrays declared and three given, the third
    // array's 4-byte length and 8-byte value stay unread, hence 12 bytes left. A count with its
    // top bit set is read as no arrays. Any failure leaves both arrays as they were, even one that
    // was read whole before the failing length.
    const Case cases[] = {
        {"one array", block(1, 1, {{1.5, 2.5}}), true, {1.5, 2.5}, keep1, 0},
        {"no array", block(1, 0, {}), true, keep0, keep1, 0},
        {"negative count of arrays", block(1, 0x80000000u, {}), true, keep0, keep1, 0},
        {"five arrays", five, true, {1.0}, {2.0}, 12},
        {"version 2", block(2, 2, {{1.0}, {2.0}}), false, keep0, keep1, 0},
        {"count beyond the data", huge, false, keep0, keep1, 0},
        {"cut inside a value", cut, false, keep0, keep1, 0},
    };
    for (const Case& c : cases) {
        TransientManager::TransientData data;
        data.m_arrays[0] = keep0;
        data.m_arrays[1] = keep1;
        OM::GP::BoundedReader r(c.bytes, OM::GP::Endian::eLittleEndian);
        EXPECT_EQ(TransientManager::serializeTransientData(r, data), c.ok) << c.name;
        EXPECT_EQ(data.m_arrays[0], c.a0) << c.name;
        EXPECT_EQ(data.m_arrays[1], c.a1) << c.name;
        // The unread-byte count is checked only on success, where the reader's stopping point is
        // defined.
        if (c.ok) {
            EXPECT_EQ(r.remaining(), c.left) << c.name;
        }
    }
}

TEST_F(TrackCacheTest, BadTransientFileFillsNothing)
{
    const TrackID id = identity(11);
    TransientManager::TransientData data;
    data.m_arrays[0] = {1.0};
    ASSERT_TRUE(TransientManager::createTransientData(id, data));
    OM::GP::FileName file;
    TransientManager::createFileName(id, file, false);
    Bytes bytes = fileBytes(file);
    // Offset 261 is the first byte after the identity, the block's version.
    bytes[261] = 2; // block version
    writeBytes(file, bytes);
    TransientManager::TransientData read;
    read.m_arrays[1] = {4.0};
    // A refused file fills nothing and keeps array 1's old value.
    EXPECT_FALSE(TransientManager::getTransientData(id, read, nullptr));
    EXPECT_TRUE(read.m_arrays[0].empty());
    EXPECT_EQ(read.m_arrays[1], std::vector<double>{4.0});
}

// A write that the file system stops midway (a file-size limit in a child
// process) reports failure and leaves no file under the cache name.
TEST_F(TrackCacheTest, FailedWriteLeavesNoFile)
{
    const TrackID id = identity(21);
    OM::GP::FileName stripeFile, transientFile;
    ASSERT_TRUE(StripeManager::createFileName(id, stripeFile, true));
    ASSERT_TRUE(TransientManager::createFileName(id, transientFile, true));
    // Flushes the stdio buffers before forking so the child cannot write the parent's pending
    // output a second time.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Ignoring SIGXFSZ turns a write past the limit into a failed write rather than a killed
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // 5000 stripe bytes plus the 265-byte header, and 1000 doubles of 8 bytes each, both pass
        // the 1000-byte limit.
        const bool stripe = StripeManager::createStripeData(id, std::vector<char>(5000, 'x'));
        TransientManager::TransientData data;
        data.m_arrays[0].assign(1000, 1.0);
        const bool transient = TransientManager::createTransientData(id, data);
        ::_exit(!stripe && !transient ? 0 : 1);
    }
    // The child exits with 0 only if both writes reported failure; _exit skips the test
    // framework's teardown in the copied process.
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(StripeManager::existsStripeFile(id));
    EXPECT_FALSE(TransientManager::existsTransientFile(id));
    const std::string folder = stripeFile.getSystemPath(false).substr(0, stripeFile.getSystemPath(false).rfind('/'));
    // An empty folder shows that no temporary file was left behind either.
    EXPECT_TRUE(entriesOf(folder).empty());
}

TEST_F(TrackCacheTest, RootThatCannotHoldAFolder)
{
    m_dir.write("plain", "x");
    // With a plain file as root, init fails and a later write fails as well.
    EXPECT_FALSE(StripeManager::init(mediatest::folderName(m_dir.file("plain"))));
    EXPECT_FALSE(StripeManager::createStripeData(identity(1), {'a'}));
}

} // namespace
