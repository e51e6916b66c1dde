#include "BlockKernels.h"

#include "ForwardDCT.h"
#include "HuffmanCoder.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KAVREL_JPEG_HAVE_AVX2 1
#include <immintrin.h>
#endif

namespace kavrel::jpeg {

#if KAVREL_JPEG_HAVE_AVX2

// These kernels compute exactly what the portable ones compute, eight lanes at a time:
// the same single- and double-precision operations in the same order, each lane rounded
// as the scalar code rounds. Only the functions below are built for AVX2, and they run
// only after the processor has been asked, so the library still runs on any x86-64.
#define KAVREL_AVX2 __attribute__((target("avx2,fma")))
#define KAVREL_AVX2_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

namespace {

// ---- Colour conversion ----------------------------------------------------------------

struct Channels {
    __m256i b, g, r; // eight pixels, one byte value per 32-bit lane
};

// Pixels 0..7 of 24-bit rows: reads bytes 0..23 exactly.
KAVREL_AVX2_INLINE Channels loadBgr24(const std::uint8_t* p) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));      // bytes 0..15
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)); // bytes 8..23
    const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    // Per 128-bit lane: blue bytes, green bytes, red bytes of four pixels, then zeros.
    const __m256i split =
        _mm256_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1, //
                         4, 7, 10, 13, 5, 8, 11, 14, 6, 9, 12, 15, -1, -1, -1, -1);
    const __m256i grouped = _mm256_shuffle_epi8(both, split);
    // [B0-3, B4-7, G0-3, G4-7 | R0-3, R4-7, -, -]
    const __m256i ordered =
        _mm256_permutevar8x32_epi32(grouped, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    const __m128i bg = _mm256_castsi256_si128(ordered);
    const __m128i r = _mm256_extracti128_si256(ordered, 1);
    return {_mm256_cvtepu8_epi32(bg), _mm256_cvtepu8_epi32(_mm_srli_si128(bg, 8)),
            _mm256_cvtepu8_epi32(r)};
}

// Pixels 0..7 of 32-bit rows; the fourth byte is dropped.
KAVREL_AVX2_INLINE Channels loadBgr32(const std::uint8_t* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    return {_mm256_and_si256(v, byteMask), _mm256_and_si256(_mm256_srli_epi32(v, 8), byteMask),
            _mm256_and_si256(_mm256_srli_epi32(v, 16), byteMask)};
}

KAVREL_AVX2_INLINE Channels loadPixels(const std::uint8_t* p, int bytesPerPixel) {
    return bytesPerPixel == 3 ? loadBgr24(p) : loadBgr32(p);
}

struct Coefficients {
    __m256d r, g, b, offset;
};

KAVREL_AVX2_INLINE Coefficients coefficients(const JpegTables& t, std::size_t row) {
    return {_mm256_set1_pd(static_cast<double>(t.ColorMatrix[3 * row])),
            _mm256_set1_pd(static_cast<double>(t.ColorMatrix[3 * row + 1])),
            _mm256_set1_pd(static_cast<double>(t.ColorMatrix[3 * row + 2])),
            _mm256_set1_pd(static_cast<double>(t.ColorOffset[row]))};
}

// G * cg + R * cr + B * cb + offset in double for four pixels, stored in single precision.
// A byte times a single-precision coefficient needs at most 32 significant bits, and the
// products and the offset lie on one grid of 2^-27 below 2^9: every product and partial sum
// is exact in double, so fusing the multiply-adds changes no rounding.
KAVREL_AVX2_INLINE __m128 colour4(__m128i b, __m128i g, __m128i r, const Coefficients& c) {
    __m256d sum = _mm256_fmadd_pd(_mm256_cvtepi32_pd(g), c.g, c.offset);
    sum = _mm256_fmadd_pd(_mm256_cvtepi32_pd(r), c.r, sum);
    sum = _mm256_fmadd_pd(_mm256_cvtepi32_pd(b), c.b, sum);
    return _mm256_cvtpd_ps(sum);
}

// Eight pixels' bytes as exact doubles, low four and high four.
struct WideChannels {
    __m256d b[2], g[2], r[2];
};

KAVREL_AVX2_INLINE WideChannels widenChannels(const Channels& p) {
    return {{_mm256_cvtepi32_pd(_mm256_castsi256_si128(p.b)),
             _mm256_cvtepi32_pd(_mm256_extracti128_si256(p.b, 1))},
            {_mm256_cvtepi32_pd(_mm256_castsi256_si128(p.g)),
             _mm256_cvtepi32_pd(_mm256_extracti128_si256(p.g, 1))},
            {_mm256_cvtepi32_pd(_mm256_castsi256_si128(p.r)),
             _mm256_cvtepi32_pd(_mm256_extracti128_si256(p.r, 1))}};
}

KAVREL_AVX2_INLINE __m128 colourWide4(const WideChannels& p, int half, const Coefficients& c) {
    __m256d sum = _mm256_fmadd_pd(p.g[half], c.g, c.offset);
    sum = _mm256_fmadd_pd(p.r[half], c.r, sum);
    sum = _mm256_fmadd_pd(p.b[half], c.b, sum);
    return _mm256_cvtpd_ps(sum);
}

KAVREL_AVX2_INLINE __m256 colourWide8(const WideChannels& p, const Coefficients& c) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(colourWide4(p, 0, c)), colourWide4(p, 1, c),
                                1);
}

KAVREL_AVX2_INLINE __m256 colour8(const Channels& p, const Coefficients& c) {
    const __m128 low = colour4(_mm256_castsi256_si128(p.b), _mm256_castsi256_si128(p.g),
                               _mm256_castsi256_si128(p.r), c);
    const __m128 high = colour4(_mm256_extracti128_si256(p.b, 1), _mm256_extracti128_si256(p.g, 1),
                                _mm256_extracti128_si256(p.r, 1), c);
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

KAVREL_AVX2 void lumaRowAvx2(const std::uint8_t* row, int width, int bytesPerPixel, float* y) {
    const Coefficients c = coefficients(InitJPEGTables(), 0);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const Channels p =
            loadPixels(row + static_cast<std::ptrdiff_t>(x) * bytesPerPixel, bytesPerPixel);
        _mm256_storeu_ps(y + x, colour8(p, c));
    }
    if (x < width) {
        portableKernels().lumaRow(row + static_cast<std::ptrdiff_t>(x) * bytesPerPixel, width - x,
                                  bytesPerPixel, y + x);
    }
}

// Neighbouring lanes of u, then of v, averaged rounding down. hadd gives the sums as
// [u01 u23 v01 v23 | u45 u67 v45 v67]; the permutation puts them in pixel order.
KAVREL_AVX2_INLINE __m256i averagePairs(__m256i u, __m256i v) {
    const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    return _mm256_srli_epi32(_mm256_permutevar8x32_epi32(_mm256_hadd_epi32(u, v), order), 1);
}

// Eight chroma pixels made from one image row, starting at image pixel p.
KAVREL_AVX2_INLINE Channels reduceRow(const std::uint8_t* p, int bytesPerPixel, bool halveWidth) {
    if (!halveWidth) {
        return loadPixels(p, bytesPerPixel);
    }
    const Channels a = loadPixels(p, bytesPerPixel);
    const Channels b = loadPixels(p + 8 * bytesPerPixel, bytesPerPixel);
    return {averagePairs(a.b, b.b), averagePairs(a.g, b.g), averagePairs(a.r, b.r)};
}

// The two rows' chroma pixels averaged rounding down, for the halved height.
KAVREL_AVX2_INLINE Channels averageRows(const Channels& upper, const Channels& lower) {
    return {_mm256_srli_epi32(_mm256_add_epi32(upper.b, lower.b), 1),
            _mm256_srli_epi32(_mm256_add_epi32(upper.g, lower.g), 1),
            _mm256_srli_epi32(_mm256_add_epi32(upper.r, lower.r), 1)};
}

// Cb and Cr of eight chroma pixels.
KAVREL_AVX2_INLINE void storeChroma8(const Channels& p, const Coefficients& cbCoefficients,
                                     const Coefficients& crCoefficients, float* cb, float* cr) {
    const WideChannels wide = widenChannels(p);
    _mm256_storeu_ps(cb, colourWide8(wide, cbCoefficients));
    _mm256_storeu_ps(cr, colourWide8(wide, crCoefficients));
}

KAVREL_AVX2 void chromaRowAvx2(const std::uint8_t* upper, const std::uint8_t* lower, int width,
                               int bytesPerPixel, bool halveWidth, float* cb, float* cr) {
    const JpegTables& t = InitJPEGTables();
    const Coefficients cbCoefficients = coefficients(t, 1);
    const Coefficients crCoefficients = coefficients(t, 2);
    const int step = halveWidth ? 2 : 1; // image pixels per chroma pixel
    int cx = 0;
    for (; step * (cx + 8) <= width; cx += 8) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(step) * cx * bytesPerPixel;
        Channels p = reduceRow(upper + at, bytesPerPixel, halveWidth);
        if (lower)
            p = averageRows(p, reduceRow(lower + at, bytesPerPixel, halveWidth));
        storeChroma8(p, cbCoefficients, crCoefficients, cb + cx, cr + cx);
    }
    const int done = step * cx;
    if (done < width) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(done) * bytesPerPixel;
        portableKernels().chromaRow(upper + at, lower ? lower + at : nullptr, width - done,
                                    bytesPerPixel, halveWidth, cb + cx, cr + cx);
    }
}

// Luminance of one image row's eight (or sixteen) pixels from p, and the chroma pixels
// made from them.
KAVREL_AVX2_INLINE Channels convertAndReduce(const std::uint8_t* p, int bytesPerPixel,
                                             bool halveWidth, const Coefficients& luma, float* y) {
    const Channels first = loadPixels(p, bytesPerPixel);
    _mm256_storeu_ps(y, colour8(first, luma));
    if (!halveWidth) {
        return first;
    }
    const Channels second = loadPixels(p + 8 * bytesPerPixel, bytesPerPixel);
    _mm256_storeu_ps(y + 8, colour8(second, luma));
    return {averagePairs(first.b, second.b), averagePairs(first.g, second.g),
            averagePairs(first.r, second.r)};
}

KAVREL_AVX2 void colourRowsAvx2(const std::uint8_t* upper, const std::uint8_t* lower, int width,
                                int bytesPerPixel, bool halveWidth, float* yUpper, float* yLower,
                                float* cb, float* cr) {
    const JpegTables& t = InitJPEGTables();
    const Coefficients lumaCoefficients = coefficients(t, 0);
    const Coefficients cbCoefficients = coefficients(t, 1);
    const Coefficients crCoefficients = coefficients(t, 2);
    const int step = halveWidth ? 2 : 1; // image pixels per chroma pixel
    int cx = 0;
    for (; step * (cx + 8) <= width; cx += 8) {
        const int x = step * cx;
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * bytesPerPixel;
        Channels p =
            convertAndReduce(upper + at, bytesPerPixel, halveWidth, lumaCoefficients, yUpper + x);
        if (lower)
            p = averageRows(p, convertAndReduce(lower + at, bytesPerPixel, halveWidth,
                                                lumaCoefficients, yLower + x));
        storeChroma8(p, cbCoefficients, crCoefficients, cb + cx, cr + cx);
    }
    const int done = step * cx;
    if (done < width) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(done) * bytesPerPixel;
        portableKernels().colourRows(upper + at, lower ? lower + at : nullptr, width - done,
                                     bytesPerPixel, halveWidth, yUpper + done,
                                     lower ? yLower + done : nullptr, cb + cx, cr + cx);
    }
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
        const auto packed = static_cast<std::uint32_t>(tables.ZigZagPos[k]);
        const std::size_t natural = 8 * (packed >> 16) + (packed & 0xFFFF);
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
KAVREL_AVX2_INLINE void quantize8(const __m256* rows, const QuantPlan& plan, std::int16_t* coef) {
    __m256i q[8];
    const __m256 signBit = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u)));
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        const __m256 n = _mm256_round_ps(rows[i], _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        const __m256 quotient = _mm256_fmadd_ps(_mm256_andnot_ps(signBit, n),
                                                _mm256_load_ps(plan.Reciprocal.data() + 8 * i),
                                                _mm256_load_ps(plan.HalfReciprocal.data() + 8 * i));
        q[i] = _mm256_cvttps_epi32(_mm256_or_ps(quotient, _mm256_and_ps(n, signBit)));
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
                                  __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("lzcnt");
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
                                      detail::prepareBlockAvx2};
    return &kernels;
}

#else

const BlockKernels* avx2Kernels() {
    return nullptr;
}

#endif

} // namespace kavrel::jpeg
