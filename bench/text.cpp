// UTF-8 <-> UTF-16 conversion of short texts (a file name, a tag value) and
// long ones (a comment or a whole XML element's text).

#include <benchmark/benchmark.h>

#include <string>

#include "OM/GP/String.h"

namespace {

const std::string kShortAscii = "Track 01.mp3";
// Mixes ASCII with two- and three-byte UTF-8 sequences, so the converter leaves its plain-ASCII
// path.
const std::string kShortLatin = "Caf\xC3\xA9 del Mar \xE2\x80\x93 B\xC3\xBCro.mp3";

// Appends whole pieces until the length reaches bytes, so the result can overshoot: a 45-byte
// piece aimed at 65536 gives 1457 pieces, 65565 bytes.
std::string longText(const std::string& piece, std::size_t bytes)
{
    std::string s;
    while (s.size() < bytes)
        s += piece;
    return s;
}

const std::string kLongAscii = longText("The quick brown fox jumps over the lazy dog. ", 64 * 1024);
// The piece includes a four-byte UTF-8 sequence, which needs a surrogate pair in UTF-16.
const std::string kLongMixed =
    longText("Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5 abc ", 64 * 1024);

void utf8ToUtf16(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        OM::GP::StringUTF8 s(text);
        benchmark::DoNotOptimize(s.data());
    }
    // Throughput counts UTF-8 bytes, so both directions report the same unit.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

void utf16ToUtf8(benchmark::State& state, const std::string& text)
{
    // The UTF-16 input is built once, outside the loop, so only the conversion back to UTF-8 is
    // timed.
    const OM::GP::WString wide = OM::GP::StringUTF8(text);
    for (auto _ : state) {
        std::string s = OM::GP::wstrToUTF8(wide);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

} // namespace

BENCHMARK_CAPTURE(utf8ToUtf16, short_ascii, kShortAscii);
BENCHMARK_CAPTURE(utf8ToUtf16, short_latin, kShortLatin);
BENCHMARK_CAPTURE(utf8ToUtf16, long_ascii, kLongAscii);
BENCHMARK_CAPTURE(utf8ToUtf16, long_mixed, kLongMixed);
BENCHMARK_CAPTURE(utf16ToUtf8, short_ascii, kShortAscii);
BENCHMARK_CAPTURE(utf16ToUtf8, short_latin, kShortLatin);
BENCHMARK_CAPTURE(utf16ToUtf8, long_ascii, kLongAscii);
BENCHMARK_CAPTURE(utf16ToUtf8, long_mixed, kLongMixed);
