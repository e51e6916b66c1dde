#pragma once

#include "JpegTables.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kavrel::jpeg {

struct EncoderState;
class BitWriter;
class RowBits;

// The quantisers of one table, arranged for the block kernels.
struct QuantPlan {
    // Natural position (8 * row + column) of zig-zag entry k.
    std::array<std::uint8_t, 64> NaturalPos;
    // Quantiser of zig-zag entry k.
    std::array<std::int32_t, 64> Quant;
    // By natural position: 1 / q rounded to single precision, and half of it.
    alignas(64) std::array<float, 64> Reciprocal;
    alignas(64) std::array<float, 64> HalfReciprocal;
    // In transposed order (8 * column + row), for the checked single-precision transform of
    // the vector kernels: 1 / q rounded to single precision, q, and q less the check's margin.
    alignas(64) std::array<float, 64> TransposedReciprocal;
    alignas(64) std::array<float, 64> TransposedQuant;
    alignas(64) std::array<float, 64> TransposedUpper;
};

QuantPlan makeQuantPlan(const JpegTables& tables, const std::array<std::int32_t, 64>& quant);
// The plan of base table 0 or 1 scaled to a quality 0..100 (ScaleQuantTable), made once per
// process.
const QuantPlan& quantPlanOf(int table, int quality);

// The per-pixel and per-block work of a save. Every set of kernels gives the same values,
// bit for bit; they differ only in speed.
struct BlockKernels {
    const char* name;
    // Level-shifted Y of pixels 0..width - 1 of one image row (bytes B, G, R, and a fourth
    // ignored byte when bytesPerPixel is 4).
    void (*lumaRow)(const std::uint8_t* row, int width, int bytesPerPixel, float* y);
    // Cb and Cr of one row of the chroma picture. With halveWidth each pair of pixels is
    // first averaged (rounding down; an odd last pixel is taken as it is); when lower is
    // given, the row so made from upper is averaged with the one made from lower.
    void (*chromaRow)(const std::uint8_t* upper, const std::uint8_t* lower, int width,
                      int bytesPerPixel, bool halveWidth, float* cb, float* cr);
    // Both at once, sharing the reading of the pixels: Y of image row upper into yUpper
    // and, when lower is given, of image row lower into yLower, then Cb and Cr of the
    // chroma row made from them as chromaRow makes it.
    void (*colourRows)(const std::uint8_t* upper, const std::uint8_t* lower, int width,
                       int bytesPerPixel, bool halveWidth, float* yUpper, float* yLower, float* cb,
                       float* cr);
    // Quantisation of 64 DCT values in natural order into zig-zag order: each value
    // rounded to the nearest integer (halves to even), then divided truncating toward zero.
    void (*quantizeBlock)(const float* values, const QuantPlan& plan, std::int16_t* coef);
    // ForwardDCT8x8 of the 8 x 8 values at block (rows stride floats apart), then
    // quantizeBlock.
    void (*transformBlock)(const float* block, std::size_t stride, const QuantPlan& plan,
                           std::int16_t* coef);
    // transformBlock of two blocks with the same rows stride and quantisers.
    void (*transformBlockPair)(const float* a, const float* b, std::size_t stride,
                               const QuantPlan& plan, std::int16_t* coefA, std::int16_t* coefB);
    // quantizeBlock, then prepareBlock of the result with the luminance (0) or chrominance (1)
    // tables: the words at out (room for prepared::MaxWords), returning the end.
    std::uint64_t* (*quantizePrepareBlock)(const float* values, const QuantPlan& plan, int table,
                                           std::uint64_t* out);
    // transformBlock of count (1..4) blocks with the same rows stride, and the words of each
    // in turn as quantizePrepareBlock makes them. Transforming several blocks at once lets
    // their long chains of dependent steps overlap. The values lie within +-128, as the colour
    // kernels and the padding make them (the vector sets' checked transform relies on it).
    std::uint64_t* (*transformPrepareBlocks)(const float* const* blocks, int count,
                                             std::size_t stride, const QuantPlan& plan, int table,
                                             std::uint64_t* out);
    // PrepareBlock: the entropy coder's words for the 64 quantised values at coef (zig-zag
    // order) with the luminance (0) or chrominance (1) Huffman tables.
    std::uint64_t* (*prepareBlock)(const std::int16_t* coef, int table, std::uint64_t* out);
    // CodePreparedMcus (the entropy coder's sequential part), built for this set's processors.
    const std::uint64_t* (*codeMcus)(EncoderState& state, const std::uint64_t* in,
                                     const std::uint8_t* components, int blocksPerMcu, int mcus);
    // PutPreparedWords and PutPreparedWordsToBits, built for this set's processors.
    void (*putWords)(BitWriter& writer, const std::uint64_t* in, const std::uint64_t* end);
    void (*putWordsToBits)(RowBits& bits, const std::uint64_t* in, const std::uint64_t* end);
};

namespace detail {
// The vector kernels transform in single precision, with fused multiply-adds, and keep a
// quantised value only where it provably equals the one of ForwardDCT8x8's value: the two
// values lie within SingleTransformBound of each other for every block of values within
// +-128 (three times the rounding-error bound that the tests compute for both), so a value
// whose |v| + 1/2 lies farther than SingleTransformMargin from every multiple of its
// quantiser quantises as ForwardDCT8x8's does (the margin adds what rounding |v| + 1/2 and
// its remainder can take away). Any other block is transformed again exactly.
inline constexpr double SingleTransformBound = 0x1p-8;
inline constexpr float SingleTransformMargin = 0x1p-8f + 0x1p-12f;

// The last pixels of a row, fewer than a vector kernel's group, made into a group of their
// own so that the same vector code converts them: count pixels from at, then, when a halved
// width ends on an odd pixel, that pixel once more (its average with itself is itself, as
// the unaveraged last pixel must be), and zeros after. Only the values of real pixels are
// then kept.
struct TailGroup {
    alignas(64) std::uint8_t upper[64];
    alignas(64) std::uint8_t lower[64];
    alignas(64) float yUpper[16];
    alignas(64) float yLower[16];
    alignas(64) float cb[16];
    alignas(64) float cr[16];

    TailGroup(const std::uint8_t* upperAt, const std::uint8_t* lowerAt, int count,
              int bytesPerPixel, bool halveWidth);
    // Copies the values of the real pixels out.
    void store(int count, bool halveWidth, float* yUpperAt, float* yLowerAt, float* cbAt,
               float* crAt) const;
};

// The pixels come row by row from a picture far larger than the caches, and the processor
// finds a row's next page only once it is reached: the colour kernels ask for the bytes of
// their rows this far ahead of where they read.
inline constexpr std::ptrdiff_t PrefetchDistance = 512;

// Asks the processor for the cache line at at (a hint; nothing with a compiler that has none).
inline void prefetch([[maybe_unused]] const std::uint8_t* at) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(at);
#endif
}

// Asks for count bytes from at, a cache line at a time.
inline void prefetchBytes(const std::uint8_t* at, std::size_t count) {
    for (std::size_t i = 0; i < count; i += 64) {
        prefetch(at + i);
    }
}

inline void prefetchAhead(const std::uint8_t* upper, const std::uint8_t* lower, std::ptrdiff_t at,
                          std::ptrdiff_t rowBytes) {
    if (at + PrefetchDistance < rowBytes) {
        prefetch(upper + at + PrefetchDistance);
        if (lower) {
            prefetch(lower + at + PrefetchDistance);
        }
    }
}

// quantizePrepareBlock and transformPrepareBlocks of a set made from its other kernels.
template <auto quantize, auto prepare>
std::uint64_t* quantizeThenPrepare(const float* values, const QuantPlan& plan, int table,
                                   std::uint64_t* out) {
    alignas(64) std::int16_t coef[64];
    quantize(values, plan, coef);
    return prepare(coef, table, out);
}

template <auto transform, auto prepare>
std::uint64_t* transformThenPrepare(const float* const* blocks, int count, std::size_t stride,
                                    const QuantPlan& plan, int table, std::uint64_t* out) {
    alignas(64) std::int16_t coef[64];
    for (int i = 0; i < count; ++i) {
        transform(blocks[i], stride, plan, coef);
        out = prepare(coef, table, out);
    }
    return out;
}
} // namespace detail

// Straightforward kernels that run anywhere.
const BlockKernels& portableKernels();
// Kernels using AVX2, FMA, BMI1, BMI2 and LZCNT, or null when this processor (or this build) has
// none.
const BlockKernels* avx2Kernels();
// Kernels using AVX-512 (F, BW, DQ, VL, CD, VBMI, VBMI2), or null when this processor has none.
const BlockKernels* avx512Kernels();
// Every set this processor runs, the portable one first.
std::vector<const BlockKernels*> availableKernels();
// The set called name ("portable", "avx2", "avx512"), or null when this processor lacks it.
const BlockKernels* kernelsNamed(std::string_view name);
// The fastest kernels this processor runs.
const BlockKernels& bestKernels();

} // namespace kavrel::jpeg
