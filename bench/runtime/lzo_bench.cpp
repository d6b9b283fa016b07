// LZO1X-1 on 8 KiB buffers (the data servers' packet size) through CZip against the library called
// directly: the cost of the wrapper.
#include "bench/scratch.h"
#include "runtime/lzocompressor.h"

#include <lzo/lzo1x.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// Four benchmarks run the same three kinds of input through CZip and through the library, one pair
// for packing and one for unpacking, so each pair differs in the call alone. The kind of input is
// the benchmark's argument, 0 to 2, and comes back as the label of the result. Buffers, work
// memory and the packed input for the unpacking runs are made before the timed loop. The packing
// runs also report the packed size, so that the two sides can be compared by result as well as by
// speed.
constexpr unsigned kSize = 8192;
using Bytes = std::vector<unsigned char>;

// 0: zeros, 1: packet-like records, 2: random bytes.
Bytes sample(int kind)
{
    Bytes b;
    // The fixed seed gives the same bytes on each call, so the wrapper and the library work on
    // equal input and runs can be compared.
    std::mt19937 gen(7);
    if (kind == 0)
        return Bytes(kSize, 0);
    if (kind == 2) {
        for (unsigned i = 0; i < kSize; ++i)
            b.push_back(static_cast<unsigned char>(gen()));
        return b;
    }
    // A record is 24 bytes of name, 4 of value and 12 zeros, 40 in all: 205 records make 8200
    // bytes, and the resize below cuts the last 8.
    while (b.size() < kSize) {
        const unsigned v = gen() % 1000;
        const char* name = "Parameter of the station";
        b.insert(b.end(), name, name + 24);
        for (int k = 0; k < 4; ++k)
            b.push_back(static_cast<unsigned char>(v >> (8 * k)));
        b.insert(b.end(), 12, 0);
    }
    b.resize(kSize);
    return b;
}

const char* label(int kind) { return kind == 0 ? "zeros" : kind == 1 ? "packets" : "random"; }

void BM_CZipCompress(benchmark::State& state)
{
    const Bytes src = sample(static_cast<int>(state.range(0)));
    // Data that cannot be packed grows, so the buffer takes LZO's worst case: 8192 + 512 + 64 + 3
    // = 8771 bytes.
    Bytes dst(kSize + kSize / 16 + 64 + 3);
    lzo_compressor::CZip zip;
    unsigned len = 0;
    for (auto _ : state) {
        zip.Compress(dst.data(), len, src.data(), kSize);
        benchmark::DoNotOptimize(len);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    state.SetLabel(label(static_cast<int>(state.range(0))));
    state.counters["packed"] = len;
}
BENCHMARK(BM_CZipCompress)->DenseRange(0, 2);

void BM_DirectCompress(benchmark::State& state)
{
    const Bytes src = sample(static_cast<int>(state.range(0)));
    Bytes dst(kSize + kSize / 16 + 64 + 3);
    lzo_init();
    // Allocated as CZip allocates its own (uninitialised, from the heap), so that both runs have
    // the same memory layout.
    std::unique_ptr<lzo_align_t[]> work(new lzo_align_t[(LZO1X_1_MEM_COMPRESS + sizeof(lzo_align_t) - 1) / sizeof(lzo_align_t)]);
    lzo_uint len = 0;
    for (auto _ : state) {
        lzo1x_1_compress(src.data(), kSize, dst.data(), &len, work.get());
        benchmark::DoNotOptimize(len);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    state.SetLabel(label(static_cast<int>(state.range(0))));
    state.counters["packed"] = static_cast<double>(len);
}
BENCHMARK(BM_DirectCompress)->DenseRange(0, 2);

void BM_CZipUncompress(benchmark::State& state)
{
    const Bytes src = sample(static_cast<int>(state.range(0)));
    Bytes packed(kSize + kSize / 16 + 64 + 3);
    lzo_compressor::CZip zip;
    unsigned packedLen = 0;
    zip.Compress(packed.data(), packedLen, src.data(), kSize);
    Bytes dst(kSize);
    for (auto _ : state) {
        unsigned len = kSize;
        zip.Uncompress(dst.data(), len, packed.data(), packedLen);
        benchmark::DoNotOptimize(len);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    state.SetLabel(label(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_CZipUncompress)->DenseRange(0, 2);

void BM_DirectUncompressSafe(benchmark::State& state)
{
    const Bytes src = sample(static_cast<int>(state.range(0)));
    Bytes packed(kSize + kSize / 16 + 64 + 3);
    lzo_compressor::CZip zip;
    unsigned packedLen = 0;
    zip.Compress(packed.data(), packedLen, src.data(), kSize);
    Bytes dst(kSize);
    for (auto _ : state) {
        // Capacity on entry and unpacked size on return, so it is set again for each pass.
        lzo_uint len = kSize;
        lzo1x_decompress_safe(packed.data(), packedLen, dst.data(), &len, nullptr);
        benchmark::DoNotOptimize(len);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    state.SetLabel(label(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_DirectUncompressSafe)->DenseRange(0, 2);

} // namespace

ULVO_BENCHMARK_MAIN()
