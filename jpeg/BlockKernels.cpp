/*
 * Turns rows of B, G, R pixels into Y, Cb and Cr floats, and 8 x 8 blocks of such floats into
 * quantised zig-zag coefficients, in plain scalar code whose values the vector kernels must
 * reproduce. A block passes through ForwardDCT8x8 and then a QuantPlan, and the Huffman coder's
 * functions make words of the result. Callers reach these steps through a BlockKernels table,
 * chosen by name or as the best available. The cached plans and the portable table are function
 * statics made on first use, so references to them stay valid.
 */
#include "BlockKernels.h"

#include "ForwardDCT.h"
#include "HuffmanCoder.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace kavrel::jpeg {

namespace {

// Y, Cb or Cr of one pixel: the products of the exact byte values with the single-precision
// coefficients and their sum are exact in double, so the one rounding is the final one.
inline float colourValue(const JpegTables& t, int row, double b, double g, double r) {
    // The matrix holds three coefficients per row in the order R, G, B, while pixels arrive as B,
    // G, R, hence the crossed indices below. Row 2 (Cr) starts at entry 6.
    const auto at = static_cast<std::size_t>(3 * row);
    return static_cast<float>(g * static_cast<double>(t.ColorMatrix[at + 1]) +
                              r * static_cast<double>(t.ColorMatrix[at]) +
                              b * static_cast<double>(t.ColorMatrix[at + 2]) +
                              static_cast<double>(t.ColorOffset[static_cast<std::size_t>(row)]));
}

void lumaRowPortable(const std::uint8_t* row, int width, int bytesPerPixel, float* y) {
    const JpegTables& t = InitJPEGTables();
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * bytesPerPixel;
        y[x] = colourValue(t, 0, p[0], p[1], p[2]);
    }
}

void chromaRowPortable(const std::uint8_t* upper, const std::uint8_t* lower, int width,
                       int bytesPerPixel, bool halveWidth, float* cb, float* cr) {
    const JpegTables& t = InitJPEGTables();
    const int chromaWidth = halveWidth ? (width + 1) / 2 : width;
    const auto pixelAt = [bytesPerPixel](const std::uint8_t* row, int x) {
        return row + static_cast<std::ptrdiff_t>(x) * bytesPerPixel;
    };
    // The colour bytes of chroma pixel cx made from one image row.
    const auto reduce = [&](const std::uint8_t* row, int cx, int channel) {
        if (!halveWidth) {
            return static_cast<int>(pixelAt(row, cx)[channel]);
        }
        // With width 5, chroma pixel 2 starts at x = 4; x + 1 = 5 would lie past the row, so pixel
        // 4 is used alone.
        const int x = 2 * cx;
        if (x + 1 > width - 1) {
            return static_cast<int>(pixelAt(row, x)[channel]);
        }
        return (pixelAt(row, x)[channel] + pixelAt(row, x + 1)[channel]) / 2;
    };
    for (int cx = 0; cx < chromaWidth; ++cx) {
        int bgr[3];
        for (int channel = 0; channel < 3; ++channel) {
            bgr[channel] = reduce(upper, cx, channel);
            // Each row is halved before the two are averaged, and both steps round down. Pairs (0,
            // 1) and (1, 2) give 0 and 1, then 0, whereas one average of all four would give 1;
            // the vector kernels keep this same order.
            if (lower) {
                bgr[channel] = (bgr[channel] + reduce(lower, cx, channel)) / 2;
            }
        }
        cb[cx] = colourValue(t, 1, bgr[0], bgr[1], bgr[2]);
        cr[cx] = colourValue(t, 2, bgr[0], bgr[1], bgr[2]);
    }
}

void colourRowsPortable(const std::uint8_t* upper, const std::uint8_t* lower, int width,
                        int bytesPerPixel, bool halveWidth, float* yUpper, float* yLower, float* cb,
                        float* cr) {
    lumaRowPortable(upper, width, bytesPerPixel, yUpper);
    // Without a lower row yLower is never touched, so it may be null.
    if (lower) {
        lumaRowPortable(lower, width, bytesPerPixel, yLower);
    }
    chromaRowPortable(upper, lower, width, bytesPerPixel, halveWidth, cb, cr);
}

void quantizeBlockPortable(const float* values, const QuantPlan& plan, std::int16_t* coef) {
    for (std::size_t k = 0; k < 64; ++k) {
        // nearbyint rounds halves to even in the default rounding mode.
        const auto n = static_cast<std::int32_t>(std::nearbyint(values[plan.NaturalPos[k]]));
        // Rounding comes before the division and changes results: 7.5 with quantiser 8 rounds to 8
        // and gives 1, while dividing first would truncate to 0. Integer division truncates toward
        // zero, so -15 / 8 gives -1.
        coef[k] = static_cast<std::int16_t>(n / plan.Quant[k]);
    }
}

void transformBlockPortable(const float* block, std::size_t stride, const QuantPlan& plan,
                            std::int16_t* coef) {
    // ForwardDCT8x8 works in place on 64 adjacent floats, so the strided block is gathered into a
    // copy and the caller's samples stay unchanged.
    float values[64];
    for (std::size_t row = 0; row < 8; ++row) {
        for (std::size_t column = 0; column < 8; ++column) {
            values[8 * row + column] = block[row * stride + column];
        }
    }
    ForwardDCT8x8(values);
    quantizeBlockPortable(values, plan, coef);
}

void transformBlockPairPortable(const float* a, const float* b, std::size_t stride,
                                const QuantPlan& plan, std::int16_t* coefA, std::int16_t* coefB) {
    transformBlockPortable(a, stride, plan, coefA);
    transformBlockPortable(b, stride, plan, coefB);
}

} // namespace

namespace detail {

namespace {
void padRow(const std::uint8_t* at, int count, int bytesPerPixel, bool halveWidth,
            std::uint8_t* group) {
    // The pixels, including a repeated one, must fit in the 64 bytes of group, or the length of
    // the final memset would wrap around. Fifteen pixels of 4 bytes take 60 bytes, and the repeat
    // fills the last 4.
    const auto bytes = static_cast<std::size_t>(count * bytesPerPixel);
    std::memcpy(group, at, bytes);
    std::size_t used = bytes;
    if (halveWidth && count % 2 != 0) {
        std::memcpy(group + bytes, at + bytes - static_cast<std::size_t>(bytesPerPixel),
                    static_cast<std::size_t>(bytesPerPixel));
        used += static_cast<std::size_t>(bytesPerPixel);
    }
    std::memset(group + used, 0, 64 - used);
}
} // namespace

TailGroup::TailGroup(const std::uint8_t* upperAt, const std::uint8_t* lowerAt, int count,
                     int bytesPerPixel, bool halveWidth) {
    padRow(upperAt, count, bytesPerPixel, halveWidth, upper);
    // With no lower row the lower buffer stays uninitialised, so a kernel must not use values read
    // from it.
    if (lowerAt) {
        padRow(lowerAt, count, bytesPerPixel, halveWidth, lower);
    }
}

void TailGroup::store(int count, bool halveWidth, float* yUpperAt, float* yLowerAt, float* cbAt,
                      float* crAt) const {
    const auto pixels = static_cast<std::size_t>(count);
    if (yUpperAt) {
        std::memcpy(yUpperAt, yUpper, pixels * sizeof(float));
    }
    if (yLowerAt) {
        std::memcpy(yLowerAt, yLower, pixels * sizeof(float));
    }
    // Rounds up so that an odd last pixel keeps its chroma value: 5 real pixels give 3.
    const std::size_t chroma = halveWidth ? (pixels + 1) / 2 : pixels;
    // cbAt stands for both chroma outputs: when it is given, crAt must be valid too.
    if (cbAt) {
        std::memcpy(cbAt, cb, chroma * sizeof(float));
        std::memcpy(crAt, cr, chroma * sizeof(float));
    }
}

} // namespace detail

QuantPlan makeQuantPlan(const JpegTables& tables, const std::array<std::int32_t, 64>& quant) {
    QuantPlan plan{};
    for (std::size_t k = 0; k < 64; ++k) {
        plan.NaturalPos[k] = static_cast<std::uint8_t>(NaturalIndex(tables, k));
        plan.Quant[k] = quant[k];
        // Quant follows zig-zag order but the reciprocals follow natural order, to line up with
        // the DCT values the vector code loads. Quantisers must not be 0, since they are divisors
        // here and in quantizeBlockPortable.
        plan.Reciprocal[plan.NaturalPos[k]] = 1.0f / static_cast<float>(quant[k]);
        plan.HalfReciprocal[plan.NaturalPos[k]] = plan.Reciprocal[plan.NaturalPos[k]] / 2;
        // Swaps row and column: natural position 10 (row 1, column 2) becomes 2 * 8 + 1 = 17.
        const std::size_t transposed = (plan.NaturalPos[k] % 8) * 8 + plan.NaturalPos[k] / 8;
        plan.TransposedReciprocal[transposed] = plan.Reciprocal[plan.NaturalPos[k]];
        plan.TransposedQuant[transposed] = static_cast<float>(quant[k]);
        // Highest remainder the checked transform accepts; for quantiser 1 it is about 0.99585. A
        // larger remainder is too close to the next multiple, and the block is transformed again
        // exactly.
        plan.TransposedUpper[transposed] =
            static_cast<float>(quant[k]) - detail::SingleTransformMargin;
    }
    return plan;
}

const QuantPlan& quantPlanOf(int table, int quality) {
    // One flag per table and quality lets threads build different plans without waiting for each
    // other, while callers wanting the same plan wait until it is complete. The indices are not
    // checked, so table must be 0 or 1 and quality within 0..MaxQuality.
    static std::array<std::array<std::once_flag, MaxQuality + 1>, 2> made;
    static std::array<std::array<QuantPlan, MaxQuality + 1>, 2> plans;
    const auto t = static_cast<std::size_t>(table);
    const auto q = static_cast<std::size_t>(quality);
    std::call_once(made[t][q], [t, quality, &plan = plans[t][q]] {
        const JpegTables& tables = InitJPEGTables();
        std::array<std::int32_t, 64> quant;
        for (std::size_t k = 0; k < 64; ++k) {
            quant[k] = ScaleQuantTable(tables.BaseQuant[t][k], quality);
        }
        plan = makeQuantPlan(tables, quant);
    });
    return plans[t][q];
}

const BlockKernels& portableKernels() {
    static const BlockKernels kernels{
        "portable",
        lumaRowPortable,
        chromaRowPortable,
        colourRowsPortable,
        quantizeBlockPortable,
        transformBlockPortable,
        transformBlockPairPortable,
        detail::quantizeThenPrepare<quantizeBlockPortable, detail::prepareBlockPortable>,
        detail::transformThenPrepare<transformBlockPortable, detail::prepareBlockPortable>,
        detail::prepareBlockPortable,
        CodePreparedMcus,
        PutPreparedWords,
        PutPreparedWordsToBits};
    return kernels;
}

std::vector<const BlockKernels*> availableKernels() {
    // The order matters: bestKernels takes the last entry, so faster sets must come later. The
    // portable set keeps the list from ever being empty.
    std::vector<const BlockKernels*> kernels{&portableKernels()};
    for (const BlockKernels* set : {avx2Kernels(), avx512Kernels()}) {
        if (set) {
            kernels.push_back(set);
        }
    }
    return kernels;
}

const BlockKernels* kernelsNamed(std::string_view name) {
    for (const BlockKernels* set : availableKernels()) {
        // The whole name must match, including case.
        if (name == set->name) {
            return set;
        }
    }
    return nullptr;
}

const BlockKernels& bestKernels() {
    // The choice is made once, on the first call; the temporary vector is then gone, but the set
    // it pointed to remains.
    static const BlockKernels& kernels = *availableKernels().back();
    return kernels;
}

} // namespace kavrel::jpeg
