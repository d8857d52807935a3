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

// The frames the documents of v2.3 and v2.4 define and those iTunes and
// podcast tools added: what a walk of the frames counts when it decides how
// their sizes are stated. One of them whose size runs past the tag is
// damage; four letters that are none of them and run past the tag are text a
// tagger left in the padding.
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
    // iTunes and podcast tools, chapters and their table of contents
    code("TCMP"), code("TSO2"), code("TSOC"), code("GRP1"), code("MVNM"), code("MVIN"), code("PCST"),
    code("TCAT"), code("TDES"), code("TGID"), code("TKWD"), code("WFED"), code("CHAP"), code("CTOC"),
};

// A frame header as a walk of the frames meets it.
struct Step {
    std::size_t uAt = 0;
    std::uint32_t uId = 0;
    std::size_t uSize = 0;
    std::uint16_t uFlags = 0;
    // A v2.4 size with a byte of 0x80 or more: no sync-safe number, read
    // plain.
    bool bHighBit = false;
};

// Why a walk of the frames ended.
enum class Stop {
    eEnd,      // at the end of the bytes
    ePadding,  // at a zero byte where a frame would start
    eShort,    // at fewer bytes than a frame header
    eRunsPast, // at a header whose size runs past the bytes
};

// The walk of the frames: headers one after another, each frame's size as
// the version states it (v2.4: sync-safe or plain), until the padding, the
// end, or a header that cannot be one. Every reading of a tag's frames goes
// through it: the decision how the sizes are stated, the parse, the check
// of a tag written anew.
class FrameWalk {
public:
    FrameWalk(const unsigned char* p, std::size_t n, unsigned int uVersion, bool bPlainSizes)
        : m_p(p), m_n(n), m_uVersion(uVersion), m_bPlain(bPlainSizes), m_uHeader(uVersion == 2 ? 6 : 10)
    {
    }

    // The next frame's header into step, or false where the walk ends; a
    // header that runs past is left in step for the caller to name.
    bool next(Step& step)
    {
        if (m_uPos == m_n)
            return end(Stop::eEnd);
        if (m_p[m_uPos] == 0)
            return end(Stop::ePadding);
        if (m_n - m_uPos < m_uHeader)
            return end(Stop::eShort);
        const unsigned char* pHeader = m_p + m_uPos;
        step = Step();
        step.uAt = m_uPos;
        if (m_uVersion == 2) {
            step.uId = id3v2FrameCode(pHeader) & 0xFFFFFF00u;
            step.uSize = (std::size_t(pHeader[3]) << 16) | (std::size_t(pHeader[4]) << 8) | pHeader[5];
        } else {
            step.uId = id3v2FrameCode(pHeader);
            step.uFlags = static_cast<std::uint16_t>((pHeader[8] << 8) | pHeader[9]);
            step.bHighBit = m_uVersion == 4 && !isSyncSafe(pHeader + 4);
            step.uSize = m_uVersion == 3 || m_bPlain || step.bHighBit ? bigEndian32(pHeader + 4)
                                                                      : syncSafeValue(pHeader + 4);
        }
        if (step.uSize > m_n - m_uPos - m_uHeader)
            return end(Stop::eRunsPast);
        m_uPos += m_uHeader + step.uSize;
        return true;
    }

    std::size_t pos() const { return m_uPos; }
    Stop stop() const { return m_eStop; }
    std::size_t headerSize() const { return m_uHeader; }
    const unsigned char* bytes() const { return m_p; }

    // Whether a header is no frame to any reader: an ID of other
    // characters, no bytes, or (v2.4) no more than the data length its
    // flags announce.
    bool isJunk(const Step& step) const
    {
        if (!isId3v2FrameId(m_p + step.uAt, m_uVersion))
            return true;
        return step.uSize == 0 || (m_uVersion == 4 && (step.uFlags & kV4DataLength) != 0 && step.uSize <= 4);
    }

    // Whether the walk ended where every reader ends the frames: at the end
    // of the bytes, or at a run of zero bytes as long as a frame header.
    bool endsClean() const
    {
        if (m_eStop == Stop::eEnd)
            return true;
        return m_eStop == Stop::ePadding &&
               allZeroBytes(m_p + m_uPos, std::min(Id3v2Layout::kPaddingRun, m_n - m_uPos));
    }

private:
    bool end(Stop eStop)
    {
        m_eStop = eStop;
        return false;
    }

    const unsigned char* m_p;
    std::size_t m_n;
    unsigned int m_uVersion;
    bool m_bPlain;
    std::size_t m_uHeader;
    std::size_t m_uPos = 0;
    Stop m_eStop = Stop::eEnd;
};

// What a walk of v2.4 frames with one way of reading their sizes meets.
struct Reading {
    std::size_t uDefined = 0;
    bool bHighBit = false;
    // Whether a size read the other way would be another: then the two
    // walks part.
    bool bParts = false;
    // Whether a size of 0x80 or more is a sync-safe number too: where none
    // is, a walk that reads the sizes of 0x80 or more plain is the only one.
    bool bSyncSafeLarge = false;
    bool bClean = false;
    // Where the walk ended.
    std::size_t uStop = 0;
    // The last frame met, and its end.
    std::size_t uLastAt = 0;
    std::size_t uLastEnd = 0;
};

Reading readFrames(const unsigned char* p, std::size_t n, bool bPlainSizes)
{
    Reading reading;
    FrameWalk walk(p, n, 4, bPlainSizes);
    Step step;
    while (walk.next(step)) {
        if (!walk.isJunk(step) && isId3v2DefinedId(step.uId))
            ++reading.uDefined;
        reading.bHighBit = reading.bHighBit || step.bHighBit;
        reading.bParts = reading.bParts || step.bHighBit || step.uSize >= 0x80;
        reading.bSyncSafeLarge = reading.bSyncSafeLarge || (!step.bHighBit && step.uSize >= 0x80);
        reading.uLastAt = step.uAt;
        reading.uLastEnd = walk.pos();
    }
    reading.bClean = walk.endsClean();
    reading.uStop = walk.pos();
    return reading;
}

// Whether the frame of the ID holds text (text and link frames, comments,
// lyrics): its data ends in the text, or in the zero bytes that end one.
bool holdsText(std::uint32_t uId)
{
    const char cFirst = static_cast<char>(uId >> 24);
    return cFirst == 'T' || cFirst == 'W' || uId == code("COMM") || uId == code("USLT");
}

// How the last frame of a reading ends: in what its data explains (the text,
// one or two zero bytes that end a text, a few zeros a binary object may
// end in), or in more zero bytes than that, which are padding its size
// swallowed; then, for a text, surely so.
enum class LastFrame { eTight, eSwallowsPadding, eMayEndInZeros };

LastFrame lastFrameOf(const unsigned char* p, const Reading& reading)
{
    constexpr std::size_t kHeader = 10;
    constexpr std::size_t kTextZeros = 2;
    constexpr std::size_t kObjectZeros = 16;
    std::size_t uEnd = reading.uLastEnd;
    while (uEnd > reading.uLastAt + kHeader && p[uEnd - 1] == 0)
        --uEnd;
    const std::size_t uZeros = reading.uLastEnd - uEnd;
    if (holdsText(id3v2FrameCode(p + reading.uLastAt)))
        return uZeros <= kTextZeros ? LastFrame::eTight : LastFrame::eSwallowsPadding;
    return uZeros <= kObjectZeros ? LastFrame::eTight : LastFrame::eMayEndInZeros;
}

// zlib data gives out its bytes through this much at a time while they are
// counted.
constexpr std::size_t kInflateScratch = 16u << 10;

enum class Inflated { eWhole, eBroken, eTooLarge };

// Counts the bytes zlib data inflates to without keeping them, whole or as
// far as a broken stream goes. eTooLarge as soon as they pass uLimit: a
// frame of zeros inflates a thousandfold, and what it claims in front of the
// data is no bound.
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

// Inflates zlib data of uSize bytes (as countInflated found) onto the end of
// out: the buffer is made the size the data really inflates to, not the size
// a frame claims, which may be 64 MiB for 14 bytes.
bool inflateData(const unsigned char* p, std::size_t n, std::size_t uSize, std::vector<unsigned char>& out)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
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
        return false;
    }
    return true;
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
    if (!isId3v2IdChar(p[0]) || !isId3v2IdChar(p[1]) || !isId3v2IdChar(p[2]))
        return false;
    if (uVersion == 2)
        return true;
    // iTunes wrote the three-character IDs of v2.2 into v2.3 tags.
    return isId3v2IdChar(p[3]) || (uVersion == 3 && p[3] == 0);
}

bool isId3v2DefinedId(std::uint32_t uId)
{
    if ((uId & 0xFF) == 0)
        return id3v2ReadIdOfV22(uId) != 0;
    // Walks ask for every frame they pass: the IDs are looked up in a table
    // of slots by a hash of the ID, each in the first free slot from there.
    // No ID is 0, which marks a free slot.
    constexpr std::size_t kSlots = 256;
    static_assert(std::size(kDefinedIds) <= kSlots / 2, "a table at most half full keeps the runs short");
    struct Table {
        std::uint32_t ids[kSlots] = {};
    };
    const auto slotOf = [](std::uint32_t u) { return static_cast<std::size_t>((u * 2654435761u) >> 24); };
    static const Table table = [&] {
        Table t;
        for (const std::uint32_t u : kDefinedIds) {
            std::size_t i = slotOf(u);
            while (t.ids[i] != 0 && t.ids[i] != u)
                i = (i + 1) % kSlots;
            t.ids[i] = u;
        }
        return t;
    }();
    for (std::size_t i = slotOf(uId); table.ids[i] != 0; i = (i + 1) % kSlots) {
        if (table.ids[i] == uId)
            return true;
    }
    return false;
}

std::vector<std::uint32_t> id3v2DefinedIds()
{
    return std::vector<std::uint32_t>(std::begin(kDefinedIds), std::end(kDefinedIds));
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
    m_bFooter = m_bMissingExtended = m_bPlainSizes = false;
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
    const std::size_t uInflated = m_uInflated;
    clear();
    m_uInflated = uInflated;
    m_sError = "the compressed frames of its ID3v2 tag inflate to more than " + std::to_string(kMaxInflated >> 20) +
               " MiB";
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

bool Id3v2Layout::parse(const unsigned char* p, std::size_t n, EReads eReads)
{
    return parse(std::vector<unsigned char>(p, p + (p ? n : 0)), eReads);
}

bool Id3v2Layout::parse(std::vector<unsigned char> bytes, EReads eReads)
{
    clear();
    m_eReads = eReads;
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
    const std::size_t uDataEnd = zeroTailAt(pBody, uPlainBody);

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
            std::size_t uSize = uVersion == 3 ? std::size_t(bigEndian32(pBody)) + 4 : syncSafeValue(pBody);
            if ((uVersion == 4 && (!isSyncSafe(pBody) || uSize < 6)) || uSize > uPlainBody)
                return fail("the extended header (" + std::to_string(uSize) + " bytes) runs past the tag");
            if (uVersion == 4)
                uSize = extendedHeaderSize(pBody, uPlainBody, uSize);
            m_uExtended = uSize;
            uFramesAt = uSize;
        }
    }

    if (uVersion == 4 && !decideFrameSizes(pBody, uPlainBody, uFramesAt, uDataEnd))
        return false;

    const std::size_t uIdSize = uVersion == 2 ? 3 : 4;
    // Room for the frames of most tags in a block of the small-block cache.
    constexpr std::size_t kFramesReserved = 12;
    m_frames.reserve(kFramesReserved);
    std::vector<Offsets> offsets;
    offsets.reserve(kFramesReserved);
    FrameWalk walk(pBody + uFramesAt, uPlainBody - uFramesAt, uVersion, m_bPlainSizes);
    const std::size_t uFrameHeader = walk.headerSize();
    Step step;
    while (walk.next(step)) {
        const unsigned char* pFrameHeader = pBody + uFramesAt + step.uAt;
        Offsets at;
        at.uPlainAt = uFramesAt + step.uAt;
        Id3v2StoredFrame frame;
        frame.uId = step.uId;
        frame.uFlags = step.uFlags;
        frame.uPlain = uFrameHeader + step.uSize;
        if (walk.isJunk(step)) {
            // Passed over as mutagen passes it; the tag library stops there.
            frame.bJunk = true;
            frame.pUnreadable = isId3v2FrameId(pFrameHeader, uVersion) ? "it holds no data"
                                                                       : "its ID is not of capital letters and digits";
        } else {
            frame.uReadId = readIdOf(frame.uId, uVersion);
            if (m_eReads == ePlacesOnly)
                frame.pUnreadable = "not read";
            else if (!readFrameData(frame, at, pFrameHeader + uFrameHeader, step.uSize, at.uPlainAt + uFrameHeader))
                return failInflatedSize();
        }
        m_frames.push_back(frame);
        offsets.push_back(at);
    }
    // The frames end at zero bytes (the padding), at the end of the tag, or
    // at what only looks like a frame: a frame the documents define that
    // runs past the tag is damage.
    if (walk.stop() == Stop::eRunsPast && isId3v2FrameId(pBody + uFramesAt + step.uAt, uVersion) &&
        isId3v2DefinedId(step.uId & (uIdSize == 3 ? 0xFFFFFF00u : 0xFFFFFFFFu)))
        return fail("frame " + printableId(pBody + uFramesAt + step.uAt, uIdSize) + " (" +
                    std::to_string(step.uSize) + " bytes) runs past the end of the tag");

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
    const std::size_t uStop = uFramesAt + walk.pos();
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

bool Id3v2Layout::decideFrameSizes(const unsigned char* pBody, std::size_t uBody, std::size_t uFramesAt,
                                   std::size_t uDataEnd)
{
    const unsigned char* pFrames = pBody + uFramesAt;
    const std::size_t uFrames = uBody - uFramesAt;
    const Reading syncSafe = readFrames(pFrames, uFrames, false);
    // Every size below 128 reads the same either way.
    if (!syncSafe.bParts)
        return true;
    const Reading plain = readFrames(pFrames, uFrames, true);
    // Where the bytes of the frames that are not padding end.
    const std::size_t uFramesEnd = uDataEnd > uFramesAt ? uDataEnd - uFramesAt : 0;
    bool bTwoWays = false;
    if (syncSafe.bHighBit) {
        // A size no sync-safe number can be is plain. Where every other size
        // below 128 reads the same either way, that is the one reading there
        // is, whatever follows the frames; a tag whose other sizes read right
        // only sync-safe mixes both, which no reader takes whole. Where the
        // sync-safe walk ends among bytes that are no frame and the plain one
        // meets as many of the frames the documents define and reads on past
        // it, text a tagger left after the frames stops the plain walk, not a
        // frame read wrong.
        m_bPlainSizes = !syncSafe.bSyncSafeLarge || plain.bClean || plain.uDefined > syncSafe.uDefined ||
                        (!syncSafe.bClean && plain.uDefined == syncSafe.uDefined && plain.uStop > syncSafe.uStop);
        bTwoWays = !m_bPlainSizes;
    } else if (syncSafe.bClean && syncSafe.uStop >= uFramesEnd) {
        // The standard's reading takes every byte that is not padding, each
        // size a sync-safe number: plain sizes meeting more of the frames
        // the documents define (a chapter's frames inside it are frames too)
        // are no evidence against it.
    } else if (syncSafe.bClean && plain.bClean && plain.uStop >= uFramesEnd && plain.uDefined == syncSafe.uDefined) {
        // Both walks meet the same frames the documents define and end where
        // readers end the frames, the sync-safe one before bytes that are
        // not padding (zero bytes inside an object its sync-safe size ends
        // early), the plain one after all of them: two whole readings,
        // unless the plain one is a text whose size swallows padding.
        bTwoWays = lastFrameOf(pFrames, plain) != LastFrame::eSwallowsPadding;
    } else if (plain.uDefined > syncSafe.uDefined) {
        // Plain sizes meet more of the frames the documents define.
        m_bPlainSizes = plain.bClean || !syncSafe.bClean;
    } else if (!syncSafe.bClean && plain.bClean && plain.uDefined == syncSafe.uDefined) {
        // The sync-safe walk ends among bytes that are no frame, the plain
        // one in the padding. Plain sizes are evidence where their last
        // frame ends where the bytes that are not padding end (iTunes' large
        // frame last); a text whose plain size swallows padding is none, and
        // the sync-safe walk ended at bytes a tagger left after the frames;
        // an object may end in zero bytes of its own, and then nothing tells
        // the two apart.
        switch (lastFrameOf(pFrames, plain)) {
        case LastFrame::eTight: m_bPlainSizes = true; break;
        case LastFrame::eSwallowsPadding: break;
        case LastFrame::eMayEndInZeros: bTwoWays = true; break;
        }
    }
    if (bTwoWays) {
        clear();
        m_sError = "its ID3v2 frame sizes can be read two ways";
        return false;
    }
    return true;
}

std::size_t Id3v2Layout::extendedHeaderSize(const unsigned char* pBody, std::size_t uBody, std::size_t uStated) const
{
    // Some taggers state one byte less than the header holds: its flags and
    // their data tell the size it holds.
    OM::GP::BoundedReader in(pBody, uBody, OM::GP::Endian::eBigEndian);
    in.skip(4);
    if (in.u8() != 1)
        return uStated;
    const unsigned int uFlags = in.u8();
    for (const unsigned int uFlag : {0x40u, 0x20u, 0x10u}) {
        if ((uFlags & uFlag) != 0)
            in.skip(in.u8());
    }
    const std::size_t uHeld = in.pos();
    if (in.failed() || uHeld == uStated)
        return uStated;
    // The size after which the frames read better (more of the frames the
    // documents define, or as many and ending in the padding) is the
    // header's: a checksum's last byte may look like the first of a frame
    // ID, and then the frames behind it read as none.
    const auto reading = [&](std::size_t uAt) {
        const Reading syncSafe = readFrames(pBody + uAt, uBody - uAt, false);
        const Reading plain = readFrames(pBody + uAt, uBody - uAt, true);
        const Reading& best = plain.uDefined > syncSafe.uDefined ? plain : syncSafe;
        return std::make_pair(best.uDefined, best.bClean);
    };
    return reading(uHeld) > reading(uStated) ? uHeld : uStated;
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
    // The data is counted first: what it inflates to, broken or whole,
    // counts to the tag's limit.
    std::size_t uSize = 0;
    const Inflated eResult = countInflated(p, n, kMaxInflated - m_uInflated, uSize);
    m_uInflated += uSize;
    if (eResult == Inflated::eTooLarge)
        return false;
    const std::size_t uFrom = m_made.size();
    if (eResult == Inflated::eBroken || (uSize > 0 && !inflateData(p, n, uSize, m_made))) {
        frame.pUnreadable = "compressed data that does not inflate";
        return true;
    }
    at.bDataMade = true;
    at.uDataAt = uFrom;
    frame.uData = uSize;
    return true;
}
