/*
 * Reads the track records of an iPod database from a stream into a ContentEntryTrack. IPodRecord
 * reads a record's 12-byte header (a four-byte id, the header length and the total length) at the
 * current position and remembers where the record began. readMHODstring then reads a string
 * record's text by offsets from that start. readTrackEntry takes a track record whose header was
 * read, copies the whole record into memory, and reads its fixed fields and its child string
 * records through bounded readers. Short or malformed input is thrown as tReadError, and after
 * readTrackEntry the storage sits just past the record.
 */
#include "Base/Database/Serialization/IPodTrackReader.h"

#include "Base/Database/ContentEntryTrack.h"

#include "OM/GP/BoundedReader.h"

#include <cstring>
#include <vector>

namespace ITUNES {

namespace {

using OM::GP::BoundedReader;
using OM::GP::IStorage;
using OM::GP::WString;

constexpr const char16_t* kRecordExpected = u"IPod database record expected";
constexpr const char16_t* kIntegerExpected = u"IPod database integer expected";
constexpr const char16_t* kStringExpected = u"IPod database string expected";

// The id, the header length and the total length, four bytes each.
constexpr std::uint32_t kRecordHeader = 12;
// A track record's fields reach offset 60; a string record's text starts at
// offset 40.
constexpr std::uint32_t kTrackFieldsEnd = 60;
constexpr std::uint32_t kStringTextOffset = 40;
constexpr std::uint32_t kStringLengthOffset = 28;
// Far beyond any real track record (a few hundred bytes of header and
// strings); caps what one record can make the reader allocate.
constexpr std::uint32_t kMaxTrackRecord = 16u << 20;

// Reads are checked afterwards through the storage's state. A stream with no storage, or a storage
// that is neither open nor at its end, counts as failed.
bool readable(const OM::GP::Stream* pStream)
{
    const IStorage* pStorage = pStream ? pStream->getStorage() : nullptr;
    return pStorage && (pStorage->getState() == IStorage::eOpen || pStorage->getState() == IStorage::eAtEnd);
}

// The text of a string record's bytes, up to the first NUL unit; an odd
// byte length loses its last byte.
WString stringOf(BoundedReader& mhod)
{
    // These offsets are relative to the child record, which begins at offset 0 of mhod.
    mhod.seek(kStringLengthOffset);
    const std::uint32_t nBytes = mhod.u32();
    mhod.seek(kStringTextOffset);
    WString text = mhod.utf16(nBytes / 2);
    if (mhod.failed())
        throw tReadError(kStringExpected);
    const auto nul = text.find(u'\0');
    if (nul != WString::npos)
        text.resize(nul);
    return text;
}

void storeText(ContentEntryTrack& track, EContentEntryProperties eProperty, const WString& sText)
{
    track.setText(eProperty, sText);
}

} // namespace

tReadError::~tReadError() = default;

bool IPodRecord::hasId(const char* pId) const
{
    // Compares exactly four bytes, so pId needs no terminator at its fifth byte.
    return std::memcmp(m_id, pId, 4) == 0;
}

void IPodRecord::check(const char16_t* pMessage) const
{
    if (!readable(m_pStream))
        throw tReadError(pMessage);
}

void IPodRecord::readCurrentRecord()
{
    check(kRecordExpected);
    IStorage* pStorage = m_pStream->getStorage();
    const std::int64_t pos = pStorage->getPos();
    // A start that does not fit in 32 bits is kept as -1. readMHODstring and readTrackEntry refuse
    // that value rather than seek to a wrong place.
    m_nStart = pos >= 0 && pos <= INT32_MAX ? static_cast<std::int32_t>(pos) : -1;
    m_pStream->readRaw(m_id, 4);
    m_uHeaderLength = m_pStream->readU32();
    m_uTotalLength = m_pStream->readU32();
    check(kRecordExpected);
}

std::uint32_t IPodRecord::readNextInt()
{
    check(kIntegerExpected);
    const std::uint32_t value = m_pStream->readU32();
    check(kIntegerExpected);
    return value;
}

WString IPodRecord::readMHODstring()
{
    check(kStringExpected);
    IStorage* pStorage = m_pStream->getStorage();
    // The length field at offset 28 and the text at offset 40 must both lie inside the record.
    if (m_nStart < 0 || m_uTotalLength < kStringTextOffset)
        throw tReadError(kStringExpected);
    pStorage->seek(m_nStart + static_cast<std::int64_t>(kStringLengthOffset), IStorage::eFromStart);
    const std::uint32_t nBytes = m_pStream->readU32();
    check(kStringExpected);
    // The text must lie within the record and within the storage.
    const std::int64_t size = pStorage->getSize();
    // Example: a record with total length 50 has room for (50-40)/2 = 5 units. A length of 11
    // passes (11/2 = 5), and a length of 12 fails. A negative size means the size is unknown, and
    // the storage check is skipped.
    const std::uint64_t textEnd = static_cast<std::uint64_t>(m_nStart) + kStringTextOffset + (nBytes & ~1u);
    if (nBytes / 2 > (m_uTotalLength - kStringTextOffset) / 2 ||
        (size >= 0 && textEnd > static_cast<std::uint64_t>(size)))
        throw tReadError(kStringExpected);
    pStorage->seek(m_nStart + static_cast<std::int64_t>(kStringTextOffset), IStorage::eFromStart);
    // An odd last byte is neither counted nor read. The storage is left just after the text, not
    // at the end of the record.
    std::vector<unsigned char> bytes(nBytes & ~1u);
    if (!bytes.empty())
        m_pStream->readRaw(bytes.data(), bytes.size());
    check(kStringExpected);
    BoundedReader text(bytes, OM::GP::Endian::eLittleEndian);
    WString result = text.utf16(bytes.size() / 2);
    const auto nul = result.find(u'\0');
    if (nul != WString::npos)
        result.resize(nul);
    return result;
}

OM::GP::FileName convertIPodLocation(const OM::GP::WChar* pPrefix, const WString& sLocation)
{
    // With a null prefix the location stands alone; otherwise the two are joined with no separator
    // added.
    WString sPath = pPrefix ? WString(pPrefix) : WString();
    sPath += sLocation;
    OM::GP::FileName name;
    name.setFull(sPath);
    return name;
}

int readTrackEntry(IPodRecord& record, SmartPtr<ContentEntryTrack>& track, const OM::GP::WChar* pPrefix)
{
    OM::GP::Stream* pStream = record.getStream();
    if (!readable(pStream) || !track || record.getStart() < 0)
        throw tReadError(kRecordExpected);
    const std::uint32_t uTotal = record.getTotalLength();
    const std::uint32_t uHeader = record.getHeaderLength();
    // The whole track record, checked against what the storage holds before
    // anything is allocated.
    IStorage* pStorage = pStream->getStorage();
    const std::int64_t size = pStorage->getSize();
    // Total and header lengths of at least 60 keep the fixed fields inside the header. The start
    // is also compared with the size on its own, because size minus start would wrap to a huge
    // number for a start past the end. Example: start 900, size 950 and total 100 fail, since 100
    // > 50.
    if (uTotal < kTrackFieldsEnd || uTotal > kMaxTrackRecord || uHeader < kTrackFieldsEnd || uHeader > uTotal ||
        (size >= 0 && static_cast<std::uint64_t>(uTotal) > static_cast<std::uint64_t>(size) - static_cast<std::uint64_t>(record.getStart())) ||
        (size >= 0 && static_cast<std::uint64_t>(record.getStart()) > static_cast<std::uint64_t>(size)))
        throw tReadError(kRecordExpected);
    std::vector<unsigned char> bytes(uTotal);
    pStorage->seek(record.getStart(), IStorage::eFromStart);
    if (pStream->readRaw(bytes.data(), bytes.size()) != bytes.size() || !readable(pStream))
        throw tReadError(kRecordExpected);

    BoundedReader r(bytes, OM::GP::Endian::eLittleEndian);
    // Field offsets: the word at 12 is skipped, the identifier is at 16, five words are skipped up
    // to 40, milliseconds are at 40, the track number at 44, two words are skipped, and kbit/s is
    // at 56, ending at 60.
    r.seek(kRecordHeader);
    r.u32();
    const int nIdentifier = static_cast<int>(r.u32());
    for (int i = 0; i < 5; ++i)
        r.u32();
    const std::int32_t nMilliseconds = static_cast<std::int32_t>(r.u32());
    const std::int32_t nTrackNumber = static_cast<std::int32_t>(r.u32());
    r.u32();
    r.u32();
    const std::uint32_t uKbits = r.u32();
    if (r.failed())
        throw tReadError(kIntegerExpected);

    // Example: 215,499 ms gives 215 s and 215,500 ms gives 216 s. 320 kbit/s is stored as 320000.
    ContentEntryTrack& t = *track;
    // Whole seconds, rounded half up, in 32-bit arithmetic without overflow.
    t.setInt(ePlayTime, static_cast<std::int32_t>((static_cast<std::int64_t>(nMilliseconds) + 500) / 1000));
    t.setInt(eTrackNum, nTrackNumber);
    t.setInt(eBitRate, static_cast<std::int32_t>(static_cast<std::uint64_t>(uKbits) * 1000u));

    // Children begin after the header's length, not after offset 60; any bytes between are
    // skipped.
    r.seek(uHeader);
    BoundedReader children = r.rest();
    while (!children.atEnd()) {
        const std::size_t childStart = children.pos();
        // A partial header at the end of the record is an error, not padding.
        if (children.remaining() < kRecordHeader)
            throw tReadError(kRecordExpected);
        char id[4];
        children.read(id, 4);
        children.u32();
        const std::uint32_t uChildTotal = children.u32();
        // A child must hold its own header and stay inside the track record;
        // a length of 0 would never move on.
        if (uChildTotal < kRecordHeader || uChildTotal > children.size() - childStart)
            throw tReadError(kRecordExpected);
        children.seek(childStart);
        BoundedReader child = children.sub(uChildTotal);
        // Only string records are read; other children are passed over whole.
        if (std::memcmp(id, "mhod", 4) == 0) {
            child.seek(kRecordHeader);
            const std::uint32_t uType = child.u32();
            if (child.failed())
                throw tReadError(kIntegerExpected);
            // Type 2 is the file location, joined to the prefix. Types other than 1 to 5 are
            // ignored.
            switch (uType) {
            case 1: storeText(t, eTitle, stringOf(child)); break;
            case 3: storeText(t, eAlbum, stringOf(child)); break;
            case 4: storeText(t, eArtist, stringOf(child)); break;
            case 5: storeText(t, eGenre, stringOf(child)); break;
            case 2: t.setFileName(convertIPodLocation(pPrefix, stringOf(child)), WString()); break;
            default: break;
            }
        }
    }
    // Puts the storage at the next record, wherever the reads of the children left it.
    pStorage->seek(record.getStart() + static_cast<std::int64_t>(uTotal), IStorage::eFromStart);
    // The record's identifier, read at offset 16.
    return nIdentifier;
}

} // namespace ITUNES
