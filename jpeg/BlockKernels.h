#pragma once

#include "JpegTables.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kavrel::jpeg {

// The quantisers of one table, arranged for the block kernels.
struct QuantPlan {
    // Natural position (8 * row + column) of zig-zag entry k.
    std::array<std::uint8_t, 64> NaturalPos;
    // Quantiser of zig-zag entry k.
    std::array<std::int32_t, 64> Quant;
    // By natural position: 1 / q rounded to single precision, and half of it.
    alignas(64) std::array<float, 64> Reciprocal;
    alignas(64) std::array<float, 64> HalfReciprocal;
};

QuantPlan makeQuantPlan(const JpegTables& tables, const std::array<std::int32_t, 64>& quant);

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
    // PrepareBlock: the entropy coder's words for the 64 quantised values at coef (zig-zag
    // order) with the luminance (0) or chrominance (1) Huffman tables.
    std::uint64_t* (*prepareBlock)(const std::int16_t* coef, int table, std::uint64_t* out);
};

// Straightforward kernels that run anywhere.
const BlockKernels& portableKernels();
// Kernels using AVX2, FMA, BMI2 and LZCNT, or null when this processor (or this build) has none.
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
