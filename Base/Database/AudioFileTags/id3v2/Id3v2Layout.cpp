#include "Base/Database/AudioFileTags/id3v2/Id3v2Layout.h"

#include "Base/Database/AudioFileTags/id3v2/Id3v2Numbers.h"
#include "Base/Database/AudioFileTags/id3v2/PrintableId.h"

#include "OM/GP/BoundedReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr std::size_t kFooterSize = 10;

// Frame flags, as v2.3 and v2.4 place them.
constexpr std::uint16_t kV3Compressed = 0x0080;
constexpr std::uint16_t kV3Encrypted = 0x0040;
constexpr std::uint16_t kV3Grouped = 0x0020;
constexpr std::uint16_t kV4Grouped = 0x0040;
constexpr std::uint16_t kV4Compressed = 0x0008;
constexpr std::uint16_t kV4Encrypted = 0x0004;
constexpr std::uint16_t kV4Unsynchronised = 0x0002;
constexpr std::uint16_t kV4DataLength = 0x0001;
// The flags that change how a frame's data is stored.
constexpr std::uint16_t kV3Format = kV3Compressed | kV3Encrypted | kV3Grouped;
constexpr std::uint16_t kV4Format = kV4Grouped | kV4Compressed | kV4Encrypted | kV4Unsynchronised | kV4DataLength;

// Header flags that no document of the version defines.
constexpr unsigned int kUndefinedFlags[] = {0, 0, 0x3F, 0x1F, 0x0F};

template <std::size_t N>
constexpr std::uint32_t code(const char (&id)[N])
{
    return id3v2Id(id);
}

struct V22Id {
    std::uint32_t uOld;
    std::uint32_t uNew;
};

// The frames of v2.2 and what v2.3 named them, with the ones iTunes added.
// The encrypted meta frame ("CRM") has no successor.
const V22Id kV22Ids[] = {
    {code("BUF"), code("RBUF")}, {code("CNT"), code("PCNT")}, {code("COM"), code("COMM")},
    {code("CRA"), code("AENC")}, {code("ETC"), code("ETCO")}, {code("EQU"), code("EQUA")},
    {code("GEO"), code("GEOB")}, {code("IPL"), code("IPLS")}, {code("LNK"), code("LINK")},
    {code("MCI"), code("MCDI")}, {code("MLL"), code("MLLT")}, {code("PIC"), code("APIC")},
    {code("POP"), code("POPM")}, {code("REV"), code("RVRB")}, {code("RVA"), code("RVAD")},
    {code("SLT"), code("SYLT")}, {code("STC"), code("SYTC")}, {code("TAL"), code("TALB")},
    {code("TBP"), code("TBPM")}, {code("TCM"), code("TCOM")}, {code("TCO"), code("TCON")},
    {code("TCR"), code("TCOP")}, {code("TDA"), code("TDAT")}, {code("TDY"), code("TDLY")},
    {code("TEN"), code("TENC")}, {code("TFT"), code("TFLT")}, {code("TIM"), code("TIME")},
    {code("TKE"), code("TKEY")}, {code("TLA"), code("TLAN")}, {code("TLE"), code("TLEN")},
    {code("TMT"), code("TMED")}, {code("TOA"), code("TOPE")}, {code("TOF"), code("TOFN")},
    {code("TOL"), code("TOLY")}, {code("TOR"), code("TORY")}, {code("TOT"), code("TOAL")},
    {code("TP1"), code("TPE1")}, {code("TP2"), code("TPE2")}, {code("TP3"), code("TPE3")},
    {code("TP4"), code("TPE4")}, {code("TPA"), code("TPOS")}, {code("TPB"), code("TPUB")},
    {code("TRC"), code("TSRC")}, {code("TRD"), code("TRDA")}, {code("TRK"), code("TRCK")},
    {code("TSI"), code("TSIZ")}, {code("TSS"), code("TSSE")}, {code("TT1"), code("TIT1")},
    {code("TT2"), code("TIT2")}, {code("TT3"), code("TIT3")}, {code("TXT"), code("TEXT")},
    {code("TXX"), code("TXXX")}, {code("TYE"), code("TYER")}, {code("UFI"), code("UFID")},
    {code("ULT"), code("USLT")}, {code("WAF"), code("WOAF")}, {code("WAR"), code("WOAR")},
    {code("WAS"), code("WOAS")}, {code("WCM"), code("WCOM")}, {code("WCP"), code("WCOP")},
    {code("WPB"), code("WPUB")}, {code("WXX"), code("WXXX")},
    // iTunes
    {code("TCP"), code("TCMP")}, {code("TST"), code("TSOT")}, {code("TSA"), code("TSOA")},
    {code("TSP"), code("TSOP")}, {code("TS2"), code("TSO2")}, {code("TSC"), code("TSOC")},
    {code("GP1"), code("GRP1")}, {code("MVN"), code("MVNM")}, {code("MVI"), code("MVIN")},
    {code("PCS"), code("PCST")},
};

// The frames the documents of v2.3 and v2.4 define and those iTunes added.
// One of them whose size runs past the tag is damage; four letters that are
// none of them and run past the tag are text a tagger left in the padding.
const std::uint32_t kDefinedIds[] = {
    code("AENC"), code("APIC"), code("ASPI"), code("COMM"), code("COMR"), code("ENCR"), code("EQU2"),
    code("EQUA"), code("ETCO"), code("GEOB"), code("GRID"), code("IPLS"), code("LINK"), code("MCDI"),
    code("MLLT"), code("OWNE"), code("PCNT"), code("POPM"), code("POSS"), code("PRIV"), code("RBUF"),
    code("RVA2"), code("RVAD"), code("RVRB"), code("SEEK"), code("SIGN"), code("SYLT"), code("SYTC"),
    code("TALB"), code("TBPM"), code("TCOM"), code("TCON"), code("TCOP"), code("TDAT"), code("TDEN"),
    code("TDLY"), code("TDOR"), code("TDRC"), code("TDRL"), code("TDTG"), code("TENC"), code("TEXT"),
    code("TFLT"), code("TIME"), code("TIPL"), code("TIT1"), code("TIT2"), code("TIT3"), code("TKEY"),
    code("TLAN"), code("TLEN"), code("TMCL"), code("TMED"), code("TMOO"), code("TOAL"), code("TOFN"),
    code("TOLY"), code("TOPE"), code("TORY"), code("TOWN"), code("TPE1"), code("TPE2"), code("TPE3"),
    code("TPE4"), code("TPOS"), code("TPRO"), code("TPUB"), code("TRCK"), code("TRDA"), code("TRSN"),
    code("TRSO"), code("TSIZ"), code("TSOA"), code("TSOP"), code("TSOT"), code("TSRC"), code("TSSE"),
    code("TSST"), code("TXXX"), code("TYER"), code("UFID"), code("USER"), code("USLT"), code("WCOM"),
    code("WCOP"), code("WOAF"), code("WOAR"), code("WOAS"), code("WORS"), code("WPAY"), code("WPUB"),
    code("WXXX"),
    // iTunes
    code("TCMP"), code("TSO2"), code("TSOC"), code("GRP1"), code("MVNM"), code("MVIN"), code("PCST"),
    code("TCAT"), code("TDES"), code("TGID"), code("TKWD"), code("WFED"),
};

bool isDefinedId(std::uint32_t uId)
{
    if ((uId & 0xFF) == 0)
        return id3v2ReadIdOfV22(uId) != 0;
    return std::find(std::begin(kDefinedIds), std::end(kDefinedIds), uId) != std::end(kDefinedIds);
}

bool isIdChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::uint32_t be32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

bool isSyncSafe(const unsigned char* p)
{
    return ((p[0] | p[1] | p[2] | p[3]) & 0x80) == 0;
}

// The size a frame header states. A v2.4 size that is no sync-safe number
// is a plain one (iTunes), as the tag library takes it.
std::size_t frameSizeOf(const unsigned char* pHeader, unsigned int uVersion, bool bPlainSizes)
{
    if (uVersion == 2)
        return (std::size_t(pHeader[3]) << 16) | (std::size_t(pHeader[4]) << 8) | pHeader[5];
    if (uVersion == 3 || bPlainSizes || !isSyncSafe(pHeader + 4))
        return be32(pHeader + 4);
    return syncSafeValue(pHeader + 4);
}

// zlib data gives out its bytes through this much at a time while they are
// counted.
constexpr std::size_t kInflateScratch = 16u << 10;

enum class Inflated { eWhole, eBroken, eTooLarge };

// Counts the bytes zlib data inflates to without keeping them. eTooLarge as
// soon as they pass uLimit: a frame of zeros inflates a thousandfold, and
// what it claims in front of the data is no bound.
Inflated countInflated(const unsigned char* p, std::size_t n, std::size_t uLimit, std::size_t& uSize)
{
    uSize = 0;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return Inflated::eBroken;
    unsigned char scratch[kInflateScratch];
    z.next_in = const_cast<unsigned char*>(p);
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(n, 0x7FFFFFFF));
    Inflated eResult = Inflated::eBroken;
    for (;;) {
        z.next_out = scratch;
        z.avail_out = static_cast<uInt>(sizeof(scratch));
        const int nResult = inflate(&z, Z_NO_FLUSH);
        uSize += sizeof(scratch) - z.avail_out;
        if (uSize > uLimit) {
            eResult = Inflated::eTooLarge;
            break;
        }
        if (nResult == Z_STREAM_END) {
            eResult = Inflated::eWhole;
            break;
        }
        // An error, or input that ends before the stream does.
        if (nResult != Z_OK && !(nResult == Z_BUF_ERROR && z.avail_out == 0))
            break;
    }
    inflateEnd(&z);
    return eResult;
}

// Inflates zlib data onto the end of out, at most uLimit bytes. The data is
// counted first and the buffer made the size it really inflates to: a
// 14-byte frame may claim 64 MiB, and a buffer grown from the claim would
// cost that much memory and zero-filling for nothing.
Inflated inflateData(const unsigned char* p, std::size_t n, std::size_t uLimit, std::vector<unsigned char>& out)
{
    std::size_t uSize = 0;
    const Inflated eCounted = countInflated(p, n, uLimit, uSize);
    if (eCounted != Inflated::eWhole || uSize == 0)
        return eCounted;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return Inflated::eBroken;
    const std::size_t uStart = out.size();
    out.resize(uStart + uSize);
    z.next_in = const_cast<unsigned char*>(p);
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(n, 0x7FFFFFFF));
    z.next_out = out.data() + uStart;
    z.avail_out = static_cast<uInt>(uSize);
    const int nResult = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (nResult != Z_STREAM_END || z.avail_out != 0) {
        out.resize(uStart);
        return Inflated::eBroken;
    }
    return Inflated::eWhole;
}

// The ID a frame's values read as: v2.2's IDs by their v2.3 names, and
// three frames v2.4 renamed by their new names (as the tag library reads
// them, so that "TYER" is the date of a v2.3 tag).
std::uint32_t readIdOf(std::uint32_t uId, unsigned int uVersion)
{
    if ((uId & 0xFF) == 0)
        uId = id3v2ReadIdOfV22(uId);
    if (uVersion >= 4)
        return uId;
    switch (uId) {
    case code("TYER"): return code("TDRC");
    case code("IPLS"): return code("TIPL");
    case code("TORY"): return code("TDOR");
    default: return uId;
    }
}

} // namespace

std::uint32_t id3v2ReadIdOfV22(std::uint32_t uId)
{
    for (const V22Id& id : kV22Ids) {
        if (id.uOld == uId)
            return id.uNew;
    }
    return 0;
}

bool isId3v2FrameId(const unsigned char* p, unsigned int uVersion)
{
    if (!isIdChar(p[0]) || !isIdChar(p[1]) || !isIdChar(p[2]))
        return false;
    if (uVersion == 2)
        return true;
    // iTunes wrote the three-character IDs of v2.2 into v2.3 tags.
    return isIdChar(p[3]) || (uVersion == 3 && p[3] == 0);
}

void id3v2Resynchronise(const unsigned char* p, std::size_t n, std::vector<unsigned char>& out)
{
    out.clear();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(p[i]);
        if (p[i] == 0xFF && i + 1 < n && p[i + 1] == 0x00)
            ++i;
    }
}

void id3v2Unsynchronise(const unsigned char* p, std::size_t n, std::vector<unsigned char>& out)
{
    out.clear();
    out.reserve(n + n / 64 + 1);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(p[i]);
        if (p[i] == 0xFF && (i + 1 == n || p[i + 1] == 0x00 || p[i + 1] >= 0xE0))
            out.push_back(0x00);
    }
}

void Id3v2Layout::clear()
{
    m_bytes.clear();
    m_plain.clear();
    m_dropped.clear();
    m_made.clear();
    m_frames.clear();
    m_uVersion = m_uRevision = m_uFlags = 0;
    m_bFooter = m_bMissingExtended = m_bTooLarge = m_bPlainSizes = false;
    m_uInflated = 0;
    m_trailing = Id3v2StoredSpan();
    m_pExtended = nullptr;
    m_uExtended = 0;
    m_sError.clear();
}

bool Id3v2Layout::fail(std::string sWhy)
{
    const std::string sError = "damaged ID3v2 tag: " + sWhy;
    clear();
    m_sError = sError;
    return false;
}

bool Id3v2Layout::failInflatedSize()
{
    clear();
    m_bTooLarge = true;
    m_sError = "the compressed frames of its ID3v2 tag inflate to more than " + std::to_string(kMaxInflated >> 20) +
               " MiB";
    return false;
}

bool Id3v2Layout::inflatesWithinBudget(const unsigned char* p, std::size_t n, std::string& sWhy)
{
    std::vector<unsigned char> bytes(p, p + (p ? n : 0));
    // A tag that runs past the bytes is refused by a parse, but a reader
    // that parses the frames it finds still inflates them: they are
    // counted as a tag of the bytes there are. The footer holds no frames.
    if (n > kHeaderSize && std::memcmp(p, "ID3", 3) == 0 && isSyncSafe(p + 6)) {
        bytes[5] = static_cast<unsigned char>(bytes[5] & ~kFlagFooter);
        if (syncSafeValue(p + 6) > n - kHeaderSize && n - kHeaderSize <= 0x0FFFFFFF)
            putSyncSafeValue(static_cast<std::uint32_t>(n - kHeaderSize), bytes.data() + 6);
    }
    Id3v2Layout layout;
    layout.m_bCountOnly = true;
    if (layout.parse(std::move(bytes)) || !layout.m_bTooLarge)
        return true;
    sWhy = layout.error();
    return false;
}

const Id3v2StoredFrame* Id3v2Layout::first(std::uint32_t uReadId) const
{
    for (const Id3v2StoredFrame& frame : m_frames) {
        if (frame.uReadId == uReadId)
            return &frame;
    }
    return nullptr;
}

std::size_t Id3v2Layout::storedOffset(std::size_t uPlain) const
{
    return uPlain + static_cast<std::size_t>(std::upper_bound(m_dropped.begin(), m_dropped.end(), uPlain) -
                                             m_dropped.begin());
}

bool Id3v2Layout::parse(const unsigned char* p, std::size_t n)
{
    return parse(std::vector<unsigned char>(p, p + (p ? n : 0)));
}

bool Id3v2Layout::parse(std::vector<unsigned char> bytes)
{
    clear();
    OM::GP::BoundedReader in(bytes.data(), bytes.size(), OM::GP::Endian::eBigEndian);
    const unsigned char* pHeader = in.take(kHeaderSize);
    if (!pHeader || std::memcmp(pHeader, "ID3", 3) != 0) {
        m_sError = "no ID3v2 tag";
        return false;
    }
    const unsigned int uVersion = pHeader[3];
    const unsigned int uFlags = pHeader[5];
    if (uVersion < 2 || uVersion > 4)
        return fail("version 2." + std::to_string(uVersion) + " is not known");
    if ((uFlags & kUndefinedFlags[uVersion]) != 0)
        return fail("header flags " + std::to_string(uFlags) + " that version 2." + std::to_string(uVersion) +
                    " does not define");
    // In v2.2 this flag meant a compression that was never defined.
    if (uVersion == 2 && (uFlags & 0x40) != 0)
        return fail("a compressed version 2.2 tag");
    if (!isSyncSafe(pHeader + 6))
        return fail("its size is not a sync-safe number");
    const std::size_t uBody = syncSafeValue(pHeader + 6);
    const bool bFooter = uVersion == 4 && (uFlags & kFlagFooter) != 0;
    const std::size_t uTotal = kHeaderSize + uBody + (bFooter ? kFooterSize : 0);
    if (uBody + (bFooter ? kFooterSize : 0) > in.remaining())
        return fail("the tag (" + std::to_string(uTotal) + " bytes) runs past the end of the file");

    m_uRevision = pHeader[4];
    m_bytes = std::move(bytes);
    m_bytes.resize(uTotal);
    m_uVersion = uVersion;
    m_uFlags = uFlags;
    m_bFooter = bFooter;

    // The body whose frames are walked: with the tag's unsynchronisation
    // undone in v2.2 and v2.3 (v2.4 unsynchronises frame by frame).
    const unsigned char* pBody = m_bytes.data() + kHeaderSize;
    std::size_t uPlainBody = uBody;
    if (uVersion < 4 && (uFlags & kFlagUnsynchronised) != 0) {
        m_plain.reserve(uBody);
        for (std::size_t i = 0; i < uBody; ++i) {
            m_plain.push_back(pBody[i]);
            if (pBody[i] == 0xFF && i + 1 < uBody && pBody[i + 1] == 0x00) {
                m_dropped.push_back(m_plain.size());
                ++i;
            }
        }
        pBody = m_plain.data();
        uPlainBody = m_plain.size();
    }

    // Where the bytes that are not padding end: zero bytes alone follow.
    std::size_t uDataEnd = uPlainBody;
    while (uDataEnd > 0 && pBody[uDataEnd - 1] == 0)
        --uDataEnd;

    std::size_t uFramesAt = 0;
    if (uVersion >= 3 && (uFlags & kFlagExtendedHeader) != 0) {
        if (uPlainBody >= 4 && isId3v2FrameId(pBody, uVersion)) {
            // Some taggers set the flag without writing the header: a frame
            // stands where it would be (as other readers take it too).
            m_bMissingExtended = true;
        } else {
            if (uPlainBody < 4)
                return fail("the extended header runs past the tag");
            // v2.3 counts the bytes after the size; v2.4 the whole header,
            // as a sync-safe number.
            std::size_t uSize = uVersion == 3 ? std::size_t(be32(pBody)) + 4 : syncSafeValue(pBody);
            if ((uVersion == 4 && (!isSyncSafe(pBody) || uSize < 6)) || uSize > uPlainBody)
                return fail("the extended header (" + std::to_string(uSize) + " bytes) runs past the tag");
            if (uVersion == 4)
                uSize = extendedHeaderSize(pBody, uPlainBody, uSize, uDataEnd);
            m_uExtended = uSize;
            uFramesAt = uSize;
        }
    }

    // A v2.4 frame's size is sync-safe, but iTunes wrote plain numbers
    // there; a size below 128 reads the same either way. The sizes are
    // plain when a walk with plain sizes meets more of the frames the
    // documents define than one with sync-safe sizes, or as many and only
    // it reaches the padding (as mutagen decides: a plain size too large
    // can swallow junk after the frames and end in the padding too). New
    // frames are written the same way: a tag that mixes both reads right in
    // neither.
    if (uVersion == 4) {
        const std::size_t uEnd = std::max(uDataEnd, uFramesAt) - uFramesAt;
        const Walk syncSafe = walkFrames(pBody + uFramesAt, uPlainBody - uFramesAt, uEnd, false);
        const Walk plain = walkFrames(pBody + uFramesAt, uPlainBody - uFramesAt, uEnd, true);
        m_bPlainSizes = plain.uFrames > syncSafe.uFrames ||
                        (plain.uFrames == syncSafe.uFrames && plain.bWhole && !syncSafe.bWhole);
    }

    const std::size_t uIdSize = uVersion == 2 ? 3 : 4;
    const std::size_t uFrameHeader = uVersion == 2 ? 6 : 10;
    std::vector<Offsets> offsets;
    OM::GP::BoundedReader frames(pBody + uFramesAt, uPlainBody - uFramesAt, OM::GP::Endian::eBigEndian);
    // The frames end at zero bytes (the padding), at the end of the tag, or
    // at what only looks like a frame and runs past the tag.
    while (frames.has(uFrameHeader) && frames.peekU8() != 0) {
        const unsigned char* pFrameHeader = frames.current();
        const std::size_t uSize = frameSizeOf(pFrameHeader, uVersion, m_bPlainSizes);
        const std::uint32_t uId = id3v2FrameCode(pFrameHeader) & (uIdSize == 3 ? 0xFFFFFF00u : 0xFFFFFFFFu);
        const bool bValidId = isId3v2FrameId(pFrameHeader, uVersion);
        if (uSize > frames.remaining() - uFrameHeader) {
            if (!bValidId || !isDefinedId(uId))
                break;
            return fail("frame " + printableId(pFrameHeader, uIdSize) + " (" + std::to_string(uSize) +
                        " bytes) runs past the end of the tag");
        }
        Offsets at;
        at.uPlainAt = uFramesAt + frames.pos();
        frames.skip(uFrameHeader + uSize);
        Id3v2StoredFrame frame;
        frame.uId = uId;
        frame.uFlags = uVersion == 2 ? 0 : static_cast<std::uint16_t>((pFrameHeader[8] << 8) | pFrameHeader[9]);
        frame.uPlain = uFrameHeader + uSize;
        if (bValidId) {
            frame.uReadId = readIdOf(frame.uId, uVersion);
            if (!readFrameData(frame, at, pFrameHeader + uFrameHeader, uSize, at.uPlainAt + uFrameHeader))
                return failInflatedSize();
        } else {
            // An ID of other characters (a tagger's "TxXX"): mutagen and the
            // tag library read on past it, and so does this walk.
            frame.pUnreadable = "its ID is not of capital letters and digits";
        }
        m_frames.push_back(frame);
        offsets.push_back(at);
    }

    // The buffers are complete: offsets become pointers.
    const unsigned char* pPlainBase = m_plain.empty() ? m_bytes.data() + kHeaderSize : m_plain.data();
    for (std::size_t i = 0; i < m_frames.size(); ++i) {
        Id3v2StoredFrame& frame = m_frames[i];
        const Offsets& at = offsets[i];
        frame.pPlain = pPlainBase + at.uPlainAt;
        const std::size_t uStoredAt = storedOffset(at.uPlainAt);
        frame.pStored = m_bytes.data() + kHeaderSize + uStoredAt;
        frame.uStored = storedOffset(at.uPlainAt + frame.uPlain) - uStoredAt;
        if (!frame.pUnreadable)
            frame.pData = (at.bDataMade ? m_made.data() : pPlainBase) + at.uDataAt;
    }
    const std::size_t uStop = uFramesAt + frames.pos();
    if (uStop < uDataEnd) {
        m_trailing.pPlain = pPlainBase + uStop;
        m_trailing.uPlain = uDataEnd - uStop;
        const std::size_t uStoredAt = storedOffset(uStop);
        m_trailing.pStored = m_bytes.data() + kHeaderSize + uStoredAt;
        m_trailing.uStored = storedOffset(uDataEnd) - uStoredAt;
    }
    if (m_uExtended > 0)
        m_pExtended = pPlainBase;
    return true;
}

std::size_t Id3v2Layout::extendedHeaderSize(const unsigned char* pBody, std::size_t uBody, std::size_t uStated,
                                            std::size_t uDataEnd) const
{
    // Frames or the padding follow a header of the size it states.
    const auto endsAt = [&](std::size_t uAt) {
        return uAt >= uDataEnd || (uBody - uAt >= 4 && isId3v2FrameId(pBody + uAt, 4));
    };
    if (endsAt(uStated))
        return uStated;
    // Some taggers state one byte less than the header holds: its flags
    // and their data tell its size.
    OM::GP::BoundedReader in(pBody, uBody, OM::GP::Endian::eBigEndian);
    in.skip(4);
    if (in.u8() != 1)
        return uStated;
    const unsigned int uFlags = in.u8();
    for (const unsigned int uFlag : {0x40u, 0x20u, 0x10u}) {
        if ((uFlags & uFlag) != 0)
            in.skip(in.u8());
    }
    return !in.failed() && endsAt(in.pos()) ? in.pos() : uStated;
}

Id3v2Layout::Walk Id3v2Layout::walkFrames(const unsigned char* pFrames, std::size_t uSize, std::size_t uEnd,
                                          bool bPlainSizes) const
{
    Walk walk;
    OM::GP::BoundedReader frames(pFrames, uSize, OM::GP::Endian::eBigEndian);
    while (frames.has(kHeaderSize) && frames.peekU8() != 0) {
        const unsigned char* pHeader = frames.current();
        const std::size_t uFrame = frameSizeOf(pHeader, 4, bPlainSizes);
        if (uFrame > frames.remaining() - kHeaderSize)
            break;
        if (isDefinedId(id3v2FrameCode(pHeader)))
            ++walk.uFrames;
        frames.skip(kHeaderSize + uFrame);
    }
    walk.bWhole = frames.pos() >= uEnd;
    return walk;
}

bool Id3v2Layout::readFrameData(Id3v2StoredFrame& frame, Offsets& at, const unsigned char* pBody, std::size_t uBody,
                                std::size_t uBodyAt)
{
    const auto inPlain = [&](std::size_t uSkipped) {
        at.uDataAt = uBodyAt + uSkipped;
        frame.uData = uBody - uSkipped;
    };
    const std::uint16_t uFlags = frame.uFlags;
    if (m_uVersion == 2 || (m_uVersion == 3 && (uFlags & kV3Format) == 0) ||
        (m_uVersion == 4 && (uFlags & kV4Format) == 0 && !unsynchronised())) {
        inPlain(0);
        return true;
    }
    if (m_uVersion == 3) {
        // The additions stand in the order of their flags. The size a
        // compressed frame states it inflates to is passed over: what the
        // data really inflates to is what counts.
        OM::GP::BoundedReader in(pBody, uBody, OM::GP::Endian::eBigEndian);
        if (uFlags & kV3Compressed)
            in.skip(4);
        if (uFlags & kV3Encrypted) {
            frame.pUnreadable = "encrypted";
            return true;
        }
        if (uFlags & kV3Grouped)
            in.skip(1);
        if (in.failed()) {
            frame.pUnreadable = "too short for its flags";
            return true;
        }
        if (uFlags & kV3Compressed)
            return inflateFrame(frame, at, in.current(), in.remaining());
        inPlain(in.pos());
        return true;
    }

    // v2.4: the unsynchronisation covers everything after the frame header,
    // the additions included.
    std::vector<unsigned char> resynchronised;
    const unsigned char* p = pBody;
    std::size_t n = uBody;
    if ((uFlags & kV4Unsynchronised) || unsynchronised()) {
        id3v2Resynchronise(pBody, uBody, resynchronised);
        p = resynchronised.data();
        n = resynchronised.size();
    }
    OM::GP::BoundedReader in(p, n, OM::GP::Endian::eBigEndian);
    if (uFlags & kV4Grouped)
        in.skip(1);
    if (uFlags & kV4Encrypted) {
        frame.pUnreadable = "encrypted";
        return true;
    }
    if (uFlags & kV4DataLength)
        in.skip(4);
    if (in.failed()) {
        frame.pUnreadable = "too short for its flags";
        return true;
    }
    if (uFlags & kV4Compressed)
        return inflateFrame(frame, at, in.current(), in.remaining());
    if (p != pBody) {
        at.bDataMade = true;
        at.uDataAt = m_made.size();
        m_made.insert(m_made.end(), in.current(), in.current() + in.remaining());
        frame.uData = in.remaining();
    } else {
        inPlain(in.pos());
    }
    return true;
}

bool Id3v2Layout::inflateFrame(Id3v2StoredFrame& frame, Offsets& at, const unsigned char* p, std::size_t n)
{
    const std::size_t uLimit = kMaxInflated - m_uInflated;
    const std::size_t uFrom = m_made.size();
    std::size_t uSize = 0;
    const Inflated eResult = m_bCountOnly ? countInflated(p, n, uLimit, uSize) : inflateData(p, n, uLimit, m_made);
    if (eResult == Inflated::eTooLarge)
        return false;
    if (eResult == Inflated::eBroken) {
        frame.pUnreadable = "compressed data that does not inflate";
        return true;
    }
    if (m_bCountOnly) {
        m_uInflated += uSize;
        frame.pUnreadable = "not inflated";
        return true;
    }
    m_uInflated += m_made.size() - uFrom;
    at.bDataMade = true;
    at.uDataAt = uFrom;
    frame.uData = m_made.size() - uFrom;
    return true;
}
