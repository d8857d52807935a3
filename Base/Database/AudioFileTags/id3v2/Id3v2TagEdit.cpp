#include "Base/Database/AudioFileTags/id3v2/Id3v2TagEdit.h"

#include "Base/Database/AudioFileTags/id3v2/Id3v2FrameValues.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Numbers.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2Readers.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2TrackValues.h"

#include "OM/GP/String.h"
#include "OM/GP/Types.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace id3v2ids;

namespace {

constexpr std::size_t kHeaderSize = Id3v2Layout::kHeaderSize;
// The padding the tag library gives a tag that grows or is new.
constexpr std::size_t kNewPadding = 1024;
// The zero bytes an added frame that may grow is tried with: up to a byte's
// worth, every eighth size, sixteen sizes at most.
constexpr std::size_t kMostGrowth = 255;
constexpr std::size_t kGrowthStep = 8;
constexpr std::size_t kGrowthsTried = 16;
// Largest body a 28-bit sync-safe size can state.
constexpr std::uint64_t kMaxBody = (1u << 28) - 1;

constexpr unsigned int kFlagUnsynchronised = Id3v2Layout::kFlagUnsynchronised;
constexpr unsigned int kFlagExtendedHeader = Id3v2Layout::kFlagExtendedHeader;
constexpr unsigned int kFlagFooter = Id3v2Layout::kFlagFooter;
// v2.4 frame flags of a frame unsynchronised on its own, with its data
// length.
constexpr unsigned char kV4UnsynchronisedWithLength = 0x03;
// Extended header flags: v2.4's "tag is an update" and checksum.
constexpr unsigned char kV4ExtendedUpdate = 0x40;
constexpr unsigned char kV4ExtendedCrc = 0x20;

void putBe32(std::uint32_t v, unsigned char* p)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

void appendId(std::uint32_t uId, std::vector<unsigned char>& out)
{
    unsigned char id[4];
    putBe32(uId, id);
    out.insert(out.end(), id, id + 4);
}

bool fitsLatin1(const OM::GP::WString& sText)
{
    return std::all_of(sText.begin(), sText.end(), [](OM::GP::WChar c) { return c < 0x100; });
}

// The units of the text with a surrogate that has no partner as U+FFFD, as
// the library holds a track's text.
std::u32string charactersOf(const OM::GP::WString& sText)
{
    std::u32string out;
    out.reserve(sText.size());
    for (std::size_t i = 0; i < sText.size(); ++i) {
        const std::uint32_t c = sText[i];
        if (OM::GP::isHighSurrogate(c) && i + 1 < sText.size() && OM::GP::isLowSurrogate(sText[i + 1])) {
            out.push_back(0x10000 + ((c - 0xD800) << 10) + (sText[i + 1] - 0xDC00u));
            ++i;
        } else if (OM::GP::isHighSurrogate(c) || OM::GP::isLowSurrogate(c)) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void appendUtf16Unit(std::uint32_t u, bool bBig, std::vector<unsigned char>& out)
{
    const auto hi = static_cast<unsigned char>(u >> 8);
    const auto lo = static_cast<unsigned char>(u);
    out.push_back(bBig ? hi : lo);
    out.push_back(bBig ? lo : hi);
}

// The text in the encoding, as the tag library renders it (UTF-16 with a
// byte-order mark little-endian).
void appendText(const OM::GP::WString& sText, unsigned char cEncoding, std::vector<unsigned char>& out)
{
    switch (cEncoding) {
    case id3v2values::eLatin1:
        for (const OM::GP::WChar c : sText)
            out.push_back(static_cast<unsigned char>(c));
        return;
    case id3v2values::eUtf8: {
        // The system's UTF-8 ends at a unit 0, which the field keeps as a
        // zero byte: the pieces between are converted one by one.
        std::string sUtf8;
        for (std::size_t uStart = 0;;) {
            const std::size_t uEnd = std::min(sText.find(OM::GP::WChar(0), uStart), sText.size());
            OM::GP::appendUTF8(OM::GP::CharSequence<OM::GP::WChar>(sText.data() + uStart, uEnd - uStart), sUtf8);
            if (uEnd == sText.size())
                break;
            sUtf8.push_back('\0');
            uStart = uEnd + 1;
        }
        out.insert(out.end(), sUtf8.begin(), sUtf8.end());
        return;
    }
    default: {
        const bool bBig = cEncoding == id3v2values::eUtf16Be;
        if (!bBig)
            out.insert(out.end(), {0xFF, 0xFE});
        for (const char32_t c : charactersOf(sText)) {
            if (c >= 0x10000) {
                appendUtf16Unit(0xD800 + ((c - 0x10000) >> 10), bBig, out);
                appendUtf16Unit(0xDC00 + ((c - 0x10000) & 0x3FF), bBig, out);
            } else {
                appendUtf16Unit(c, bBig, out);
            }
        }
        return;
    }
    }
}

void appendZero(unsigned char cEncoding, std::vector<unsigned char>& out)
{
    out.push_back(0);
    if (cEncoding == id3v2values::eUtf16 || cEncoding == id3v2values::eUtf16Be)
        out.push_back(0);
}

// The encoding a frame of the version gets for the texts: the one wanted
// while the version has it and it holds them, else Latin-1 where they fit,
// else the version's Unicode.
unsigned char encodingFor(unsigned int uVersion, int nWanted, const OM::GP::WString& a,
                          const OM::GP::WString& b = OM::GP::WString())
{
    unsigned char c = nWanted >= 0 && nWanted <= id3v2values::eUtf8 ? static_cast<unsigned char>(nWanted)
                                                                    : static_cast<unsigned char>(id3v2values::eLatin1);
    if (c == id3v2values::eLatin1 && (!fitsLatin1(a) || !fitsLatin1(b)))
        c = uVersion >= 4 ? id3v2values::eUtf8 : id3v2values::eUtf16;
    if (uVersion < 4 && c != id3v2values::eLatin1)
        c = id3v2values::eUtf16;
    return c;
}

// A frame's size, plain or sync-safe.
void putSize(std::size_t uSize, bool bPlain, unsigned char* p)
{
    if (bPlain)
        putBe32(static_cast<std::uint32_t>(uSize), p);
    else
        putSyncSafeValue(static_cast<std::uint32_t>(uSize), p);
}

void strictWalk(const unsigned char* p, std::size_t n, std::vector<Id3v2FramePlace>& out)
{
    (void)framesAsStrictReads(p, n, out);
}

// The readers a tag written anew must read as written. The tag library and
// mutagen read the frames of any tag as far as they go (they pass over or
// are shown no bytes that are not frames): they must find new frames
// wherever they stand. exiftool and GStreamer read a v2.4 frame's size by
// its bytes alone: they read every sync-safe size as written, and are asked
// only about a v2.4 tag of plain sizes or with new frames of plain sizes.
struct OtherReader {
    const char* pName;
    void (*walk)(const unsigned char*, std::size_t, std::vector<Id3v2FramePlace>&);
    bool bReadsOn;
    bool bSizeByBytes;
};

const OtherReader kReaders[] = {
    {"the tag library", &framesAsTagLibReads, true, false},
    {"mutagen", &framesAsMutagenReads, true, false},
    {"ffmpeg", &framesAsFfmpegReads, false, false},
    {"a strict reader of the sizes", &strictWalk, false, false},
    {"exiftool", &framesAsExifToolReads, false, true},
    {"GStreamer", &framesAsGStreamerReads, false, true},
};

} // namespace

bool Id3v2TagEdit::lessBytes(const ByteSpan& a, const ByteSpan& b)
{
    // Any order in which spans of the same bytes are equal serves: the
    // shorter first, which spares comparing the bytes of most pairs.
    if (a.n != b.n)
        return a.n < b.n;
    return a.n > 0 && std::memcmp(a.p, b.p, a.n) < 0;
}

// A v2.2 tag is made a v2.3 tag; a file without a tag gets a v2.4 tag.
Id3v2TagEdit::Id3v2TagEdit(const Id3v2Layout& layout)
    : m_layout(layout), m_uVersion(!layout.present() ? 4 : layout.version() >= 3 ? layout.version() : 3)
{
    m_slots.reserve(layout.frames().size() + 4);
    for (const Id3v2StoredFrame& frame : layout.frames())
        m_slots.push_back(Slot{&frame, 0, false});
}

std::uint32_t Id3v2TagEdit::idInVersion(std::uint32_t uReadId) const
{
    if (m_uVersion >= 4)
        return uReadId;
    switch (uReadId) {
    case kProducer: return kPeopleV3;
    case kDate: return kYearV3;
    case kOriginalDate: return kOriginalYearV3;
    default: return uReadId;
    }
}

void Id3v2TagEdit::putFrameSize(std::size_t uSize, unsigned char* p) const
{
    // A v2.4 tag of iTunes' plain sizes gets plain sizes throughout.
    if (m_uVersion >= 4 && !m_layout.plainFrameSizes())
        putSyncSafeValue(static_cast<std::uint32_t>(uSize), p);
    else
        putBe32(static_cast<std::uint32_t>(uSize), p);
}

std::vector<unsigned char> Id3v2TagEdit::withHeader(std::uint32_t uId, const std::vector<unsigned char>& body) const
{
    std::vector<unsigned char> out;
    out.reserve(kHeaderSize + body.size());
    appendId(uId, out);
    unsigned char size[4];
    // A body no size field can state is cut off by render(), which refuses it.
    putFrameSize(std::min<std::size_t>(body.size(), 0xFFFFFFFFu), size);
    out.insert(out.end(), size, size + 4);
    out.insert(out.end(), {0, 0});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Id3v2NewFrame Id3v2TagEdit::textFrame(std::uint32_t uId, const OM::GP::WString& sText, int nEncoding) const
{
    const unsigned char cEncoding = encodingFor(m_uVersion, nEncoding, sText);
    std::vector<unsigned char> body{cEncoding};
    appendText(sText, cEncoding, body);
    Id3v2NewFrame frame;
    frame.uReadId = uId;
    frame.bytes = withHeader(idInVersion(uId), body);
    frame.sText = sText;
    return frame;
}

Id3v2NewFrame Id3v2TagEdit::describedFrame(std::uint32_t uId, const unsigned char* pLanguage,
                                           const OM::GP::WString& sText, int nEncoding) const
{
    const unsigned char cEncoding = encodingFor(m_uVersion, nEncoding, sText);
    std::vector<unsigned char> body{cEncoding};
    body.insert(body.end(), pLanguage, pLanguage + 3);
    // The description is empty (in UTF-16 a byte-order mark alone).
    appendText(OM::GP::WString(), cEncoding, body);
    appendZero(cEncoding, body);
    appendText(sText, cEncoding, body);
    Id3v2NewFrame frame;
    frame.uReadId = uId;
    frame.bytes = withHeader(uId, body);
    frame.sText = sText;
    return frame;
}

Id3v2NewFrame Id3v2TagEdit::ratingFrame(const char* pEmail, unsigned int uRating, std::uint32_t uCounter) const
{
    std::vector<unsigned char> body(pEmail, pEmail + std::strlen(pEmail));
    body.push_back(0);
    body.push_back(static_cast<unsigned char>(uRating));
    unsigned char counter[4];
    putBe32(uCounter, counter);
    body.insert(body.end(), counter, counter + 4);
    Id3v2NewFrame frame;
    frame.uReadId = kRating;
    frame.bytes = withHeader(kRating, body);
    return frame;
}

Id3v2NewFrame Id3v2TagEdit::privateFrame(const char* pOwner, const unsigned char* pData, std::size_t uData) const
{
    std::vector<unsigned char> body;
    const std::size_t uOwner = std::strlen(pOwner) + 1;
    body.reserve(uOwner + uData);
    body.insert(body.end(), pOwner, pOwner + uOwner);
    if (uData > 0)
        body.insert(body.end(), pData, pData + uData);
    Id3v2NewFrame frame;
    frame.uReadId = kPrivate;
    frame.bytes = withHeader(kPrivate, body);
    return frame;
}

std::uint32_t Id3v2TagEdit::readIdOf(const Slot& slot) const
{
    return slot.pKept ? slot.pKept->uReadId : m_new[slot.uNew].uReadId;
}

void Id3v2TagEdit::replace(const Id3v2StoredFrame& frame, Id3v2NewFrame newFrame)
{
    for (Slot& slot : m_slots) {
        if (slot.pKept == &frame) {
            slot.pKept = nullptr;
            slot.uNew = m_new.size();
            m_new.push_back(std::move(newFrame));
            m_bChanged = true;
            return;
        }
    }
    add(std::move(newFrame));
}

void Id3v2TagEdit::remove(const Id3v2StoredFrame& frame)
{
    const auto it =
        std::find_if(m_slots.begin(), m_slots.end(), [&](const Slot& slot) { return slot.pKept == &frame; });
    if (it != m_slots.end()) {
        m_slots.erase(it);
        m_bChanged = true;
    }
}

void Id3v2TagEdit::removeAll(std::uint32_t uReadId)
{
    const auto it = std::remove_if(m_slots.begin(), m_slots.end(),
                                   [&](const Slot& slot) { return readIdOf(slot) == uReadId; });
    if (it != m_slots.end()) {
        m_slots.erase(it, m_slots.end());
        m_bChanged = true;
    }
}

void Id3v2TagEdit::add(Id3v2NewFrame newFrame)
{
    m_slots.push_back(Slot{nullptr, m_new.size(), true});
    m_new.push_back(std::move(newFrame));
    m_bChanged = true;
}

bool Id3v2TagEdit::holds(const Id3v2StoredFrame& frame) const
{
    return std::any_of(m_slots.begin(), m_slots.end(), [&](const Slot& slot) { return slot.pKept == &frame; });
}

OM::GP::WString Id3v2TagEdit::firstText(std::uint32_t uReadId) const
{
    for (const Slot& slot : m_slots) {
        if (readIdOf(slot) == uReadId)
            return slot.pKept ? id3v2values::frameText(*slot.pKept) : m_new[slot.uNew].sText;
    }
    return OM::GP::WString();
}

OM::GP::WString Id3v2TagEdit::comment() const
{
    const Slot* pFirst = nullptr;
    OM::GP::WString sFirst;
    for (const Slot& slot : m_slots) {
        if (readIdOf(slot) != kComment)
            continue;
        if (!slot.pKept)
            return m_new[slot.uNew].sText;
        id3v2values::Described comment;
        id3v2values::describedText(*slot.pKept, comment);
        if (comment.sDescription.empty())
            return comment.sText;
        if (!pFirst) {
            pFirst = &slot;
            sFirst = comment.sText;
        }
    }
    return sFirst;
}

OM::GP::WString Id3v2TagEdit::genre() const
{
    std::vector<OM::GP::WString> fields;
    for (const Slot& slot : m_slots) {
        if (readIdOf(slot) != kGenre)
            continue;
        if (slot.pKept)
            id3v2values::textFields(*slot.pKept, fields);
        else if (!m_new[slot.uNew].sText.empty())
            fields.push_back(m_new[slot.uNew].sText);
        break;
    }
    // A number of the library's genre list is its name; each genre once.
    std::vector<OM::GP::WString> genres;
    for (OM::GP::WString& sField : fields) {
        OM::GP::WString sName;
        if (id3v2values::genreOfNumber(sField, sName))
            sField = sName;
        if (std::find(genres.begin(), genres.end(), sField) == genres.end())
            genres.push_back(sField);
    }
    OM::GP::WString sGenre;
    for (const OM::GP::WString& s : genres) {
        if (!sGenre.empty())
            sGenre += u' ';
        sGenre += s;
    }
    return sGenre;
}

bool Id3v2TagEdit::upgradedFrame(const Id3v2StoredFrame& frame, std::vector<unsigned char>& out) const
{
    const std::uint32_t uId = id3v2ReadIdOfV22(frame.uId);
    if (uId == 0)
        return false;
    std::vector<unsigned char> body(frame.pData, frame.pData + frame.uData);
    if (uId == kPicture && body.size() >= 4) {
        // A picture's three-character image format becomes a MIME type.
        std::string sFormat(body.begin() + 1, body.begin() + 4);
        std::string sMime = sFormat == "JPG" ? "image/jpeg" : "image/";
        if (sFormat != "JPG") {
            for (char& c : sFormat)
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            sMime += sFormat;
        }
        body.erase(body.begin() + 1, body.begin() + 4);
        body.insert(body.begin() + 1, sMime.begin(), sMime.end());
        body.insert(body.begin() + 1 + static_cast<std::ptrdiff_t>(sMime.size()), 0);
    } else if (uId == id3v2Id("LINK") && body.size() >= 3) {
        // A link names the frame it links in three characters.
        unsigned char linked[4] = {body[0], body[1], body[2], 0};
        const std::uint32_t uLinked = id3v2ReadIdOfV22(id3v2FrameCode(linked));
        if (uLinked == 0)
            return false;
        putBe32(uLinked, linked);
        body.erase(body.begin(), body.begin() + 3);
        body.insert(body.begin(), linked, linked + 4);
    }
    out = withHeader(uId, body);
    return true;
}

bool Id3v2TagEdit::render(std::uint64_t uSpace, std::vector<unsigned char>& out, std::string& sError) const
{
    // The frames the edit added go where every reader finds them, of sizes
    // every reader reads right, and where no reader loses a frame it reads
    // now: after the last frame, where a reader that misread them would lose
    // no frame of the user's. In a tag of iTunes' plain sizes the tag library
    // reads a last frame of 128 bytes or more plain only where a byte of its
    // size has its high bit, and exiftool and GStreamer read a size without
    // one sync-safe. Where a strict reader reads the first frames and stops
    // at the first large one, or ffmpeg takes a size for the other one by
    // what it leads to, another place or the other sizes may serve where the
    // first choice does not: the places and sizes are tried in turn, and the
    // first that every reader reads as written wins.
    const bool bPlain = m_uVersion >= 4 && m_layout.plainFrameSizes();
    const Place preferred[] = {Place::eAfterLast, Place::eBeforeLast, Place::eBeforeFirst};
    //
    // ffmpeg takes a plain size of 128 or more for a sync-safe one where that
    // leads to zero bytes, which the private frame's data holds many of: in
    // a tag whose other readers need plain sizes, where no place serves
    // ffmpeg too, the new frame may be the one frame it misreads, last, with
    // nothing of the tag behind it.
    //
    // Before that, an added frame that may grow (the private tag's) is tried
    // with zero bytes behind its data that give it a plain size with a byte
    // of 0x80 or more, which the tag library, exiftool and GStreamer read
    // plain whatever follows (padding, where it is last) and where ffmpeg's
    // sync-safe reading leads elsewhere in its data: a few such sizes, spread
    // over the bytes it may lead to. In a tag of plain sizes where its own
    // size has no such byte, they are tried first.
    const std::vector<ReadBefore> before = readBefore();
    std::vector<std::size_t> grow{0};
    const auto pGrows = std::find_if(m_new.begin(), m_new.end(), [](const Id3v2NewFrame& f) { return f.bMayGrow; });
    if (m_uVersion >= 4 && pGrows != m_new.end() && pGrows->bytes.size() >= kHeaderSize) {
        const std::size_t uData = pGrows->bytes.size() - kHeaderSize;
        // From the first size on a step, step by step.
        const std::size_t uFirst = kGrowthStep - uData % kGrowthStep;
        for (std::size_t uGrow = uFirst; uGrow <= kMostGrowth && grow.size() <= kGrowthsTried; uGrow += kGrowthStep) {
            if (((uData + uGrow) & 0x80) != 0)
                grow.push_back(uGrow);
        }
        if (bPlain && grow.size() > 1 && !id3v2PlainSizeReadsOneWay(static_cast<std::uint32_t>(uData)))
            std::rotate(grow.begin(), grow.begin() + 1, grow.end());
    }
    // An added frame of a plain size exiftool and GStreamer read sync-safe
    // makes them lose every frame after it: such a frame goes after every
    // frame of the user's, and the other places are not tried. (In a tag
    // whose frames are unsynchronised one by one the sizes are known only
    // once rendered.)
    const bool bSizesKnown = !(m_uVersion == 4 && m_layout.present() && (m_layout.flags() & kFlagUnsynchronised) != 0);
    const auto misreadByBytes = [&](bool bPlainSizes, std::size_t uGrow) {
        if (m_uVersion < 4 || !bPlainSizes || !bSizesKnown)
            return false;
        return std::any_of(m_slots.begin(), m_slots.end(), [&](const Slot& slot) {
            if (!slot.bAdded)
                return false;
            const Id3v2NewFrame& frame = m_new[slot.uNew];
            const std::size_t uSize = frame.bytes.size() - kHeaderSize + (frame.bMayGrow ? uGrow : 0);
            return !id3v2PlainSizeReadsOneWay(static_cast<std::uint32_t>(uSize));
        });
    };
    std::string sFirstWhy;
    const auto tryEach = [&](std::size_t uGrow, bool bFfmpegMayMisreadLast, bool& bRendered) {
        for (const bool bPlainSizes : {bPlain, !bPlain}) {
            // A v2.3 tag's sizes are plain alone; zero bytes behind the data
            // serve plain sizes alone.
            if (bPlainSizes != bPlain && m_uVersion < 4)
                break;
            if (uGrow > 0 && !bPlainSizes)
                continue;
            const bool bLastOnly = misreadByBytes(bPlainSizes, uGrow);
            for (const Place ePlace : preferred) {
                if (bLastOnly && ePlace != Place::eAfterLast)
                    continue;
                std::string sWhy;
                if (!renderWith(ePlace, bPlainSizes, uGrow, uSpace, before, bFfmpegMayMisreadLast, out, sWhy, sError))
                    return false;
                if (sWhy.empty()) {
                    bRendered = true;
                    return true;
                }
                if (sFirstWhy.empty())
                    sFirstWhy = sWhy;
            }
        }
        return true;
    };
    bool bRendered = false;
    for (const std::size_t uGrow : grow) {
        if (!tryEach(uGrow, false, bRendered))
            return false;
        if (bRendered)
            return true;
    }
    if (!tryEach(grow.front(), true, bRendered))
        return false;
    if (bRendered)
        return true;
    sError = "the ID3v2 tag would not read as written in other programs: " + sFirstWhy;
    return false;
}

std::vector<Id3v2TagEdit::ReadBefore> Id3v2TagEdit::readBefore() const
{
    std::vector<ReadBefore> before(std::size(kReaders));
    if (!m_layout.present())
        return before;
    // The frames of this program's walk that the edit keeps as stored, and
    // the places of the others, which a reader's frame must not reach into
    // to be kept: frames the edit changes, what no reader takes for a frame,
    // an extended header.
    std::vector<Id3v2FramePlace> kept;
    std::vector<Id3v2FramePlace> walked;
    std::vector<std::pair<std::size_t, std::size_t>> changed;
    kept.reserve(m_layout.frames().size());
    walked.reserve(m_layout.frames().size());
    changed.reserve(m_layout.frames().size() + 1);
    if (m_layout.extendedHeaderSize() > 0)
        changed.emplace_back(0, m_layout.extendedHeaderSize());
    std::size_t uWalkEnd = m_layout.extendedHeaderSize();
    const std::size_t uHeader = m_layout.version() == 2 ? 6 : kHeaderSize;
    for (const Id3v2StoredFrame& frame : m_layout.frames()) {
        const std::size_t uAt = m_layout.bodyOffset(frame);
        uWalkEnd = uAt + frame.uPlain;
        if (!frame.bJunk)
            walked.push_back(Id3v2FramePlace{uAt, frame.uPlain - uHeader});
        if (!frame.bJunk && holds(frame))
            kept.push_back(walked.back());
        else
            changed.emplace_back(uAt, uAt + frame.uPlain);
    }
    // Where the walk stopped at a zero byte, a reader's frame that reaches
    // past it took padding in; where it stopped among other bytes, a reader
    // may have read frames there that the walk did not.
    const bool bWalkStopsAmongBytes = uWalkEnd < m_layout.bodySize() && m_layout.body()[uWalkEnd] != 0;
    const Id3v2StoredSpan& trailing = m_layout.trailing();
    const std::size_t uDataEnd =
        trailing.uPlain > 0 ? static_cast<std::size_t>(trailing.pPlain - m_layout.body()) + trailing.uPlain : uWalkEnd;
    const auto byAt = [](const Id3v2FramePlace& a, const Id3v2FramePlace& b) { return a.uAt < b.uAt; };
    const auto lessEnd = [](const std::pair<std::size_t, std::size_t>& span, std::size_t uAt) {
        return span.second <= uAt;
    };
    std::vector<Id3v2FramePlace> frames;
    frames.reserve(m_layout.frames().size() + 1);
    for (std::size_t i = 0; i < before.size(); ++i) {
        ReadBefore& reader = before[i];
        if (kReaders[i].bSizeByBytes && !plainSizesReadTwoWays())
            continue;
        kReaders[i].walk(m_layout.bytes(), m_layout.size(), frames);
        reader.held.reserve(frames.size());
        std::size_t uKnown = 0;
        for (const Id3v2FramePlace& place : frames) {
            const auto pWalked = std::lower_bound(walked.begin(), walked.end(), place, byAt);
            uKnown += pWalked != walked.end() && *pWalked == place ? 1 : 0;
            // A v2.2 tag is made anew frame by frame.
            if (m_layout.version() < 3 || place.uAt >= m_layout.bodySize())
                continue;
            std::size_t uEnd = place.uAt + std::min(uHeader + place.uSize, m_layout.bodySize() - place.uAt);
            // A frame this walk reads as well and the edit keeps; or one that
            // ends among the bytes after the frames this walk reads that are
            // no padding, where the walk stopped among bytes it takes for no
            // frame and the reader may know better, and takes in no byte the
            // edit changes.
            const auto pKept = std::lower_bound(kept.begin(), kept.end(), place, byAt);
            const auto pChanged = std::lower_bound(changed.begin(), changed.end(), place.uAt, lessEnd);
            const bool bKept = pKept != kept.end() && *pKept == place;
            const bool bAfterWalk = bWalkStopsAmongBytes && uEnd > uWalkEnd &&
                                    place.uAt + uHeader + place.uSize <= uDataEnd &&
                                    (pChanged == changed.end() || pChanged->first >= uEnd);
            if (bKept && place.uBeyond > 0) {
                // The bytes behind it the reader takes into its data, as far
                // as they stay behind it: up to a frame the edit changes or
                // the end of the frames, but the zero bytes they then end in.
                const std::size_t uOwnEnd = uEnd;
                std::size_t uReach = std::max(uOwnEnd, std::min(uOwnEnd + place.uBeyond, uWalkEnd));
                const auto pNext = std::lower_bound(changed.begin(), changed.end(), uOwnEnd, lessEnd);
                if (pNext != changed.end())
                    uReach = std::min(uReach, std::max(pNext->first, uOwnEnd));
                uEnd = uOwnEnd + zeroTailAt(m_layout.body() + uOwnEnd, uReach - uOwnEnd);
            }
            if (bKept || bAfterWalk)
                reader.held.push_back(ByteSpan{m_layout.body() + place.uAt, uEnd - place.uAt});
        }
        reader.bWhole = uKnown == walked.size();
        std::sort(reader.held.begin(), reader.held.end(), lessBytes);
    }
    return before;
}

bool Id3v2TagEdit::renderWith(Place ePlace, bool bPlainSizes, std::size_t uGrow, std::uint64_t uSpace,
                              const std::vector<ReadBefore>& before, bool bFfmpegMayMisreadLast,
                              std::vector<unsigned char>& out,
                              std::string& sNotAsWritten, std::string& sError) const
{
    // The layout of the tag the file holds, but for a v2.2 tag, which is
    // made anew; a v2.3 or v2.4 tag keeps its flags. A v2.3 extended header
    // is left out: the tag library takes its size for one of v2.4 and reads
    // no frame of such a tag, and all it holds (the padding's size, a
    // checksum) is the tag's own to state.
    const bool bKeepsLayout = m_layout.present() && m_layout.version() >= 3;
    unsigned int uFlags = bKeepsLayout ? m_layout.flags() : 0;
    if (m_uVersion == 3 || (bKeepsLayout && m_layout.flagsMissingExtendedHeader()))
        uFlags &= ~kFlagExtendedHeader;
    const bool bWholeUnsynchronised = m_uVersion == 3 && (uFlags & kFlagUnsynchronised) != 0;
    const bool bFramesUnsynchronised = m_uVersion == 4 && (uFlags & kFlagUnsynchronised) != 0;
    const bool bFooter = m_uVersion == 4 && (uFlags & kFlagFooter) != 0;
    const bool bTagPlain = m_uVersion >= 4 && m_layout.plainFrameSizes();

    // The frames in the order they are written: the tag's, with the frames
    // the edit added at their place.
    std::vector<const Slot*> order;
    std::vector<const Slot*> added;
    order.reserve(m_slots.size());
    added.reserve(m_slots.size());
    for (const Slot& slot : m_slots) {
        if (slot.pKept && slot.pKept->bJunk)
            continue;
        (slot.bAdded ? added : order).push_back(&slot);
    }
    const std::size_t uAddedAt =
        ePlace == Place::eBeforeFirst ? 0 : ePlace == Place::eBeforeLast && !order.empty() ? order.size() - 1 : order.size();
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(uAddedAt), added.begin(), added.end());

    // The frames as they will be stored, where each stands in the body with
    // a whole tag's unsynchronisation undone (what readers walk), and the
    // places of those made here.
    std::vector<unsigned char> frames;
    std::vector<Id3v2FramePlace> written;
    std::vector<Id3v2FramePlace> made;
    written.reserve(m_slots.size());
    made.reserve(m_slots.size());
    std::size_t uPlainAt = 0;
    std::vector<unsigned char> upgraded;
    std::vector<unsigned char> unsynchronised;
    for (const Slot* pSlot : order) {
        const Slot& slot = *pSlot;
        const std::size_t uStoredBefore = frames.size();
        std::size_t uPlainSize = 0;
        if (slot.pKept && m_layout.version() >= 3) {
            frames.insert(frames.end(), slot.pKept->pStored, slot.pKept->pStored + slot.pKept->uStored);
            uPlainSize = slot.pKept->uPlain;
        } else {
            const std::vector<unsigned char>* pPlain = &upgraded;
            if (slot.pKept) {
                // v2.3 has no frame for it (an experimental or an encrypted
                // meta frame, a link to one): a v2.3 tag would drop it, and
                // no reader takes v2.2 frames in a later version's tag
                // safely. The file keeps its tag as it is.
                if (!upgradedFrame(*slot.pKept, upgraded)) {
                    const std::uint32_t uId = slot.pKept->uId;
                    const char id[4] = {static_cast<char>(uId >> 24), static_cast<char>(uId >> 16),
                                        static_cast<char>(uId >> 8), 0};
                    sError = std::string("the ID3v2.2 frame ") + id +
                             " has no ID3v2.3 name: the tag cannot be written without losing it";
                    return false;
                }
            } else if (!slot.bAdded || (bPlainSizes == bTagPlain && (uGrow == 0 || !m_new[slot.uNew].bMayGrow))) {
                pPlain = &m_new[slot.uNew].bytes;
            } else {
                // An added frame of the sizes tried, with the zero bytes
                // tried behind the data of one that may grow.
                upgraded = m_new[slot.uNew].bytes;
                if (m_new[slot.uNew].bMayGrow)
                    upgraded.resize(upgraded.size() + uGrow, 0);
                putSize(upgraded.size() - kHeaderSize, bPlainSizes, upgraded.data() + 4);
            }
            const std::vector<unsigned char>& plain = *pPlain;
            if (plain.size() - kHeaderSize > kMaxBody) {
                sError = "a frame of the ID3v2 tag is too large for it";
                return false;
            }
            if (bWholeUnsynchronised) {
                id3v2Unsynchronise(plain.data(), plain.size(), unsynchronised);
                frames.insert(frames.end(), unsynchronised.begin(), unsynchronised.end());
                uPlainSize = plain.size();
            } else if (bFramesUnsynchronised) {
                // Every frame of such a tag is read unsynchronised: one whose
                // bytes unsynchronisation changes says so, with its length.
                const std::size_t uBody = plain.size() - kHeaderSize;
                id3v2Unsynchronise(plain.data() + kHeaderSize, uBody, unsynchronised);
                if (unsynchronised.size() == uBody) {
                    frames.insert(frames.end(), plain.begin(), plain.end());
                } else {
                    unsigned char header[kHeaderSize + 4];
                    std::memcpy(header, plain.data(), 4);
                    putSize(unsynchronised.size() + 4, slot.bAdded ? bPlainSizes : m_layout.plainFrameSizes(),
                            header + 4);
                    header[8] = 0;
                    header[9] = kV4UnsynchronisedWithLength;
                    putSyncSafeValue(static_cast<std::uint32_t>(uBody), header + kHeaderSize);
                    frames.insert(frames.end(), header, header + sizeof header);
                    frames.insert(frames.end(), unsynchronised.begin(), unsynchronised.end());
                }
                uPlainSize = frames.size() - uStoredBefore;
            } else {
                frames.insert(frames.end(), plain.begin(), plain.end());
                uPlainSize = plain.size();
            }
            made.push_back(Id3v2FramePlace{uPlainAt, uPlainSize - kHeaderSize});
        }
        written.push_back(Id3v2FramePlace{uPlainAt, uPlainSize - kHeaderSize});
        uPlainAt += uPlainSize;
    }

    // What no reader takes for a frame (frames of other characters or of no
    // bytes, what stood after the frames and is no padding) is kept as the
    // tag stored it, behind the padding: right behind a frame it could turn
    // a reader's walk, or become a frame once bytes follow it.
    std::vector<unsigned char> kept;
    for (const Slot& slot : m_slots) {
        if (slot.pKept && slot.pKept->bJunk)
            kept.insert(kept.end(), slot.pKept->pStored, slot.pKept->pStored + slot.pKept->uStored);
    }
    const Id3v2StoredSpan& trailing = m_layout.trailing();
    kept.insert(kept.end(), trailing.pStored, trailing.pStored + trailing.uStored);
    // Zero bytes around them are padding.
    const auto nonZero = [](unsigned char c) { return c != 0; };
    kept.erase(std::find_if(kept.rbegin(), kept.rend(), nonZero).base(), kept.end());
    kept.erase(kept.begin(), std::find_if(kept.begin(), kept.end(), nonZero));

    // A v2.4 extended header, with the size it holds.
    std::vector<unsigned char> extended;
    if (bKeepsLayout && (uFlags & kFlagExtendedHeader) != 0) {
        extended.assign(m_layout.extendedHeader(), m_layout.extendedHeader() + m_layout.extendedHeaderSize());
        putSyncSafeValue(static_cast<std::uint32_t>(extended.size()), extended.data());
    }

    // The body: extended header, frames, zero bytes, what is kept. It keeps
    // the size of the tag the file holds where that holds it; a tag with a
    // footer has no padding but what keeps the kept bytes from the frames.
    const std::uint64_t uNeeded =
        extended.size() + frames.size() + (kept.empty() ? 0 : Id3v2Layout::kPaddingRun + kept.size());
    std::uint64_t uBody = uNeeded;
    if (!bFooter) {
        if (uSpace >= kHeaderSize + uNeeded && uSpace - kHeaderSize <= kMaxBody)
            uBody = uSpace - kHeaderSize;
        else
            uBody = uNeeded + kNewPadding;
    }
    if (uBody > kMaxBody) {
        sError = "the ID3v2 tag would be too large";
        return false;
    }
    const std::size_t uZeros = static_cast<std::size_t>(uBody - extended.size() - frames.size() - kept.size());
    if (m_uVersion == 4 && extended.size() >= 6 && (extended[5] & kV4ExtendedCrc) != 0) {
        // v2.4's checksum covers all that follows the extended header.
        std::size_t uAt = 6 + ((extended[5] & kV4ExtendedUpdate) != 0 ? 1 : 0);
        if (uAt < extended.size() && extended[uAt] == 5 && extended.size() - uAt >= 6) {
            uLong uCrc = crc32(0, nullptr, 0);
            if (!frames.empty())
                uCrc = crc32(uCrc, frames.data(), static_cast<uInt>(frames.size()));
            static const unsigned char kZeros[4096] = {};
            for (std::size_t uLeft = uZeros; uLeft > 0;) {
                const std::size_t uStep = std::min(uLeft, sizeof kZeros);
                uCrc = crc32(uCrc, kZeros, static_cast<uInt>(uStep));
                uLeft -= uStep;
            }
            if (!kept.empty())
                uCrc = crc32(uCrc, kept.data(), static_cast<uInt>(kept.size()));
            const auto uValue = static_cast<std::uint32_t>(uCrc);
            extended[uAt + 1] = static_cast<unsigned char>((uValue >> 28) & 0x0F);
            putSyncSafeValue(uValue, extended.data() + uAt + 2);
        }
    }

    out.clear();
    out.reserve(static_cast<std::size_t>(kHeaderSize + uBody + (bFooter ? kHeaderSize : 0)));
    const unsigned char header[6] = {'I', 'D', '3', static_cast<unsigned char>(m_uVersion),
                                     static_cast<unsigned char>(bKeepsLayout ? m_layout.revision() : 0),
                                     static_cast<unsigned char>(uFlags)};
    unsigned char size[4];
    putSyncSafeValue(static_cast<std::uint32_t>(uBody), size);
    out.insert(out.end(), header, header + 6);
    out.insert(out.end(), size, size + 4);
    out.insert(out.end(), extended.begin(), extended.end());
    out.insert(out.end(), frames.begin(), frames.end());
    out.resize(out.size() + uZeros, 0);
    out.insert(out.end(), kept.begin(), kept.end());
    if (bFooter) {
        out.insert(out.end(), {'3', 'D', 'I'});
        out.insert(out.end(), header + 3, header + 6);
        out.insert(out.end(), size, size + 4);
    }
    // The extended header stands before the frames of every reading.
    for (std::vector<Id3v2FramePlace>* pPlaces : {&written, &made}) {
        for (Id3v2FramePlace& place : *pPlaces)
            place.uAt += extended.size();
    }
    sNotAsWritten = notAsWritten(out, written, made, before, bFfmpegMayMisreadLast);
    return true;
}

std::string Id3v2TagEdit::notAsWritten(const std::vector<unsigned char>& tag,
                                       const std::vector<Id3v2FramePlace>& written,
                                       const std::vector<Id3v2FramePlace>& made,
                                       const std::vector<ReadBefore>& before, bool bFfmpegMayMisreadLast) const
{
    // This program's walk finds every frame where it was put, in the
    // encoding of its sizes, and nothing else before the padding.
    Id3v2Layout again;
    if (!again.parse(tag, Id3v2Layout::ePlacesOnly))
        return "this program would not read it: " + again.error();
    if ((m_uVersion >= 4 && again.plainFrameSizes() != m_layout.plainFrameSizes()) ||
        again.frames().size() != written.size())
        return "this program would read other frames";
    for (std::size_t i = 0; i < written.size(); ++i) {
        const Id3v2StoredFrame& frame = again.frames()[i];
        if (frame.bJunk || !(Id3v2FramePlace{again.bodyOffset(frame), frame.uPlain - kHeaderSize} == written[i]))
            return "this program would read other frames";
    }
    // The other readers: each finds the frames made here where they were
    // put (one that does not read every frame of the tag the file holds may
    // stop before them, but must not read them of another size), and every
    // frame it reads in the tag the file holds and the edit keeps: a reader
    // may take a frame's size from what follows it (the tag library's and
    // ffmpeg's reading of iTunes' sizes), and what followed it there may not
    // follow it here.
    const unsigned char* pBody = again.body();
    const std::size_t uBody = again.bodySize();
    std::vector<Id3v2FramePlace> places;
    std::vector<ByteSpan> read;
    places.reserve(written.size() + 1);
    read.reserve(written.size() + 1);
    // ffmpeg walks a v2.3 tag's unsynchronised bytes as stored, by the sizes
    // of the bytes undone: it misreads every frame whose bytes the
    // unsynchronisation changes, whoever wrote it, and is not asked.
    const bool bStoredWalk = tag[3] == 3 && (tag[5] & kFlagUnsynchronised) != 0;
    for (std::size_t i = 0; i < std::size(kReaders); ++i) {
        const OtherReader& reader = kReaders[i];
        if ((bStoredWalk && reader.walk == &framesAsFfmpegReads) || (reader.bSizeByBytes && !plainSizesReadTwoWays()))
            continue;
        reader.walk(tag.data(), tag.size(), places);
        const bool bFinds = reader.bReadsOn || before[i].bWhole;
        for (const Id3v2FramePlace& place : made) {
            const bool bFound = std::find(places.begin(), places.end(), place) != places.end();
            const bool bReached = std::any_of(places.begin(), places.end(),
                                              [&](const Id3v2FramePlace& other) { return other.uAt == place.uAt; });
            const bool bMisreadLast = bFfmpegMayMisreadLast && reader.walk == &framesAsFfmpegReads && bReached &&
                                      place.uAt == written.back().uAt &&
                                      std::none_of(places.begin(), places.end(), [&](const Id3v2FramePlace& other) {
                                          return other.uAt > place.uAt;
                                      });
            if (!bFound && (bFinds || bReached) && !bMisreadLast)
                return std::string(reader.pName) + " would misread a frame made here";
        }
        read.clear();
        for (const Id3v2FramePlace& place : places) {
            // No frame made here stands among the bytes behind a frame that
            // the reader takes into that frame's data.
            const std::size_t uEnd = place.uAt + kHeaderSize + place.uSize;
            const auto takes = [&](const Id3v2FramePlace& m) {
                return m.uAt < uEnd + place.uBeyond && m.uAt + kHeaderSize + m.uSize > uEnd;
            };
            const bool bTakesMade = place.uBeyond > 0 && std::any_of(made.begin(), made.end(), takes);
            if (bTakesMade)
                return std::string(reader.pName) + " would read a frame made here as part of another";
            if (place.uAt < uBody)
                read.push_back(ByteSpan{pBody + place.uAt,
                                        std::min(kHeaderSize + place.uSize + place.uBeyond, uBody - place.uAt)});
        }
        std::sort(read.begin(), read.end(), lessBytes);
        if (!std::includes(read.begin(), read.end(), before[i].held.begin(), before[i].held.end(), lessBytes))
            return std::string(reader.pName) + " would lose a frame it reads now";
    }
    return std::string();
}
