#include "Converter/SeratoRecords.h"
#include "Converter/ConsoleText.h"

#include "OM/GP/MemoryStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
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

// Serato names every record and field with four ASCII letters; any other
// tag is a damaged byte, or a walk that has lost its place in the file.
// Every field of every track is tested: the four bytes at once. Below 0x80
// no byte's sum carries into the next: with the case bit set, a byte is a
// letter when adding 0x1F sets its high bit (it is 'a' or more) and adding
// 0x05 does not (it is 'z' or less).
inline bool isTagWord(std::uint32_t tag)
{
    constexpr std::uint32_t kHigh = 0x80808080u;
    const std::uint32_t lower = tag | 0x20202020u;
    return (tag & kHigh) == 0 && ((lower + 0x1F1F1F1Fu) & kHigh) == kHigh && ((lower + 0x05050505u) & kHigh) == 0;
}

// The fields of track records, and of the sorting and column records of a
// crate, as Serato writes them: one read at the top level of a file is a
// field whose record's length was damaged, and the track it belongs to
// would be lost. Sorted, for the search.
constexpr std::uint32_t kFieldTags[] = {
    makeTag('b', 'b', 'g', 'l'), makeTag('b', 'c', 'r', 't'), makeTag('b', 'h', 'r', 't'), makeTag('b', 'i', 'r', 'o'),
    makeTag('b', 'i', 't', 'u'), makeTag('b', 'k', 'r', 'k'), makeTag('b', 'l', 'o', 'p'), makeTag('b', 'm', 'i', 's'),
    makeTag('b', 'o', 'v', 'c'), makeTag('b', 'p', 'l', 'y'), makeTag('b', 'r', 'e', 'v'), makeTag('b', 's', 't', 'm'),
    makeTag('b', 'u', 'n', 's'), makeTag('b', 'w', 'l', 'b'), makeTag('b', 'w', 'l', 'l'), makeTag('p', 'f', 'i', 'l'),
    makeTag('p', 't', 'r', 'k'), makeTag('s', 'b', 'a', 'v'), makeTag('t', 'a', 'd', 'd'), makeTag('t', 'a', 'l', 'b'),
    makeTag('t', 'a', 'r', 't'), makeTag('t', 'b', 'i', 't'), makeTag('t', 'b', 'p', 'm'), makeTag('t', 'c', 'm', 'p'),
    makeTag('t', 'c', 'o', 'm'), makeTag('t', 'g', 'e', 'n'), makeTag('t', 'g', 'r', 'p'), makeTag('t', 'k', 'e', 'y'),
    makeTag('t', 'l', 'b', 'l'), makeTag('t', 'l', 'e', 'n'), makeTag('t', 'r', 'm', 'x'), makeTag('t', 's', 'i', 'z'),
    makeTag('t', 's', 'm', 'p'), makeTag('t', 's', 'n', 'g'), makeTag('t', 't', 'y', 'p'), makeTag('t', 't', 'y', 'r'),
    makeTag('t', 'v', 'c', 'n'), makeTag('t', 'v', 'c', 'w'), makeTag('u', 'a', 'd', 'd'), makeTag('u', 'd', 's', 'c'),
    makeTag('u', 'f', 's', 'b'), makeTag('u', 'l', 'b', 'l'), makeTag('u', 't', 'k', 'n'), makeTag('u', 't', 'm', 'e'),
};

bool isFieldTag(std::uint32_t tag)
{
    return std::binary_search(std::begin(kFieldTags), std::end(kFieldTags), tag);
}

// A tag as a line shows it: its letters in quotes, or its bytes in
// hexadecimal when they are not all letters.
std::string shownTag(std::uint32_t tag)
{
    if (isTagWord(tag))
        return std::string{'"', static_cast<char>(tag >> 24), static_cast<char>(tag >> 16),
                           static_cast<char>(tag >> 8), static_cast<char>(tag), '"'};
    static const char kHex[] = "0123456789ABCDEF";
    std::string s = "(";
    for (int nShift = 24; nShift >= 0; nShift -= 8) {
        const unsigned c = (tag >> nShift) & 0xFFu;
        if (s.size() > 1)
            s += ' ';
        s += kHex[c >> 4];
        s += kHex[c & 0xF];
    }
    return s + ")";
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

std::string byteAt(std::uint64_t uOffset)
{
    return "byte " + std::to_string(uOffset);
}

// The cause of a file that ends inside the record at uAt: its header (when
// uLength is null) or its body of *pLength bytes.
std::string cutShort(std::uint64_t uEnd, std::uint64_t uAt, const std::uint32_t* pLength)
{
    std::string s = "cut short at " + byteAt(uEnd) + ": the record at " + byteAt(uAt);
    if (!pLength)
        return s + " has no whole header";
    return s + " runs to " + byteAt(uAt + kHeaderSize + *pLength);
}

// A version text as a line shows it: at most kShown characters, control
// characters as '?'.
std::string shownVersion(const WString& sText)
{
    constexpr std::size_t kShown = 64;
    WString sShown = sText.substr(0, kShown);
    for (OM::GP::WChar& c : sShown) {
        if (c < 0x20 || c == 0x7F)
            c = u'?';
    }
    return "\"" + consoleName(sShown) + (sText.size() > kShown ? "...\"" : "\"");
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

// What sets the files of one kind apart.
struct Format {
    const char16_t* sVersion;
    TrackReader readTrack;
    // The field of a track record that holds its path.
    std::uint32_t pathTag;
    // Whether bytes after the last whole record that can start none (a
    // piece shorter than a header, or zero bytes and line ends to the end)
    // and empty track records are passed over, as crates have always been
    // read, instead of failing the walk.
    bool bPassesFiller;
};

// The bytes a crate may end in without holding a record: zero bytes (a
// last cluster a power cut left unwritten) and line ends.
inline bool isFillerByte(unsigned char c)
{
    return c == 0 || c == '\r' || c == '\n';
}

bool isFiller(const unsigned char* p, std::size_t n)
{
    return std::all_of(p, p + n, isFillerByte);
}

bool isZeros(const unsigned char* p, std::size_t n)
{
    return std::all_of(p, p + n, [](unsigned char c) { return c == 0; });
}

bool isLineEnds(const unsigned char* p, std::size_t n)
{
    return std::all_of(p, p + n, [](unsigned char c) { return c == '\r' || c == '\n'; });
}

using BytesTest = bool (*)(const unsigned char* p, std::size_t n);

// A header of filler bytes only: never a record's, its tag is no word.
bool isFillerHeader(std::uint32_t tag, std::uint32_t length)
{
    const unsigned char bytes[kHeaderSize] = {
        static_cast<unsigned char>(tag >> 24),    static_cast<unsigned char>(tag >> 16),
        static_cast<unsigned char>(tag >> 8),     static_cast<unsigned char>(tag),
        static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
        static_cast<unsigned char>(length >> 8),  static_cast<unsigned char>(length),
    };
    return isFiller(bytes, kHeaderSize);
}

// What a record of another tag holds, among well-formed fields, of a track:
// the path field (a track record whose own tag was damaged), or a whole
// track record (a column or sorting record whose length grew over the
// tracks after it).
struct TrackInside {
    enum Kind { eNone, ePath, eTrack } kind = eNone;
    std::uint64_t uAt = 0; // the file offset of the track record held
};

TrackInside trackInside(BoundedReader body, std::uint32_t pathTag)
{
    TrackInside inside;
    while (body.remaining() >= kHeaderSize) {
        const std::uint64_t uAt = body.baseOffset() + body.pos();
        const unsigned char* pHeader = body.take(kHeaderSize);
        const std::uint32_t tag = loadU32be(pHeader);
        const std::uint32_t length = loadU32be(pHeader + 4);
        if (tag == pathTag) {
            inside.kind = TrackInside::ePath;
            return inside;
        }
        if (tag == kTagTrack && length <= body.remaining()) {
            inside.kind = TrackInside::eTrack;
            inside.uAt = uAt;
            return inside;
        }
        if (!body.skip(length))
            break;
    }
    return inside;
}

// What one walk of a file keeps from record to record. Every byte of a file
// belongs to a record: a piece shorter than a header at its end, or a header
// of zero bytes, is where the file was cut or its bytes never written (a
// drive pulled while Serato wrote it), and a tag that is no word, a field
// of a track outside any track record or a track record without its path
// is a damaged byte. Each fails the walk, so that no track is lost without
// a word; the tracks before the damage stay handed out. A crate is read as
// crates have always been read at its end (Format::bPassesFiller): what
// follows its last whole record and can start none, and an empty track
// record, are passed over, and told (passedOver).
class Walk {
public:
    Walk(const Format& format, const TrackSink& onTrack) : m_format(format), m_onTrack(onTrack) {}

    // The first record; eSuccess when it is the version record and reads
    // exactly the expected text.
    eErrors version(Record& record)
    {
        const std::uint64_t uAt = record.body.baseOffset() - kHeaderSize;
        if (record.tag == 0 && record.body.size() == 0)
            return fail(zeroHeader(uAt));
        if (record.tag != kTagVersion)
            return fail("the record at " + byteAt(uAt) + " is no version record");
        const std::size_t uLength = record.body.size();
        if (!readText(record.body, m_sText))
            return fail("the version record at " + byteAt(uAt) + " does not read: " + std::to_string(uLength) +
                        " bytes are no UTF-16 text");
        if (m_sText == m_format.sVersion)
            return SeratoPlaylistConverter::eSuccess;
        m_sDamage = "version " + shownVersion(m_sText) + " is not known";
        return SeratoPlaylistConverter::eUnknownVersion;
    }

    // A record after the version, at the file offset uAt; false when it
    // fails the walk.
    bool record(Record& record, std::uint64_t uAt)
    {
        if (record.tag == 0 && record.body.size() == 0)
            return failed(zeroHeader(uAt));
        if (!isTagWord(record.tag))
            return failed("the record at " + byteAt(uAt) + " has a damaged tag " + shownTag(record.tag));
        if (record.tag == kTagTrack) {
            if (record.body.size() == 0 && m_format.bPassesFiller) {
                passOver("the empty track record at " + byteAt(uAt));
                m_uEmptyTrackEnd = uAt + kHeaderSize;
                return true;
            }
            setTrack(uAt);
            // Too short for a field's header: no path.
            if (record.body.size() < kHeaderSize)
                return noPath();
            return m_format.readTrack(record.body, *this);
        }
        if (isFieldTag(record.tag))
            return failed("the record at " + byteAt(uAt) + " is the field " + shownTag(record.tag) +
                          " of a track, outside any track record");
        const TrackInside inside = trackInside(record.body, m_format.pathTag);
        if (inside.kind == TrackInside::ePath)
            return failed("the record at " + byteAt(uAt) + " holds a track's path under the tag " +
                          shownTag(record.tag));
        if (inside.kind == TrackInside::eTrack)
            return failed("the record at " + byteAt(uAt) + " under the tag " + shownTag(record.tag) +
                          " holds the track record at " + byteAt(inside.uAt));
        return true;
    }

    // One path found: handed to the sink.
    bool path(BoundedReader& body)
    {
        const std::uint64_t uAt = body.baseOffset() - kHeaderSize;
        if (!readText(body, m_sText))
            return fieldDoesNotRead(uAt, "holds " + std::to_string(body.size()) + " bytes, which are no UTF-16 text");
        // No drive's path holds U+0000. Zero units in a path are where a
        // power cut left the file's last sectors unwritten, its length
        // already on the drive: the record reads whole, but the path, and
        // the records after it, are not what Serato wrote.
        const std::size_t uZero = m_sText.find(static_cast<OM::GP::WChar>(0));
        if (uZero != WString::npos)
            return fieldDoesNotRead(uAt, "holds U+0000 at " + byteAt(uAt + kHeaderSize + 2 * uZero) +
                                             ", which no path holds");
        if (!m_onTrack(m_sText))
            return false;
        ++m_nTracks;
        return true;
    }

    // Fails the walk for the field at the file offset uAt of the track
    // record read now, sWhat telling how.
    bool fieldDoesNotRead(std::uint64_t uAt, const std::string& sWhat)
    {
        return failed("the track record at " + byteAt(m_uTrack) + " does not read: its field at " + byteAt(uAt) +
                      " " + sWhat);
    }

    // Fails the walk for the track record read now, which holds no path
    // that reads.
    bool noPath()
    {
        return failed("the track record at " + byteAt(m_uTrack) + " holds no path: no field " +
                      shownTag(m_format.pathTag) + " of UTF-16 text");
    }

    // The track record read now begins at uAt.
    void setTrack(std::uint64_t uAt) { m_uTrack = uAt; }

    eErrors end() const { return m_nTracks == 0 ? SeratoPlaylistConverter::eNoTracks : SeratoPlaylistConverter::eSuccess; }

    // Fails the walk for the file's bytes, sWhy telling where and how.
    eErrors fail(std::string sWhy)
    {
        m_sDamage = std::move(sWhy);
        return SeratoPlaylistConverter::eFailure;
    }
    // Where the file's bytes failed the walk, or what its version is when
    // it is not known; empty when they did not.
    const std::string& damage() const { return m_sDamage; }

    bool passesFiller() const { return m_format.bPassesFiller; }
    // The uEnd - uAt bytes from uAt on, which hold no record, end the walk
    // without failing it.
    eErrors passOverTail(std::uint64_t uAt, std::uint64_t uEnd)
    {
        m_sDamage.clear();
        const std::uint64_t n = uEnd - uAt;
        passOver(std::to_string(n) + (n == 1 ? " byte at " : " bytes at ") + byteAt(uAt) +
                 (n == 1 ? " that holds no record" : " that hold no record"));
        return end();
    }
    // What the walk passed over, where; empty when nothing was.
    const std::string& passedOver() const { return m_sPassed; }

    // Whether no track was handed out yet.
    bool holdsNoTrack() const { return m_nTracks == 0; }

    // Whether an empty track record ends at uAt.
    bool emptyTrackEndsAt(std::uint64_t uAt) const { return m_uEmptyTrackEnd == uAt; }
    // Fails the walk for zero bytes from uAt to the end right behind an
    // empty track record: the zeros began inside that record, in its
    // length, where a power cut left its last sectors unwritten; it held a
    // track, and those after it are gone.
    eErrors zerosAfterEmptyTrack(std::uint64_t uAt)
    {
        return fail("the track record at " + byteAt(uAt - kHeaderSize) +
                    " is empty, and zero bytes follow it to the end: its length and body were never written");
    }

private:
    bool failed(std::string sWhy)
    {
        fail(std::move(sWhy));
        return false;
    }

    void passOver(const std::string& sWhat)
    {
        if (!m_sPassed.empty())
            m_sPassed += ", ";
        m_sPassed += sWhat;
    }

    static std::string zeroHeader(std::uint64_t uAt)
    {
        return "zero bytes at " + byteAt(uAt) + ", where a record belongs";
    }

    const Format& m_format;
    const TrackSink& m_onTrack;
    WString m_sText;
    std::uint32_t m_nTracks = 0;
    std::uint64_t m_uTrack = 0;
    std::uint64_t m_uEmptyTrackEnd = ~std::uint64_t(0); // the end of the last empty track record
    std::string m_sDamage;
    std::string m_sPassed;
};

// A field of a track record, at the reader's position, whose header or body
// runs past the record's end.
bool fieldRunsPast(const BoundedReader& track, std::uint64_t uAt, Walk& walk)
{
    return walk.fieldDoesNotRead(uAt, "runs past the record's end at " + byteAt(track.baseOffset() + track.size()));
}

// The walk's failure on a field header at uAt (pHeader null: it runs past
// the record's end). Out of the loops that read fields.
[[gnu::noinline, gnu::cold]] bool badFieldHeader(const BoundedReader& track, std::uint64_t uAt,
                                                 const unsigned char* pHeader, Walk& walk)
{
    if (!pHeader)
        return fieldRunsPast(track, uAt, walk);
    const std::uint32_t tag = loadU32be(pHeader);
    if (tag == kTagTrack)
        return walk.fieldDoesNotRead(uAt, "is a track record of its own");
    return walk.fieldDoesNotRead(uAt, "has a damaged tag " + shownTag(tag));
}

// The header of the next field of a track record, which the reader moves
// past; false when the walk fails on it: it runs past the record's end, its
// tag is no word, or it is a track record itself (a record whose length was
// damaged would swallow the tracks after it).
inline bool fieldHeader(BoundedReader& track, Walk& walk, std::uint32_t& tag, std::uint32_t& length)
{
    const unsigned char* pHeader = track.take(kHeaderSize);
    if (pHeader) {
        tag = loadU32be(pHeader);
        length = loadU32be(pHeader + 4);
        if (isTagWord(tag) && tag != kTagTrack)
            return true;
    }
    const std::uint64_t uAt = track.baseOffset() + track.pos() - (pHeader ? kHeaderSize : 0);
    return badFieldHeader(track, uAt, pHeader, walk);
}

// The sub-records of one database 'otrk' body.
bool readDatabaseTrack(BoundedReader& track, Walk& walk)
{
    bool bPath = false;
    while (!track.atEnd()) {
        // A header or body that does not fit into what is left of the track
        // record belongs to no one: the file is damaged.
        const std::uint64_t uAt = track.baseOffset() + track.pos();
        std::uint32_t tag = 0;
        std::uint32_t length = 0;
        if (!fieldHeader(track, walk, tag, length))
            return false;
        // Odd lengths hold numbers and flags, and 'pfil' is text: only an
        // even 'pfil' body makes a track, everything else is passed over
        // unread.
        if (tag != kTagDatabasePath) {
            if (!track.skip(length))
                return fieldRunsPast(track, uAt, walk);
            continue;
        }
        BoundedReader body = track.sub(length);
        if (!track.ok())
            return fieldRunsPast(track, uAt, walk);
        const std::size_t n = body.size();
        if (n != 0 && (n & 1u) == 0) {
            if (!walk.path(body))
                return false;
            bPath = true;
        }
    }
    return bPath || walk.noPath();
}

// The first sub-record of one crate 'otrk' body, which must be its path;
// the fields after it are passed over.
bool readCrateTrack(BoundedReader& track, Walk& walk)
{
    const std::uint64_t uAt = track.baseOffset();
    std::uint32_t tag = 0;
    std::uint32_t length = 0;
    if (!fieldHeader(track, walk, tag, length))
        return false;
    if (tag != kTagCratePath)
        return walk.noPath();
    BoundedReader body = track.sub(length);
    if (!track.ok())
        return fieldRunsPast(track, uAt, walk);
    if (!walk.path(body))
        return false;
    while (!track.atEnd()) {
        const std::uint64_t uField = track.baseOffset() + track.pos();
        if (!fieldHeader(track, walk, tag, length))
            return false;
        if (!track.skip(length))
            return fieldRunsPast(track, uField, walk);
    }
    return true;
}

enum class Next { eRecord, eEnd, eBad };

// The records of a file held in memory.
class MemoryRecords {
public:
    explicit MemoryRecords(BoundedReader& in) : m_in(in) { m_in.setByteOrder(OM::GP::Endian::eBigEndian); }

    Next next(Record& record)
    {
        // A trailing piece shorter than a header is no record; the walk
        // decides what it means.
        if (m_in.remaining() < kHeaderSize)
            return Next::eEnd;
        const std::uint64_t uAt = offset();
        const std::uint32_t length = m_in.peekU32(4);
        if (readRecord(m_in, record))
            return Next::eRecord;
        m_sDamage = cutShort(end(), uAt, &length);
        return Next::eBad;
    }

    // The file offset of the next record, and of the file's end.
    std::uint64_t offset() const { return m_in.baseOffset() + m_in.pos(); }
    std::uint64_t end() const { return m_in.baseOffset() + m_in.size(); }
    // Why next() gave eBad.
    const std::string& damage() const { return m_sDamage; }
    // Whether the bytes from the file offset uAt to the end are all filler
    // (or pass another test).
    bool fillerFrom(std::uint64_t uAt, BytesTest test = &isFiller) const
    {
        const std::uint64_t uStart = uAt - m_in.baseOffset();
        return uStart < m_in.size() && test(m_in.data() + uStart, m_in.size() - uStart);
    }
    // The file offset where the zero bytes that end at uAt begin (uAt when
    // the byte before it is none).
    std::uint64_t zerosStart(std::uint64_t uAt) const
    {
        std::uint64_t u = uAt - m_in.baseOffset();
        while (u > 0 && m_in.data()[u - 1] == 0)
            --u;
        return m_in.baseOffset() + u;
    }

private:
    BoundedReader& m_in;
    std::string m_sDamage;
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
        if (m_fd < 0) {
            m_nOpenError = errno;
            return false;
        }
        // The look at the file opened is no open: whatever it fails with, a
        // file stood at the path.
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) {
            m_nReadError = errno;
            return false;
        }
        if (const char* pszKind = objectKindOf(st.st_mode)) {
            m_sNotAFile = std::string("it is ") + pszKind + ", not a file";
            return false;
        }
        if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) {
            m_sDamage = "it holds " + std::to_string(st.st_size) + " bytes, more than the " +
                        std::to_string(kMaxFileSize) + " a library file is read to";
            return false;
        }
        m_uSize = static_cast<std::uint64_t>(st.st_size);
        m_uLeft = m_uSize;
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
        if (length > buffered() - kHeaderSize + m_uLeft) {
            m_sDamage = cutShort(m_uSize, m_uOffset, &length);
            return Next::eBad;
        }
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

    // Why the file at the path could not be opened or read: the system's
    // words for the errno of an open, a look at the file opened or a read
    // that failed (for an open of a symbolic link that leads nowhere, that
    // it does), or what stands at the path when it is no file; empty when
    // none of it happened.
    std::string why(const std::string& sSystemPath) const
    {
        struct stat st {};
        if (m_nOpenError == ENOENT && ::lstat(sSystemPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return "it is a symbolic link that leads nowhere";
        if (m_nOpenError != 0 || m_nReadError != 0)
            return std::strerror(m_nOpenError != 0 ? m_nOpenError : m_nReadError);
        return m_sNotAFile;
    }

    // Whether the open found no file it could read at the path: nothing
    // there (or a folder on the way gone), a symbolic link that leads
    // nowhere or round in a loop, or something other than a file. The
    // open's outcome alone tells: a look at the file or a read that fails
    // after it, whatever its errno (ENOENT from a FUSE or network drive
    // whose file vanished under it), is the system's refusal of a file that
    // was there.
    bool gone() const
    {
        return m_nOpenError == ENOENT || m_nOpenError == ENOTDIR || m_nOpenError == ELOOP || !m_sNotAFile.empty();
    }

    // The file offset of the next record, and the file's size.
    std::uint64_t offset() const { return m_uOffset; }
    std::uint64_t end() const { return m_uSize; }
    // Why next() gave eBad, or open() false, when the file's bytes are the
    // cause.
    const std::string& damage() const { return m_sDamage; }

    // Whether the bytes from the file offset uAt to the end are all filler
    // (or pass another test); read apart from the blocks, which stay as
    // they are. False when they cannot be read (readFailed tells a read
    // that failed).
    bool fillerFrom(std::uint64_t uAt, BytesTest test = &isFiller)
    {
        if (uAt >= m_uSize)
            return false;
        constexpr std::size_t kChunk = std::size_t(64) << 10;
        std::vector<unsigned char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(m_uSize - uAt, kChunk)));
        for (std::uint64_t uPos = uAt; uPos < m_uSize;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(m_uSize - uPos, chunk.size()));
            const ssize_t got = readAt(chunk.data(), want, uPos);
            if (got <= 0 || !test(chunk.data(), static_cast<std::size_t>(got)))
                return false;
            uPos += static_cast<std::uint64_t>(got);
        }
        return true;
    }
    // The file offset where the zero bytes that end at uAt begin (uAt when
    // the byte before it is none); read backwards apart from the blocks.
    // Bytes that cannot be read end the search where it stands (readFailed
    // tells a read that failed).
    std::uint64_t zerosStart(std::uint64_t uAt)
    {
        unsigned char chunk[4096];
        std::uint64_t u = uAt;
        while (u > 0) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(u, sizeof chunk));
            if (readAt(chunk, want, u - want) != static_cast<ssize_t>(want))
                return u;
            std::size_t n = want;
            while (n > 0 && chunk[n - 1] == 0)
                --n;
            if (n > 0)
                return u - want + n;
            u -= want;
        }
        return 0;
    }

    // Whether a look at the file opened, or a read of it, failed: whatever
    // the walk made of the bytes it did not get, the file was not read
    // whole.
    bool readFailed() const { return m_nReadError != 0; }

private:
    std::size_t buffered() const { return m_uEnd - m_uPos; }

    // A pread of the n bytes at the file offset uAt, the errno of one that
    // fails kept for why().
    ssize_t readAt(unsigned char* p, std::size_t n, std::uint64_t uAt)
    {
        for (;;) {
            const ssize_t got = ::pread(m_fd, p, n, static_cast<off_t>(uAt));
            if (got >= 0 || errno != EINTR) {
                if (got < 0)
                    m_nReadError = errno;
                return got;
            }
        }
    }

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
                m_nReadError = got < 0 ? errno : 0;
                if (got == 0)
                    m_sDamage = "it shrank to " + std::to_string(m_uSize - m_uLeft) + " bytes while it was read";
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
    std::uint64_t m_uSize = 0;
    bool m_bFailed = false;
    int m_nOpenError = 0; // the errno of the open
    int m_nReadError = 0; // the errno of the look at the file opened, or of a read of it
    std::string m_sNotAFile;
    std::string m_sDamage;
};

// Why a crate whose records held no track fails on the bytes from the file
// offset uAt on, which hold no record: where the zero bytes to the end begin
// (perhaps inside the record before them: a power cut does not stop at a
// record's end), or where it was cut short inside a header.
template <typename Records>
std::string tailWithoutTrack(Records& records, std::uint64_t uAt)
{
    const std::string sToTheEnd = " to the end, and no track before them";
    if (records.fillerFrom(uAt, &isZeros))
        return "zero bytes from " + byteAt(records.zerosStart(uAt)) + sToTheEnd;
    if (records.fillerFrom(uAt, &isLineEnds))
        return "line ends from " + byteAt(uAt) + sToTheEnd;
    if (records.fillerFrom(uAt))
        return "zero bytes and line ends from " + byteAt(uAt) + sToTheEnd;
    return cutShort(records.end(), uAt, nullptr) + ", and no track before it";
}

// The end of a crate's walk at the file offset uAt, from which on its bytes
// hold no record: they are passed over, but for zeros behind an empty track
// record, and for any such bytes behind records that held no track. Serato
// ends a crate with its last track record, or with its column records when
// it holds none: a crate that holds none and ends in bytes that hold no
// record lost its tracks there (a power cut that kept its length but not
// its last sectors, a cut inside a header), and nothing else tells of them.
template <typename Records>
eErrors endAtTail(Records& records, Walk& walk, std::uint64_t uAt)
{
    if (walk.emptyTrackEndsAt(uAt) && records.fillerFrom(uAt, &isZeros))
        return walk.zerosAfterEmptyTrack(uAt);
    if (walk.holdsNoTrack())
        return walk.fail(tailWithoutTrack(records, uAt));
    return walk.passOverTail(uAt, records.end());
}

template <typename Records>
eErrors walkRecords(Records& records, Walk& walk)
{
    Record record;
    const std::uint64_t uFirst = records.offset();
    switch (records.next(record)) {
    case Next::eRecord:
        break;
    case Next::eEnd:
        return walk.fail(uFirst == records.end() ? std::string("the file is empty")
                                                 : cutShort(records.end(), uFirst, nullptr));
    case Next::eBad:
        return walk.fail(records.damage());
    }
    const eErrors eVersion = walk.version(record);
    if (eVersion != SeratoPlaylistConverter::eSuccess)
        return eVersion;
    for (;;) {
        const std::uint64_t uAt = records.offset();
        switch (records.next(record)) {
        case Next::eEnd:
            if (uAt == records.end())
                return walk.end();
            // A piece shorter than a header.
            if (walk.passesFiller())
                return endAtTail(records, walk, uAt);
            return walk.fail(cutShort(records.end(), uAt, nullptr));
        case Next::eBad:
            // A header of line ends claims more than the file holds.
            if (walk.passesFiller() && records.fillerFrom(uAt))
                return endAtTail(records, walk, uAt);
            return walk.fail(records.damage());
        case Next::eRecord:
            if (!walk.record(record, uAt)) {
                // Zero bytes or line ends to the end of the file, where a
                // record does not begin: a filler header fails the record
                // before anything of it is read.
                if (walk.passesFiller() && isFillerHeader(record.tag, static_cast<std::uint32_t>(record.body.size())) &&
                    records.fillerFrom(uAt))
                    return endAtTail(records, walk, uAt);
                return SeratoPlaylistConverter::eFailure;
            }
            break;
        }
    }
}

eErrors readFile(BoundedReader& in, const Format& format, const TrackSink& onTrack)
{
    MemoryRecords records(in);
    Walk walk(format, onTrack);
    return walkRecords(records, walk);
}

eErrors readFromStream(OM::GP::Stream& stream, std::int64_t nSize, const Format& format, const TrackSink& onTrack)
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
        return readFile(in, format, onTrack);
    }
    if (static_cast<std::uint64_t>(nTake) > kMaxFileSize)
        return SeratoPlaylistConverter::eFailure;
    std::vector<unsigned char> bytes(nTake);
    if (nTake != 0 && pStorage->read(bytes.data(), nTake) != nTake)
        return SeratoPlaylistConverter::eFailure;
    BoundedReader in(bytes);
    return readFile(in, format, onTrack);
}

eErrors readFromFile(const std::string& sSystemPath, const Format& format, const TrackSink& onTrack,
                     std::string* pWhy, std::string* pDamage, std::string* pPassed = nullptr,
                     bool* pGone = nullptr)
{
    FileRecords records;
    Walk walk(format, onTrack);
    eErrors eResult = SeratoPlaylistConverter::eFailure;
    if (records.open(sSystemPath))
        eResult = walkRecords(records, walk);
    else
        walk.fail(records.damage());
    // A read that failed fails the file: a read of the block ends the walk
    // with eFailure, but one of its tail, whose bytes the walk then takes
    // for none that are filler, may leave it at a line about them, or end
    // it well behind an empty track record.
    if (records.readFailed())
        eResult = SeratoPlaylistConverter::eFailure;
    const std::string sWhy = records.why(sSystemPath);
    if (pWhy)
        *pWhy = sWhy;
    if (pDamage)
        *pDamage = sWhy.empty() ? walk.damage() : std::string();
    if (pGone)
        *pGone = records.gone();
    // A walk that failed tells its damage alone: an empty track record
    // before it may be the damaged one.
    if (pPassed)
        *pPassed = eResult == SeratoPlaylistConverter::eSuccess || eResult == SeratoPlaylistConverter::eNoTracks
                       ? walk.passedOver()
                       : std::string();
    return eResult;
}

const Format kDatabaseFormat{kDatabaseVersion, &readDatabaseTrack, kTagDatabasePath, false};
const Format kCrateFormat{kCrateVersion, &readCrateTrack, kTagCratePath, true};

} // namespace

eErrors readDatabase(BoundedReader& in, const TrackSink& onTrack)
{
    return readFile(in, kDatabaseFormat, onTrack);
}

eErrors readCrate(BoundedReader& in, const TrackSink& onTrack)
{
    return readFile(in, kCrateFormat, onTrack);
}

eErrors readDatabase(OM::GP::Stream& stream, std::int64_t nSize, const TrackSink& onTrack)
{
    return readFromStream(stream, nSize, kDatabaseFormat, onTrack);
}

eErrors readCrate(OM::GP::Stream& stream, std::int64_t nSize, const TrackSink& onTrack)
{
    return readFromStream(stream, nSize, kCrateFormat, onTrack);
}

eErrors readDatabaseFile(const std::string& sSystemPath, const TrackSink& onTrack, std::string* pWhy,
                         std::string* pDamage)
{
    return readFromFile(sSystemPath, kDatabaseFormat, onTrack, pWhy, pDamage);
}

eErrors readCrateFile(const std::string& sSystemPath, const TrackSink& onTrack, std::string* pWhy,
                      std::string* pDamage, std::string* pPassed, bool* pGone)
{
    return readFromFile(sSystemPath, kCrateFormat, onTrack, pWhy, pDamage, pPassed, pGone);
}

} // namespace SeratoRecords
