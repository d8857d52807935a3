// Reading typed values from a memory stream, the way the private-tag decoder
// and the Serato readers walk their records.

#include "OM/GP/MemoryStream.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

using OM::GP::Endian;
using OM::GP::IStorage;
using OM::GP::MemoryStream;
using OM::GP::WString;

namespace {

// Record count shared by both benchmarks; readNumbers reads kRecords * 4 = 16384 u32 values per
// iteration.
constexpr int kRecords = 4096;

// kRecords records of: u32 id, u16, s32, f32, f64, a 12-unit string.
std::vector<unsigned char> makeRecords(Endian::eByteOrder order)
{
    MemoryStream s;
    s.getMemoryStorage().init(IStorage::eReadWrite, 1024, 1024);
    // Setting the byte order before any write keeps the record bytes in the order that readRecords
    // later reads them with.
    s.setByteOrder(order);
    const WString text = u"Serato track";
    for (int i = 0; i < kRecords; ++i) {
        s.writeU32(static_cast<std::uint32_t>(i));
        s.writeU16(static_cast<std::uint16_t>(i));
        s.writeS32(-i);
        s.writeF32(static_cast<float>(i) * 0.5f);
        s.writeF64(static_cast<double>(i) * 0.25);
        s.writeWString(text);
    }
    // The position after the last write equals the number of bytes written; they are copied out
    // because the buffer belongs to s, which is destroyed on return.
    const auto n = static_cast<std::size_t>(s.getMemoryStorage().getPos());
    const unsigned char* p = s.getMemoryStorage().getBuffer();
    return std::vector<unsigned char>(p, p + n);
}

void readNumbers(benchmark::State& state)
{
    const auto order = static_cast<Endian::eByteOrder>(state.range(0));
    // 4096 * 4 * 4 = 65536 bytes, which holds exactly the 16384 u32 values the inner loop reads,
    // so no read runs past the end.
    std::vector<unsigned char> data(kRecords * 4 * 4);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 131);
    MemoryStream s;
    s.setByteOrder(order);
    for (auto _ : state) {
        // Re-initialising the storage each iteration rewinds it to the start of the same buffer;
        // without it, the second pass would begin at the end of the data.
        s.getMemoryStorage().init(IStorage::eRead, data.data(), data.size());
        std::uint32_t sum = 0;
        for (int i = 0; i < kRecords * 4; ++i)
            sum += s.readU32();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords * 4);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
// Each Arg becomes state.range(0), which is cast back to the byte order at the start of the
// benchmark.
BENCHMARK(readNumbers)->Arg(Endian::eLittleEndian)->Arg(Endian::eBigEndian);

void readRecords(benchmark::State& state)
{
    const auto order = static_cast<Endian::eByteOrder>(state.range(0));
    // The records are built outside the timed loop, in the same byte order the stream reads them
    // with.
    std::vector<unsigned char> data = makeRecords(order);
    MemoryStream s;
    s.setByteOrder(order);
    for (auto _ : state) {
        s.getMemoryStorage().init(IStorage::eRead, data.data(), data.size());
        double sum = 0;
        std::size_t units = 0;
        for (int i = 0; i < kRecords; ++i) {
            sum += s.readU32();
            sum += s.readU16();
            sum += s.readS32();
            sum += s.readF32();
            sum += s.readF64();
            // String lengths are counted separately from the numeric sum, so each record's string
            // read still feeds a result the optimiser must keep.
            units += s.readWString().size();
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(units);
    }
    // An item is one whole record of six values, not one value.
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(readRecords)->Arg(Endian::eLittleEndian)->Arg(Endian::eBigEndian);

} // namespace
