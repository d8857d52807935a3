#include "OM/UIA/JPEGICCProfile.h"
#include "OM/UIA/Picture.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <lcms2.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace OM {
namespace UIA {

namespace {

struct JPGErrorManager {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    // The library's words for the error that ended the decode.
    char szMessage[JMSG_LENGTH_MAX];
};

void errorExitHandler(j_common_ptr cinfo)
{
    auto* pErr = reinterpret_cast<JPGErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, pErr->szMessage);
    std::longjmp(pErr->jump, 1);
}

// The standard manager prints every warning to standard error, among them
// "Corrupt JPEG data: N extraneous bytes before marker" for the stray bytes
// many taggers leave between segments of an embedded picture. The picture
// decodes all the same: warnings are counted, as the library does, and kept
// off the console.
void emitMessage(j_common_ptr cinfo, int nLevel)
{
    if (nLevel < 0)
        ++cinfo->err->num_warnings;
}

void outputMessage(j_common_ptr) {}

// The whole picture is in memory: the source hands it over at once. Running
// out is a suspension, which every caller below treats as a failure, so a
// cut-off file is refused instead of being padded with grey.
struct MemorySource {
    jpeg_source_mgr mgr;
    const unsigned char* pData;
    std::size_t size;
};

void initSource(j_decompress_ptr cinfo)
{
    auto* pSrc = reinterpret_cast<MemorySource*>(cinfo->src);
    pSrc->mgr.next_input_byte = pSrc->pData;
    pSrc->mgr.bytes_in_buffer = pSrc->size;
}

boolean fillInputBuffer(j_decompress_ptr)
{
    return FALSE;
}

void skipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr& mgr = *cinfo->src;
    const std::size_t n = static_cast<std::size_t>(count) < mgr.bytes_in_buffer ? static_cast<std::size_t>(count)
                                                                                : mgr.bytes_in_buffer;
    mgr.next_input_byte += n;
    mgr.bytes_in_buffer -= n;
}

void termSource(j_decompress_ptr) {}

// Owned outside the setjmp frame, released whatever way the decode ends.
struct JpegDecode {
    jpeg_decompress_struct cinfo;
    JPGErrorManager err;
    MemorySource src;
    bool bCreated = false;
    std::vector<unsigned char> scanline;
    std::vector<unsigned char> profileBytes;
    cmsHPROFILE hIn = nullptr;
    cmsHPROFILE hOut = nullptr;
    cmsHTRANSFORM hTransform = nullptr;
    // Set for a CMYK file without a profile (see convertCMYK).
    bool bPlainCMYK = false;
    bool bInvertedCMYK = false;
    // Why the decode failed, when the library did not say.
    const char* pszWhy = nullptr;

    ~JpegDecode()
    {
        if (hTransform)
            cmsDeleteTransform(hTransform);
        if (hIn)
            cmsCloseProfile(hIn);
        if (hOut)
            cmsCloseProfile(hOut);
        if (bCreated)
            jpeg_destroy_decompress(&cinfo);
    }
};

// A CMYK picture without a profile: the colour transform would pass the ink
// values on as red, green and blue, which shows a negative. The plain
// subtractive rule gives the picture's colours instead. Adobe's writers
// store the inks inverted (255 is no ink).
void convertCMYK(const unsigned char* pIn, std::uint32_t* pOut, std::size_t n, bool bInverted)
{
    for (std::size_t i = 0; i < n; ++i, pIn += 4) {
        unsigned int c = pIn[0], m = pIn[1], y = pIn[2], k = pIn[3];
        if (!bInverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        const std::uint32_t r = (c * k + 127) / 255;
        const std::uint32_t g = (m * k + 127) / 255;
        const std::uint32_t b = (y * k + 127) / 255;
        pOut[i] = 0xFF000000u | r << 16 | g << 8 | b;
    }
}

bool decode(JpegDecode& d, Picture& picture, const void* pData, std::size_t size)
{
    jpeg_decompress_struct& cinfo = d.cinfo;
    cinfo.err = jpeg_std_error(&d.err.mgr);
    d.err.mgr.error_exit = &errorExitHandler;
    d.err.mgr.emit_message = &emitMessage;
    d.err.mgr.output_message = &outputMessage;
    d.err.szMessage[0] = '\0';
    if (setjmp(d.err.jump)) {
        d.pszWhy = d.err.szMessage;
        return false;
    }

    jpeg_create_decompress(&cinfo);
    d.bCreated = true;
    d.src.pData = static_cast<const unsigned char*>(pData);
    d.src.size = size;
    d.src.mgr.init_source = &initSource;
    d.src.mgr.fill_input_buffer = &fillInputBuffer;
    d.src.mgr.skip_input_data = &skipInputData;
    d.src.mgr.resync_to_restart = &jpeg_resync_to_restart;
    d.src.mgr.term_source = &termSource;
    d.src.mgr.next_input_byte = nullptr;
    d.src.mgr.bytes_in_buffer = 0;
    cinfo.src = &d.src.mgr;
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);

    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        d.pszWhy = "the data ends inside the picture's header";
        return false;
    }
    if (cinfo.image_width > unsigned(Picture::kMaxSide) || cinfo.image_height > unsigned(Picture::kMaxSide) ||
        std::int64_t(cinfo.image_width) * cinfo.image_height > Picture::kMaxPixels) {
        d.pszWhy = "the picture is larger than a picture may be";
        return false;
    }

    cmsUInt32Number inputFormat = 0;
    cmsColorSpaceSignature inputSpace = cmsSigRgbData;
    bool bProfileUsed = false;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo.out_color_space = JCS_GRAYSCALE;
        inputFormat = TYPE_GRAY_8;
        inputSpace = cmsSigGrayData;
        break;
    case JCS_RGB:
        cinfo.out_color_space = JCS_RGB;
        inputFormat = TYPE_RGB_8;
        bProfileUsed = true;
        break;
    case JCS_YCbCr:
        cinfo.out_color_space = JCS_RGB;
        inputFormat = TYPE_RGB_8;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo.out_color_space = JCS_CMYK;
        d.bInvertedCMYK = cinfo.saw_Adobe_marker;
        inputFormat = d.bInvertedCMYK ? TYPE_CMYK_8_REV : TYPE_CMYK_8;
        inputSpace = cmsSigCmykData;
        bProfileUsed = true;
        break;
    default:
        d.pszWhy = "the picture's colour space is not supported";
        return false;
    }

    bool bProfile = false;
    if (bProfileUsed) {
        std::vector<JPEGMarker> markers;
        for (jpeg_saved_marker_ptr p = cinfo.marker_list; p; p = p->next)
            markers.push_back({p->marker, p->data, p->data_length});
        bProfile = assembleICCProfile(markers, d.profileBytes);
    }
    if (bProfile) {
        d.hIn = cmsOpenProfileFromMem(d.profileBytes.data(), static_cast<cmsUInt32Number>(d.profileBytes.size()));
        if (!d.hIn || cmsGetColorSpace(d.hIn) != inputSpace) {
            d.pszWhy = "the picture's colour profile does not fit it";
            return false;
        }
        d.hOut = cmsCreate_sRGBProfile();
        if (!d.hOut)
            return false;
        d.hTransform = cmsCreateTransform(d.hIn, inputFormat, d.hOut, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    } else if (inputSpace == cmsSigCmykData) {
        d.bPlainCMYK = true;
    } else {
        d.hTransform =
            cmsCreateTransform(nullptr, inputFormat, nullptr, TYPE_BGRA_8, INTENT_PERCEPTUAL, cmsFLAGS_NULLTRANSFORM);
    }
    if (!d.bPlainCMYK && !d.hTransform)
        return false;

    if (!jpeg_start_decompress(&cinfo)) {
        d.pszWhy = "the data ends before the picture does";
        return false;
    }
    const int width = static_cast<int>(cinfo.output_width);
    const int height = static_cast<int>(cinfo.output_height);
    if (!picture.setSize(width, height, true))
        return false;
    d.scanline.resize(std::size_t(cinfo.output_components) * cinfo.output_width);
    for (int row = 0; row < height; ++row) {
        JSAMPROW pRow = d.scanline.data();
        if (jpeg_read_scanlines(&cinfo, &pRow, 1) != 1) {
            d.pszWhy = "the data ends before the picture does";
            return false;
        }
        // The transform writes blue, green and red only: alpha is 255
        // throughout. Row by row, so a file that declares a large picture and
        // ends early costs no more than the rows it holds.
        std::uint32_t* pOut = picture.m_pPixels + std::size_t(row) * width;
        std::memset(pOut, 0xFF, std::size_t(width) * 4);
        if (d.bPlainCMYK)
            convertCMYK(d.scanline.data(), pOut, std::size_t(width), d.bInvertedCMYK);
        else
            cmsDoTransform(d.hTransform, d.scanline.data(), pOut, static_cast<cmsUInt32Number>(width));
    }
    // Every row is in; a file cut off after its last scan still decodes.
    jpeg_finish_decompress(&cinfo);
    return true;
}

} // namespace

bool Picture::readJPG(const void* pData, std::size_t size, bool bClearAlpha)
{
    JpegDecode d;
    if (!decode(d, *this, pData, size)) {
        noteDecodeError(d.pszWhy);
        return false;
    }
    if (bClearAlpha)
        setAlphaChannel(false);
    return true;
}

} // namespace UIA
} // namespace OM
