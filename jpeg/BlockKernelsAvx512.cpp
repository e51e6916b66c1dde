#include "BlockKernels.h"

#include "ForwardDCT.h"
#include "HuffmanCoder.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KAVREL_JPEG_HAVE_AVX512 1
// GCC 12's AVX-512 headers make their "undefined" registers by self-initialisation, which
// its own uninitialised-use warnings then report at every conversion; and returning 512-bit
// vectors from the (always inlined) helpers below concerns no ABI.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wpsabi"
#include <immintrin.h>
#endif

namespace kavrel::jpeg {

#if KAVREL_JPEG_HAVE_AVX512

// The AVX2 kernels' arithmetic with eight doubles per register: every lane does the same
// IEEE operations in the same order as the portable code. Only the functions below are
// built for AVX-512, and they run only once the processor has been asked.
#define KAVREL_AVX512_TARGET "avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,fma"
#define KAVREL_AVX512 __attribute__((target(KAVREL_AVX512_TARGET)))
#define KAVREL_AVX512_INLINE __attribute__((target(KAVREL_AVX512_TARGET), always_inline)) inline

namespace {

// ---- Colour conversion ----------------------------------------------------------------

// Byte gathers that spread one colour byte of eight pixels over eight 64-bit lanes. For
// rows halved in width, group A holds the even pixels of sixteen and group B the odd
// ones; otherwise A holds pixels 0..7 and B pixels 8..15.
struct GatherIndex {
    alignas(64) std::uint8_t index[2][2][3][64]; // [halved][group][channel][byte]
};

GatherIndex makeGatherIndex(int bytesPerPixel) {
    GatherIndex g{};
    for (int halved = 0; halved < 2; ++halved) {
        for (int group = 0; group < 2; ++group) {
            for (int channel = 0; channel < 3; ++channel) {
                for (int lane = 0; lane < 8; ++lane) {
                    const int pixel = halved ? 2 * lane + group : 8 * group + lane;
                    g.index[halved][group][channel][8 * lane] =
                        static_cast<std::uint8_t>(pixel * bytesPerPixel + channel);
                }
            }
        }
    }
    return g;
}

const GatherIndex& gatherIndex(int bytesPerPixel) {
    static const GatherIndex three = makeGatherIndex(3);
    static const GatherIndex four = makeGatherIndex(4);
    return bytesPerPixel == 3 ? three : four;
}

struct Channels8 {
    __m512i b, g, r; // one byte value per 64-bit lane
};

struct Pixels16 {
    Channels8 a, b;
};

KAVREL_AVX512_INLINE Channels8 gatherGroup(__m512i bytes, const std::uint8_t (*index)[64]) {
    const __mmask64 lowBytes = 0x0101010101010101ull;
    return {_mm512_maskz_permutexvar_epi8(lowBytes, _mm512_load_si512(index[0]), bytes),
            _mm512_maskz_permutexvar_epi8(lowBytes, _mm512_load_si512(index[1]), bytes),
            _mm512_maskz_permutexvar_epi8(lowBytes, _mm512_load_si512(index[2]), bytes)};
}

// The bytes of sixteen pixels from p: 48 (or 64).
KAVREL_AVX512_INLINE __mmask64 groupBytes(int bytesPerPixel) {
    return bytesPerPixel == 3 ? (__mmask64{1} << 48) - 1 : ~__mmask64{0};
}

// Sixteen pixels from p, reading only the given bytes.
KAVREL_AVX512_INLINE Pixels16 loadPixels16(const std::uint8_t* p, __mmask64 bytes,
                                           const GatherIndex& g, int halved) {
    const __m512i v = _mm512_maskz_loadu_epi8(bytes, p);
    return {gatherGroup(v, g.index[halved][0]), gatherGroup(v, g.index[halved][1])};
}

struct Coefficients {
    __m512d r, g, b, offset;
};

KAVREL_AVX512_INLINE Coefficients coefficients(const JpegTables& t, std::size_t row) {
    return {_mm512_set1_pd(static_cast<double>(t.ColorMatrix[3 * row])),
            _mm512_set1_pd(static_cast<double>(t.ColorMatrix[3 * row + 1])),
            _mm512_set1_pd(static_cast<double>(t.ColorMatrix[3 * row + 2])),
            _mm512_set1_pd(static_cast<double>(t.ColorOffset[row]))};
}

// G * cg + R * cr + B * cb + offset for eight pixels, stored in single precision. A byte
// times a single-precision coefficient needs at most 32 significant bits and the three
// products and the offset lie on one grid of 2^-27 below 2^9, so every product and every
// partial sum is exact in double: fusing the multiply-adds changes no rounding, and the
// only one left is the final one, as in the portable code.
KAVREL_AVX512_INLINE __m256 colour8(const Channels8& p, const Coefficients& c) {
    __m512d sum = _mm512_fmadd_pd(_mm512_cvtepi64_pd(p.g), c.g, c.offset);
    sum = _mm512_fmadd_pd(_mm512_cvtepi64_pd(p.r), c.r, sum);
    sum = _mm512_fmadd_pd(_mm512_cvtepi64_pd(p.b), c.b, sum);
    return _mm512_cvtpd_ps(sum);
}

// Pairs of pixels averaged rounding down.
KAVREL_AVX512_INLINE Channels8 averagePairs(const Pixels16& p) {
    return {_mm512_srli_epi64(_mm512_add_epi64(p.a.b, p.b.b), 1),
            _mm512_srli_epi64(_mm512_add_epi64(p.a.g, p.b.g), 1),
            _mm512_srli_epi64(_mm512_add_epi64(p.a.r, p.b.r), 1)};
}

KAVREL_AVX512_INLINE Channels8 averageRows(const Channels8& u, const Channels8& l) {
    return {_mm512_srli_epi64(_mm512_add_epi64(u.b, l.b), 1),
            _mm512_srli_epi64(_mm512_add_epi64(u.g, l.g), 1),
            _mm512_srli_epi64(_mm512_add_epi64(u.r, l.r), 1)};
}

// Y of sixteen pixels in pixel order: groups A and B interleaved (halved) or one after
// the other.
KAVREL_AVX512_INLINE void storeLuma16(const Pixels16& p, int halved, const Coefficients& c,
                                      float* y, __mmask16 pixels = 0xFFFF) {
    const __m512 a = _mm512_castps256_ps512(colour8(p.a, c));
    const __m512 b = _mm512_castps256_ps512(colour8(p.b, c));
    const __m512i order =
        halved ? _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23)
               : _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
    _mm512_mask_storeu_ps(y, pixels, _mm512_permutex2var_ps(a, order, b));
}

KAVREL_AVX512_INLINE void storeChroma8(const Channels8& p, const Coefficients& cbc,
                                       const Coefficients& crc, float* cb, float* cr,
                                       __mmask8 pixels = 0xFF) {
    _mm256_mask_storeu_ps(cb, pixels, colour8(p, cbc));
    _mm256_mask_storeu_ps(cr, pixels, colour8(p, crc));
}

// Which bytes of a group are read and which of its values are stored: all of them, except
// in a row's last pixels, fewer than sixteen.
struct GroupMasks {
    __mmask64 bytes;
    __mmask16 pixels; // image pixels, the Y values
    __mmask16 chroma; // chroma pixels
};

// Y of the image rows upper (and lower) and Cb, Cr of the chroma row made from them, for the
// sixteen image pixels from x; with withLuma false only the chroma.
template <bool withLuma>
KAVREL_AVX512_INLINE void colourGroup16(const std::uint8_t* upper, const std::uint8_t* lower,
                                        const GroupMasks& masks, bool halveWidth,
                                        const GatherIndex& g, const Coefficients& luma,
                                        const Coefficients& cbc, const Coefficients& crc,
                                        float* yUpper, float* yLower, float* cb, float* cr) {
    const int halved = halveWidth ? 1 : 0;
    const Pixels16 u = loadPixels16(upper, masks.bytes, g, halved);
    if (withLuma) {
        storeLuma16(u, halved, luma, yUpper, masks.pixels);
    }
    Pixels16 l{};
    if (lower) {
        l = loadPixels16(lower, masks.bytes, g, halved);
        if (withLuma) {
            storeLuma16(l, halved, luma, yLower, masks.pixels);
        }
    }
    const auto firstEight = static_cast<__mmask8>(masks.chroma);
    if (halveWidth) {
        Channels8 c = averagePairs(u);
        if (lower) {
            c = averageRows(c, averagePairs(l));
        }
        storeChroma8(c, cbc, crc, cb, cr, firstEight);
    } else {
        const Channels8 a = lower ? averageRows(u.a, l.a) : u.a;
        const Channels8 b = lower ? averageRows(u.b, l.b) : u.b;
        storeChroma8(a, cbc, crc, cb, cr, firstEight);
        storeChroma8(b, cbc, crc, cb + 8, cr + 8, static_cast<__mmask8>(masks.chroma >> 8));
    }
}

// The gathers of a row's last count pixels (fewer than sixteen): a pixel past them reads the
// last one instead. Only the partner of an odd last pixel in a halved width is used, and its
// average with the pixel is the pixel itself, as the unaveraged last pixel must be.
KAVREL_AVX512_INLINE GatherIndex tailIndex(const GatherIndex& g, int count, int bytesPerPixel) {
    GatherIndex tail;
    for (int halved = 0; halved < 2; ++halved) {
        for (int group = 0; group < 2; ++group) {
            for (int channel = 0; channel < 3; ++channel) {
                const __m512i last =
                    _mm512_set1_epi8(static_cast<char>((count - 1) * bytesPerPixel + channel));
                _mm512_store_si512(
                    tail.index[halved][group][channel],
                    _mm512_min_epu8(_mm512_load_si512(g.index[halved][group][channel]), last));
            }
        }
    }
    return tail;
}

// colourGroup16 along the rows; the pixels past the last whole group of sixteen go through
// it as a group of their own.
template <bool withLuma>
KAVREL_AVX512_INLINE void colourRows512(const std::uint8_t* upper, const std::uint8_t* lower,
                                        int width, int bytesPerPixel, bool halveWidth,
                                        float* yUpper, float* yLower, float* cb, float* cr) {
    const JpegTables& t = InitJPEGTables();
    const Coefficients luma = coefficients(t, 0);
    const Coefficients cbc = coefficients(t, 1);
    const Coefficients crc = coefficients(t, 2);
    const GatherIndex& g = gatherIndex(bytesPerPixel);
    const GroupMasks whole{groupBytes(bytesPerPixel), 0xFFFF, 0xFFFF};
    int x = 0;
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * bytesPerPixel;
    for (; x + 16 <= width; x += 16) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * bytesPerPixel;
        const int cx = halveWidth ? x / 2 : x;
        detail::prefetchAhead(upper, lower, at, rowBytes);
        colourGroup16<withLuma>(upper + at, lower ? lower + at : nullptr, whole, halveWidth, g,
                                luma, cbc, crc, withLuma ? yUpper + x : nullptr,
                                withLuma && lower ? yLower + x : nullptr, cb + cx, cr + cx);
    }
    if (x < width) {
        // The last pixels through the same code, with masked loads and stores.
        const int count = width - x;
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * bytesPerPixel;
        const int cx = halveWidth ? x / 2 : x;
        const int chromaCount = halveWidth ? (count + 1) / 2 : count;
        const GroupMasks last{(__mmask64{1} << (count * bytesPerPixel)) - 1,
                              static_cast<__mmask16>((1u << count) - 1),
                              static_cast<__mmask16>((1u << chromaCount) - 1)};
        const GatherIndex lastIndex = tailIndex(g, count, bytesPerPixel);
        colourGroup16<withLuma>(upper + at, lower ? lower + at : nullptr, last, halveWidth,
                                lastIndex, luma, cbc, crc, withLuma ? yUpper + x : nullptr,
                                withLuma && lower ? yLower + x : nullptr, cb + cx, cr + cx);
    }
}

KAVREL_AVX512 void colourRowsAvx512(const std::uint8_t* upper, const std::uint8_t* lower, int width,
                                    int bytesPerPixel, bool halveWidth, float* yUpper,
                                    float* yLower, float* cb, float* cr) {
    colourRows512<true>(upper, lower, width, bytesPerPixel, halveWidth, yUpper, yLower, cb, cr);
}

KAVREL_AVX512 void chromaRowAvx512(const std::uint8_t* upper, const std::uint8_t* lower, int width,
                                   int bytesPerPixel, bool halveWidth, float* cb, float* cr) {
    colourRows512<false>(upper, lower, width, bytesPerPixel, halveWidth, nullptr, nullptr, cb, cr);
}

KAVREL_AVX512 void lumaRowAvx512(const std::uint8_t* row, int width, int bytesPerPixel, float* y) {
    const Coefficients luma = coefficients(InitJPEGTables(), 0);
    const GatherIndex& g = gatherIndex(bytesPerPixel);
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(width) * bytesPerPixel;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * bytesPerPixel;
        detail::prefetchAhead(row, nullptr, at, rowBytes);
        storeLuma16(loadPixels16(row + at, groupBytes(bytesPerPixel), g, 0), 0, luma, y + x);
    }
    if (x < width) {
        const int count = width - x;
        const GatherIndex lastIndex = tailIndex(g, count, bytesPerPixel);
        storeLuma16(loadPixels16(row + static_cast<std::ptrdiff_t>(x) * bytesPerPixel,
                                 (__mmask64{1} << (count * bytesPerPixel)) - 1, lastIndex, 0),
                    0, luma, y + x, static_cast<__mmask16>((1u << count) - 1));
    }
}

// ---- Forward DCT and quantisation -----------------------------------------------------

// Two 8 x 8 blocks side by side: register i holds row i of the first block in its low
// half and row i of the second in its high half. The transpose works on both halves.
KAVREL_AVX512_INLINE void transpose8x2(__m512* r) {
    const __m512 t0 = _mm512_unpacklo_ps(r[0], r[1]);
    const __m512 t1 = _mm512_unpackhi_ps(r[0], r[1]);
    const __m512 t2 = _mm512_unpacklo_ps(r[2], r[3]);
    const __m512 t3 = _mm512_unpackhi_ps(r[2], r[3]);
    const __m512 t4 = _mm512_unpacklo_ps(r[4], r[5]);
    const __m512 t5 = _mm512_unpackhi_ps(r[4], r[5]);
    const __m512 t6 = _mm512_unpacklo_ps(r[6], r[7]);
    const __m512 t7 = _mm512_unpackhi_ps(r[6], r[7]);
    const __m512 u0 = _mm512_shuffle_ps(t0, t2, 0x44);
    const __m512 u1 = _mm512_shuffle_ps(t0, t2, 0xEE);
    const __m512 u2 = _mm512_shuffle_ps(t1, t3, 0x44);
    const __m512 u3 = _mm512_shuffle_ps(t1, t3, 0xEE);
    const __m512 u4 = _mm512_shuffle_ps(t4, t6, 0x44);
    const __m512 u5 = _mm512_shuffle_ps(t4, t6, 0xEE);
    const __m512 u6 = _mm512_shuffle_ps(t5, t7, 0x44);
    const __m512 u7 = _mm512_shuffle_ps(t5, t7, 0xEE);
    // 128-bit quarters: (u_k lane 0, u_{k+4} lane 0, u_k lane 2, u_{k+4} lane 2) etc.
    const __m512i low = _mm512_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10, 11, 24, 25, 26, 27);
    const __m512i high =
        _mm512_setr_epi32(4, 5, 6, 7, 20, 21, 22, 23, 12, 13, 14, 15, 28, 29, 30, 31);
    r[0] = _mm512_permutex2var_ps(u0, low, u4);
    r[1] = _mm512_permutex2var_ps(u1, low, u5);
    r[2] = _mm512_permutex2var_ps(u2, low, u6);
    r[3] = _mm512_permutex2var_ps(u3, low, u7);
    r[4] = _mm512_permutex2var_ps(u0, high, u4);
    r[5] = _mm512_permutex2var_ps(u1, high, u5);
    r[6] = _mm512_permutex2var_ps(u2, high, u6);
    r[7] = _mm512_permutex2var_ps(u3, high, u7);
}

// Sixteen single-precision lanes as two registers of eight doubles, and back.
struct Wide {
    __m512d low, high;
};

KAVREL_AVX512_INLINE Wide widen(__m512 v) {
    return {_mm512_cvtps_pd(_mm512_castps512_ps256(v)),
            _mm512_cvtps_pd(_mm512_extractf32x8_ps(v, 1))};
}

KAVREL_AVX512_INLINE __m512 narrow(__m512d low, __m512d high) {
    return _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(low)), _mm512_cvtpd_ps(high),
                              1);
}

// u * a + v * b and u * a - v * b in double, each product rounded on its own (no fusing:
// a single times a double constant is not exact).
KAVREL_AVX512_INLINE __m512 sumOfProducts(const Wide& u, __m512d a, const Wide& v, __m512d b) {
    return narrow(_mm512_add_pd(_mm512_mul_pd(u.low, a), _mm512_mul_pd(v.low, b)),
                  _mm512_add_pd(_mm512_mul_pd(u.high, a), _mm512_mul_pd(v.high, b)));
}

KAVREL_AVX512_INLINE __m512 differenceOfProducts(const Wide& u, __m512d a, const Wide& v,
                                                 __m512d b) {
    return narrow(_mm512_sub_pd(_mm512_mul_pd(u.low, a), _mm512_mul_pd(v.low, b)),
                  _mm512_sub_pd(_mm512_mul_pd(u.high, a), _mm512_mul_pd(v.high, b)));
}

// The one-dimensional transform of ForwardDCT8x8 on sixteen lanes; "(...) / 2" folded into
// halved constants as in the AVX2 kernels (halving is exact and commutes with rounding).
KAVREL_AVX512_INLINE void transform16(__m512* x) {
    const __m512d c4 = _mm512_set1_pd(dct::c4);
    const __m512d halfC4 = _mm512_set1_pd(dct::c4 / 2);
    const __m512d halfC2 = _mm512_set1_pd(dct::c2 / 2);
    const __m512d halfS2 = _mm512_set1_pd(dct::s2 / 2);
    const __m512d halfC1 = _mm512_set1_pd(dct::c1 / 2);
    const __m512d halfS1 = _mm512_set1_pd(dct::s1 / 2);
    const __m512d halfC5 = _mm512_set1_pd(dct::c5 / 2);
    const __m512d halfS5 = _mm512_set1_pd(dct::s5 / 2);

    const __m512 a07 = _mm512_add_ps(x[0], x[7]);
    const __m512 d07 = _mm512_sub_ps(x[0], x[7]);
    const __m512 a16 = _mm512_add_ps(x[1], x[6]);
    const __m512 d16 = _mm512_sub_ps(x[1], x[6]);
    const __m512 a25 = _mm512_add_ps(x[2], x[5]);
    const __m512 d25 = _mm512_sub_ps(x[2], x[5]);
    const __m512 a34 = _mm512_add_ps(x[3], x[4]);
    const __m512 d34 = _mm512_sub_ps(x[3], x[4]);

    const Wide e = widen(_mm512_add_ps(a25, a16));
    const Wide m = widen(_mm512_add_ps(a34, a07));
    x[0] = narrow(_mm512_mul_pd(_mm512_add_pd(e.low, m.low), halfC4),
                  _mm512_mul_pd(_mm512_add_pd(e.high, m.high), halfC4));
    x[4] = narrow(_mm512_mul_pd(_mm512_sub_pd(m.low, e.low), halfC4),
                  _mm512_mul_pd(_mm512_sub_pd(m.high, e.high), halfC4));

    const Wide p = widen(_mm512_sub_ps(a07, a34));
    const Wide q = widen(_mm512_sub_ps(a16, a25));
    x[2] = sumOfProducts(p, halfC2, q, halfS2);
    x[6] = differenceOfProducts(p, halfS2, q, halfC2);

    const Wide wd16 = widen(d16);
    const Wide wd25 = widen(d25);
    const __m512 b = narrow(_mm512_mul_pd(_mm512_add_pd(wd16.low, wd25.low), c4),
                            _mm512_mul_pd(_mm512_add_pd(wd16.high, wd25.high), c4));
    const __m512 t = narrow(_mm512_mul_pd(_mm512_sub_pd(wd16.low, wd25.low), c4),
                            _mm512_mul_pd(_mm512_sub_pd(wd16.high, wd25.high), c4));
    const Wide u = widen(_mm512_add_ps(d07, b));
    const Wide v = widen(_mm512_add_ps(d34, t));
    x[1] = sumOfProducts(u, halfC1, v, halfS1);
    x[7] = differenceOfProducts(u, halfS1, v, halfC1);

    const Wide bPrime = widen(_mm512_sub_ps(d07, b));
    const Wide tPrime = widen(_mm512_sub_ps(d34, t));
    x[5] = sumOfProducts(bPrime, halfC5, tPrime, halfS5);
    x[3] = differenceOfProducts(bPrime, halfS5, tPrime, halfC5);
}

// Word permutes from natural order, as two signed packs of four registers of sixteen 32-bit
// values (rows 0-1, 2-3, 4-5, 6-7) leave it, into zig-zag order: one two-source permute for
// each half of the 64 coefficients.
struct ZigZagPermutes {
    alignas(64) std::uint16_t index[2][32];
};

// With transposed, from transposed order (8 * column + row) instead.
ZigZagPermutes makeZigZagPermutes(bool transposed) {
    // Where natural position n lies after packs(z0, z1) and packs(z2, z3): per 128-bit lane
    // L, four words from the first source's lane L, then four from the second's.
    std::uint16_t where[64];
    for (int reg = 0; reg < 2; ++reg) {
        for (int word = 0; word < 32; ++word) {
            const int lane = word / 8;
            const int source = 2 * reg + (word % 8) / 4; // z0..z3
            const int element = 4 * lane + word % 4;
            where[16 * source + element] = static_cast<std::uint16_t>(32 * reg + word);
        }
    }
    ZigZagPermutes permutes{};
    const JpegTables& tables = InitJPEGTables();
    for (std::size_t k = 0; k < 64; ++k) {
        const std::size_t n = NaturalIndex(tables, k);
        permutes.index[k / 32][k % 32] = where[transposed ? (n % 8) * 8 + n / 8 : n];
    }
    return permutes;
}

const ZigZagPermutes& zigZagPermutes() {
    static const ZigZagPermutes permutes = makeZigZagPermutes(false);
    return permutes;
}

const ZigZagPermutes& transposedZigZagPermutes() {
    static const ZigZagPermutes permutes = makeZigZagPermutes(true);
    return permutes;
}

// n = the value rounded to the nearest integer, halves to even; then n div q, truncating,
// as RN((|n| + 1/2) * RN(1/q)) truncated, with n's sign: for |n| <= 4096 and q = 1..255
// the rounded product stays within 2^-11 of (|n| + 1/2) / q, whose distance to the nearest
// integer is at least 1 / (2q), so truncation gives floor(|n| / q) exactly. (DCT values
// of 8-bit samples stay within +-2048.)
KAVREL_AVX512_INLINE __m512i quantize16(__m512 v, __m512 reciprocal, __m512 halfReciprocal) {
    const __m512 n = _mm512_roundscale_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512 magnitude = _mm512_abs_ps(n);
    const __m512 quotient = _mm512_fmadd_ps(magnitude, reciprocal, halfReciprocal);
    // quotient >= 0: OR in the sign bit of n.
    const __m512i signBit = _mm512_set1_epi32(static_cast<int>(0x80000000u));
    const __m512i signedQuotient = _mm512_ternarylogic_epi32(
        _mm512_castps_si512(quotient), _mm512_castps_si512(n), signBit, 0xF8); // a | (b & c)
    return _mm512_cvttps_epi32(_mm512_castsi512_ps(signedQuotient));
}

KAVREL_AVX512_INLINE void quantizeAndStore(const __m512* z, const QuantPlan& plan,
                                           std::int16_t* coef) {
    __m512i q[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        q[i] = quantize16(z[i], _mm512_load_ps(plan.Reciprocal.data() + 16 * i),
                          _mm512_load_ps(plan.HalfReciprocal.data() + 16 * i));
    }
    // Every value lies within +-2047, so the packs never saturate.
    const __m512i p0 = _mm512_packs_epi32(q[0], q[1]);
    const __m512i p1 = _mm512_packs_epi32(q[2], q[3]);
    const ZigZagPermutes& permutes = zigZagPermutes();
    _mm512_storeu_si512(coef,
                        _mm512_permutex2var_epi16(p0, _mm512_load_si512(permutes.index[0]), p1));
    _mm512_storeu_si512(coef + 32,
                        _mm512_permutex2var_epi16(p0, _mm512_load_si512(permutes.index[1]), p1));
}

KAVREL_AVX512 void quantizeBlockAvx512(const float* values, const QuantPlan& plan,
                                       std::int16_t* coef) {
    __m512 z[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        z[i] = _mm512_loadu_ps(values + 16 * i);
    }
    quantizeAndStore(z, plan, coef);
}

// Rows i and i + 1 of one block (the low and high halves of a two-block register).
KAVREL_AVX512_INLINE void splitBlocks(const __m512* r, __m512* first, __m512* second) {
    const __m512i lows = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
    const __m512i highs =
        _mm512_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        first[i] = _mm512_permutex2var_ps(r[2 * i], lows, r[2 * i + 1]);
        second[i] = _mm512_permutex2var_ps(r[2 * i], highs, r[2 * i + 1]);
    }
}

KAVREL_AVX512_INLINE void transformLoaded(__m512* r, const QuantPlan& planA, const QuantPlan& planB,
                                          std::int16_t* coefA, std::int16_t* coefB) {
    transpose8x2(r); // lanes are rows: the transform runs along each row
    transform16(r);
    transpose8x2(r); // lanes are columns: the transform runs along each column
    transform16(r);
    __m512 first[4], second[4];
    splitBlocks(r, first, second);
    quantizeAndStore(first, planA, coefA);
    quantizeAndStore(second, planB, coefB);
}

KAVREL_AVX512 void transformBlockPairAvx512(const float* a, const float* b, std::size_t stride,
                                            const QuantPlan& plan, std::int16_t* coefA,
                                            std::int16_t* coefB) {
    __m512 r[8];
    if (b == a + 8) {
#pragma GCC unroll 8
        for (std::size_t i = 0; i < 8; ++i) {
            r[i] = _mm512_loadu_ps(a + i * stride);
        }
    } else {
#pragma GCC unroll 8
        for (std::size_t i = 0; i < 8; ++i) {
            r[i] = _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_loadu_ps(a + i * stride)),
                                      _mm256_loadu_ps(b + i * stride), 1);
        }
    }
    transformLoaded(r, plan, plan, coefA, coefB);
}

KAVREL_AVX512 void transformBlockAvx512(const float* block, std::size_t stride,
                                        const QuantPlan& plan, std::int16_t* coef) {
    __m512 r[8];
#pragma GCC unroll 8
    for (std::size_t i = 0; i < 8; ++i) {
        r[i] = _mm512_zextps256_ps512(_mm256_loadu_ps(block + i * stride));
    }
    alignas(64) std::int16_t unused[64];
    transformLoaded(r, plan, plan, coef, unused);
}

// Two blocks side by side in one set of registers; a missing second block is left 0 and not
// prepared. (Transforming two such sets at once gains nothing here: the preparation of one
// pair already runs beside the transform of the next.)
KAVREL_AVX512_INLINE void loadPair(const float* a, const float* b, std::size_t stride, __m512* r) {
    if (b == a + 8) {
#pragma GCC unroll 8
        for (std::size_t i = 0; i < 8; ++i) {
            r[i] = _mm512_loadu_ps(a + i * stride);
        }
    } else if (b) {
#pragma GCC unroll 8
        for (std::size_t i = 0; i < 8; ++i) {
            r[i] = _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_loadu_ps(a + i * stride)),
                                      _mm256_loadu_ps(b + i * stride), 1);
        }
    } else {
#pragma GCC unroll 8
        for (std::size_t i = 0; i < 8; ++i) {
            r[i] = _mm512_zextps256_ps512(_mm256_loadu_ps(a + i * stride));
        }
    }
}

// The checked single-precision transform of the AVX2 kernels (see there: the same
// flowgraph, bound and check) on sixteen lanes.
KAVREL_AVX512_INLINE void transform16Single(__m512* x) {
    const __m512 c4 = _mm512_set1_ps(static_cast<float>(dct::c4));
    const __m512 halfC4 = _mm512_set1_ps(static_cast<float>(dct::c4 / 2));
    const __m512 halfC2 = _mm512_set1_ps(static_cast<float>(dct::c2 / 2));
    const __m512 halfS2 = _mm512_set1_ps(static_cast<float>(dct::s2 / 2));
    const __m512 halfC1 = _mm512_set1_ps(static_cast<float>(dct::c1 / 2));
    const __m512 halfS1 = _mm512_set1_ps(static_cast<float>(dct::s1 / 2));
    const __m512 halfC5 = _mm512_set1_ps(static_cast<float>(dct::c5 / 2));
    const __m512 halfS5 = _mm512_set1_ps(static_cast<float>(dct::s5 / 2));

    const __m512 a07 = _mm512_add_ps(x[0], x[7]);
    const __m512 d07 = _mm512_sub_ps(x[0], x[7]);
    const __m512 a16 = _mm512_add_ps(x[1], x[6]);
    const __m512 d16 = _mm512_sub_ps(x[1], x[6]);
    const __m512 a25 = _mm512_add_ps(x[2], x[5]);
    const __m512 d25 = _mm512_sub_ps(x[2], x[5]);
    const __m512 a34 = _mm512_add_ps(x[3], x[4]);
    const __m512 d34 = _mm512_sub_ps(x[3], x[4]);

    const __m512 e = _mm512_add_ps(a25, a16);
    const __m512 m = _mm512_add_ps(a34, a07);
    x[0] = _mm512_mul_ps(_mm512_add_ps(e, m), halfC4);
    x[4] = _mm512_mul_ps(_mm512_sub_ps(m, e), halfC4);

    const __m512 p = _mm512_sub_ps(a07, a34);
    const __m512 q = _mm512_sub_ps(a16, a25);
    x[2] = _mm512_fmadd_ps(p, halfC2, _mm512_mul_ps(q, halfS2));
    x[6] = _mm512_fmsub_ps(p, halfS2, _mm512_mul_ps(q, halfC2));

    const __m512 b = _mm512_mul_ps(_mm512_add_ps(d16, d25), c4);
    const __m512 t = _mm512_mul_ps(_mm512_sub_ps(d16, d25), c4);
    const __m512 u = _mm512_add_ps(d07, b);
    const __m512 v = _mm512_add_ps(d34, t);
    x[1] = _mm512_fmadd_ps(u, halfC1, _mm512_mul_ps(v, halfS1));
    x[7] = _mm512_fmsub_ps(u, halfS1, _mm512_mul_ps(v, halfC1));

    const __m512 bPrime = _mm512_sub_ps(d07, b);
    const __m512 tPrime = _mm512_sub_ps(d34, t);
    x[5] = _mm512_fmadd_ps(bPrime, halfC5, _mm512_mul_ps(tPrime, halfS5));
    x[3] = _mm512_fmsub_ps(bPrime, halfS5, _mm512_mul_ps(tPrime, halfC5));
}

// The checked quantisation of one block's values in transposed order, sixteen at a time,
// into zig-zag order; false (the coefficients unusable) when a value is too near a multiple
// of its quantiser.
KAVREL_AVX512_INLINE bool checkedQuantize(const __m512* z, const QuantPlan& plan,
                                          std::int16_t* coef) {
    const __m512 half = _mm512_set1_ps(0.5f);
    const __m512 margin = _mm512_set1_ps(detail::SingleTransformMargin);
    const __m512i signBit = _mm512_set1_epi32(static_cast<int>(0x80000000u));
    __mmask16 near = 0;
    __m512i q[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        const __m512 a = _mm512_add_ps(_mm512_abs_ps(z[i]), half);
        const __m512 m = _mm512_roundscale_ps(
            _mm512_mul_ps(a, _mm512_load_ps(plan.TransposedReciprocal.data() + 16 * i)),
            _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m512 r =
            _mm512_fnmadd_ps(m, _mm512_load_ps(plan.TransposedQuant.data() + 16 * i), a);
        near = static_cast<__mmask16>(
            near | _mm512_cmp_ps_mask(r, margin, _CMP_LT_OQ) |
            _mm512_cmp_ps_mask(r, _mm512_load_ps(plan.TransposedUpper.data() + 16 * i),
                               _CMP_GT_OQ));
        // m >= 0 with the sign bit of the value.
        q[i] = _mm512_cvttps_epi32(_mm512_castsi512_ps(_mm512_ternarylogic_epi32(
            _mm512_castps_si512(m), _mm512_castps_si512(z[i]), signBit, 0xF8)));
    }
    const __m512i p0 = _mm512_packs_epi32(q[0], q[1]);
    const __m512i p1 = _mm512_packs_epi32(q[2], q[3]);
    const ZigZagPermutes& permutes = transposedZigZagPermutes();
    _mm512_storeu_si512(coef,
                        _mm512_permutex2var_epi16(p0, _mm512_load_si512(permutes.index[0]), p1));
    _mm512_storeu_si512(coef + 32,
                        _mm512_permutex2var_epi16(p0, _mm512_load_si512(permutes.index[1]), p1));
    return near == 0;
}

KAVREL_AVX512 std::uint64_t* transformPrepareBlocksAvx512(const float* const* blocks, int count,
                                                          std::size_t stride, const QuantPlan& plan,
                                                          int table, std::uint64_t* out) {
    for (int b = 0; b < count; b += 2) {
        const bool both = b + 1 < count;
        __m512 r[8];
        loadPair(blocks[b], both ? blocks[b + 1] : nullptr, stride, r);
        transform16Single(r); // lanes are columns: the transform runs along each column
        transpose8x2(r);
        transform16Single(r); // register u holds column u of both blocks
        __m512 first[4], second[4];
        splitBlocks(r, first, second);
        alignas(64) std::int16_t coef[2][64];
        if (!checkedQuantize(first, plan, coef[0])) [[unlikely]] {
            transformBlockAvx512(blocks[b], stride, plan, coef[0]);
        }
        out = detail::prepareBlockAvx512(coef[0], table, out);
        if (both) {
            if (!checkedQuantize(second, plan, coef[1])) [[unlikely]] {
                transformBlockAvx512(blocks[b + 1], stride, plan, coef[1]);
            }
            out = detail::prepareBlockAvx512(coef[1], table, out);
        }
    }
    return out;
}

} // namespace

const BlockKernels* avx512Kernels() {
    static const bool supported =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512cd") &&
        __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("fma") &&
        __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
        __builtin_cpu_supports("lzcnt");
    if (!supported) {
        return nullptr;
    }
    zigZagPermutes();
    transposedZigZagPermutes();
    gatherIndex(3);
    static const BlockKernels kernels{
        "avx512",
        lumaRowAvx512,
        chromaRowAvx512,
        colourRowsAvx512,
        quantizeBlockAvx512,
        transformBlockAvx512,
        transformBlockPairAvx512,
        detail::quantizeThenPrepare<quantizeBlockAvx512, detail::prepareBlockAvx512>,
        transformPrepareBlocksAvx512,
        detail::prepareBlockAvx512,
        detail::codePreparedMcusBmi2,
        detail::putPreparedWordsBmi2,
        detail::putPreparedWordsToBitsBmi2};
    return &kernels;
}

#else

const BlockKernels* avx512Kernels() {
    return nullptr;
}

#endif

} // namespace kavrel::jpeg
