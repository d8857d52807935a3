#include "Converter/SeratoRecords.h"

#include <vector>

using OM::GP::IStorage;
using OM::GP::Stream;
using OM::GP::WString;
using eErrors = SeratoPlaylistConverter::eErrors;

namespace SeratoRecords {

const char16_t* const kDatabaseVersion = u"2.0/Serato Scratch LIVE Database";
const char16_t* const kCrateVersion = u"1.0/Serato ScratchLive Crate";

namespace {

constexpr std::uint64_t kHeaderSize = 8;

// The reading position within the file, kept here rather than asked of the
// storage for every record.
class Cursor {
public:
    Cursor(Stream& stream, std::int64_t nSize)
        : m_stream(stream), m_uSize(nSize > 0 ? static_cast<std::uint64_t>(nSize) : 0)
    {
        m_stream.setByteOrder(OM::GP::Endian::eBigEndian);
    }

    std::uint64_t remaining() const { return m_uSize - m_uPos; }

    bool good() const
    {
        const IStorage* pStorage = m_stream.getStorage();
        return pStorage && (pStorage->getState() == IStorage::eOpen || pStorage->getState() == IStorage::eAtEnd);
    }

    // A record header that lies within `limit` bytes.
    bool readHeader(std::uint64_t limit, std::uint32_t& tag, std::uint32_t& length)
    {
        if (limit < kHeaderSize || remaining() < kHeaderSize || !good())
            return false;
        tag = m_stream.readU32();
        length = m_stream.readU32();
        if (!good())
            return false;
        m_uPos += kHeaderSize;
        return true;
    }

    bool skip(std::uint32_t length)
    {
        if (length > remaining() || !good())
            return false;
        if (length == 0)
            return true;
        m_stream.getStorage()->seek(static_cast<std::int64_t>(length), IStorage::eFromCurrent);
        if (!good())
            return false;
        m_uPos += length;
        return true;
    }

    // UTF-16 big-endian text of `length` bytes; no terminator, nothing
    // decoded or checked.
    bool readText(std::uint32_t length, WString& sText)
    {
        sText.clear();
        if (length == 0 || (length & 1u) != 0 || length > remaining() || !good())
            return false;
        m_buffer.resize(length);
        if (m_stream.readRaw(m_buffer.data(), length) != length || !good())
            return false;
        m_uPos += length;
        sText.resize(length / 2);
        for (std::size_t i = 0; i < sText.size(); ++i)
            sText[i] = static_cast<char16_t>(m_buffer[2 * i] << 8 | m_buffer[2 * i + 1]);
        return true;
    }

private:
    Stream& m_stream;
    const std::uint64_t m_uSize;
    std::uint64_t m_uPos = 0;
    std::vector<unsigned char> m_buffer;
};

// The version record; eSuccess when it reads exactly `sExpected`.
eErrors readVersion(Cursor& cursor, const char16_t* sExpected)
{
    std::uint32_t tag = 0;
    std::uint32_t length = 0;
    if (!cursor.readHeader(cursor.remaining(), tag, length) || tag != kTagVersion)
        return SeratoPlaylistConverter::eFailure;
    WString sVersion;
    if (!cursor.readText(length, sVersion))
        return SeratoPlaylistConverter::eFailure;
    return sVersion == sExpected ? SeratoPlaylistConverter::eSuccess : SeratoPlaylistConverter::eUnknownVersion;
}

// The sub-records of one database 'otrk' body of `length` bytes.
bool readDatabaseTrack(Cursor& cursor, std::uint32_t length, const TrackSink& onTrack, std::uint32_t& nTracks)
{
    std::uint64_t left = length;
    WString sPath;
    while (left > 0) {
        std::uint32_t tag = 0;
        std::uint32_t subLength = 0;
        // A header that does not fit into what is left of the track record
        // belongs to no one: the file is damaged.
        if (!cursor.readHeader(left, tag, subLength))
            return false;
        left -= kHeaderSize;
        if (subLength > left)
            return false;
        // Odd lengths hold numbers and flags, and 'pfil' is text: only an
        // even 'pfil' body makes a track, everything else is passed over.
        if (tag == kTagDatabasePath && subLength != 0 && (subLength & 1u) == 0) {
            if (!cursor.readText(subLength, sPath) || !onTrack(sPath))
                return false;
            ++nTracks;
        } else if (!cursor.skip(subLength)) {
            return false;
        }
        left -= subLength;
    }
    return true;
}

// The first sub-record of one crate 'otrk' body of `length` bytes; the rest
// of the record is passed over.
bool readCrateTrack(Cursor& cursor, std::uint32_t length, const TrackSink& onTrack, std::uint32_t& nTracks)
{
    std::uint32_t tag = 0;
    std::uint32_t subLength = 0;
    if (!cursor.readHeader(length, tag, subLength))
        return false;
    const std::uint32_t left = length - static_cast<std::uint32_t>(kHeaderSize);
    if (subLength > left)
        return false;
    if (tag != kTagCratePath)
        return cursor.skip(left);
    WString sPath;
    if (!cursor.readText(subLength, sPath) || !onTrack(sPath))
        return false;
    ++nTracks;
    return cursor.skip(left - subLength);
}

using TrackReader = bool (*)(Cursor&, std::uint32_t, const TrackSink&, std::uint32_t&);

eErrors readFile(Stream& stream, std::int64_t nSize, const char16_t* sVersion, TrackReader readTrack,
                 const TrackSink& onTrack)
{
    Cursor cursor(stream, nSize);
    const eErrors eVersion = readVersion(cursor, sVersion);
    if (eVersion != SeratoPlaylistConverter::eSuccess)
        return eVersion;

    std::uint32_t nTracks = 0;
    // A trailing piece shorter than a header is no record; the file ends
    // there as it would at a clean end.
    while (cursor.remaining() >= kHeaderSize) {
        std::uint32_t tag = 0;
        std::uint32_t length = 0;
        if (!cursor.readHeader(cursor.remaining(), tag, length))
            return SeratoPlaylistConverter::eFailure;
        if (length > cursor.remaining())
            return SeratoPlaylistConverter::eFailure;
        // A track record too short for a sub-record header holds no track.
        const bool ok = tag == kTagTrack && length >= kHeaderSize ? readTrack(cursor, length, onTrack, nTracks)
                                                                 : cursor.skip(length);
        if (!ok)
            return SeratoPlaylistConverter::eFailure;
    }
    return nTracks == 0 ? SeratoPlaylistConverter::eNoTracks : SeratoPlaylistConverter::eSuccess;
}

} // namespace

eErrors readDatabase(Stream& stream, std::int64_t nSize, const TrackSink& onTrack)
{
    return readFile(stream, nSize, kDatabaseVersion, &readDatabaseTrack, onTrack);
}

eErrors readCrate(Stream& stream, std::int64_t nSize, const TrackSink& onTrack)
{
    return readFile(stream, nSize, kCrateVersion, &readCrateTrack, onTrack);
}

} // namespace SeratoRecords
