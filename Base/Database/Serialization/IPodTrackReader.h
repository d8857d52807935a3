#pragma once
// Reader of the track records of an iPod's track database: nested records
// with little-endian integers, each beginning with a four-character id, the
// length of its header (where its child records begin) and its total length.
// A track record's children include string records ("mhod") holding its
// title, location, album, artist and genre as UTF-16.
//
// Every walk is bounded by its parent: a track record is read into memory
// once (after its length has been checked against the stream) and its
// children are taken through the bounded reader, so no length in the file
// can make the reader leave the record, allocate more than it holds, or loop
// (a child of length 0 is an error). Errors are thrown as tReadError.

#include "Base/Utils/SmartPtr.h"

#include "OM/GP/FileName.h"
#include "OM/GP/Stream.h"
#include "OM/GP/Types.h"

#include <cstdint>
#include <stdexcept>

class ContentEntryTrack;

namespace ITUNES {

class tReadError : public std::logic_error {
public:
    explicit tReadError(const OM::GP::WString& sMessage) : std::logic_error("iTunes import error"), m_sMessage(sMessage)
    {
    }
    ~tReadError() override;
    const OM::GP::WString& getMessage() const { return m_sMessage; }

private:
    OM::GP::WString m_sMessage;
};

class IPodRecord {
public:
    explicit IPodRecord(OM::GP::Stream* pStream) : m_pStream(pStream) {}

    // Reads the header at the storage's position: id, header length, total
    // length. Throws "IPod database record expected".
    void readCurrentRecord();
    // Throws "IPod database integer expected".
    std::uint32_t readNextInt();
    // The text of the string record whose header was read last; throws "IPod
    // database string expected" when it does not lie within the record.
    OM::GP::WString readMHODstring();

    std::uint32_t getHeaderLength() const { return m_uHeaderLength; }
    std::uint32_t getTotalLength() const { return m_uTotalLength; }
    std::int32_t getStart() const { return m_nStart; }
    const char* getId() const { return m_id; }
    bool hasId(const char* pId) const;
    OM::GP::Stream* getStream() const { return m_pStream; }

private:
    void check(const char16_t* pMessage) const;

    std::uint32_t m_uHeaderLength = 0;
    std::uint32_t m_uTotalLength = 0;
    std::int32_t m_nStart = -1;
    char m_id[4] = {0, 0, 0, 0};
    OM::GP::Stream* m_pStream;
};

// The file whose ':'-separated path is the prefix followed by the location.
OM::GP::FileName convertIPodLocation(const OM::GP::WChar* pPrefix, const OM::GP::WString& sLocation);

// Fills the track from the track record whose header was just read and
// returns the record's identifier. The storage is left at the record's end.
int readTrackEntry(IPodRecord& record, SmartPtr<ContentEntryTrack>& track, const OM::GP::WChar* pPrefix);

} // namespace ITUNES
