#pragma once
// How a tag reader hands the Serato marker payload it finds to the marker
// decoder of the converter, and has it move the decoded cues and loops into
// the track, without the tag layer linking the converter.
//
// The converter registers a factory at start-up; each tag read makes one
// receiver from it. Without a registered factory no receiver is made and
// marker payloads are passed over.

#include "Base/Utils/SmartPtr.h"

#include <memory>

class ContentEntryTrack;

namespace OM {
namespace GP {
class Stream;
}
} // namespace OM

namespace TagLib {
namespace ID3v2 {
class Tag;
}
} // namespace TagLib

class SeratoMarkerReceiver {
public:
    virtual ~SeratoMarkerReceiver() = default;
    // The payload of an MP4 "mark" atom, size bytes from the stream's
    // position.
    virtual bool parseSeratoMP4Frame(OM::GP::Stream& stream, unsigned int size) = 0;
    // An ID3v2 tag that may hold the "Serato Markers_" object.
    virtual bool parseSeratoID3Tag(TagLib::ID3v2::Tag* pTag) = 0;
    // Moves what was decoded into the track's cue list in the process-wide
    // merge mode; nothing when nothing was decoded.
    virtual void migrateSeratoCueLoopsToZendrix(const SmartPtr<ContentEntryTrack>& track) = 0;
};

using SeratoMarkerReceiverFactory = std::unique_ptr<SeratoMarkerReceiver> (*)();

// Registers the factory (null unregisters). Called on the main thread
// before any tag is read.
void setSeratoMarkerReceiverFactory(SeratoMarkerReceiverFactory pFactory);
// A new receiver, or null when no factory is registered.
std::unique_ptr<SeratoMarkerReceiver> makeSeratoMarkerReceiver();
