#include "BlockKernels.h"

#include "ForwardDCT.h"
#include "HuffmanCoder.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KAVREL_JPEG_HAVE_AVX2 1
#include <immintrin.h>
#endif

namespace kavrel::jpeg {

#if KAVREL_JPEG_HAVE_AVX2

// These kernels compute exactly what the portable ones compute, eight lanes at a time: the
// transform with the same single- and double-precision operations in the same order, each
// lane rounded as the scalar code rounds; the colours as exact integer sums, rounded once as
// the exact double sums are. Only the functions below are built for AVX2, and they run
// only after the processor has been asked, so the library still runs on any x86-64.
#define KAVREL_AVX2 __attribute__((target("avx2,fma")))
#define KAVREL_AVX2_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

namespace {

// ---- Colour conversion ----------------------------------------------------------------

// The colours of whole rows in 32-bit integers. Every coefficient (a single-precision value)
// and the offset are whole multiples of 2^-27, so G * cg + R * cr + B * cb + offset is
// exactly N * 2^-27 for an integer N, which the double-precision sum of the portable code
// holds exactly too; rounding it to single precision is the only rounding of either. With
// each coefficient split as C = H * 2^13 + L (0 <= L < 2^13), multiply-adds of 16-bit
// pairs give N = NH * 2^13 + NL, and one fused multiply-add NH * 2^-14 + NL * 2^-27 rounds
// N * 2^-27 once: the same value, bit for bit, with no conversion to double.
//
// Nor to single precision: bytes of at most 255 bound NL below 3 * 255 * 2^13 + 2^13 < 2^23.
// H is about the coefficient times 2^14: Y's three are positive and sum to 1, its offset
// -128 gives -2^21, so NH lies within -2^21 .. 255 * 2^14 - 2^21; Cb's and Cr's sum to 0 with
// halves of 0.5 and no offset, so NH lies within +-255 * 2^13. Either way |NH| < 2^22. So
// the bits 0x4B000000 + NL are the single-precision value 2^23 + NL, and 0x4B400000 + NH are
// 1.5 * 2^23 + NH, both exactly (the spacing there is 1); the constants are added with the
// offsets. 2^23 + NL scaled by 2^-27 less 2^-4 is NL * 2^-27 exactly in one fused
// multiply-add, and 1.5 * 2^23 + NH less 1.5 * 2^23 is NH exactly. The conversions from
// integers, which all need the same few execution units, are left out. The tests prove it
// for every colour.
struct IntegerColour {
    std::int32_t lowGR, lowB, highGR, highB, lowOffset, highOffset; // 16-bit pairs: G, R
};

IntegerColour integerColour(const JpegTables& t, std::size_t row) {
    const auto scaled = [](float c) {
        return static_cast<std::int64_t>(static_cast<double>(c) * 134217728.0); // 2^27
    };
    const std::int64_t r = scaled(t.ColorMatrix[3 * row]);
    const std::int64_t g = scaled(t.ColorMatrix[3 * row + 1]);
    const std::int64_t b = scaled(t.ColorMatrix[3 * row + 2]);
    const std::int64_t offset = scaled(t.ColorOffset[row]);
    const auto low = [](std::int64_t c) {
        return static_cast<std::uint32_t>(c & 0x1FFF);
    };
    const auto high = [](std::int64_t c) {
        return static_cast<std::uint32_t>((c >> 13) & 0xFFFF);
    };
    return {static_cast<std::int32_t>(low(g) | low(r) << 16),
            static_cast<std::int32_t>(low(b)),
            static_cast<std::int32_t>(high(g) | high(r) << 16),
            static_cast<std::int32_t>(high(b)),
            static_cast<std::int32_t>((offset & 0x1FFF) + 0x4B000000),
            static_cast<std::int32_t>((offset >> 13) + 0x4B400000)};
}

const std::array<IntegerColour, 3> integerColours = [] {
    const JpegTables& t = InitJPEGTables();
    return std::array<IntegerColour, 3>{integerColour(t, 0), integerColour(t, 1),
                                        integerColour(t, 2)};
}();

struct PackedColour {
    __m256i lowGR, lowB, highGR, highB, lowOffset, highOffset;
};

KAVREL_AVX2_INLINE PackedColour packedColour(std::size_t row) {
    const IntegerColour& c = integerColours[row];
    return {_mm256_set1_epi32(c.lowGR),     _mm256_set1_epi32(c.lowB),
            _mm256_set1_epi32(c.highGR),    _mm256_set1_epi32(c.highB),
            _mm256_set1_epi32(c.lowOffset), _mm256_set1_epi32(c.highOffset)};
}

// Eight pixels, one per 32-bit lane: G | R << 16, and B.
struct PackedPixels {
    __m256i gr, b;
};

// Pixels 0..7 from p, which reads 24 (or 32) bytes exactly: lane half 0 takes pixels 0..3
// from bytes 0..15, half 1 pixels 4..7 from bytes 8..23 (16..31).
template <int bytesPerPixel> KAVREL_AVX2_INLINE PackedPixels loadPacked(const std::uint8_t* p) {
    __m256i both;
    __m256i grOrder, bOrder;
    if constexpr (bytesPerPixel == 3) {
        both = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), 1);
        grOrder = _mm256_setr_epi8(1, -1, 2, -1, 4, -1, 5, -1, 7, -1, 8, -1, 10, -1, 11, -1, //
                                   5, -1, 6, -1, 8, -1, 9, -1, 11, -1, 12, -1, 14, -1, 15, -1);
        bOrder = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1, //
                                  4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1, 13, -1, -1, -1);
    } else {
        both = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        grOrder = _mm256_setr_epi8(1, -1, 2, -1, 5, -1, 6, -1, 9, -1, 10, -1, 13, -1, 14, -1, //
                                   1, -1, 2, -1, 5, -1, 6, -1, 9, -1, 10, -1, 13, -1, 14, -1);
        bOrder = _mm256_setr_epi8(0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1, //
                                  0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1);
    }
    return {_mm256_shuffle_epi8(both, grOrder), _mm256_shuffle_epi8(both, bOrder)};
}

KAVREL_AVX2_INLINE __m256 colourOf(const PackedPixels& p, const PackedColour& c) {
    const __m256i low = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(p.gr, c.lowGR), _mm256_madd_epi16(p.b, c.lowB)),
        c.lowOffset);
    const __m256i high = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(p.gr, c.highGR), _mm256_madd_epi16(p.b, c.highB)),
        c.highOffset);
    const __m256 lowScaled = _mm256_fmadd_ps(_mm256_castsi256_ps(low), _mm256_set1_ps(0x1p-27f),
                                             _mm256_set1_ps(-0x1p-4f));
    const __m256 highValue = _mm256_sub_ps(_mm256_castsi256_ps(high), _mm256_set1_ps(0x1.8p23f));
    return _mm256_fmadd_ps(highValue, _mm256_set1_ps(0x1p-14f), lowScaled);
}

// Neighbouring pixels of a (0..7) and b (8..15) averaged rounding down, per 16-bit channel
// (no sum reaches 2^16). hadd gives [a01 a23 b01 b23 | a45 a67 b45 b67]; the permutation puts
// them in pixel order.
KAVREL_AVX2_INLINE __m256i averagePackedPairs(__m256i a, __m256i b) {
    const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    return _mm256_srli_epi16(_mm256_permutevar8x32_epi32(_mm256_hadd_epi32(a, b), order), 1);
}

KAVREL_AVX2_INLINE PackedPixels averagePackedRows(const PackedPixels& u, const PackedPixels& l) {
    return {_mm256_srli_epi16(_mm256_add_epi16(u.gr, l.gr), 1),
            _mm256_srli_epi16(_mm256_add_epi16(u.b, l.b), 1)};
}

// Y of one image row's eight (or sixteen) pixels from p, unless withLuma is false, and the
// chroma pixels made from them.
template <int bytesPerPixel, bool halveWidth, bool withLuma>
KAVREL_AVX2_INLINE PackedPixels lumaAndReduce(const std::uint8_t* p, const PackedColour& luma,
                                              float* y) {
    const PackedPixels first = loadPacked<bytesPerPixel>(p);
    if (withLuma)
        _mm256_storeu_ps(y, colourOf(first, luma));
    if (!halveWidth) {
        return first;
    }
    const PackedPixels second = loadPacked<bytesPerPixel>(p + 8 * bytesPerPixel);
    if (withLuma)
        _mm256_storeu_ps(y + 8, colourOf(second, luma));
    return {averagePackedPairs(first.gr, second.gr), averagePackedPairs(first.b, second.b)};
}

// A row shape, fixed when compiled: the loops test nothing but their ends.
struct Shape {
    int bytesPerPixel;
    bool halveWidth;
    bool withLower;
    bool withLuma;
};

// Y of eight (or sixteen) pixels of the upper row (and of the lower one), and Cb, Cr of the
// eight chroma pixels made from them.
template <Shape shape>
KAVREL_AVX2_INLINE void colourGroup(const std::uint8_t* upper, const std::uint8_t* lower,
                                    const PackedColour& luma, const PackedColour& cbColour,
                                    const PackedColour& crColour, float* yUpper, float* yLower,
                                    float* cb, float* cr) {
    PackedPixels p =
        lumaAndReduce<shape.bytesPerPixel, shape.halveWidth, shape.withLuma>(upper, luma, yUpper);
    if (shape.withLower)
        p = averagePackedRows(
            p, lumaAndReduce<shape.bytesPerPixel, shape.halveWidth, shape.withLuma>(lower, luma,
                                                                                    yLower));
    _mm256_storeu_ps(cb, colourOf(p, cbColour));
    _mm256_storeu_ps(cr, colourOf(p, crColour));
}

// colourRowsAvx2 (or chromaRowAvx2, without luma) for one row shape.
template <Shape shape>
KAVREL_AVX2_INLINE void colourRowsOfShape(const std::uint8_t* upper, const std::uint8_t* lower,
                                          int width, float* yUpper, float* yLower, float* cb,
                                          float* cr) {
    constexpr int bytesPerPixel = shape.bytesPerPixel;
    const PackedColour luma = packedColour(0);
    const PackedColour cbColour = packedColour(1);
    const PackedColour crColour = packedColour(2);
    constexpr int step = shape.halveWidth ? 2 : 1; // image pixels per chroma pixel
    int cx = 0;
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * bytesPerPixel;
    for (; step * (cx + 8) <= width; cx += 8) {
        const int x = step * cx;
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * bytesPerPixel;
        detail::prefetchAhead(upper, shape.withLower ? lower : nullptr, at, rowBytes);
        colourGroup<shape>(upper + at, shape.withLower ? lower + at : nullptr, luma, cbColour,
                           crColour, shape.withLuma ? yUpper + x : nullptr,
                           shape.withLuma && shape.withLower ? yLower + x : nullptr, cb + cx,
                           cr + cx);
    }
    const int done = step * cx;
    if (done < width) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(done) * bytesPerPixel;
        detail::TailGroup tail(upper + at, shape.withLower ? lower + at : nullptr, width - done,
                               bytesPerPixel, shape.halveWidth);
        colourGroup<shape>(tail.upper, tail.lower, luma, cbColour, crColour, tail.yUpper,
                           tail.yLower, tail.cb, tail.cr);
        tail.store(width - done, shape.halveWidth, shape.withLuma ? yUpper + done : nullptr,
                   shape.withLuma && shape.withLower ? yLower + done : nullptr, cb + cx, cr + cx);
    }
}

template <int bytesPerPixel, bool halveWidth, bool withLuma>
KAVREL_AVX2_INLINE void colourRowsOfHalving(const std::uint8_t* upper, const std::uint8_t* lower,
                                            int width, float* yUpper, float* yLower, float* cb,
                                            float* cr) {
    if (lower)
        colourRowsOfShape<Shape{bytesPerPixel, halveWidth, true, withLuma}>(upper, lower, width,
                                                                            yUpper, yLower, cb, cr);
    else
        colourRowsOfShape<Shape{bytesPerPixel, halveWidth, false, withLuma}>(
            upper, lower, width, yUpper, yLower, cb, cr);
}

template <bool withLuma>
KAVREL_AVX2_INLINE void colourRowsOfAnyShape(const std::uint8_t* upper, const std::uint8_t* lower,
                                             int width, int bytesPerPixel, bool halveWidth,
                                             float* yUpper, float* yLower, float* cb, float* cr) {
    if (bytesPerPixel == 3) {
        if (halveWidth)
            colourRowsOfHalving<3, true, withLuma>(upper, lower, width, yUpper, yLower, cb, cr);
        else
            colourRowsOfHalving<3, false, withLuma>(upper, lower, width, yUpper, yLower, cb, cr);
    } else {
        if (halveWidth)
            colourRowsOfHalving<4, true, withLuma>(upper, lower, width, yUpper, yLower, cb, cr);
        else
            colourRowsOfHalving<4, false, withLuma>(upper, lower, width, yUpper, yLower, cb, cr);
    }
}

template <int bytesPerPixel>
KAVREL_AVX2_INLINE void lumaRowOfDepth(const std::uint8_t* row, int width, float* y) {
    const PackedColour luma = packedColour(0);
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * bytesPerPixel;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * bytesPerPixel;
        detail::prefetchAhead(row, nullptr, at, rowBytes);
        _mm256_storeu_ps(y + x, colourOf(loadPacked<bytesPerPixel>(row + at), luma));
    }
    if (x < width) {
        detail::TailGroup tail(row + static_cast<std::ptrdiff_t>(x) * bytesPerPixel, nullptr,
                               width - x, bytesPerPixel, false);
        _mm256_store_ps(tail.yUpper, colourOf(loadPacked<bytesPerPixel>(tail.upper), luma));
        tail.store(width - x, false, y + x, nullptr, nullptr, nullptr);
    }
}

KAVREL_AVX2 void lumaRowAvx2(const std::uint8_t* row, int width, int bytesPerPixel, float* y) {
    if (bytesPerPixel == 3)
        lumaRowOfDepth<3>(row, width, y);
    else
        lumaRowOfDepth<4>(row, width, y);
}

KAVREL_AVX2 void colourRowsAvx2(const std::uint8_t* upper, const std::uint8_t* lower, int width,
                                int bytesPerPixel, bool halveWidth, float* yUpper, float* yLower,
                                float* cb, float* cr) {
    colourRowsOfAnyShape<true>(upper, lower, width, bytesPerPixel, halveWidth, yUpper, yLower, cb,
                               cr);
}

KAVREL_AVX2 void chromaRowAvx2(const std::uint8_t* upper, const std::uint8_t* lower, int width,
                               int bytesPerPixel, bool halveWidth, float* cb, float* cr) {
    colourRowsOfAnyShape<false>(upper, lower, width, bytesPerPixel, halveWidth, nullptr, nullptr,
                                cb, cr);
}

// ---- Forward DCT and quantisation -----------------------------------------------------

KAVREL_AVX2_INLINE void transpose8(__m256* r) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
    const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
    const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]);
    const __m256 t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]);
    const __m256 t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44);
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44);
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44);
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44);
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// A single-precision vector as two halves of four doubles, and back.
struct Wide {
    __m256d low, high;
};

KAVREL_AVX2_INLINE Wide widen(__m256 v) {
    return {_mm256_cvtps_pd(_mm256_castps256_ps128(v)),
            _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1))};
}

KAVREL_AVX2_INLINE __m256 narrow(__m256d low, __m256d high) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)), _mm256_cvtpd_ps(high),
                                1);
}

// u * a + v * b and u * a - v * b in double, from single-precision u and v.
KAVREL_AVX2_INLINE __m256 sumOfProducts(const Wide& u, __m256d a, const Wide& v, __m256d b) {
    return narrow(_mm256_add_pd(_mm256_mul_pd(u.low, a), _mm256_mul_pd(v.low, b)),
                  _mm256_add_pd(_mm256_mul_pd(u.high, a), _mm256_mul_pd(v.high, b)));
}

KAVREL_AVX2_INLINE __m256 differenceOfProducts(const Wide& u, __m256d a, const Wide& v, __m256d b) {
    return narrow(_mm256_sub_pd(_mm256_mul_pd(u.low, a), _mm256_mul_pd(v.low, b)),
                  _mm256_sub_pd(_mm256_mul_pd(u.high, a), _mm256_mul_pd(v.high, b)));
}

// The one-dimensional transform of ForwardDCT8x8 on eight lanes at once. "(...) / 2" is
// folded into halved constants: halving is exact in binary floating point and commutes
// with rounding, so x * (c / 2) equals (x * c) / 2 and a * (c / 2) + b * (s / 2) equals
// (a * c + b * s) / 2, bit for bit, for every value that arises here.
KAVREL_AVX2_INLINE void transform8(__m256* x) {
    const __m256d c4 = _mm256_set1_pd(dct::c4);
    const __m256d halfC4 = _mm256_set1_pd(dct::c4 / 2);
    const __m256d halfC2 = _mm256_set1_pd(dct::c2 / 2);
    const __m256d halfS2 = _mm256_set1_pd(dct::s2 / 2);
    const __m256d halfC1 = _mm256_set1_pd(dct::c1 / 2);
    const __m256d halfS1 = _mm256_set1_pd(dct::s1 / 2);
    const __m256d halfC5 = _mm256_set1_pd(dct::c5 / 2);
    const __m256d halfS5 = _mm256_set1_pd(dct::s5 / 2);

    const __m256 a07 = _mm256_add_ps(x[0], x[7]);
    const __m256 d07 = _mm256_sub_ps(x[0], x[7]);
    const __m256 a16 = _mm256_add_ps(x[1], x[6]);
    const __m256 d16 = _mm256_sub_ps(x[1], x[6]);
    const __m256 a25 = _mm256_add_ps(x[2], x[5]);
    const __m256 d25 = _mm256_sub_ps(x[2], x[5]);
    const __m256 a34 = _mm256_add_ps(x[3], x[4]);
    const __m256 d34 = _mm256_sub_ps(x[3], x[4]);

    const Wide e = widen(_mm256_add_ps(a25, a16));
    const Wide m = widen(_mm256_add_ps(a34, a07));
    x[0] = narrow(_mm256_mul_pd(_mm256_add_pd(e.low, m.low), halfC4),
                  _mm256_mul_pd(_mm256_add_pd(e.high, m.high), halfC4));
    x[4] = narrow(_mm256_mul_pd(_mm256_sub_pd(m.low, e.low), halfC4),
                  _mm256_mul_pd(_mm256_sub_pd(m.high, e.high), halfC4));

    const Wide p = widen(_mm256_sub_ps(a07, a34));
    const Wide q = widen(_mm256_sub_ps(a16, a25));
    x[2] = sumOfProducts(p, halfC2, q, halfS2);
    x[6] = differenceOfProducts(p, halfS2, q, halfC2);

    const Wide wd16 = widen(d16);
    const Wide wd25 = widen(d25);
    const __m256 b = narrow(_mm256_mul_pd(_mm256_add_pd(wd16.low, wd25.low), c4),
                            _mm256_mul_pd(_mm256_add_pd(wd16.high, wd25.high), c4));
    const __m256 t = narrow(_mm256_mul_pd(_mm256_sub_pd(wd16.low, wd25.low), c4),
                            _mm256_mul_pd(_mm256_sub_pd(wd16.high, wd25.high), c4));
    const Wide u = widen(_mm256_add_ps(d07, b));
    const Wide v = widen(_mm256_add_ps(d34, t));
    x[1] = sumOfProducts(u, halfC1, v, halfS1);
    x[7] = differenceOfProducts(u, halfS1, v, halfC1);

    const Wide bPrime = widen(_mm256_sub_ps(d07, b));
    const Wide tPrime = widen(_mm256_sub_ps(d34, t));
    x[5] = sumOfProducts(bPrime, halfC5, tPrime, halfS5);
    x[3] = differenceOfProducts(bPrime, halfS5, tPrime, halfC5);
}

// Byte shuffles that put 64 coefficients, held as four vectors of 16 in natural order,
// into zig-zag order. Destination vector d takes from each source vector s through one
// in-lane shuffle of s and one of s with its halves swapped; unused bytes come out 0.
struct ZigZagShuffles {
    alignas(32) std::uint8_t mask[4][4][2][32];
};

ZigZagShuffles makeZigZagShuffles() {
    ZigZagShuffles shuffles;
    std::memset(shuffles.mask, 0x80, sizeof shuffles.mask);
    const JpegTables& tables = InitJPEGTables();
    for (std::size_t k = 0; k < 64; ++k) {
        const std::size_t natural = NaturalIndex(tables, k);
        const std::size_t d = k / 16, e = k % 16;
        const std::size_t s = natural / 16, f = natural % 16;
        const std::size_t swapped = (e / 8 != f / 8) ? 1 : 0;
        for (std::size_t byte = 0; byte < 2; ++byte) {
            shuffles.mask[d][s][swapped][(e / 8) * 16 + (e % 8) * 2 + byte] =
                static_cast<std::uint8_t>((f % 8) * 2 + byte);
        }
    }
    return shuffles;
}

const ZigZagShuffles& zigZagShuffles() {
    static const ZigZagShuffles shuffles = makeZigZagShuffles();
    return shuffles;
}

// n = the value rounded to the nearest integer, halves to even; then n div q, truncating,
// as RN((|n| + 1/2) * RN(1/q)) truncated, with n's sign: for |n| <= 4096 and q = 1..255
// the rounded product stays within 2^-11 of (|n| + 1/2) / q, whose distance to the nearest
// integer is at least 1 / (2q), so truncation gives floor(|n| / q) exactly. (DCT values
// of 8-bit samples stay within +-2048.)
struct Quotient {
    __m256 n;        // the values rounded
    __m256 quotient; // RN((|n| + 1/2) * RN(1/q)), never negative
};

KAVREL_AVX2_INLINE Quotient quotientOf(__m256 values, const QuantPlan& plan, int row) {
    const __m256 signBit = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u)));
    const __m256 n = _mm256_round_ps(values, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    return {n, _mm256_fmadd_ps(_mm256_andnot_ps(signBit, n),
                               _mm256_load_ps(plan.Reciprocal.data() + 8 * row),
                               _mm256_load_ps(plan.HalfReciprocal.data() + 8 * row))};
}

KAVREL_AVX2_INLINE void quantize8(const __m256* rows, const QuantPlan& plan, std::int16_t* coef) {
    __m256i q[8];
    const __m256 signBit = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u)));
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        const Quotient r = quotientOf(rows[i], plan, i);
        q[i] = _mm256_cvttps_epi32(_mm256_or_ps(r.quotient, _mm256_and_ps(r.n, signBit)));
    }
    // Sixteen 16-bit values per vector, natural order; every value lies within +-2047.
    __m256i natural[4];
    __m256i swapped[4];
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        natural[i] = _mm256_permute4x64_epi64(_mm256_packs_epi32(q[2 * i], q[2 * i + 1]), 0xD8);
        swapped[i] = _mm256_permute2x128_si256(natural[i], natural[i], 0x01);
    }
    const ZigZagShuffles& shuffles = zigZagShuffles();
#pragma GCC unroll 8
    for (int d = 0; d < 4; ++d) {
        __m256i out = _mm256_setzero_si256();
#pragma GCC unroll 8
        for (int s = 0; s < 4; ++s) {
            const auto* direct = reinterpret_cast<const __m256i*>(shuffles.mask[d][s][0]);
            const auto* across = reinterpret_cast<const __m256i*>(shuffles.mask[d][s][1]);
            out = _mm256_or_si256(out, _mm256_shuffle_epi8(natural[s], _mm256_load_si256(direct)));
            out = _mm256_or_si256(out, _mm256_shuffle_epi8(swapped[s], _mm256_load_si256(across)));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(coef + 16 * d), out);
    }
}

// Byte shuffles that put the non-zero flags of 64 quantised values into zig-zag order. The
// values, as two signed packs of four rows each leave them (rows 0-3 in A, 4-7 in B; per
// 128-bit lane L, columns 4L..4L+3 of each row in turn), go through one in-lane shuffle of
// each source and one of it with its halves swapped per half of the flags; unused bytes come
// out 0.
struct ZigZagFlagShuffles {
    alignas(32) std::uint8_t mask[2][2][2][32]; // [half][source][swapped][byte]
};

// With transposed, the values are in transposed order (register i holding column i).
ZigZagFlagShuffles makeZigZagFlagShuffles(bool transposed) {
    ZigZagFlagShuffles shuffles;
    std::memset(shuffles.mask, 0x80, sizeof shuffles.mask);
    const JpegTables& tables = InitJPEGTables();
    for (std::size_t k = 0; k < 64; ++k) {
        const std::size_t n = NaturalIndex(tables, k);
        const std::size_t row = transposed ? n % 8 : n / 8, column = transposed ? n / 8 : n % 8;
        const std::size_t half = k / 32, e = k % 32;
        const std::size_t swapped = (column / 4 != e / 16) ? 1 : 0;
        shuffles.mask[half][row / 4][swapped][e] =
            static_cast<std::uint8_t>(4 * (row % 4) + column % 4);
    }
    return shuffles;
}

const ZigZagFlagShuffles zigZagFlagShuffles = makeZigZagFlagShuffles(false);
const ZigZagFlagShuffles transposedFlagShuffles = makeZigZagFlagShuffles(true);

// Bit k set for each zig-zag entry k whose magnitude (eight registers of eight, within
// 0..2047) is not zero, the registers ordered as shuffles expects.
KAVREL_AVX2_INLINE std::uint64_t nonZeroFlags(const __m256i* magnitude,
                                              const ZigZagFlagShuffles& shuffles) {
    // The saturating packs keep every non-zero magnitude non-zero.
    const __m256i sources[2] = {_mm256_packs_epi16(_mm256_packs_epi32(magnitude[0], magnitude[1]),
                                                   _mm256_packs_epi32(magnitude[2], magnitude[3])),
                                _mm256_packs_epi16(_mm256_packs_epi32(magnitude[4], magnitude[5]),
                                                   _mm256_packs_epi32(magnitude[6], magnitude[7]))};
    const __m256i swappedSources[2] = {_mm256_permute2x128_si256(sources[0], sources[0], 0x01),
                                       _mm256_permute2x128_si256(sources[1], sources[1], 0x01)};
    std::uint64_t zeros = 0;
#pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
        __m256i flags = _mm256_setzero_si256();
#pragma GCC unroll 2
        for (int source = 0; source < 2; ++source) {
            const auto* mask = shuffles.mask[half][source];
            flags = _mm256_or_si256(
                flags,
                _mm256_shuffle_epi8(sources[source],
                                    _mm256_load_si256(reinterpret_cast<const __m256i*>(mask[0]))));
            flags = _mm256_or_si256(
                flags,
                _mm256_shuffle_epi8(swappedSources[source],
                                    _mm256_load_si256(reinterpret_cast<const __m256i*>(mask[1]))));
        }
        const auto zero = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(flags, _mm256_setzero_si256())));
        zeros |= static_cast<std::uint64_t>(zero) << (32 * half);
    }
    return ~zeros;
}

// quantize8 and prepareBlockAvx2 in one: the quotients' magnitudes and signs give the size
// categories and extra bits directly, in natural order, and only the non-zero flags are put
// into zig-zag order. The magnitude m = trunc(quotient) is the one quantize8 takes; for
// quotient >= 1 it has the quotient's binary exponent, which is therefore its category less
// one, and below 1 it is 0 (category 0).
KAVREL_AVX2_INLINE std::uint64_t* quantizePrepare8(const __m256* rows, const QuantPlan& plan,
                                                   int table, std::uint64_t* head) {
    alignas(32) std::uint32_t part[64];
    __m256i magnitude[8];
    const __m256i one = _mm256_set1_epi32(1);
    int dc = 0;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        const auto [n, quotient] = quotientOf(rows[i], plan, i);
        const __m256i m = _mm256_cvttps_epi32(quotient);
        const __m256i sign = _mm256_srai_epi32(_mm256_castps_si256(n), 31);
        const __m256i category =
            _mm256_max_epi32(_mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(quotient), 23),
                                              _mm256_set1_epi32(126)),
                             _mm256_setzero_si256());
        const __m256i mask = _mm256_sub_epi32(_mm256_sllv_epi32(one, category), one);
        const __m256i extra = _mm256_and_si256(_mm256_xor_si256(m, sign), mask);
        _mm256_store_si256(reinterpret_cast<__m256i*>(part + 8 * i),
                           _mm256_or_si256(_mm256_slli_epi32(extra, 5), category));
        magnitude[i] = m;
        if (i == 0) {
            dc = _mm256_cvtsi256_si32(_mm256_sub_epi32(_mm256_xor_si256(m, sign), sign));
        }
    }
    return detail::codesFromNaturalPartsAvx2(part, nonZeroFlags(magnitude, zigZagFlagShuffles), dc,
                                             table, head);
}

KAVREL_AVX2 std::uint64_t* quantizePrepareBlockAvx2(const float* values, const QuantPlan& plan,
                                                    int table, std::uint64_t* out) {
    __m256 rows[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        rows[i] = _mm256_loadu_ps(values + 8 * i);
    }
    return quantizePrepare8(rows, plan, table, out);
}

// ---- The checked single-precision transform ---------------------------------------------
//
// transform8's flowgraph in single precision alone: the constants rounded to single
// precision, each pair of products as one product and one fused multiply-add, and the column
// transform first, which leaves the values transposed (vector u holds column u) and saves a
// transposition. No conversion to double and back, which transform8 needs twenty times for
// every eight lanes, and about a third as many operations.
//
// Its values v' are not ForwardDCT8x8's values v, but near them: with inputs within +-128
// (the colour kernels' values, and 0) every rounding of either is at most 2^-24 (2^-53 in
// double) of a bound on the magnitude of its result, and summed through the linear steps
// that follow each one, |v' - v| stays below 1.3e-3 for every one of the 64 values (the
// tests compute this bound step by step for both flowgraphs); detail::SingleTransformBound,
// 2^-8, is three times as much. Quantised, v gives sign(v) * floor(N / q) for N =
// round-half-even(|v|), which is floor((|v| + 1/2) / q) wherever |v| + 1/2 is not a
// multiple of q. So wherever |v'| + 1/2 lies farther than the bound from every multiple of
// q, |v| + 1/2 lies between the same two multiples and quantises alike; near 0, where v
// and v' may differ in sign, both give 0 (q - 1/2 >= 1/2 is far beyond the bound). The
// check takes a = RN(|v'| + 1/2) (off by 2^-13 at most), m = floor(RN(a * RN(1/q))) and
// the remainder r = RN(a - m * q) (off by 2^-16 at most), and accepts m only when r lies
// within [margin, q - margin], the margin being the bound plus those two; a floor one off
// leaves r outside, too. A block with any other value is transformed again by transform8
// and quantised as ever: 1 to 2 % of a photo's blocks at quality 50, a third or more at
// quality 100, where every quantiser is 1.

KAVREL_AVX2_INLINE void transform8Single(__m256* x) {
    const __m256 c4 = _mm256_set1_ps(static_cast<float>(dct::c4));
    const __m256 halfC4 = _mm256_set1_ps(static_cast<float>(dct::c4 / 2));
    const __m256 halfC2 = _mm256_set1_ps(static_cast<float>(dct::c2 / 2));
    const __m256 halfS2 = _mm256_set1_ps(static_cast<float>(dct::s2 / 2));
    const __m256 halfC1 = _mm256_set1_ps(static_cast<float>(dct::c1 / 2));
    const __m256 halfS1 = _mm256_set1_ps(static_cast<float>(dct::s1 / 2));
    const __m256 halfC5 = _mm256_set1_ps(static_cast<float>(dct::c5 / 2));
    const __m256 halfS5 = _mm256_set1_ps(static_cast<float>(dct::s5 / 2));

    const __m256 a07 = _mm256_add_ps(x[0], x[7]);
    const __m256 d07 = _mm256_sub_ps(x[0], x[7]);
    const __m256 a16 = _mm256_add_ps(x[1], x[6]);
    const __m256 d16 = _mm256_sub_ps(x[1], x[6]);
    const __m256 a25 = _mm256_add_ps(x[2], x[5]);
    const __m256 d25 = _mm256_sub_ps(x[2], x[5]);
    const __m256 a34 = _mm256_add_ps(x[3], x[4]);
    const __m256 d34 = _mm256_sub_ps(x[3], x[4]);

    const __m256 e = _mm256_add_ps(a25, a16);
    const __m256 m = _mm256_add_ps(a34, a07);
    x[0] = _mm256_mul_ps(_mm256_add_ps(e, m), halfC4);
    x[4] = _mm256_mul_ps(_mm256_sub_ps(m, e), halfC4);

    const __m256 p = _mm256_sub_ps(a07, a34);
    const __m256 q = _mm256_sub_ps(a16, a25);
    x[2] = _mm256_fmadd_ps(p, halfC2, _mm256_mul_ps(q, halfS2));
    x[6] = _mm256_fmsub_ps(p, halfS2, _mm256_mul_ps(q, halfC2));

    const __m256 b = _mm256_mul_ps(_mm256_add_ps(d16, d25), c4);
    const __m256 t = _mm256_mul_ps(_mm256_sub_ps(d16, d25), c4);
    const __m256 u = _mm256_add_ps(d07, b);
    const __m256 v = _mm256_add_ps(d34, t);
    x[1] = _mm256_fmadd_ps(u, halfC1, _mm256_mul_ps(v, halfS1));
    x[7] = _mm256_fmsub_ps(u, halfS1, _mm256_mul_ps(v, halfC1));

    const __m256 bPrime = _mm256_sub_ps(d07, b);
    const __m256 tPrime = _mm256_sub_ps(d34, t);
    x[5] = _mm256_fmadd_ps(bPrime, halfC5, _mm256_mul_ps(tPrime, halfS5));
    x[3] = _mm256_fmsub_ps(bPrime, halfS5, _mm256_mul_ps(tPrime, halfC5));
}

// The words of the block whose checked single-precision values, transposed, are columns;
// null (and nothing written) when a value is too near a multiple of its quantiser.
KAVREL_AVX2_INLINE std::uint64_t* checkedPrepare8(const __m256* columns, const QuantPlan& plan,
                                                  int table, std::uint64_t* head) {
    alignas(32) std::uint32_t part[64];
    __m256i magnitude[8];
    const __m256i one = _mm256_set1_epi32(1);
    const __m256 signBit = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u)));
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 margin = _mm256_set1_ps(detail::SingleTransformMargin);
    __m256 near = _mm256_setzero_ps();
    int dc = 0;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        const __m256 a = _mm256_add_ps(_mm256_andnot_ps(signBit, columns[i]), half);
        const __m256 m = _mm256_floor_ps(
            _mm256_mul_ps(a, _mm256_load_ps(plan.TransposedReciprocal.data() + 8 * i)));
        const __m256 r =
            _mm256_fnmadd_ps(m, _mm256_load_ps(plan.TransposedQuant.data() + 8 * i), a);
        near = _mm256_or_ps(
            near, _mm256_or_ps(_mm256_cmp_ps(r, margin, _CMP_LT_OQ),
                               _mm256_cmp_ps(r, _mm256_load_ps(plan.TransposedUpper.data() + 8 * i),
                                             _CMP_GT_OQ)));
        const __m256i mi = _mm256_cvttps_epi32(m);
        const __m256i sign = _mm256_srai_epi32(_mm256_castps_si256(columns[i]), 31);
        // m is a whole number: its binary exponent is its category less one (0 for 0).
        const __m256i category = _mm256_max_epi32(
            _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(m), 23), _mm256_set1_epi32(126)),
            _mm256_setzero_si256());
        const __m256i mask = _mm256_sub_epi32(_mm256_sllv_epi32(one, category), one);
        const __m256i extra = _mm256_and_si256(_mm256_xor_si256(mi, sign), mask);
        _mm256_store_si256(reinterpret_cast<__m256i*>(part + 8 * i),
                           _mm256_or_si256(_mm256_slli_epi32(extra, 5), category));
        magnitude[i] = mi;
        if (i == 0) {
            dc = _mm256_cvtsi256_si32(_mm256_sub_epi32(_mm256_xor_si256(mi, sign), sign));
        }
    }
    if (_mm256_movemask_ps(near) != 0) [[unlikely]] {
        return nullptr;
    }
    return detail::codesFromTransposedPartsAvx2(
        part, nonZeroFlags(magnitude, transposedFlagShuffles), dc, table, head);
}

KAVREL_AVX2_INLINE void loadSingle(const float* block, std::size_t stride, __m256* r) {
#pragma GCC unroll 8
    for (std::size_t i = 0; i < 8; ++i) {
        r[i] = _mm256_loadu_ps(block + i * stride);
    }
}

// The block transformed as ForwardDCT8x8 transforms it, and its words.
KAVREL_AVX2_INLINE std::uint64_t* exactPrepare(const float* block, std::size_t stride,
                                               const QuantPlan& plan, int table,
                                               std::uint64_t* out) {
    __m256 r[8];
    loadSingle(block, stride, r);
    transpose8(r);
    transform8(r);
    transpose8(r);
    transform8(r);
    return quantizePrepare8(r, plan, table, out);
}

// Two blocks at a time, the steps of one beside those of the other.
KAVREL_AVX2 std::uint64_t* transformPrepareBlocksAvx2(const float* const* blocks, int count,
                                                      std::size_t stride, const QuantPlan& plan,
                                                      int table, std::uint64_t* out) {
    for (int b = 0; b < count; b += 2) {
        if (b + 1 == count) {
            __m256 r[8];
            loadSingle(blocks[b], stride, r);
            transform8Single(r);
            transpose8(r);
            transform8Single(r);
            if (std::uint64_t* end = checkedPrepare8(r, plan, table, out)) {
                return end;
            }
            return exactPrepare(blocks[b], stride, plan, table, out);
        }
        __m256 r[8], s[8];
        loadSingle(blocks[b], stride, r);
        loadSingle(blocks[b + 1], stride, s);
        transform8Single(r);
        transform8Single(s);
        transpose8(r);
        transpose8(s);
        transform8Single(r);
        transform8Single(s);
        std::uint64_t* end = checkedPrepare8(r, plan, table, out);
        out = end ? end : exactPrepare(blocks[b], stride, plan, table, out);
        end = checkedPrepare8(s, plan, table, out);
        out = end ? end : exactPrepare(blocks[b + 1], stride, plan, table, out);
    }
    return out;
}

KAVREL_AVX2 void quantizeBlockAvx2(const float* values, const QuantPlan& plan, std::int16_t* coef) {
    __m256 rows[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        rows[i] = _mm256_loadu_ps(values + 8 * i);
    }
    quantize8(rows, plan, coef);
}

KAVREL_AVX2 void transformBlockAvx2(const float* block, std::size_t stride, const QuantPlan& plan,
                                    std::int16_t* coef) {
    __m256 r[8];
#pragma GCC unroll 8
    for (std::size_t i = 0; i < 8; ++i) {
        r[i] = _mm256_loadu_ps(block + i * stride);
    }
    transpose8(r); // lanes are rows: the transform runs along each row
    transform8(r);
    transpose8(r); // lanes are columns: the transform runs along each column
    transform8(r);
    quantize8(r, plan, coef);
}

KAVREL_AVX2 void transformBlockPairAvx2(const float* a, const float* b, std::size_t stride,
                                        const QuantPlan& plan, std::int16_t* coefA,
                                        std::int16_t* coefB) {
    transformBlockAvx2(a, stride, plan, coefA);
    transformBlockAvx2(b, stride, plan, coefB);
}

} // namespace

const BlockKernels* avx2Kernels() {
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                                  __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                                  __builtin_cpu_supports("lzcnt");
    if (!supported) {
        return nullptr;
    }
    zigZagShuffles();
    static const BlockKernels kernels{"avx2",
                                      lumaRowAvx2,
                                      chromaRowAvx2,
                                      colourRowsAvx2,
                                      quantizeBlockAvx2,
                                      transformBlockAvx2,
                                      transformBlockPairAvx2,
                                      quantizePrepareBlockAvx2,
                                      transformPrepareBlocksAvx2,
                                      detail::prepareBlockAvx2,
                                      detail::codePreparedMcusBmi2,
                                      detail::putPreparedWordsBmi2,
                                      detail::putPreparedWordsToBitsBmi2};
    return &kernels;
}

#else

const BlockKernels* avx2Kernels() {
    return nullptr;
}

#endif

} // namespace kavrel::jpeg
