#include "Base/Database/AudioFileTags/privatetag/MetadataCodec.h"

#include "Base/Database/ContentEntryTrack.h"
#include "Base/Utils/Log.h"

#include "OM/GP/BoundedReader.h"
#include "OM/GP/MemoryStorage.h"
#include "OM/GP/Stream.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

std::map<std::uint32_t, MetadataCodec::ChunkIdData> MetadataCodec::s_mapChunks;
bool MetadataCodec::s_bChunkMapInited = false;

namespace {

using ChunkMap = ContentEntryTrack::UnknownChunkMap;

constexpr std::uint32_t id(const char (&name)[5])
{
    return makeChunkId(name);
}

// The only chunks that nest are the root, the header and "DATA"; the read
// below recurses only into registered children, so this bounds the depth
// even for a table that grows.
constexpr int kMaxDepth = 8;

std::string describeId(std::uint32_t nId)
{
    char text[32];
    char name[5];
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(nId >> (24 - 8 * i));
        name[i] = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    name[4] = 0;
    std::snprintf(text, sizeof text, "\"%s\" (0x%08" PRIX32 ")", name, nId);
    return text;
}

using ChildList = std::vector<std::pair<std::uint32_t, const MetadataCodec::ChunkIdData*>>;

// The entry of an id registered among `children` (sorted by id), or null.
const MetadataCodec::ChunkIdData* findIn(const ChildList& children, std::uint32_t nId)
{
    const auto found = std::lower_bound(children.begin(), children.end(), nId,
                                        [](const ChildList::value_type& child, std::uint32_t n) { return child.first < n; });
    return found != children.end() && found->first == nId ? found->second : nullptr;
}

struct Decoder {
    MetadataCodec::ReadWriteData& context;
    ChunkMap& kept;
    int nFlags;
    // The largest chunk the audio file could hold.
    std::uint64_t uMaxChunkSize;

    // Stores a chunk the codec keeps no value for under its parent; the
    // first of several with the same id wins.
    void keep(std::uint32_t nParent, std::uint32_t nId, const unsigned char* pChunk, std::size_t nLength)
    {
        std::map<std::uint32_t, std::vector<char>>& inner = kept[nParent];
        if (inner.find(nId) == inner.end())
            inner.emplace(nId, std::vector<char>(pChunk, pChunk + nLength));
    }

    // Reads one chunk of `in`, which it must fit; false (with in failed)
    // when the tag is to be refused.
    bool readChunk(OM::GP::BoundedReader& in, std::uint32_t nParent, const ChildList& allowed, int nDepth)
    {
        const unsigned char* pChunk = in.current();
        const std::size_t nAt = in.pos();
        const std::uint32_t nId = in.u32();
        const std::uint32_t nSize = in.u32();
        const std::int32_t nChildren = in.s32();
        if (!in.ok())
            return false;
        if (nSize > uMaxChunkSize)
            return in.fail("chunk " + describeId(nId) + " is larger than the audio file");
        OM::GP::BoundedReader body = in.sub(nSize);
        if (!in.ok())
            return false;

        const MetadataCodec::ChunkIdData* pEntry = findIn(allowed, nId);
        if (!pEntry || pEntry->bCarried) {
            keep(nParent, nId, pChunk, in.pos() - nAt);
            return true;
        }
        if (nDepth >= kMaxDepth)
            return in.fail("chunks nested too deep");

        if (pEntry->pRead) {
            if (!pEntry->pRead(body, context, nId, nFlags)) {
                if (body.ok())
                    body.fail("chunk " + describeId(nId) + " refused");
                return in.propagate(body);
            }
            // Whatever follows a value (children included) is stepped over:
            // the chunk is written anew from the track, and children kept
            // behind a value that is not written again would be read as
            // that value on the next decode.
            return in.propagate(body);
        }
        if (nChildren > 0) {
            if (!body.checkCount(static_cast<std::uint32_t>(nChildren), MetadataCodec::kChunkHeaderSize,
                                 "child count"))
                return in.propagate(body);
            for (std::int32_t i = 0; i < nChildren; ++i) {
                if (!readChunk(body, nId, pEntry->vecChildren, nDepth + 1))
                    return in.propagate(body);
            }
        }
        // Surplus bytes behind the children are left as they are.
        return true;
    }
};

// Appends one chunk and its children; false when it turned out empty and
// was left out.
bool writeChunk(ChunkWriter& out, MetadataCodec::ReadWriteData& context, std::uint32_t nId,
                const MetadataCodec::ChunkIdData* pEntry, const ChunkMap& kept, int nFlags)
{
    if (!pEntry || pEntry->bCarried)
        return false;

    const std::size_t nStart = out.pos();
    out.u32(nId);
    out.u32(0);
    out.u32(0);
    std::uint32_t nChildren = 0;
    if (pEntry->pWrite)
        pEntry->pWrite(out, context, nId, nFlags);
    for (const auto& child : pEntry->vecChildren) {
        if (writeChunk(out, context, child.first, child.second, kept, nFlags))
            ++nChildren;
    }
    const auto found = kept.find(nId);
    if (found != kept.end()) {
        for (const auto& chunk : found->second) {
            if (chunk.second.empty())
                continue;
            out.raw(chunk.second.data(), chunk.second.size());
            ++nChildren;
        }
    }

    const std::size_t nBody = out.pos() - nStart - MetadataCodec::kChunkHeaderSize;
    if (nBody == 0) {
        out.truncate(nStart);
        return false;
    }
    out.patchU32(nStart + 4, static_cast<std::uint32_t>(nBody));
    out.patchU32(nStart + 8, nChildren);
    return true;
}

} // namespace

// The processor pair of a chunk kind, read and write overloads alike.
#define OM_PROCESSOR(name)                                                                                          \
    static_cast<MetadataCodec::ReadProcessor>(&MetadataCodec::name),                                               \
        static_cast<MetadataCodec::WriteProcessor>(&MetadataCodec::name)

void MetadataCodec::initChunkMap()
{
    if (!OM_RTCHECK(!s_bChunkMapInited))
        return;

    auto add = [](std::uint32_t nParent, std::uint32_t nId, ReadProcessor pRead, WriteProcessor pWrite,
                  bool bCarried) {
        if (nParent != 0)
            s_mapChunks[nParent].setChildren.insert(nId);
        ChunkIdData& entry = s_mapChunks[nId];
        entry.pRead = pRead;
        entry.pWrite = pWrite;
        entry.bCarried = bCarried;
    };
    auto container = [&](std::uint32_t nParent, std::uint32_t nId) { add(nParent, nId, nullptr, nullptr, false); };
    auto value = [&](std::uint32_t nParent, std::uint32_t nId, ReadProcessor pRead, WriteProcessor pWrite) {
        add(nParent, nId, pRead, pWrite, false);
    };
    // Registered ids whose values the track has no place for in the tag:
    // another writer's play count and last-played data come back unchanged
    // rather than disappear on the next write.
    auto carried = [&](std::uint32_t nParent, std::uint32_t nId) { add(nParent, nId, nullptr, nullptr, true); };

    container(0, kIdRoot);
    container(kIdRoot, kIdHeader);
    value(kIdHeader, kIdVersion, OM_PROCESSOR(processVersion));
    value(kIdHeader, kIdChecksum, OM_PROCESSOR(processChecksum));
    value(kIdHeader, kIdModified, OM_PROCESSOR(processDate));
    container(kIdRoot, kIdData);

    value(kIdData, kIdArtwork, OM_PROCESSOR(processArtwork));
    value(kIdData, kIdStripe, OM_PROCESSOR(processStripe));
    value(kIdData, kIdTransients, OM_PROCESSOR(processTransients));
    value(kIdData, kIdCues, OM_PROCESSOR(processCues));
    value(kIdData, id("AUID"), OM_PROCESSOR(processTrackID));
    for (const std::uint32_t nId : {id("TIT2"), id("TPE1"), id("TALB"), id("TCON"), id("LABL"), id("COMM"),
                                    id("USLT"), id("COM2"), id("TPE4"), id("PROD"), id("TMIX"), id("CTLG"),
                                    id("TCOM"), id("TIT1"), id("TKEY"), id("BPID"), id("SGNR"), id("VTRK"),
                                    id("TSRC")})
        value(kIdData, nId, OM_PROCESSOR(processString));
    for (const std::uint32_t nId : {id("BITR"), id("TLEN"), id("RANK"), id("TNMO"), id("TRCK"), id("FLGS"),
                                    id("COLR")})
        value(kIdData, nId, OM_PROCESSOR(processInt));
    for (const std::uint32_t nId : {id("BPMT"), id("HBPM"), id("BPMQ"), id("PKDB"), id("PCDB")})
        value(kIdData, nId, OM_PROCESSOR(processFloat));
    for (const std::uint32_t nId : {id("IPDT"), id("RLDT")})
        value(kIdData, nId, OM_PROCESSOR(processDate));
    for (const std::uint32_t nId : {id("PCNT"), id("LPTM"), id("LPDT")})
        carried(kIdData, nId);

    for (auto& entry : s_mapChunks) {
        for (const std::uint32_t nChild : entry.second.setChildren)
            entry.second.vecChildren.emplace_back(nChild, &s_mapChunks[nChild]);
    }
    s_bChunkMapInited = true;
}

#undef OM_PROCESSOR

void MetadataCodec::deInitChunkMap()
{
    if (!OM_RTCHECK(s_bChunkMapInited))
        return;
    s_mapChunks.clear();
    s_bChunkMapInited = false;
}

const MetadataCodec::ChunkIdData* MetadataCodec::findChunk(std::uint32_t nId)
{
    const auto found = s_mapChunks.find(nId);
    return found == s_mapChunks.end() ? nullptr : &found->second;
}

void MetadataCodec::encodeMetadata(std::vector<unsigned char>& out, const SmartPtr<const ContentEntryTrack>& track,
                                   int nFlags)
{
    out.clear();
    if (!track)
        return;
    // The write processors only read the track, so it is handed to them
    // as it is: a copy would cost more than the whole encode.
    ReadWriteData context;
    context.track.assignFromSmartPointer(const_cast<ContentEntryTrack*>(track.get()));

    ChunkWriter writer(out);
    writeChunk(writer, context, kIdRoot, findChunk(kIdRoot), track->getUnknownChunks(), nFlags);
    writer.finish();
    std::uint32_t uSum = 0;
    if (context.nChecksumPos != ReadWriteData::kNoChecksum && computeChecksum(out.data(), out.size(), uSum))
        writer.patchU32(context.nChecksumPos, uSum);
}

int MetadataCodec::encodeMetadata(OM::GP::Stream& stream, const SmartPtr<const ContentEntryTrack>& track,
                                  int nFlags)
{
    std::vector<unsigned char> tag;
    encodeMetadata(tag, track, nFlags);
    stream.setByteOrder(OM::GP::Endian::eLittleEndian);
    if (!tag.empty())
        stream.writeRaw(tag.data(), tag.size());
    return 0;
}

int MetadataCodec::decodeMetadata(const void* pData, std::size_t nSize, const SmartPtr<ContentEntryTrack>& track,
                                  int nFlags, std::string* pError)
{
    auto failWith = [pError](const std::string& reason) {
        if (pError)
            *pError = reason;
        return static_cast<int>(eDecodeFailed);
    };
    if (!track)
        return failWith("no track to decode into");
    const std::int32_t nFileSizeKB = track->getInt(eFileSizeKB);
    if (nFileSizeKB < 0)
        return failWith("the audio file's size is unknown");

    ReadWriteData context;
    context.track = track;
    context.pTag = static_cast<const unsigned char*>(pData);
    context.nTagSize = pData ? nSize : 0;
    ChunkMap kept;
    Decoder decoder{context, kept, nFlags, static_cast<std::uint64_t>(nFileSizeKB) * 1024};

    OM::GP::BoundedReader in(pData, nSize, OM::GP::Endian::eLittleEndian);
    if (in.peekU32() != kIdRoot && in.has(4))
        return failWith("not a private tag: root chunk is " + describeId(in.peekU32()));
    const ChildList rootOnly{{kIdRoot, findChunk(kIdRoot)}};
    const bool bRead = decoder.readChunk(in, 0, rootOnly, 0);
    // Once for the whole tag, with whatever levels it stored (also before a
    // failure): the text does not depend on the order they came in.
    if (context.bLevelRead)
        track->rebuildAnalyzeString();
    if (!bRead)
        return failWith(in.error());

    // Compared through the read-only view: most tracks keep no chunk, and
    // the writable one would make an empty map for them.
    const ContentEntryTrack& current = *track;
    if (kept != current.getUnknownChunks()) {
        track->getUnknownChunks().swap(kept);
        // The kept chunks travel with the cue list from copy to copy.
        track->markAsModified(eCues);
    }
    return eDecodeOk;
}

int MetadataCodec::decodeMetadata(OM::GP::Stream& stream, const SmartPtr<ContentEntryTrack>& track, int nFlags,
                                  std::string* pError)
{
    OM::GP::IStorage* pStorage = stream.getStorage();
    if (!pStorage || !pStorage->isOpen()) {
        if (pError)
            *pError = "no tag to decode";
        return eDecodeFailed;
    }
    stream.setByteOrder(OM::GP::Endian::eLittleEndian);
    const std::int64_t nStorageSize = pStorage->getSize();
    if (auto* pMemory = dynamic_cast<OM::GP::MemoryStorage*>(pStorage)) {
        return decodeMetadata(pMemory->getBuffer(), nStorageSize > 0 ? static_cast<std::size_t>(nStorageSize) : 0,
                              track, nFlags, pError);
    }
    // Any other storage is taken into memory once; nothing past the largest
    // root the file could hold is read.
    std::uint64_t uWanted = nStorageSize > 0 ? static_cast<std::uint64_t>(nStorageSize) : 0;
    const std::int32_t nFileSizeKB = track ? track->getInt(eFileSizeKB) : -1;
    const std::uint64_t uLargest = nFileSizeKB >= 0 ? static_cast<std::uint64_t>(nFileSizeKB) * 1024 + 12 : 0;
    if (uWanted > uLargest)
        uWanted = uLargest;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(uWanted));
    pStorage->seek(0, OM::GP::IStorage::eFromStart);
    const std::size_t nRead = bytes.empty() ? 0 : pStorage->read(bytes.data(), bytes.size());
    bytes.resize(nRead);
    return decodeMetadata(bytes.data(), bytes.size(), track, nFlags, pError);
}

bool MetadataCodec::takeCountedText(OM::GP::BoundedReader& in, const unsigned char*& pUnits, std::size_t& nUnits)
{
    if (!in.has(4) || in.byteOrder() != OM::GP::Endian::eLittleEndian)
        return false;
    const std::uint32_t uCount = in.peekU32();
    if (uCount > (in.remaining() - 4) / 2)
        return false;
    in.skip(4);
    nUnits = uCount;
    pUnits = in.take(2 * nUnits);
    return pUnits != nullptr;
}

void MetadataCodec::unitsToText(const unsigned char* pUnits, std::size_t nUnits, std::basic_string<char16_t>& sText)
{
    sText.resize(nUnits);
    if (nUnits == 0)
        return;
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        std::memcpy(&sText[0], pUnits, 2 * nUnits);
    } else {
        for (std::size_t i = 0; i < nUnits; ++i)
            sText[i] = static_cast<char16_t>(pUnits[2 * i] | (pUnits[2 * i + 1] << 8));
    }
}

int MetadataCodec::addPadding(OM::GP::Stream& stream, int nCount)
{
    if (nCount < 1)
        return 0;
    const std::vector<unsigned char> zeros(static_cast<std::size_t>(nCount), 0);
    stream.writeRaw(zeros.data(), zeros.size());
    return 0;
}

void MetadataCodec::addPadding(std::vector<unsigned char>& out, int nCount)
{
    if (nCount > 0)
        out.insert(out.end(), static_cast<std::size_t>(nCount), 0);
}

bool MetadataCodec::computeChecksum(const unsigned char* pTag, std::size_t nSize, std::uint32_t& uSum)
{
    OM::GP::BoundedReader in(pTag, nSize, OM::GP::Endian::eLittleEndian);
    in.skip(4);
    const std::uint32_t nRootSize = in.u32();
    in.seek(8);
    const unsigned char* p = in.take(nRootSize);
    if (!p)
        return false;
    // Eight bytes at a time into four 16-bit lanes, emptied before they can
    // overflow (128 words add at most 128 * 2 * 255 to a lane).
    constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
    std::uint64_t uTotal = 0;
    std::size_t i = 0;
    while (nRootSize - i >= 8) {
        std::uint64_t uLanes = 0;
        for (std::size_t nWords = 0; nWords < 128 && nRootSize - i >= 8; ++nWords, i += 8) {
            std::uint64_t uWord;
            std::memcpy(&uWord, p + i, sizeof uWord);
            uLanes += (uWord & kLowBytes) + ((uWord >> 8) & kLowBytes);
        }
        uTotal += (uLanes & 0xFFFF) + ((uLanes >> 16) & 0xFFFF) + ((uLanes >> 32) & 0xFFFF) + (uLanes >> 48);
    }
    for (; i < nRootSize; ++i)
        uTotal += p[i];
    uSum = static_cast<std::uint32_t>(uTotal);
    return true;
}

bool MetadataCodec::processVersion(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t, int)
{
    context.nVersion = in.u32();
    if (!in.ok())
        return false;
    if (context.nVersion > kTagVersion) {
        char text[64];
        std::snprintf(text, sizeof text, "tag version %" PRIu32 " is newer than %" PRIu32, context.nVersion,
                      kTagVersion);
        return in.fail(text);
    }
    return true;
}

bool MetadataCodec::processVersion(ChunkWriter& out, ReadWriteData& context, std::uint32_t, int)
{
    out.u32(context.nVersion);
    return true;
}

bool MetadataCodec::processChecksum(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t, int)
{
    const unsigned char* pValue = in.current();
    const std::uint32_t uStored = in.u32();
    if (!in.ok())
        return false;
    std::uint32_t uSum = 0;
    if (!computeChecksum(context.pTag, context.nTagSize, uSum))
        return in.fail("checksum range runs past the tag");
    // The stored value was 0 while the writer summed; its bytes are in our
    // sum, so they come off again.
    const std::uint32_t uExpected = uSum - pValue[0] - pValue[1] - pValue[2] - pValue[3];
    if (uStored != uExpected) {
        char text[80];
        std::snprintf(text, sizeof text, "checksum mismatch: stored %" PRIu32 ", computed %" PRIu32, uStored,
                      uExpected);
        return in.fail(text);
    }
    return true;
}

bool MetadataCodec::processChecksum(ChunkWriter& out, ReadWriteData& context, std::uint32_t, int)
{
    context.nChecksumPos = out.pos();
    out.u32(0);
    return true;
}
