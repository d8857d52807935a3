#include "Converter/SeratoRecords.h"

#include "OM/GP/MemoryStorage.h"

#include <vector>

using OM::GP::BoundedReader;
using OM::GP::WString;
using eErrors = SeratoPlaylistConverter::eErrors;

namespace SeratoRecords {

const char16_t* const kDatabaseVersion = u"2.0/Serato Scratch LIVE Database";
const char16_t* const kCrateVersion = u"1.0/Serato ScratchLive Crate";

namespace {

constexpr std::size_t kHeaderSize = 8;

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

// UTF-16 big-endian text filling the whole body; no terminator, nothing
// decoded or checked. An empty or odd body is no text.
bool readText(BoundedReader& body, WString& sText)
{
    sText.clear();
    const std::size_t length = body.remaining();
    if (length == 0 || (length & 1u) != 0)
        return false;
    sText = body.utf16(length / 2);
    return body.ok();
}

// The version record; eSuccess when it reads exactly `sExpected`.
eErrors readVersion(BoundedReader& in, const char16_t* sExpected)
{
    Record record;
    if (!readRecord(in, record) || record.tag != kTagVersion)
        return SeratoPlaylistConverter::eFailure;
    WString sVersion;
    if (!readText(record.body, sVersion))
        return SeratoPlaylistConverter::eFailure;
    return sVersion == sExpected ? SeratoPlaylistConverter::eSuccess : SeratoPlaylistConverter::eUnknownVersion;
}

// The sub-records of one database 'otrk' body.
bool readDatabaseTrack(BoundedReader& track, const TrackSink& onTrack, std::uint32_t& nTracks)
{
    WString sPath;
    while (!track.atEnd()) {
        // A header or body that does not fit into what is left of the track
        // record belongs to no one: the file is damaged.
        Record field;
        if (!readRecord(track, field))
            return false;
        // Odd lengths hold numbers and flags, and 'pfil' is text: only an
        // even 'pfil' body makes a track, everything else is passed over.
        if (field.tag == kTagDatabasePath && readText(field.body, sPath)) {
            if (!onTrack(sPath))
                return false;
            ++nTracks;
        }
    }
    return true;
}

// The first sub-record of one crate 'otrk' body; the rest of the record is
// passed over.
bool readCrateTrack(BoundedReader& track, const TrackSink& onTrack, std::uint32_t& nTracks)
{
    Record field;
    if (!readRecord(track, field))
        return false;
    if (field.tag != kTagCratePath)
        return true;
    WString sPath;
    if (!readText(field.body, sPath) || !onTrack(sPath))
        return false;
    ++nTracks;
    return true;
}

using TrackReader = bool (*)(BoundedReader&, const TrackSink&, std::uint32_t&);

eErrors readFile(BoundedReader& in, const char16_t* sVersion, TrackReader readTrack, const TrackSink& onTrack)
{
    in.setByteOrder(OM::GP::Endian::eBigEndian);
    const eErrors eVersion = readVersion(in, sVersion);
    if (eVersion != SeratoPlaylistConverter::eSuccess)
        return eVersion;

    std::uint32_t nTracks = 0;
    // A trailing piece shorter than a header is no record; the file ends
    // there as it would at a clean end.
    while (in.remaining() >= kHeaderSize) {
        Record record;
        if (!readRecord(in, record))
            return SeratoPlaylistConverter::eFailure;
        // A track record too short for a sub-record header holds no track.
        if (record.tag == kTagTrack && record.body.size() >= kHeaderSize &&
            !readTrack(record.body, onTrack, nTracks))
            return SeratoPlaylistConverter::eFailure;
    }
    return nTracks == 0 ? SeratoPlaylistConverter::eNoTracks : SeratoPlaylistConverter::eSuccess;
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
                     const TrackSink& onTrack)
{
    std::vector<unsigned char> bytes;
    if (!OM::GP::readWholeFile(sSystemPath, bytes, kMaxFileSize))
        return SeratoPlaylistConverter::eFailure;
    BoundedReader in(bytes);
    return readFile(in, sVersion, readTrack, onTrack);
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

eErrors readDatabaseFile(const std::string& sSystemPath, const TrackSink& onTrack)
{
    return readFromFile(sSystemPath, kDatabaseVersion, &readDatabaseTrack, onTrack);
}

eErrors readCrateFile(const std::string& sSystemPath, const TrackSink& onTrack)
{
    return readFromFile(sSystemPath, kCrateVersion, &readCrateTrack, onTrack);
}

} // namespace SeratoRecords
