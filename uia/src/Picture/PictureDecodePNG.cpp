/*
 * Decodes a PNG held in memory into a Picture through libpng. readPNG sets the library up with a
 * bounded reader over the bytes and with error and warning callbacks, then decode asks libpng for
 * 8-bit pixels in blue, green, red, alpha byte order and reads the rows straight into the picture.
 * Any libpng error longjmps back into decode, which returns false, and readPNG records the reason.
 */
#include "OM/UIA/Picture.h"

#include "OM/GP/BoundedReader.h"

#include <png.h>

#include <csetjmp>
#include <string>
#include <vector>

namespace OM {
namespace UIA {

namespace {

// Lives on the heap side of the setjmp: nothing the error jump skips over
// owns memory, and nothing changed after setjmp sits in a register.
struct PngDecode {
    GP::BoundedReader reader;
    Picture* pPicture = nullptr;
    // When set, the picture is marked as having alpha only if some pixel is not fully opaque.
    bool bDetectAlpha = false;
    std::vector<png_bytep> rows;
    // Why the decode failed: libpng's words, or the decoder's own.
    std::string sWhy;
};

void pngRead(png_structp png, png_bytep pOut, png_size_t length)
{
    auto* pState = static_cast<PngDecode*>(png_get_io_ptr(png));
    // A short read is an error: libpng would otherwise decode whatever the
    // buffer held before.
    if (!pState->reader.read(pOut, length))
        png_error(png, "unexpected end of data");
}

void pngError(png_structp png, png_const_charp pszMessage)
{
    // Keeps libpng's message for readPNG to record; png_longjmp does not return.
    if (auto* pState = static_cast<PngDecode*>(png_get_error_ptr(png)))
        pState->sWhy = pszMessage ? pszMessage : "";
    png_longjmp(png, 1);
}

// Warnings do not stop the decode and are dropped.
void pngWarning(png_structp, png_const_charp) {}

bool decode(png_structp png, png_infop info, PngDecode& state)
{
    // Every png_error, a short read in pngRead among them, lands here with a nonzero result.
    if (setjmp(png_jmpbuf(png)))
        return false;

    png_set_read_fn(png, &state, &pngRead);
    // libpng refuses a width or height above the picture's side limit while it reads the header.
    png_set_user_limits(png, Picture::kMaxSide, Picture::kMaxSide);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int interlace = 0;
    if (!png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr))
        return false;

    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (bitDepth == 16)
        png_set_strip_16(png);
    // Each case aims at four bytes a pixel; the three types without an alpha channel get an opaque
    // 0xFF filler after each pixel.
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_gray_to_rgb(png);
        break;
    case PNG_COLOR_TYPE_RGB:
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_bgr(png);
        break;
    case PNG_COLOR_TYPE_PALETTE:
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_palette_to_rgb(png);
        png_set_bgr(png);
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(png);
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        png_set_bgr(png);
        break;
    default:
        return false;
    }
    // With this, png_read_image runs every pass of an interlaced file into the same rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Every row must come out as exactly four bytes a pixel, or the rows
    // would overrun the picture.
    if (png_get_rowbytes(png, info) != png_size_t(width) * 4)
        return false;

    Picture& picture = *state.pPicture;
    if (!picture.setSize(static_cast<int>(width), static_cast<int>(height), true))
        return false;
    state.rows.resize(height);
    for (png_uint_32 r = 0; r < height; ++r)
        state.rows[r] = reinterpret_cast<png_bytep>(picture.m_pPixels + std::size_t(r) * width);
    png_read_image(png, state.rows.data());
    png_read_end(png, nullptr);

    bool bAlpha = false;
    // Only the two alpha colour types are scanned, stopping at the first pixel whose alpha byte is
    // not 0xFF; every other picture is marked without alpha.
    if (state.bDetectAlpha && (colourType == PNG_COLOR_TYPE_GRAY_ALPHA || colourType == PNG_COLOR_TYPE_RGB_ALPHA)) {
        const std::size_t n = std::size_t(width) * height;
        for (std::size_t i = 0; i < n && !bAlpha; ++i)
            bAlpha = (picture.m_pPixels[i] >> 24) != 0xFF;
    }
    picture.setAlphaChannel(bAlpha);
    return true;
}

} // namespace

bool Picture::readPNG(const void* pData, std::size_t size, bool bDetectAlpha)
{
    PngDecode state;
    state.reader = GP::BoundedReader(pData, size);
    state.pPicture = this;
    state.bDetectAlpha = bDetectAlpha;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, &pngError, &pngWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    const bool ok = decode(png, info, state);
    png_destroy_read_struct(&png, &info, nullptr);
    // When decode failed on its own checks sWhy is empty, and noteDecodeError records its generic
    // reason.
    if (!ok)
        noteDecodeError(state.sWhy.c_str());
    return ok;
}

} // namespace UIA
} // namespace OM
