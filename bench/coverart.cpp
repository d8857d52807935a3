// Cover-art extraction as the tag readers call it: the embedded bytes of a
// 600 x 600 JPEG or a 1000 x 1000 PNG are decoded, resized to the three
// cache formats and written to the cache. And an album's worth of tracks:
// 100 tracks sharing 10 pictures, where each picture is decoded once.

#include "Base/Media/CoverArtExtractionUtils.h"
#include "Base/Media/CoverArtManager.h"

#include "OM/GP/FileName.h"
#include "OM/GP/Lib.h"

#include <benchmark/benchmark.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Smooth colour fields with some texture, compressing like a photograph.
std::vector<unsigned char> photo(int w, int h, int seed)
{
    // One byte each for red, green and blue per pixel, row by row; the size_t cast keeps w * h * 3
    // from overflowing int, so 600 x 600 gives 1,080,000 bytes.
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &rgb[(std::size_t(y) * w + x) * 3];
            const double fx = x / double(w), fy = y / double(h);
            // sin and cos stay in [-1, 1], so red and green stay in 7..247 and never wrap in the
            // cast; blue is a steep ramp with a (x * y) % 17 ripple for texture, and the seed
            // shifts every channel so each picture differs.
            p[0] = static_cast<unsigned char>(127 + 120 * std::sin(6 * fx + seed) * std::cos(4 * fy));
            p[1] = static_cast<unsigned char>(127 + 120 * std::sin(9 * fy + 2 * fx + seed));
            p[2] = static_cast<unsigned char>((x * 7 + y * 13 + seed * 31 + ((x * y) % 17)) & 0xFF);
        }
    return rgb;
}

std::string jpegOf(int w, int h, int seed)
{
    const std::vector<unsigned char> rgb = photo(w, h, seed);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* pOut = nullptr;
    unsigned long outSize = 0;
    // libjpeg allocates the output buffer itself and fills pOut and outSize at
    // jpeg_finish_compress; the bytes are copied out and the buffer released with free.
    jpeg_mem_dest(&cinfo, &pOut, &outSize);
    cinfo.image_width = w;
    cinfo.image_height = h;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so they must come after it, and the quality after the
    // defaults.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // next_scanline counts the rows written so far, so each pass hands over the next row of w
        // * 3 bytes; the const_cast only fits libjpeg's non-const row type.
        JSAMPROW row = const_cast<unsigned char*>(&rgb[std::size_t(cinfo.next_scanline) * w * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<char*>(pOut), outSize);
    std::free(pOut);
    return bytes;
}

std::string pngOf(int w, int h, int seed)
{
    const std::vector<unsigned char> rgb = photo(w, h, seed);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With a null buffer this call only stores the size needed in size; the second call writes,
    // and resize trims to the size actually written. Row stride 0 means rows packed at width * 3.
    png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, &bytes[0], &size, 0, rgb.data(), 0, nullptr))
        std::abort();
    bytes.resize(size);
    return bytes;
}

// A started library and a cover-art cache under a private folder of /tmp.
class Cache {
public:
    Cache()
    {
        // A static local, so the platform library is started once per process although each
        // benchmark builds its own Cache.
        static bool s_bLibrary = OM::GP::Lib::init(0, u"", OM::GP::Lib::kVersion, OM::GP::Lib::kFlavour);
        if (!s_bLibrary)
            std::abort();
        // mkdtemp replaces the XXXXXX in place, so dir holds the created folder's name afterwards.
        char dir[] = "/tmp/coverart-bench-XXXXXX";
        if (!::mkdtemp(dir))
            std::abort();
        m_sDir = dir;
        restart();
    }
    ~Cache()
    {
        // The manager is shut down before the folder it writes into is deleted.
        CoverArtManager::staticDeinit();
        const std::string cmd = "rm -rf '" + m_sDir + "'";
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", m_sDir.c_str());
    }
    // A new run: nothing extracted yet.
    void restart()
    {
        // Deinit first lets restart be called any number of times; the folder itself is not
        // emptied, only the manager is new.
        CoverArtManager::staticDeinit();
        const std::string s = m_sDir + "/";
        OM::GP::FileName root;
        // The cache root is the temporary folder, with a trailing slash, converted to the
        // platform's path form.
        root.setPath(OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(s.c_str())),
                     OM::GP::FileName::eVolumeGiven);
        if (!CoverArtManager::staticInit(root))
            std::abort();
    }
    // The instance the last staticInit made; valid only until the next restart or the destructor.
    CoverArtManager& cache() { return *CoverArtManager::m_pIAmTheOnlyOne; }

private:
    std::string m_sDir;
};

void extractOnce(benchmark::State& state, const std::string& bytes)
{
    Cache cache;
    for (auto _ : state) {
        // Restarting outside the timed region means every timed extraction starts with an empty
        // manager and does the full decode, resize and write.
        state.PauseTiming();
        cache.restart();
        state.ResumeTiming();
        OM::GP::WString sId;
        if (!CoverArtExtractionUtils::extractCoverArt(sId, bytes.data(), static_cast<int>(bytes.size())))
            state.SkipWithError("extraction failed");
    }
    // The input size, so the JPEG and PNG figures can be read against how much data each decoded.
    state.counters["bytes"] = double(bytes.size());
}

void extractJpeg600(benchmark::State& state)
{
    extractOnce(state, jpegOf(600, 600, 1));
}
BENCHMARK(extractJpeg600)->Unit(benchmark::kMillisecond);

void extractPng1000(benchmark::State& state)
{
    extractOnce(state, pngOf(1000, 1000, 2));
}
BENCHMARK(extractPng1000)->Unit(benchmark::kMillisecond);

// 100 tracks, track i carrying picture i % 10 (600 x 600 JPEGs).
void hundredTracksTenPictures(benchmark::State& state)
{
    std::vector<std::string> pictures;
    for (int i = 0; i < 10; ++i)
        pictures.push_back(jpegOf(600, 600, 10 + i));
    Cache cache;
    std::size_t decoded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        cache.restart();
        state.ResumeTiming();
        for (int track = 0; track < 100; ++track) {
            // Track i takes picture i % 10, so each picture comes up ten times; the decoded
            // counter shows how many decodes the last run made, 10 when every repeat is
            // recognised.
            const std::string& bytes = pictures[track % 10];
            OM::GP::WString sId;
            if (!CoverArtExtractionUtils::extractCoverArt(sId, bytes.data(), static_cast<int>(bytes.size())))
                state.SkipWithError("extraction failed");
        }
        decoded = cache.cache().decodedCount();
    }
    state.counters["decoded"] = double(decoded);
}
BENCHMARK(hundredTracksTenPictures)->Unit(benchmark::kMillisecond);

} // namespace
