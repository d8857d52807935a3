// iPod track databases: each input is walked in memory as an importer walks
// one (the top record's children, every "mhit" read as a track) into a fresh
// track. Beyond the sanitizers the walk must end: every record advances, and
// the reader rejects a child of length 0 instead of looping on it.

#include "FuzzSupport.h"

#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/Serialization/IPodTrackReader.h"

#include "OM/GP/MemoryStorage.h"
#include "OM/GP/Stream.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool s_bStarted = (omfuzz::startServices(), true);
    (void)s_bStarted;
    OM::GP::MemoryStorage storage;
    storage.init(OM::GP::IStorage::eRead, const_cast<std::uint8_t*>(data), size);
    OM::GP::Stream stream(&storage);
    stream.setByteOrder(OM::GP::Endian::eLittleEndian);
    try {
        ITUNES::IPodRecord top(&stream);
        top.readCurrentRecord();
        std::int64_t pos = top.getHeaderLength();
        int nRecords = 0;
        while (pos < static_cast<std::int64_t>(top.getTotalLength()) && pos < static_cast<std::int64_t>(size)) {
            storage.seek(pos, OM::GP::IStorage::eFromStart);
            ITUNES::IPodRecord child(&stream);
            child.readCurrentRecord();
            if (child.getTotalLength() == 0)
                break;
            if (child.hasId("mhit")) {
                SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(
                    ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, OM::GP::FileName())));
                ITUNES::readTrackEntry(child, track, u"iPod:");
            }
            pos = child.getStart() + static_cast<std::int64_t>(child.getTotalLength());
            if (++nRecords > 100000)
                std::abort();
        }
    } catch (const ITUNES::tReadError&) {
    }
    return 0;
}
