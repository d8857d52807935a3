#pragma once
// Tiny PNG and JPEG pictures made by ImageMagick's convert in a test's own
// folder, and the ICC-carrying JPEGs no tool writes the way the tests need
// them, made with libjpeg and Little CMS directly.

#include "TempDir.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <lcms2.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace omtest {

// Runs `convert <args> <dir>/<name>` and returns the file's bytes; empty
// when the tool failed. Args ending in a format prefix ("PNG8:") have it
// put before the output path.
inline std::string makePicture(const TempDir& dir, const std::string& name, const std::string& args)
{
    const std::string path = dir.file(name);
    std::string head = args;
    std::string format;
    const std::size_t space = args.rfind(' ');
    if (!args.empty() && args.back() == ':' && space != std::string::npos) {
        head = args.substr(0, space);
        format = args.substr(space + 1);
    }
    const std::string cmd = "convert " + head + " '" + format + path + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return std::string();
    return readFile(path);
}

// The bytes of a Little CMS profile, which is closed.
inline std::vector<unsigned char> profileBytes(cmsHPROFILE h)
{
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(h, nullptr, &n);
    std::vector<unsigned char> bytes(n);
    cmsSaveProfileToMem(h, bytes.data(), &n);
    cmsCloseProfile(h);
    return bytes;
}

// The bytes of an sRGB (or grey) ICC profile from Little CMS.
inline std::vector<unsigned char> iccProfile(bool bGrey)
{
    if (!bGrey)
        return profileBytes(cmsCreate_sRGBProfile());
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE h = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return profileBytes(h);
}

struct IccChunk {
    int seq;
    int count;
    std::vector<unsigned char> data;
};

// The APP2 payload of one chunk: "ICC_PROFILE\0", sequence, count, data.
inline std::vector<unsigned char> iccMarker(const IccChunk& c)
{
    static const char kId[] = "ICC_PROFILE";
    std::vector<unsigned char> m(kId, kId + 12);
    m.push_back(static_cast<unsigned char>(c.seq));
    m.push_back(static_cast<unsigned char>(c.count));
    m.insert(m.end(), c.data.begin(), c.data.end());
    return m;
}

// Splits a profile into n chunks in order.
inline std::vector<IccChunk> splitProfile(const std::vector<unsigned char>& profile, int n)
{
    std::vector<IccChunk> chunks;
    const std::size_t part = (profile.size() + n - 1) / n;
    for (int i = 0; i < n; ++i) {
        const std::size_t from = std::min(profile.size(), part * i);
        const std::size_t to = std::min(profile.size(), from + part);
        chunks.push_back({i + 1, n, std::vector<unsigned char>(profile.begin() + from, profile.begin() + to)});
    }
    return chunks;
}

// A w x h JPEG of one colour, stored in the given colour space (JCS_RGB,
// JCS_YCbCr, JCS_GRAYSCALE), with the APP2 chunks written in the order
// given.
inline std::string encodeJpeg(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, J_COLOR_SPACE stored,
                              const std::vector<IccChunk>& chunks)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* pOut = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &pOut, &outSize);
    const bool bGrey = stored == JCS_GRAYSCALE;
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = bGrey ? 1 : 3;
    cinfo.in_color_space = bGrey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, stored);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    for (const IccChunk& c : chunks) {
        const std::vector<unsigned char> m = iccMarker(c);
        jpeg_write_marker(&cinfo, JPEG_APP0 + 2, m.data(), static_cast<unsigned>(m.size()));
    }
    std::vector<unsigned char> row(std::size_t(w) * cinfo.input_components);
    for (int x = 0; x < w; ++x) {
        if (bGrey) {
            row[x] = r;
        } else {
            row[3 * x] = r;
            row[3 * x + 1] = g;
            row[3 * x + 2] = b;
        }
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<char*>(pOut), outSize);
    std::free(pOut);
    return bytes;
}

// Sets a PNG's IHDR width and height and mends the chunk's CRC, so that
// only the declared size is wrong.
inline std::string withPngSize(std::string png, std::uint32_t w, std::uint32_t h)
{
    auto put = [&](std::size_t at, std::uint32_t v) {
        png[at] = static_cast<char>(v >> 24);
        png[at + 1] = static_cast<char>(v >> 16);
        png[at + 2] = static_cast<char>(v >> 8);
        png[at + 3] = static_cast<char>(v);
    };
    put(16, w);
    put(20, h);
    const std::uint32_t crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
    put(29, crc);
    return png;
}

} // namespace omtest
