/*
 * Keeps one process-wide factory pointer; each request for a receiver calls it, or yields null
 * while none is set.
 */
#include "Base/Database/AudioFileTags/SeratoMarkerHandOver.h"

namespace {

SeratoMarkerReceiverFactory s_pFactory = nullptr;

} // namespace

void setSeratoMarkerReceiverFactory(SeratoMarkerReceiverFactory pFactory)
{
    s_pFactory = pFactory;
}

std::unique_ptr<SeratoMarkerReceiver> makeSeratoMarkerReceiver()
{
    return s_pFactory ? s_pFactory() : nullptr;
}
