#pragma once
// The codec of the private binary tag "ZNMD" that carries a track's values,
// cues and analysis data inside its audio file.
//
// The tag is a tree of little-endian chunks: a u32 id (the four characters
// most significant first, so the file shows them reversed), a u32 size of
// everything after the 12-byte header, a u32 child count, then the chunk's
// own payload followed by its children. The chunk table says which ids
// exist, under which parent, and which processor moves a chunk's payload
// between the tag and the track. Chunks the table does not know (and the
// registered ones this program keeps no value for) are kept byte for byte in
// the track and written back behind the known children of their parent.
//
// The table is process-wide: built once at start-up, before any tag is read
// or written, and emptied at shut-down; read-only in between, so encodes and
// decodes may run on any thread (the codec's only scratch state, the texts
// and cue names a decode reuses, is kept per thread).
//
// Decoding reads from memory only, through OM::GP::BoundedReader: every
// size, count and text length is checked against what its parent still
// holds, and a tag that does not fit fails as a whole.

#include "Base/Database/AudioFileTags/privatetag/ChunkWriter.h"
#include "Base/Utils/SmartPtr.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class ContentEntryTrack;

namespace OM {
namespace GP {
class BoundedReader;
class Stream;
} // namespace GP
} // namespace OM

// The value of a four-character chunk name, most significant first.
constexpr std::uint32_t makeChunkId(const char (&name)[5])
{
    return (std::uint32_t(std::uint8_t(name[0])) << 24) | (std::uint32_t(std::uint8_t(name[1])) << 16) |
           (std::uint32_t(std::uint8_t(name[2])) << 8) | std::uint32_t(std::uint8_t(name[3]));
}

class MetadataCodec {
public:
    MetadataCodec() = delete;

    static constexpr std::uint32_t makeId(const char (&name)[5]) { return makeChunkId(name); }

    static constexpr std::uint32_t kIdRoot = makeChunkId("ZNMD");
    static constexpr std::uint32_t kIdHeader = makeChunkId(" HDR");
    static constexpr std::uint32_t kIdData = makeChunkId("DATA");
    static constexpr std::uint32_t kIdChecksum = makeChunkId("CHKS");
    static constexpr std::uint32_t kIdModified = makeChunkId("FMOD");
    static constexpr std::uint32_t kIdVersion = makeChunkId("VRSN");
    static constexpr std::uint32_t kIdCues = makeChunkId("CUEP");
    static constexpr std::uint32_t kIdArtwork = makeChunkId("ARTW");
    static constexpr std::uint32_t kIdStripe = makeChunkId("STRP");
    static constexpr std::uint32_t kIdTransients = makeChunkId("TRNS");

    // The version every tag is written with; tags of a higher version are
    // refused, older ones read with their own cue layout.
    static constexpr std::uint32_t kTagVersion = 3;
    static constexpr std::size_t kChunkHeaderSize = 12;

    // Codec flags of encode, decode and every processor.
    enum EFlags : int {
        // Leaves out the stripe and transient chunks (reading: skips them).
        eFlagNoAnalysisData = 1,
        // Leaves out the artwork chunk (reading: skips it).
        eFlagNoArtwork = 2,
        // Reading only: every chunk is checked as without flags, but the
        // stripe, transient and artwork chunks store nothing in the caches.
        // What a write asks to learn whether a tag in the file decodes.
        eFlagCheckOnly = 4,
    };

    enum EDecodeResult : int {
        eDecodeOk = 0,
        eDecodeFailed = 1,
    };

    // The context of one encode or decode. Encoding: version 3 and the track
    // encoded, which write processors only read. Decoding: version 3 until a
    // "VRSN" chunk sets it, and the track decoded into.
    struct ReadWriteData {
        static constexpr std::size_t kNoChecksum = static_cast<std::size_t>(-1);

        std::uint32_t nVersion = kTagVersion;
        SmartPtr<ContentEntryTrack> track;
        // Decoding: the whole tag, which the checksum covers.
        const unsigned char* pTag = nullptr;
        std::size_t nTagSize = 0;
        // Encoding: where the checksum goes once the tag is complete.
        std::size_t nChecksumPos = kNoChecksum;
        // Decoding: a level was read, so the track's analysis text is
        // rebuilt once the decode ends.
        bool bLevelRead = false;
    };

    // A processor moves one chunk's own payload. Reading, `payload` holds
    // the chunk's body (its payload, then any children); the processor reads
    // what it understands and returns false only when the whole tag must be
    // refused. A read past the body's end fails the reader, and with it the
    // tag; what it leaves unread is skipped. Writing, the processor appends
    // the payload (or nothing, which leaves the chunk out when it has no
    // children) and returns true.
    using ReadProcessor = bool (*)(OM::GP::BoundedReader& payload, ReadWriteData& context, std::uint32_t nId,
                                   int nFlags);
    using WriteProcessor = bool (*)(ChunkWriter& out, ReadWriteData& context, std::uint32_t nId, int nFlags);

    // One entry of the chunk table.
    struct ChunkIdData {
        // Written in ascending id value.
        std::set<std::uint32_t> setChildren;
        // Both null for the pure containers ("ZNMD", " HDR", "DATA").
        ReadProcessor pRead = nullptr;
        WriteProcessor pWrite = nullptr;
        // A registered id without a processor case of its own: its chunks
        // are carried through unchanged like unknown ones.
        bool bCarried = false;
        // The registered children with their entries, in ascending id
        // value (filled once the table is built).
        std::vector<std::pair<std::uint32_t, const ChunkIdData*>> vecChildren;
    };

    // Builds the chunk table. A second call leaves it as it is and reports a
    // runtime check.
    static void initChunkMap();
    // Empties the chunk table. Called while the table is not built it
    // reports a runtime check and changes nothing.
    static void deInitChunkMap();
    static bool isChunkMapInited() noexcept { return s_bChunkMapInited; }
    // The table entry of an id, null when the id is not registered.
    static const ChunkIdData* findChunk(std::uint32_t nId);

    // Encodes the track into a whole tag, replacing `out`; the track's kept
    // chunks follow the known ones of their parents. Empty while the chunk
    // table is not built.
    static void encodeMetadata(std::vector<unsigned char>& out, const SmartPtr<const ContentEntryTrack>& track,
                               int nFlags);
    // Writes the encoded tag at the stream's position, which must be offset
    // 0 of its storage; returns 0. The tag's length is the stream position
    // afterwards.
    static int encodeMetadata(OM::GP::Stream& stream, const SmartPtr<const ContentEntryTrack>& track, int nFlags);

    // Decodes the tag that begins at data[0] into the track: 0 on success, 1
    // on failure (with the reason in *pError when given, offsets counted
    // from data[0]). Bytes behind the root chunk (padding) are never read.
    // The track must carry the audio file's size in KB (property 39): no
    // chunk may be larger than the file. On success the track's kept chunks
    // are replaced by those of the tag; on failure they stay, but values
    // read before the failure may have been stored (decode into a scratch
    // copy and merge).
    [[nodiscard]] static int decodeMetadata(const void* pData, std::size_t nSize,
                                            const SmartPtr<ContentEntryTrack>& track, int nFlags,
                                            std::string* pError = nullptr);
    // The same for the tag at offset 0 of the stream's storage; everything
    // from there to the storage's end is taken into memory first.
    [[nodiscard]] static int decodeMetadata(OM::GP::Stream& stream, const SmartPtr<ContentEntryTrack>& track,
                                            int nFlags, std::string* pError = nullptr);

    // Appends nCount zero bytes (nothing when nCount is below 1); returns 0.
    static int addPadding(OM::GP::Stream& stream, int nCount);
    static void addPadding(std::vector<unsigned char>& out, int nCount);

    // The sum, as a wrapping u32, of the root size's count of bytes from
    // offset 8 on: the root's child count and its body without the body's
    // last four bytes. False when the tag is too short for its root size.
    static bool computeChecksum(const unsigned char* pTag, std::size_t nSize, std::uint32_t& uSum);

    // A counted UTF-16 text of a little-endian reader, taken where it lies:
    // true with its nUnits little-endian units at pUnits. False, with
    // nothing read, when the text does not fit (or the reader is of the
    // other byte order); the reader's utf16Counted() then gives its own
    // result and failure.
    static bool takeCountedText(OM::GP::BoundedReader& in, const unsigned char*& pUnits, std::size_t& nUnits);
    // The nUnits little-endian units at pUnits as text, into sText.
    static void unitsToText(const unsigned char* pUnits, std::size_t nUnits, std::basic_string<char16_t>& sText);

    // Processors. The value chunks: texts, s32 numbers, f32 numbers, packed
    // dates and the audio identity.
    static bool processString(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t nId, int nFlags);
    static bool processString(ChunkWriter& out, ReadWriteData& context, std::uint32_t nId, int nFlags);
    static bool processInt(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t nId, int nFlags);
    static bool processInt(ChunkWriter& out, ReadWriteData& context, std::uint32_t nId, int nFlags);
    static bool processFloat(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t nId, int nFlags);
    static bool processFloat(ChunkWriter& out, ReadWriteData& context, std::uint32_t nId, int nFlags);
    static bool processDate(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t nId, int nFlags);
    static bool processDate(ChunkWriter& out, ReadWriteData& context, std::uint32_t nId, int nFlags);
    static bool processTrackID(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t nId, int nFlags);
    static bool processTrackID(ChunkWriter& out, ReadWriteData& context, std::uint32_t nId, int nFlags);
    // The header: the tag version and the checksum.
    static bool processVersion(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t nId, int nFlags);
    static bool processVersion(ChunkWriter& out, ReadWriteData& context, std::uint32_t nId, int nFlags);
    static bool processChecksum(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t nId, int nFlags);
    static bool processChecksum(ChunkWriter& out, ReadWriteData& context, std::uint32_t nId, int nFlags);
    // The cue list.
    static bool processCues(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t nId, int nFlags);
    static bool processCues(ChunkWriter& out, ReadWriteData& context, std::uint32_t nId, int nFlags);
    // The analysis and artwork chunks (MetadataCodecMedia.cpp). They ignore
    // the tag version and honour eFlagNoAnalysisData / eFlagNoArtwork /
    // eFlagCheckOnly.
    static bool processStripe(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t nId, int nFlags);
    static bool processStripe(ChunkWriter& out, ReadWriteData& context, std::uint32_t nId, int nFlags);
    static bool processTransients(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t nId,
                                  int nFlags);
    static bool processTransients(ChunkWriter& out, ReadWriteData& context, std::uint32_t nId, int nFlags);
    static bool processArtwork(OM::GP::BoundedReader& in, ReadWriteData& context, std::uint32_t nId, int nFlags);
    static bool processArtwork(ChunkWriter& out, ReadWriteData& context, std::uint32_t nId, int nFlags);

private:
    static std::map<std::uint32_t, ChunkIdData> s_mapChunks;
    static bool s_bChunkMapInited;
};
