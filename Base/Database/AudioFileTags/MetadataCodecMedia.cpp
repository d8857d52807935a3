// The stripe, transient and artwork chunks. Until they move data between the
// tag and the caches they are carried like unknown chunks (see the table in
// MetadataCodec.cpp), so these processors are not reached.

#include "Base/Database/AudioFileTags/MetadataCodec.h"

bool MetadataCodec::processStripe(OM::GP::BoundedReader&, ReadWriteData&, std::uint32_t, int)
{
    return true;
}

bool MetadataCodec::processStripe(ChunkWriter&, ReadWriteData&, std::uint32_t, int)
{
    return true;
}

bool MetadataCodec::processTransients(OM::GP::BoundedReader&, ReadWriteData&, std::uint32_t, int)
{
    return true;
}

bool MetadataCodec::processTransients(ChunkWriter&, ReadWriteData&, std::uint32_t, int)
{
    return true;
}

bool MetadataCodec::processArtwork(OM::GP::BoundedReader&, ReadWriteData&, std::uint32_t, int)
{
    return true;
}

bool MetadataCodec::processArtwork(ChunkWriter&, ReadWriteData&, std::uint32_t, int)
{
    return true;
}
