#include "Base/Database/AudioFileTags/MetadataCodec.h"

#include "Base/Utils/Log.h"

bool MetadataCodec::s_bChunkMapInited = false;

// No chunk has a processor yet, so the table holds no entry: encoding writes
// nothing and decoding keeps every chunk as unknown.
void MetadataCodec::initChunkMap()
{
    if (!OM_RTCHECK(!s_bChunkMapInited))
        return;
    s_bChunkMapInited = true;
}

void MetadataCodec::deInitChunkMap()
{
    if (!OM_RTCHECK(s_bChunkMapInited))
        return;
    s_bChunkMapInited = false;
}
