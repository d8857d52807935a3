// ID3v2 tags with compressed frames: each input is a tag (and whatever
// follows it). The one walk of a tag's frames (Id3v2Layout) counts what
// their compressed data inflates to against the tag's limit; its count and
// its verdict are checked against inflating the data of every compressed
// frame the walk found, with zlib and without a limit (a tag inflates at
// most about a thousand times its size): a stream gives what zlib gives of
// it until it ends or breaks. The count is the real total where the tag is
// read; the tag is refused exactly where the real total passes the limit.
//
// Then the tag is put into an MP3 file, into an AIFF file's "ID3 " chunk and
// in front of a FLAC file's stream, and the tag library opens each as the
// program has it open them (Id3v2TaggedFile.cpp): read-only through
// TagLibReadOnlyFile, the tag's frames hidden, the default frame factory.
// It must have parsed no frame of the tag and inflated nothing. What it inflates is counted where it calls zlib:
// this target's own inflate() stands before zlib's and counts the bytes of
// every call made from the tag library's code.

#include "FuzzSupport.h"

#include "Base/Database/AudioFileTags/id3v2/Id3v2Layout.h"
#include "Base/Database/AudioFileTags/TagLibFdStream.h"

#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <dlfcn.h>
#include <link.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void broken(const std::string& sWhat)
{
    std::fprintf(stderr, "%s\n", sWhat.c_str());
    std::abort();
}

// ---- what the tag library inflates --------------------------------------

struct CodeRange {
    std::uintptr_t uFrom = 0;
    std::uintptr_t uTo = 0;
};

std::vector<CodeRange>& libraryCode()
{
    static std::vector<CodeRange> s_ranges;
    return s_ranges;
}

int noteLibraryCode(dl_phdr_info* pInfo, std::size_t, void*)
{
    if (!pInfo->dlpi_name || !std::strstr(pInfo->dlpi_name, "libtag.so"))
        return 0;
    for (int i = 0; i < pInfo->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = pInfo->dlpi_phdr[i];
        if (header.p_type == PT_LOAD && (header.p_flags & PF_X) != 0) {
            const std::uintptr_t uFrom = pInfo->dlpi_addr + header.p_vaddr;
            libraryCode().push_back(CodeRange{uFrom, uFrom + header.p_memsz});
        }
    }
    return 0;
}

bool inLibraryCode(const void* pCode)
{
    const auto u = reinterpret_cast<std::uintptr_t>(pCode);
    for (const CodeRange& range : libraryCode()) {
        if (u >= range.uFrom && u < range.uTo)
            return true;
    }
    return false;
}

std::uint64_t g_uLibraryInflated = 0;

using InflateCall = int (*)(z_streamp, int);

InflateCall zlibInflate()
{
    static const InflateCall s_call = reinterpret_cast<InflateCall>(dlsym(RTLD_NEXT, "inflate"));
    if (!s_call)
        broken("fuzz harness: zlib's inflate() not found");
    return s_call;
}

} // namespace

// Every call of zlib's inflate() in the process comes here first: the
// tag library's through the dynamic linker, this program's at link time.
extern "C" int inflate(z_streamp strm, int flush)
{
    const void* pCaller = __builtin_return_address(0);
    const uInt uRoom = strm ? strm->avail_out : 0;
    const int nResult = zlibInflate()(strm, flush);
    if (strm && inLibraryCode(pCaller))
        g_uLibraryInflated += uRoom - strm->avail_out;
    return nResult;
}

namespace {

// ---- the real total -----------------------------------------------------

// What zlib gives of the data until its stream ends or breaks.
std::uint64_t reallyInflated(const unsigned char* p, std::size_t n)
{
    static std::vector<unsigned char> s_out(1u << 20);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        broken("fuzz harness: zlib does not start");
    z.next_in = const_cast<unsigned char*>(p);
    z.avail_in = static_cast<uInt>(n);
    std::uint64_t uTotal = 0;
    for (;;) {
        z.next_out = s_out.data();
        z.avail_out = static_cast<uInt>(s_out.size());
        const int nResult = inflate(&z, Z_SYNC_FLUSH);
        uTotal += s_out.size() - z.avail_out;
        // The end, a break, or all the data used before the output was full.
        if (nResult != Z_OK || z.avail_out != 0)
            break;
    }
    inflateEnd(&z);
    return uTotal;
}

void undoUnsynchronisation(const unsigned char* p, std::size_t n, std::vector<unsigned char>& out)
{
    out.clear();
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(p[i]);
        if (p[i] == 0xFF && i + 1 < n && p[i + 1] == 0x00)
            ++i;
    }
}

// The compressed data of a frame as the documents of its version place it:
// in v2.3 after the size it inflates to and a group byte; in v2.4, with the
// frame's or the tag's unsynchronisation undone, after a group byte and a
// data length. False for a frame that holds none to inflate (not
// compressed, encrypted, too short for what its flags add).
bool compressedData(const Id3v2Layout& layout, const Id3v2StoredFrame& frame, std::vector<unsigned char>& scratch,
                    const unsigned char*& p, std::size_t& n)
{
    const std::uint16_t uFlags = frame.uFlags;
    if (layout.version() == 3 ? (uFlags & 0x0080) == 0 || (uFlags & 0x0040) != 0
                              : layout.version() != 4 || (uFlags & 0x0008) == 0 || (uFlags & 0x0004) != 0)
        return false;
    const unsigned char* pBody = frame.pPlain + Id3v2Layout::kHeaderSize;
    std::size_t uBody = frame.uPlain - Id3v2Layout::kHeaderSize;
    std::size_t uAdded = 4 + ((uFlags & 0x0020) != 0 ? 1 : 0);
    if (layout.version() == 4) {
        if ((uFlags & 0x0002) != 0 || layout.unsynchronised()) {
            undoUnsynchronisation(pBody, uBody, scratch);
            pBody = scratch.data();
            uBody = scratch.size();
        }
        uAdded = ((uFlags & 0x0040) != 0 ? 1 : 0) + ((uFlags & 0x0001) != 0 ? 4 : 0);
    }
    if (uBody < uAdded)
        return false;
    p = pBody + uAdded;
    n = uBody - uAdded;
    return true;
}

std::uint64_t realTotal(const Id3v2Layout& layout)
{
    std::uint64_t uTotal = 0;
    std::vector<unsigned char> scratch;
    for (const Id3v2StoredFrame& frame : layout.frames()) {
        const unsigned char* p = nullptr;
        std::size_t n = 0;
        if (!frame.bJunk && compressedData(layout, frame, scratch, p, n))
            uTotal += reallyInflated(p, n);
    }
    return uTotal;
}

bool isBudgetError(const std::string& sError)
{
    return sError.find("inflate to more than") != std::string::npos;
}

void checkBudget(const std::uint8_t* data, std::size_t size)
{
    Id3v2Layout places;
    const bool bPlaces = places.parse(data, size, Id3v2Layout::ePlacesOnly);
    Id3v2Layout values;
    const bool bValues = values.parse(data, size, Id3v2Layout::eValues);
    const std::uint64_t uLimit = Id3v2Layout::kMaxInflated;
    if (!bPlaces) {
        // The walk did not end: its frames are not known here. A tag whose
        // frames inflate too much may be refused for that before the walk
        // meets what refuses it otherwise.
        if (bValues)
            broken("a tag read with its values is refused without them: " + places.error());
        if (values.error() != places.error() && !(isBudgetError(values.error()) && values.inflated() > uLimit))
            broken("a tag is refused as \"" + values.error() + "\" with its values and as \"" + places.error() +
                   "\" without them");
        return;
    }
    const std::uint64_t uReal = realTotal(places);
    if (uReal > uLimit) {
        if (bValues)
            broken("a tag whose frames inflate to " + std::to_string(uReal) + " bytes is read (counted " +
                   std::to_string(values.inflated()) + ")");
        if (!isBudgetError(values.error()))
            broken("a tag whose frames inflate to " + std::to_string(uReal) + " bytes is refused as \"" +
                   values.error() + "\"");
        if (values.inflated() <= uLimit || values.inflated() > uReal)
            broken("a tag whose frames inflate to " + std::to_string(uReal) + " bytes is refused after counting " +
                   std::to_string(values.inflated()));
        return;
    }
    if (!bValues)
        broken("a tag whose frames inflate to " + std::to_string(uReal) + " bytes is refused as \"" + values.error() +
               "\"");
    if (values.inflated() != uReal)
        broken("a tag whose frames inflate to " + std::to_string(uReal) + " bytes counts " +
               std::to_string(values.inflated()));
    // Both readings find the same frames.
    if (values.frames().size() != places.frames().size())
        broken("the walk with values finds another number of frames");
    for (std::size_t i = 0; i < places.frames().size(); ++i) {
        const Id3v2StoredFrame& a = places.frames()[i];
        const Id3v2StoredFrame& b = values.frames()[i];
        if (places.bodyOffset(a) != values.bodyOffset(b) || a.uPlain != b.uPlain || a.bJunk != b.bJunk)
            broken("the walk with values finds frame " + std::to_string(i) + " elsewhere");
    }
}

// ---- the tag in files ----------------------------------------------------

void put32(std::string& out, std::uint32_t u)
{
    for (int nShift = 24; nShift >= 0; nShift -= 8)
        out.push_back(static_cast<char>((u >> nShift) & 0xFF));
}

// Four silent MPEG-1 Layer III frames (32 kbit/s, 44.1 kHz, mono).
std::string mpegAudio()
{
    std::string audio;
    for (int i = 0; i < 4; ++i) {
        audio += std::string("\xFF\xFB\x10\xC4", 4);
        audio += std::string(100, '\0');
    }
    return audio;
}

std::string mp3With(const std::string& tag)
{
    return tag + mpegAudio();
}

// A form of one channel of four 16-bit samples at 8 kHz, its "ID3 " chunk
// holding the tag.
std::string aiffWith(const std::string& tag)
{
    std::string chunks = "COMM";
    put32(chunks, 18);
    chunks += std::string("\x00\x01" "\x00\x00\x00\x04" "\x00\x10" "\x40\x0B\xFA\x00\x00\x00\x00\x00\x00\x00", 18);
    chunks += "SSND";
    put32(chunks, 16);
    chunks += std::string(16, '\0');
    chunks += "ID3 ";
    put32(chunks, static_cast<std::uint32_t>(tag.size()));
    chunks += tag;
    if (tag.size() % 2 != 0)
        chunks.push_back('\0');
    std::string form = "FORM";
    put32(form, static_cast<std::uint32_t>(chunks.size() + 4));
    return form + "AIFF" + chunks;
}

// The tag in front of a FLAC stream of the stream information alone (8 kHz,
// one channel, 16 bits).
std::string flacWith(const std::string& tag)
{
    std::string stream = "fLaC";
    stream += std::string("\x80\x00\x00\x22", 4);
    stream += std::string("\x10\x00\x10\x00" "\x00\x00\x00\x00\x00\x00" "\x01\xF4\x00\xF0\x00\x00\x00\x00", 18);
    stream += std::string(16, '\0');
    return tag + stream;
}

enum class Container { eMpeg, eAiff, eFlac };

// The file opened read-only as the program opens it for a read (the tag
// library shown the tag's header over zero bytes), and the ID3v2 tag the
// library made of it.
void checkHidden(Container eContainer, const char* pName, const std::string& bytes)
{
    const std::string sPath = omfuzz::workDir() + pName;
    omfuzz::writeInput(sPath, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    TagLibReadOnlyFile source(sPath);
    if (!source.isOpen())
        broken(std::string("fuzz harness: cannot open ") + pName);
    source.stream()->hideId3v2Frames();
    g_uLibraryInflated = 0;
    std::size_t uFrames = 0;
    switch (eContainer) {
    case Container::eMpeg: {
        TagLib::MPEG::File file(source.stream(), TagLib::ID3v2::FrameFactory::instance(), false);
        uFrames = file.ID3v2Tag(false) ? file.ID3v2Tag(false)->frameList().size() : 0;
        break;
    }
    case Container::eAiff: {
        TagLib::RIFF::AIFF::File file(source.stream(), false);
        uFrames = file.tag() ? file.tag()->frameList().size() : 0;
        break;
    }
    case Container::eFlac: {
        TagLib::FLAC::File file(source.stream(), TagLib::ID3v2::FrameFactory::instance(), false);
        uFrames = file.ID3v2Tag(false) ? file.ID3v2Tag(false)->frameList().size() : 0;
        break;
    }
    }
    if (g_uLibraryInflated != 0)
        broken("the tag library inflated " + std::to_string(g_uLibraryInflated) + " bytes of " + pName);
    if (uFrames != 0)
        broken("the tag library parsed " + std::to_string(uFrames) + " frames of the ID3v2 tag of " + pName);
}

// A tag the tag library parses whole, as it reads one from a file.
class WholeTag : public TagLib::ID3v2::Tag {
public:
    explicit WholeTag(const std::string& tag)
    {
        header()->setData(TagLib::ByteVector(tag.data(), static_cast<unsigned int>(Id3v2Layout::kHeaderSize)));
        parse(TagLib::ByteVector(tag.data() + Id3v2Layout::kHeaderSize,
                                 static_cast<unsigned int>(tag.size() - Id3v2Layout::kHeaderSize)));
    }
};

// The count of the tag library's inflating must see its calls, or the check
// above proves nothing: a tag it is shown whole, with a compressed title,
// must count.
void checkCounting()
{
    const std::string title(300, 't');
    std::vector<unsigned char> packed(compressBound(title.size()));
    uLongf uPacked = packed.size();
    if (compress(packed.data(), &uPacked, reinterpret_cast<const Bytef*>(title.data()), title.size()) != Z_OK)
        broken("fuzz harness: zlib does not compress");
    std::string body = "TIT2";
    put32(body, static_cast<std::uint32_t>(4 + uPacked));
    body += std::string("\x00\x80", 2);
    put32(body, static_cast<std::uint32_t>(title.size()));
    body.append(reinterpret_cast<const char*>(packed.data()), uPacked);
    body += std::string(64, '\0');
    std::string tag("ID3\x03\x00\x00", 6);
    for (int nShift = 21; nShift >= 0; nShift -= 7)
        tag.push_back(static_cast<char>((body.size() >> nShift) & 0x7F));
    g_uLibraryInflated = 0;
    const WholeTag whole(tag + body);
    if (whole.frameList().size() != 1 || g_uLibraryInflated != title.size())
        broken("fuzz harness: the tag library's inflating is not counted (" + std::to_string(g_uLibraryInflated) +
               " bytes)");
}

void start()
{
    omfuzz::startServices();
    dl_iterate_phdr(&noteLibraryCode, nullptr);
    if (libraryCode().empty())
        broken("fuzz harness: the tag library's code is not found");
    checkCounting();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool s_bStarted = (start(), true);
    (void)s_bStarted;
    checkBudget(data, size);
    const std::string tag(reinterpret_cast<const char*>(data), size);
    checkHidden(Container::eMpeg, "t.mp3", mp3With(tag));
    checkHidden(Container::eAiff, "t.aiff", aiffWith(tag));
    checkHidden(Container::eFlac, "t.flac", flacWith(tag));
    return 0;
}
