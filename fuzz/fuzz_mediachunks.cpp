// The private tag's stripe, transient and artwork chunks. The first input
// byte picks the chunk ("STRP", "TRNS" or "ARTW") and whether the track's
// audio identity stands before it; the rest is the chunk's payload, framed
// in a sound tag with its checksum set, so every mutation reaches the
// chunk's own decoder.
//
// Checks: a stripe or transient chunk that decodes leaves a cache file that
// holds what the payload said (the stripe bytes; a transient block that
// encodes into the same block); one that fails the tag leaves no file. A
// tag that decodes encodes into bytes that decode again into a track that
// encodes to the same bytes.

#include "FuzzSupport.h"
#include "PrivTagRoundTrip.h"

#include "Base/Database/AudioFileTags/privatetag/MetadataCodec.h"
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Media/StripeManager.h"
#include "Base/Media/TransientManager.h"
#include "Base/Utils/RefCount.h"

#include "OM/GP/BoundedReader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Inputs between two clearings of the caches: the stripe and transient
// files of the one identity used are replaced in place, but every picture
// gets files of its own.
constexpr unsigned kInputsPerClearing = 256;

[[noreturn]] void fault(const char* pWhat)
{
    std::fprintf(stderr, "%s\n", pWhat);
    std::abort();
}

void putU32(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

Bytes chunk(std::uint32_t nId, const Bytes& body, std::uint32_t nChildren)
{
    Bytes out;
    putU32(out, nId);
    putU32(out, static_cast<std::uint32_t>(body.size()));
    putU32(out, nChildren);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

const TrackID& identity()
{
    static const TrackID id = [] {
        TrackID made;
        for (std::size_t i = 0; i < TrackID::size(); ++i)
            made.data()[i] = static_cast<unsigned char>(i * 31 + 7);
        return made;
    }();
    return id;
}

// Root, header with checksum and version, "DATA" with the identity (when
// asked) and the chunk; the checksum set right.
Bytes frame(std::uint32_t nId, const Bytes& payload, bool bIdentityFirst)
{
    Bytes version;
    putU32(version, MetadataCodec::kTagVersion);
    Bytes header = chunk(MetadataCodec::kIdChecksum, Bytes(4, 0), 0);
    const Bytes versionChunk = chunk(MetadataCodec::kIdVersion, version, 0);
    header.insert(header.end(), versionChunk.begin(), versionChunk.end());

    Bytes data;
    std::uint32_t nChildren = 1;
    if (bIdentityFirst) {
        Bytes audioId;
        putU32(audioId, static_cast<std::uint32_t>(TrackID::size()));
        audioId.insert(audioId.end(), identity().data(), identity().data() + TrackID::size());
        data = chunk(makeChunkId("AUID"), audioId, 0);
        ++nChildren;
    }
    const Bytes own = chunk(nId, payload, 0);
    data.insert(data.end(), own.begin(), own.end());

    Bytes body = chunk(MetadataCodec::kIdHeader, header, 2);
    const Bytes dataChunk = chunk(MetadataCodec::kIdData, data, nChildren);
    body.insert(body.end(), dataChunk.begin(), dataChunk.end());
    Bytes tag = chunk(MetadataCodec::kIdRoot, body, 2);
    std::uint32_t uSum = 0;
    if (!MetadataCodec::computeChecksum(tag.data(), tag.size(), uSum))
        fault("harness: a framed tag has no checksum range");
    // Root header, " HDR" header, "CHKS" header: the value follows.
    for (int i = 0; i < 4; ++i)
        tag[36 + i] = static_cast<unsigned char>(uSum >> (8 * i));
    return tag;
}

void removeCacheFiles()
{
    for (bool bStripe : {true, false}) {
        OM::GP::FileName file;
        if (bStripe ? StripeManager::createFileName(identity(), file, false)
                    : TransientManager::createFileName(identity(), file, false))
            std::remove(file.getSystemPath(false).c_str());
    }
}

void checkCaches(std::uint32_t nId, const Bytes& payload, bool bDecoded, bool bIdentityFirst)
{
    const bool bStripeFile = StripeManager::existsStripeFile(identity());
    const bool bTransientFile = TransientManager::existsTransientFile(identity());
    if (!bDecoded || !bIdentityFirst) {
        if (bStripeFile || bTransientFile)
            fault("a chunk that stored nothing left a cache file");
        return;
    }
    if (nId == MetadataCodec::kIdStripe) {
        std::vector<char> stripe;
        if (!StripeManager::getStripeData(identity(), stripe, nullptr))
            fault("a decoded stripe chunk left no readable stripe file");
        OM::GP::BoundedReader in(payload, OM::GP::Endian::eLittleEndian);
        const std::uint32_t n = in.u32();
        const unsigned char* p = in.take(n);
        if (!in.ok() || stripe.size() != n || (n != 0 && std::memcmp(stripe.data(), p, n) != 0))
            fault("the stripe file differs from the chunk");
    } else if (nId == MetadataCodec::kIdTransients) {
        OM::GP::BoundedReader in(payload, OM::GP::Endian::eLittleEndian);
        TransientManager::TransientData fromChunk;
        const bool bBlock = TransientManager::serializeTransientData(in, fromChunk);
        if (bBlock != bTransientFile)
            fault("a transient file stands for a block that does not read, or none for one that does");
        TransientManager::TransientData fromFile;
        if (bBlock) {
            if (!TransientManager::getTransientData(identity(), fromFile, nullptr))
                fault("the transient file does not read");
            Bytes a;
            Bytes b;
            TransientManager::serializeTransientData(a, fromChunk);
            TransientManager::serializeTransientData(b, fromFile);
            if (a != b)
                fault("the transient file differs from the chunk");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    omfuzz::startServices();
    if (!MetadataCodec::isChunkMapInited())
        MetadataCodec::initChunkMap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static unsigned s_nInputs = 0;
    if (size < 1)
        return 0;
    static const std::uint32_t kIds[] = {MetadataCodec::kIdStripe, MetadataCodec::kIdTransients,
                                         MetadataCodec::kIdArtwork};
    const std::uint32_t nId = kIds[(data[0] & 0x7F) % 3];
    const bool bIdentityFirst = (data[0] & 0x80) == 0;
    const Bytes payload(data + 1, data + size);
    const Bytes tag = frame(nId, payload, bIdentityFirst);

    removeCacheFiles();
    {
        SmartPtr<ContentEntryTrack> track = omfuzz::freshTrack();
        const bool bDecoded = MetadataCodec::decodeMetadata(tag.data(), tag.size(), track, 0) == 0;
        checkCaches(nId, payload, bDecoded, bIdentityFirst);
        if (bDecoded)
            omfuzz::checkStableRoundTrip(track);
        // Without analysis data the two analysis chunks are never looked at.
        if (nId != MetadataCodec::kIdArtwork &&
            MetadataCodec::decodeMetadata(tag.data(), tag.size(), omfuzz::freshTrack(),
                                          MetadataCodec::eFlagNoAnalysisData) != 0)
            fault("a skipped analysis chunk failed the tag");
    }
    if (++s_nInputs % kInputsPerClearing == 0)
        omfuzz::clearMediaCaches();
    RefCount::processDelete(false);
    return 0;
}
