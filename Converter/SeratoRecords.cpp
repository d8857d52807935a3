#include "Converter/SeratoRecords.h"
#include "Converter/ConsoleText.h"

#include "OM/GP/MemoryStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>


using OM::GP::BoundedReader;
using OM::GP::WString;
using eErrors = SeratoPlaylistConverter::eErrors;

namespace SeratoRecords {

const char16_t* const kDatabaseVersion = u"2.0/Serato Scratch LIVE Database";
const char16_t* const kCrateVersion = u"1.0/Serato ScratchLive Crate";

namespace {

constexpr std::size_t kHeaderSize = 8;

std::uint32_t loadU32be(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

struct Record {
    std::uint32_t tag = 0;
    BoundedReader body;
};

// The next record of `in`; false when its header or body does not fit into
// what `in` has left.
bool readRecord(BoundedReader& in, Record& record)
{
    if (in.remaining() < kHeaderSize)
        return false;
    record.tag = in.u32();
    const std::uint32_t length = in.u32();
    record.body = in.sub(length);
    return in.ok();
}

// UTF-16 big-endian text filling the whole body, into a string whose
// storage is reused from track to track; no terminator, nothing decoded or
// checked. An empty or odd body is no text.
bool readText(BoundedReader& body, WString& sText)
{
    const std::size_t length = body.remaining();
    if (length == 0 || (length & 1u) != 0) {
        sText.clear();
        return false;
    }
    return body.utf16(length / 2, sText);
}

class Walk;
using TrackReader = bool (*)(BoundedReader& track, Walk& walk);

// What one walk of a file keeps from record to record.
class Walk {
public:
    Walk(const char16_t* sVersion, TrackReader readTrack, const TrackSink& onTrack)
        : m_sVersion(sVersion), m_readTrack(readTrack), m_onTrack(onTrack)
    {
    }

    // The first record; eSuccess when it is the version record and reads
    // exactly the expected text.
    eErrors version(Record& record)
    {
        if (record.tag != kTagVersion || !readText(record.body, m_sText))
            return SeratoPlaylistConverter::eFailure;
        return m_sText == m_sVersion ? SeratoPlaylistConverter::eSuccess : SeratoPlaylistConverter::eUnknownVersion;
    }

    // A record after the version; false when it fails the walk.
    bool record(Record& record)
    {
        // A track record too short for a sub-record header holds no track.
        if (record.tag != kTagTrack || record.body.size() < kHeaderSize)
            return true;
        return m_readTrack(record.body, *this);
    }

    // One path found: handed to the sink.
    bool path(BoundedReader& body)
    {
        if (!readText(body, m_sText))
            return false;
        if (!m_onTrack(m_sText))
            return false;
        ++m_nTracks;
        return true;
    }

    eErrors end() const { return m_nTracks == 0 ? SeratoPlaylistConverter::eNoTracks : SeratoPlaylistConverter::eSuccess; }

private:
    const char16_t* m_sVersion;
    TrackReader m_readTrack;
    const TrackSink& m_onTrack;
    WString m_sText;
    std::uint32_t m_nTracks = 0;
};

// The sub-records of one database 'otrk' body.
bool readDatabaseTrack(BoundedReader& track, Walk& walk)
{
    while (!track.atEnd()) {
        // A header or body that does not fit into what is left of the track
        // record belongs to no one: the file is damaged.
        const unsigned char* pHeader = track.take(kHeaderSize);
        if (!pHeader)
            return false;
        const std::uint32_t tag = loadU32be(pHeader);
        const std::uint32_t length = loadU32be(pHeader + 4);
        // Odd lengths hold numbers and flags, and 'pfil' is text: only an
        // even 'pfil' body makes a track, everything else is passed over
        // unread.
        if (tag != kTagDatabasePath) {
            if (!track.skip(length))
                return false;
            continue;
        }
        BoundedReader body = track.sub(length);
        if (!track.ok())
            return false;
        const std::size_t n = body.size();
        if (n != 0 && (n & 1u) == 0 && !walk.path(body))
            return false;
    }
    return true;
}

// The first sub-record of one crate 'otrk' body; the rest of the record is
// passed over.
bool readCrateTrack(BoundedReader& track, Walk& walk)
{
    Record field;
    if (!readRecord(track, field))
        return false;
    if (field.tag != kTagCratePath)
        return true;
    return walk.path(field.body);
}

enum class Next { eRecord, eEnd, eBad };

// The records of a file held in memory.
class MemoryRecords {
public:
    explicit MemoryRecords(BoundedReader& in) : m_in(in) { m_in.setByteOrder(OM::GP::Endian::eBigEndian); }

    Next next(Record& record)
    {
        // A trailing piece shorter than a header is no record; the file ends
        // there as it would at a clean end.
        if (m_in.remaining() < kHeaderSize)
            return Next::eEnd;
        return readRecord(m_in, record) ? Next::eRecord : Next::eBad;
    }

private:
    BoundedReader& m_in;
};

// The records of a file read in blocks: each record is handed out whole,
// from one buffer that grows only for a record larger than a block. The
// records come out as the memory walk of the whole file gives them.
class FileRecords {
public:
    FileRecords() = default;
    FileRecords(const FileRecords&) = delete;
    FileRecords& operator=(const FileRecords&) = delete;
    ~FileRecords()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // False when the file cannot be opened, is no regular file or is larger
    // than kMaxFileSize.
    bool open(const std::string& sSystemPath)
    {
        // Without waiting: a named pipe in a crate's place would hold the
        // open until some writer came. Reads of a regular file do not heed
        // the flag.
        m_fd = ::open(sSystemPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
            m_nError = errno;
            return false;
        }
        if (const char* pszKind = objectKindOf(st.st_mode)) {
            m_sNotAFile = std::string("it is ") + pszKind + ", not a file";
            return false;
        }
        if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxFileSize)
            return false;
        m_uLeft = static_cast<std::uint64_t>(st.st_size);
        m_uBufferSize = static_cast<std::size_t>(std::min<std::uint64_t>(m_uLeft, kBlockSize));
        m_pBuffer.reset(new unsigned char[m_uBufferSize]);
        return true;
    }

    Next next(Record& record)
    {
        if (buffered() < kHeaderSize && !fill(kHeaderSize))
            return m_bFailed ? Next::eBad : Next::eEnd;
        const unsigned char* pHeader = m_pBuffer.get() + m_uPos;
        const std::uint32_t length = loadU32be(pHeader + 4);
        // A body longer than what the file still holds fails here, as the
        // memory walk fails on it, without a buffer of that size.
        if (length > buffered() - kHeaderSize + m_uLeft)
            return Next::eBad;
        if (buffered() - kHeaderSize < length && !fill(kHeaderSize + length))
            return Next::eBad;
        pHeader = m_pBuffer.get() + m_uPos;
        record.tag = loadU32be(pHeader);
        record.body = BoundedReader(pHeader + kHeaderSize, length, OM::GP::Endian::eBigEndian,
                                    m_uOffset + kHeaderSize);
        m_uPos += kHeaderSize + length;
        m_uOffset += kHeaderSize + length;
        return Next::eRecord;
    }

    // Why the file could not be opened or read: the system's words for the
    // errno of an open or a read that failed, or what stands at the path
    // when it is no file; empty when neither happened.
    std::string why() const { return m_nError != 0 ? std::strerror(m_nError) : m_sNotAFile; }

private:
    std::size_t buffered() const { return m_uEnd - m_uPos; }

    // At least n bytes buffered; false when the file holds fewer (m_bFailed
    // when a read failed or the file shrank while it was read).
    bool fill(std::size_t n)
    {
        if (n - buffered() > m_uLeft)
            return false;
        // What is left of the block moves to the front; the buffer grows
        // only when one record does not fit into it.
        std::memmove(m_pBuffer.get(), m_pBuffer.get() + m_uPos, buffered());
        m_uEnd = buffered();
        m_uPos = 0;
        if (m_uBufferSize < n) {
            std::unique_ptr<unsigned char[]> pLarger(new unsigned char[n]);
            if (m_uEnd != 0)
                std::memcpy(pLarger.get(), m_pBuffer.get(), m_uEnd);
            m_pBuffer = std::move(pLarger);
            m_uBufferSize = n;
        }
        while (m_uEnd < n) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(m_uBufferSize - m_uEnd, m_uLeft));
            const ssize_t got = ::read(m_fd, m_pBuffer.get() + m_uEnd, want);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                m_nError = got < 0 ? errno : 0;
                m_bFailed = true;
                return false;
            }
            m_uEnd += static_cast<std::size_t>(got);
            m_uLeft -= static_cast<std::uint64_t>(got);
        }
        return true;
    }

    int m_fd = -1;
    // Only bytes read from the file are ever handed out: the buffer is not
    // cleared first (a large database would be cleared in vain).
    std::unique_ptr<unsigned char[]> m_pBuffer;
    std::size_t m_uBufferSize = 0;
    std::size_t m_uPos = 0;     // the next record in the buffer
    std::size_t m_uEnd = 0;     // the end of the bytes read into the buffer
    std::uint64_t m_uLeft = 0;  // the bytes of the file not read yet
    std::uint64_t m_uOffset = 0; // the file offset of the next record
    bool m_bFailed = false;
    int m_nError = 0;
    std::string m_sNotAFile;
};

template <typename Records>
eErrors walkRecords(Records& records, Walk& walk)
{
    Record record;
    if (records.next(record) != Next::eRecord)
        return SeratoPlaylistConverter::eFailure;
    const eErrors eVersion = walk.version(record);
    if (eVersion != SeratoPlaylistConverter::eSuccess)
        return eVersion;
    for (;;) {
        switch (records.next(record)) {
        case Next::eEnd:
            return walk.end();
        case Next::eBad:
            return SeratoPlaylistConverter::eFailure;
        case Next::eRecord:
            if (!walk.record(record))
                return SeratoPlaylistConverter::eFailure;
            break;
        }
    }
}

eErrors readFile(BoundedReader& in, const char16_t* sVersion, TrackReader readTrack, const TrackSink& onTrack)
{
    MemoryRecords records(in);
    Walk walk(sVersion, readTrack, onTrack);
    return walkRecords(records, walk);
}

eErrors readFromStream(OM::GP::Stream& stream, std::int64_t nSize, const char16_t* sVersion, TrackReader readTrack,
                       const TrackSink& onTrack)
{
    OM::GP::IStorage* pStorage = stream.getStorage();
    if (!pStorage || nSize < 0)
        return SeratoPlaylistConverter::eFailure;
    const std::int64_t nPos = pStorage->getPos();
    const std::int64_t nEnd = pStorage->getSize();
    if (nPos < 0 || nEnd < nPos)
        return SeratoPlaylistConverter::eFailure;
    // Never more than the storage holds, whatever the caller said.
    const std::size_t nTake = static_cast<std::size_t>(nSize < nEnd - nPos ? nSize : nEnd - nPos);
    if (auto* pMemory = dynamic_cast<OM::GP::MemoryStorage*>(pStorage)) {
        BoundedReader in(pMemory->getBuffer() + nPos, nTake);
        return readFile(in, sVersion, readTrack, onTrack);
    }
    if (static_cast<std::uint64_t>(nTake) > kMaxFileSize)
        return SeratoPlaylistConverter::eFailure;
    std::vector<unsigned char> bytes(nTake);
    if (nTake != 0 && pStorage->read(bytes.data(), nTake) != nTake)
        return SeratoPlaylistConverter::eFailure;
    BoundedReader in(bytes);
    return readFile(in, sVersion, readTrack, onTrack);
}

eErrors readFromFile(const std::string& sSystemPath, const char16_t* sVersion, TrackReader readTrack,
                     const TrackSink& onTrack, std::string* pWhy)
{
    if (pWhy)
        pWhy->clear();
    FileRecords records;
    eErrors eResult = SeratoPlaylistConverter::eFailure;
    if (records.open(sSystemPath)) {
        Walk walk(sVersion, readTrack, onTrack);
        eResult = walkRecords(records, walk);
    }
    // A read that failed ends the walk with eFailure.
    if (pWhy)
        *pWhy = records.why();
    return eResult;
}

} // namespace

eErrors readDatabase(BoundedReader& in, const TrackSink& onTrack)
{
    return readFile(in, kDatabaseVersion, &readDatabaseTrack, onTrack);
}

eErrors readCrate(BoundedReader& in, const TrackSink& onTrack)
{
    return readFile(in, kCrateVersion, &readCrateTrack, onTrack);
}

eErrors readDatabase(OM::GP::Stream& stream, std::int64_t nSize, const TrackSink& onTrack)
{
    return readFromStream(stream, nSize, kDatabaseVersion, &readDatabaseTrack, onTrack);
}

eErrors readCrate(OM::GP::Stream& stream, std::int64_t nSize, const TrackSink& onTrack)
{
    return readFromStream(stream, nSize, kCrateVersion, &readCrateTrack, onTrack);
}

eErrors readDatabaseFile(const std::string& sSystemPath, const TrackSink& onTrack, std::string* pWhy)
{
    return readFromFile(sSystemPath, kDatabaseVersion, &readDatabaseTrack, onTrack, pWhy);
}

eErrors readCrateFile(const std::string& sSystemPath, const TrackSink& onTrack, std::string* pWhy)
{
    return readFromFile(sSystemPath, kCrateVersion, &readCrateTrack, onTrack, pWhy);
}

} // namespace SeratoRecords
