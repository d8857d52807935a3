// The receiver object the MP4 and WAV tag readers make for one read: it
// decodes every marker payload they meet while walking the file and, when
// they are done, migrates what it holds.

#include "Converter/SeratoDecoder.h"

#include "Converter/SeratoMarkerLayout.h"

#include "Base/Database/AudioFileTags/SeratoMarkerHandOver.h"
#include "Base/Database/ContentEntryTrack.h"

#include "OM/GP/BoundedReader.h"
#include "OM/GP/Stream.h"

#include <vector>

namespace {

class SeratoMarkerDecoderReceiver : public SeratoMarkerReceiver {
public:
    bool parseSeratoMP4Frame(OM::GP::Stream& stream, unsigned int size) override
    {
        // Only bytes the stream really holds: a payload claiming more is no
        // marker payload.
        const OM::GP::IStorage* pStorage = stream.getStorage();
        if (!pStorage || size < SeratoMarkerLayout::kMP4MinPayloadSize)
            return false;
        const std::int64_t nAvailable = pStorage->getSize() - pStorage->getPos();
        if (nAvailable < 0 || static_cast<std::uint64_t>(nAvailable) < size)
            return false;
        std::vector<unsigned char> payload(size);
        if (stream.readRaw(payload.data(), payload.size()) != payload.size())
            return false;
        OM::GP::BoundedReader reader(payload, OM::GP::Endian::eBigEndian);
        return m_decoder.parseSeratoMP4Frame(reader, size);
    }

    bool parseSeratoID3Tag(TagLib::ID3v2::Tag* pTag) override { return m_decoder.parseSeratoID3Tag(pTag); }

    void migrateSeratoCueLoopsToZendrix(const SmartPtr<ContentEntryTrack>& track) override
    {
        m_decoder.migrateSeratoCueLoopsToZendrix(track, SeratoDecoder::eMergeOptionsDefault);
    }

private:
    SeratoDecoder m_decoder;
};

} // namespace

std::unique_ptr<SeratoMarkerReceiver> SeratoDecoder::makeReceiver()
{
    return std::make_unique<SeratoMarkerDecoderReceiver>();
}
