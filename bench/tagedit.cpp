// The ID3v2 tag work of one track's first write, in memory: the walk of the
// tag a file holds (Id3v2Layout::parse) and the render of the edited tag
// with its check that every reader reads it as written (Id3v2TagEdit::render),
// on a tag like the generated library's (three texts and the Serato marker
// object, no padding) given the private tag's frame.
//
//   Parse:  the walk of the stored tag.
//   Render: the edit adding the private frame, rendered into a tag that
//           grows (the first write of every track).
//
// items_per_second = tags per second. For instruction counts per tag, run
// under callgrind (valgrind --tool=callgrind bench_tagedit
// --benchmark_filter=Render) and divide the cost of the benchmark's loop by
// its iterations.

#include <benchmark/benchmark.h>

#include "Base/Database/AudioFileTags/id3v2/Id3v2Layout.h"
#include "Base/Database/AudioFileTags/id3v2/Id3v2TagEdit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

void putSyncSafe(std::size_t uValue, std::vector<unsigned char>& out)
{
    for (int nShift = 21; nShift >= 0; nShift -= 7)
        out.push_back(static_cast<unsigned char>((uValue >> nShift) & 0x7F));
}

void appendFrame(const char* pId, const std::vector<unsigned char>& body, std::vector<unsigned char>& out)
{
    out.insert(out.end(), pId, pId + 4);
    putSyncSafe(body.size(), out);
    out.push_back(0);
    out.push_back(0);
    out.insert(out.end(), body.begin(), body.end());
}

std::vector<unsigned char> textBody(const std::string& sUtf8)
{
    std::vector<unsigned char> body{3};
    body.insert(body.end(), sUtf8.begin(), sUtf8.end());
    return body;
}

// A v2.4 tag as the generated library's files hold it: title, artist and
// album in UTF-8 and a GEOB "Serato Markers_" of 318 bytes, no padding.
std::vector<unsigned char> libraryTag()
{
    std::vector<unsigned char> frames;
    appendFrame("TIT2", textBody("Track 000007 Hana"), frames);
    appendFrame("TPE1", textBody("B\xC3\xA4renklau 001"), frames);
    appendFrame("TALB", textBody("Album 7"), frames);
    std::vector<unsigned char> geob{0};
    const std::string sHead = std::string("application/octet-stream") + '\0' + '\0' + "Serato Markers_" + '\0';
    geob.insert(geob.end(), sHead.begin(), sHead.end());
    geob.push_back(0x02);
    geob.push_back(0x05);
    for (std::size_t i = 2; i < 318; ++i)
        geob.push_back(static_cast<unsigned char>(i % 7 == 0 ? 0x7F : i & 0x3F));
    appendFrame("GEOB", geob, frames);
    std::vector<unsigned char> tag{'I', 'D', '3', 4, 0, 0};
    putSyncSafe(frames.size(), tag);
    tag.insert(tag.end(), frames.begin(), frames.end());
    return tag;
}

// A private tag of the size the converter writes for five cues and nine
// loops.
std::vector<unsigned char> privateTag()
{
    std::vector<unsigned char> data(600);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>((i * 37) & 0xFF);
    return data;
}

void BM_Parse(benchmark::State& state)
{
    const std::vector<unsigned char> tag = libraryTag();
    for (auto _ : state) {
        Id3v2Layout layout;
        if (!layout.parse(tag.data(), tag.size()))
            state.SkipWithError(layout.error().c_str());
        benchmark::DoNotOptimize(layout.frames().data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Render(benchmark::State& state)
{
    const std::vector<unsigned char> tag = libraryTag();
    const std::vector<unsigned char> data = privateTag();
    Id3v2Layout layout;
    if (!layout.parse(tag.data(), tag.size())) {
        state.SkipWithError(layout.error().c_str());
        return;
    }
    std::vector<unsigned char> out;
    std::string sError;
    for (auto _ : state) {
        Id3v2TagEdit edit(layout);
        Id3v2NewFrame frame = edit.privateFrame("ZENDRIX4", data.data(), data.size());
        frame.bMayGrow = true;
        edit.add(std::move(frame));
        if (!edit.render(layout.size(), out, sError))
            state.SkipWithError(sError.c_str());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_Parse);
BENCHMARK(BM_Render);
