/*
 * Checks FileStream and its FileStorage against real files in a per-test temporary directory: the
 * layout of typed values in both byte orders, the eOpen/eError/eClosed states, the open rules per
 * access mode and path kind, seeking, 64-bit offsets and writes the system refuses. Each test
 * opens through getFileStorage(), sets the byte order on the stream, then reads or writes. Short
 * reads, refused seeks and failed writes put the storage into eError; an absolute seek clears
 * that, a relative one does not. Write opens take names typed by typedNameOf, read opens plain
 * nameOf names.
 */
#include "OM/GP/FileStream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <string>

#include "FileTestSupport.h"

using OM::GP::Endian;
using OM::GP::FileName;
using OM::GP::FileStorage;
using OM::GP::FileStream;
using OM::GP::FileTypeManager;
using OM::GP::IStorage;
using omtest::nameOf;
using omtest::typedNameOf;

namespace {

class FileStreamTest : public omtest::FileTest {};

TEST_F(FileStreamTest, WritesValuesInBothByteOrdersAndReadsThemBack)
{
    // Both orders use the same path; each write pass truncates the file, so the second pass sees
    // nothing of the first.
    for (auto order : {Endian::eLittleEndian, Endian::eBigEndian}) {
        const std::string path = tmp.file("values.wav");
        {
            // The inner scope destroys the writer before the file is read back.
            FileStream out;
            ASSERT_TRUE(out.getFileStorage().open(typedNameOf(path), IStorage::eWrite));
            out.setByteOrder(order);
            EXPECT_EQ(out.writeU32(0x01020304), 4u);
            EXPECT_EQ(out.writeWString(u"AB"), 4u);
            EXPECT_EQ(out.writeF64(1.0), 8u);
            EXPECT_TRUE(out.getFileStorage().close());
        }
        // Expected layouts: 4 bytes of integer, the string as a 4-byte count followed by its
        // 16-bit units, then the 8 bytes of the double, 20 in all; the big-endian layout reverses
        // the bytes within each field.
        const std::string little("\x04\x03\x02\x01\x02\0\0\0A\0B\0\0\0\0\0\0\0\xF0\x3F", 20);
        const std::string big("\x01\x02\x03\x04\0\0\0\x02\0A\0B\x3F\xF0\0\0\0\0\0\0", 20);
        EXPECT_EQ(omtest::readFile(path), order == Endian::eLittleEndian ? little : big);

        FileStream in;
        ASSERT_TRUE(in.getFileStorage().open(nameOf(path), IStorage::eRead));
        in.setByteOrder(order);
        EXPECT_EQ(in.readU32(), 0x01020304u);
        EXPECT_EQ(in.readWString(), u"AB");
        EXPECT_EQ(in.readF64(), 1.0);
        // Reading exactly to the end still leaves eOpen; the error comes from the next read that
        // comes up short, not from reaching the end.
        EXPECT_EQ(in.getFileStorage().getState(), IStorage::eOpen);
        // Nothing is left: the next read comes up short.
        EXPECT_EQ(in.readU8(), 0);
        EXPECT_EQ(in.getFileStorage().getState(), IStorage::eError);
    }
}

TEST_F(FileStreamTest, ShortReadGivesWhatIsThereAndTheErrorState)
{
    const std::string path = tmp.write("short.bin", "\x01\x02\x03");
    FileStorage f;
    ASSERT_TRUE(f.open(nameOf(path), IStorage::eRead));
    char b[8] = {};
    // Asking for 8 bytes of a 3-byte file returns the 3 that exist and sets eError, yet the file
    // stays open.
    EXPECT_EQ(f.read(b, 8), 3u);
    EXPECT_EQ(f.getState(), IStorage::eError);
    EXPECT_TRUE(f.isOpen());
    EXPECT_EQ(f.read(b, 1), 0u);
    // An absolute seek clears the error, so reads work again from the start.
    f.seek(0, IStorage::eFromStart);
    EXPECT_EQ(f.getState(), IStorage::eOpen);
    EXPECT_EQ(f.read(b, 2), 2u);
}

TEST_F(FileStreamTest, LyingStringLengthIsRefusedBeforeAllocating)
{
    // The leading count claims far more 16-bit units than the 4 bytes that follow it.
    const std::string path = tmp.write("lying.bin", std::string("\xFF\xFF\xFF\xFF" "A\0B\0", 8));
    FileStream in;
    ASSERT_TRUE(in.getFileStorage().open(nameOf(path), IStorage::eRead));
    // The count is checked against the bytes left before anything is allocated: the result is
    // empty, the state eError, and the position stays just past the 4-byte count.
    EXPECT_EQ(in.readWString(), u"");
    EXPECT_EQ(in.getFileStorage().getState(), IStorage::eError);
    EXPECT_EQ(in.getFileStorage().getPos(), 4);
}

TEST_F(FileStreamTest, StringLengthCountsBytesStillInTheWriteBuffer)
{
    FileStream s;
    // In eReadWrite the string still sits in the write buffer; the count check must include those
    // unflushed bytes, or the 8-unit string would be refused like a lying length.
    ASSERT_TRUE(s.getFileStorage().open(typedNameOf(tmp.file("rw.wav")), IStorage::eReadWrite));
    s.writeWString(u"buffered");
    s.getFileStorage().seek(0, IStorage::eFromStart);
    EXPECT_EQ(s.readWString(), u"buffered");
}

TEST_F(FileStreamTest, OpenRules)
{
    const std::string dir = tmp.file("folder");
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const std::string existing = tmp.write("keep.wav", "content");

    FileStorage f;
    // Write needs a file name with a type.
    EXPECT_FALSE(f.open(nameOf(dir), IStorage::eWrite));
    // A refused write open leaves eClosed, unlike the failed read open below, which leaves eError.
    EXPECT_EQ(f.getState(), IStorage::eClosed);
    EXPECT_FALSE(f.open(nameOf(tmp.file("noextension")), IStorage::eWrite));
    EXPECT_EQ(f.getState(), IStorage::eClosed);
    EXPECT_FALSE(exists(tmp.file("noextension")));

    // A missing file does not open for reading; the storage is in error.
    EXPECT_FALSE(f.open(nameOf(tmp.file("missing.wav")), IStorage::eRead));
    EXPECT_EQ(f.getState(), IStorage::eError);
    EXPECT_TRUE(f.isOpen());
    // With no file behind it the position reads as -1; close reports failure but still returns the
    // storage to eClosed.
    EXPECT_EQ(f.getPos(), -1);
    EXPECT_FALSE(f.close());
    EXPECT_EQ(f.getState(), IStorage::eClosed);

    // A directory is no file to read.
    EXPECT_FALSE(f.open(nameOf(dir), IStorage::eRead));

    // Read and write keeps the content; write empties the file.
    ASSERT_TRUE(f.open(nameOf(existing), IStorage::eReadWrite));
    EXPECT_EQ(f.getAccessMode(), IStorage::eReadWrite);
    EXPECT_EQ(f.getSize(), 7);
    f.close();
    EXPECT_EQ(omtest::readFile(existing), "content");
    // eWrite truncates an existing file at open, so it is empty after close.
    ASSERT_TRUE(f.open(typedNameOf(existing), IStorage::eWrite));
    EXPECT_TRUE(f.close());
    EXPECT_EQ(omtest::readFile(existing), "");

    // Read and write makes a missing file.
    ASSERT_TRUE(f.open(typedNameOf(tmp.file("new.wav")), IStorage::eReadWrite));
    EXPECT_TRUE(exists(tmp.file("new.wav")));
    // An access mode value outside the enum is refused.
    EXPECT_FALSE(f.open(nameOf(existing), static_cast<IStorage::eAccessMode>(7)));
}

TEST_F(FileStreamTest, APipeIsRefusedInsteadOfWaitingForAWriter)
{
    const std::string fifo = tmp.file("pipe.wav");
    // Opening a FIFO for reading would block until a writer appears; open must refuse it rather
    // than hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FileStorage f;
    EXPECT_FALSE(f.open(nameOf(fifo), IStorage::eRead));
    EXPECT_FALSE(f.open(nameOf(fifo), IStorage::eReadWrite));
}

TEST_F(FileStreamTest, ReadThenWriteWithoutSeekWritesAtThePosition)
{
    const std::string path = tmp.write("rw.wav", "abcdef");
    FileStorage f;
    ASSERT_TRUE(f.open(nameOf(path), IStorage::eReadWrite));
    char b[2];
    // Reads "ab", then the write at position 2 overwrites "cd", and the next read gives "ef" with
    // no seek in between.
    ASSERT_EQ(f.read(b, 2), 2u);
    ASSERT_EQ(f.write("XY", 2), 2u);
    ASSERT_EQ(f.read(b, 2), 2u);
    EXPECT_EQ(std::string(b, 2), "ef");
    EXPECT_EQ(f.getPos(), 6);
    ASSERT_TRUE(f.close());
    EXPECT_EQ(omtest::readFile(path), "abXYef");
}

TEST_F(FileStreamTest, SeekStates)
{
    const std::string path = tmp.write("seek.bin", "0123456789");
    FileStorage f;
    ASSERT_TRUE(f.open(nameOf(path), IStorage::eRead));
    // From the end of a 10-byte file, -3 gives position 7.
    f.seek(-3, IStorage::eFromEnd);
    EXPECT_EQ(f.getPos(), 7);
    // A seek before the start is refused: eError, with the position unchanged at 7.
    f.seek(-1, IStorage::eFromStart);
    EXPECT_EQ(f.getState(), IStorage::eError);
    EXPECT_EQ(f.getPos(), 7);
    // Relative seeks wait for the error to be cleared by an absolute one.
    f.seek(1, IStorage::eFromCurrent);
    EXPECT_EQ(f.getPos(), 7);
    f.seek(2, IStorage::eFromStart);
    EXPECT_EQ(f.getState(), IStorage::eOpen);
    // From 2, a step of +3 gives 5, so the next byte is '5'.
    f.seek(3, IStorage::eFromCurrent);
    EXPECT_EQ(f.getPos(), 5);
    char c;
    EXPECT_EQ(f.read(&c, 1), 1u);
    EXPECT_EQ(c, '5');
}

// Offsets beyond 2 and 4 GiB in a sparse file: seeks, positions, sizes and
// values there must not be cut to 32 bits.
TEST_F(FileStreamTest, FilesBeyondFourGiBWork)
{
    const std::string path = tmp.file("huge.wav");
    // 2^31 + 100 and 2^32 + 8: offsets that overflow signed and unsigned 32-bit values.
    const std::int64_t past2G = (std::int64_t(1) << 31) + 100;
    const std::int64_t past4G = (std::int64_t(1) << 32) + 8;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "\x11\x22\x33\x44", 4, past2G), 4);
        // The second write grows the sparse file past 4 GiB; a file system that cannot hold that
        // size skips the test.
        const bool grown = ::pwrite(fd, "\x55\x66\x77\x88", 4, past4G) == 4;
        ::close(fd);
        if (!grown)
            GTEST_SKIP() << "the file system holds no file this large";
    }

    FileStream s;
    ASSERT_TRUE(s.getFileStorage().open(nameOf(path), IStorage::eReadWrite));
    FileStorage& f = s.getFileStorage();
    // The size is the end of the last 4-byte write, 2^32 + 12.
    EXPECT_EQ(f.getSize(), past4G + 4);

    f.seek(past2G, IStorage::eFromStart);
    EXPECT_EQ(f.getPos(), past2G);
    // No byte order was set on this stream, so the bytes 11 22 33 44 are read as little-endian.
    EXPECT_EQ(s.readU32(), 0x44332211u);
    // After the read the position is past2G + 4, so this relative step lands exactly on past4G, a
    // jump of more than 2 GiB.
    f.seek(past4G - past2G - 4, IStorage::eFromCurrent);
    EXPECT_EQ(s.readU32(), 0x88776655u);
    EXPECT_EQ(f.getPos(), past4G + 4);

    f.seek(-4, IStorage::eFromEnd);
    EXPECT_EQ(f.getPos(), past4G);
    s.setByteOrder(Endian::eBigEndian);
    EXPECT_EQ(s.readU32(), 0x55667788u);

    // A write far out, read back after the seek.
    f.seek(past4G + 100, IStorage::eFromStart);
    EXPECT_EQ(s.writeU32(0xCAFEBABE), 4u);
    // Writing 4 bytes at past4G + 100 grows the file to past4G + 104, leaving a hole after the old
    // end.
    EXPECT_EQ(f.getSize(), past4G + 104);
    f.seek(-4, IStorage::eFromEnd);
    EXPECT_EQ(s.readU32(), 0xCAFEBABEu);
    EXPECT_NE(f.getState(), IStorage::eError);
    EXPECT_TRUE(f.close());
}

// Makes the system refuse bytes past 4 KiB of any file, the way a full disk
// refuses them, for the life of the object.
class FileSizeLimit {
public:
    // Reads the current limits first so the destructor can restore them; SIGXFSZ is ignored so
    // that going past the limit fails the write instead of ending the process.
    FileSizeLimit()
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit low = m_old;
        low.rlim_cur = 4096;
        // Only the soft limit is lowered, with the hard one kept; isSet reports whether the system
        // accepted the change.
        m_bSet = ::setrlimit(RLIMIT_FSIZE, &low) == 0;
    }
    // The limit is restored before the signal action, so no write in between can raise SIGXFSZ
    // under its default action.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_previous);
    }
    bool isSet() const { return m_bSet; }

private:
    struct rlimit m_old = {};
    void (*m_previous)(int) = nullptr;
    bool m_bSet = false;
};

TEST_F(FileStreamTest, AWriteTheSystemCutsReturnsZero)
{
    const std::string big(64 * 1024, 'x');
    FileStorage f;
    ASSERT_TRUE(f.open(typedNameOf(tmp.file("full.wav")), IStorage::eWrite));
    std::size_t written;
    {
        FileSizeLimit limit;
        ASSERT_TRUE(limit.isSet());
        // One 64 KiB write against a 4 KiB limit: the whole write counts as failed, giving 0 bytes
        // and eError.
        written = f.write(big.data(), big.size());
    }
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(f.getState(), IStorage::eError);
    // Once in eError, further writes return 0 and close reports the failure.
    EXPECT_EQ(f.write("x", 1), 0u);
    EXPECT_FALSE(f.close());
}

TEST_F(FileStreamTest, AFailureHeldInTheWriteBufferShowsAtSyncAndClose)
{
    FileStorage f;
    ASSERT_TRUE(f.open(typedNameOf(tmp.file("full.wav")), IStorage::eWrite));
    // taken stays true only while every write reports all 10 bytes; 500 writes make 5000 bytes,
    // past the 4096-byte limit.
    bool taken = true, synced, closed;
    {
        FileSizeLimit limit;
        ASSERT_TRUE(limit.isSet());
        // Small writes the C library keeps until its buffer is full.
        for (int i = 0; i < 500; ++i)
            taken = f.write("0123456789", 10) == 10 && taken;
        synced = f.sync();
        closed = f.close();
    }
    // The failure may show at a write, at sync or at close, but it must show somewhere; close
    // fails in any case because the buffered bytes cannot all be flushed.
    EXPECT_FALSE(taken && synced && closed);
    EXPECT_FALSE(closed);

    // After the failed close the same object opens and writes another file normally, so no error
    // carries over.
    ASSERT_TRUE(f.open(typedNameOf(tmp.file("fine.wav")), IStorage::eWrite));
    EXPECT_EQ(f.write("0123456789", 10), 10u);
    EXPECT_TRUE(f.sync());
    EXPECT_TRUE(f.close());
}

TEST_F(FileStreamTest, DestructionClosesTheFile)
{
    const std::string path = tmp.file("closed.wav");
    {
        FileStream s;
        ASSERT_TRUE(s.getFileStorage().open(typedNameOf(path), IStorage::eWrite));
        // The byte is written through the stream but never closed explicitly; it reaches the file
        // when the stream is destroyed.
        s.writeU8(7);
        EXPECT_FALSE(s.getFileStorage().getFileName().empty());
    }
    EXPECT_EQ(omtest::readFile(path), "\x07");
}

} // namespace
