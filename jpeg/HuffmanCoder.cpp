#include "HuffmanCoder.h"

#include <bit>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// GCC 12's AVX-512 headers make their "undefined" registers by self-initialisation, which
// its own uninitialised-use warnings then report.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavrel::jpeg {

namespace {

using Cursor = BitWriter::Cursor;

// A Huffman code with room for the extra bits of its symbol's size category: the symbol
// fixes the category s, so the code is stored shifted left by s and the length counts the
// s extra bits as well. One entry gives everything the writer needs.
struct CodeEntry {
    std::uint32_t code;
    std::uint32_t length;
};

struct CodeTables {
    std::array<std::array<CodeEntry, 16>, 2> dc;  // [table][category]
    std::array<std::array<CodeEntry, 256>, 2> ac; // [table][run * 16 + category]
};

CodeTables makeCodeTables(const JpegTables& t) {
    CodeTables tables{};
    for (std::size_t table = 0; table < 2; ++table) {
        for (std::size_t s = 0; s < 12; ++s) {
            tables.dc[table][s] = {t.DCCode[table][s] << s,
                                   t.DCSize[table][s] + static_cast<std::uint32_t>(s)};
        }
        for (std::size_t symbol = 0; symbol < 256; ++symbol) {
            const std::size_t s = symbol % 16;
            tables.ac[table][symbol] = {t.ACCode[table][symbol] << s,
                                        t.ACSize[table][symbol] + static_cast<std::uint32_t>(s)};
        }
    }
    return tables;
}

const CodeTables& codeTables() {
    static const CodeTables tables = makeCodeTables(InitJPEGTables());
    return tables;
}

// The size category of v (the bit count of |v|, T.81 F.1.2.1) and its extra bits: v itself
// when v >= 0, else |v| XOR LowBitMask[category], which is the low bits of v - 1.
struct Extra {
    std::uint32_t category;
    std::uint32_t bits;
};

inline Extra extraBits(int value, const std::int32_t* lowBitMask) {
    const int sign = value >> 31; // 0 or -1
    const auto magnitude = static_cast<std::uint32_t>((value ^ sign) - sign);
    const auto category = static_cast<std::uint32_t>(std::bit_width(magnitude));
    return {category, static_cast<std::uint32_t>(value + sign) &
                          static_cast<std::uint32_t>(lowBitMask[category])};
}

inline void putCoded(Cursor& cursor, const CodeEntry* codes, std::size_t base, int value,
                     const std::int32_t* lowBitMask) {
    const Extra extra = extraBits(value, lowBitMask);
    const CodeEntry& entry = codes[base + extra.category];
    BitWriter::put(cursor, entry.code | extra.bits, entry.length);
}

// Bit k is set when coefficient k is not zero.
std::uint64_t nonZeroMask(const std::array<std::int16_t, 64>& coef) {
#if defined(__SSE2__)
    std::uint64_t mask = 0;
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        const auto* at = reinterpret_cast<const __m128i*>(coef.data() + 16 * i);
        const __m128i low = _mm_cmpeq_epi16(_mm_load_si128(at), zero);
        const __m128i high = _mm_cmpeq_epi16(_mm_load_si128(at + 1), zero);
        const auto zeros =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        mask |= static_cast<std::uint64_t>(~zeros & 0xFFFFu) << (16 * i);
    }
    return mask;
#else
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; ++k) {
        mask |= static_cast<std::uint64_t>(coef[static_cast<std::size_t>(k)] != 0) << k;
    }
    return mask;
#endif
}

// The body of EncodeBlock, built twice: for any x86-64 and, where the processor has them,
// with the bit-counting instructions of AVX2-era processors (LZCNT, BMI2), which shorten
// the chain of dependent operations per coefficient. Both give the same bits.
template <typename Mask>
inline __attribute__((always_inline)) void encodeBlockBody(EncoderState& state, Mask nonZero) {
    state.TableSel = state.Component == 1 ? 0 : 1;
    const auto table = static_cast<std::size_t>(state.TableSel);
    const CodeTables& tables = codeTables();
    const CodeEntry* ac = tables.ac[table].data();
    const std::int32_t* lowBitMask = state.Bits.LowBitMask.data();
    const std::int16_t* coef = state.Coef.data();
    Cursor cursor = state.Writer.begin();

    const int dc = coef[0];
    const auto component = static_cast<std::size_t>(state.Component);
    const int difference = dc - state.LastDC[component];
    state.LastDC[component] = dc;
    putCoded(cursor, tables.dc[table].data(), 0, difference, lowBitMask);

    std::uint64_t pending = nonZero(state.Coef) & ~std::uint64_t{1};
    int last = 0;
    while (pending != 0) {
        const int k = std::countr_zero(pending);
        int run = k - last - 1;
        while (run > 15)
            [[unlikely]] {
                BitWriter::put(cursor, ac[0xF0].code, ac[0xF0].length);
                run -= 16;
            }
        putCoded(cursor, ac, static_cast<std::size_t>(run) * 16, coef[k], lowBitMask);
        last = k;
        pending &= pending - 1;
    }
    if (last != 63) {
        BitWriter::put(cursor, ac[0x00].code, ac[0x00].length);
    }
    state.Writer.end(cursor);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KAVREL_HAVE_FAST_BITS 1

__attribute__((target("avx2,bmi,bmi2,lzcnt"))) std::uint64_t
nonZeroMaskAvx2(const std::array<std::int16_t, 64>& coef) {
    std::uint64_t mask = 0;
    const __m256i zero = _mm256_setzero_si256();
    for (int i = 0; i < 2; ++i) {
        const auto* at = reinterpret_cast<const __m256i*>(coef.data() + 32 * i);
        const __m256i low = _mm256_cmpeq_epi16(_mm256_load_si256(at), zero);
        const __m256i high = _mm256_cmpeq_epi16(_mm256_load_si256(at + 1), zero);
        // packs works per 128-bit half: restore the order of the 32 flags.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(low, high), 0xD8);
        const auto zeros = static_cast<std::uint32_t>(_mm256_movemask_epi8(packed));
        mask |= static_cast<std::uint64_t>(~zeros) << (32 * i);
    }
    return mask;
}

__attribute__((target("avx2,bmi,bmi2,lzcnt"))) void encodeBlockFastBits(EncoderState& state) {
    encodeBlockBody(
        state,
        [](const std::array<std::int16_t, 64>& coef)
            __attribute__((target("avx2,bmi,bmi2,lzcnt"))) { return nonZeroMaskAvx2(coef); });
}

// The AC symbols of a block made with AVX-512 before any bit is written: the non-zero
// coefficients and their positions compressed into lists, the zero runs between them, size
// categories and extra bits, sixteen or thirty-two at a time. What is left to the writer is
// one table look-up and one put per symbol, in order.
#define KAVREL_AVX512_CODER "avx512f,avx512bw,avx512dq,avx512vl,avx512cd,avx512vbmi2,bmi,bmi2,lzcnt"

struct BlockSymbols {
    // run * 16 + category of each non-zero AC coefficient, in zig-zag order; above 255 when
    // the run needs ZRLs first (run div 16 of them).
    alignas(64) std::uint16_t symbol[64];
    alignas(64) std::uint16_t extra[64];
    int count;
    bool endsWithZero; // coefficient 63 is zero: an end-of-block follows
};

__attribute__((target(KAVREL_AVX512_CODER))) inline void
blockSymbolsAvx512(const std::int16_t* coef, BlockSymbols& out) {
    const __m512i low = _mm512_loadu_si512(coef);
    const __m512i high = _mm512_loadu_si512(coef + 32);
    const auto lowMask = static_cast<__mmask32>(_mm512_test_epi16_mask(low, low) & ~1u);
    const __mmask32 highMask = _mm512_test_epi16_mask(high, high);
    const int lowCount = std::popcount(lowMask);
    out.count = lowCount + std::popcount(highMask);
    out.endsWithZero = (highMask >> 31) == 0;

    // Positions 0..63 and values, compressed; position -1 reads as 0, the DC's place.
    alignas(64) std::uint16_t position[1 + 64 + 32];
    alignas(64) std::int16_t value[64 + 32];
    const __m512i lowIndex =
        _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                         12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i highIndex = _mm512_add_epi16(lowIndex, _mm512_set1_epi16(32));
    position[0] = 0;
    _mm512_storeu_si512(position + 1, _mm512_maskz_compress_epi16(lowMask, lowIndex));
    _mm512_storeu_si512(position + 1 + lowCount, _mm512_maskz_compress_epi16(highMask, highIndex));
    _mm512_storeu_si512(value, _mm512_maskz_compress_epi16(lowMask, low));
    _mm512_storeu_si512(value + lowCount, _mm512_maskz_compress_epi16(highMask, high));

    for (int i = 0; i < out.count; i += 32) {
        const __m512i v = _mm512_loadu_si512(value + i);
        const __m512i here = _mm512_loadu_si512(position + 1 + i);
        const __m512i before = _mm512_loadu_si512(position + i);
        const __m512i run = _mm512_sub_epi16(_mm512_sub_epi16(here, before), _mm512_set1_epi16(1));
        // Category: the bit count of |v|, by 32-bit leading zeros of each half.
        const __m512i magnitude = _mm512_abs_epi16(v);
        const __m512i lz0 =
            _mm512_lzcnt_epi32(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(magnitude)));
        const __m512i lz1 =
            _mm512_lzcnt_epi32(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(magnitude, 1)));
        const __m512i leading = _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm512_cvtepi32_epi16(lz0)), _mm512_cvtepi32_epi16(lz1), 1);
        const __m512i category = _mm512_sub_epi16(_mm512_set1_epi16(32), leading);
        // Extra bits: the low category bits of v, or of v - 1 when v < 0.
        const __m512i ones = _mm512_set1_epi16(1);
        const __m512i mask = _mm512_sub_epi16(_mm512_sllv_epi16(ones, category), ones);
        const __m512i extra = _mm512_and_si512(_mm512_add_epi16(v, _mm512_srai_epi16(v, 15)), mask);
        _mm512_store_si512(out.symbol + i, _mm512_add_epi16(_mm512_slli_epi16(run, 4), category));
        _mm512_store_si512(out.extra + i, extra);
    }
}

__attribute__((target(KAVREL_AVX512_CODER))) void encodeBlockAvx512(EncoderState& state) {
    state.TableSel = state.Component == 1 ? 0 : 1;
    const auto table = static_cast<std::size_t>(state.TableSel);
    const CodeTables& tables = codeTables();
    const CodeEntry* ac = tables.ac[table].data();
    BlockSymbols symbols;
    blockSymbolsAvx512(state.Coef.data(), symbols);

    Cursor cursor = state.Writer.begin();
    const int dc = state.Coef[0];
    const auto component = static_cast<std::size_t>(state.Component);
    const int difference = dc - state.LastDC[component];
    state.LastDC[component] = dc;
    putCoded(cursor, tables.dc[table].data(), 0, difference, state.Bits.LowBitMask.data());
    for (int i = 0; i < symbols.count; ++i) {
        std::uint32_t symbol = symbols.symbol[i];
        if (symbol > 0xFF) [[unlikely]] {
            for (std::uint32_t zrl = symbol >> 8; zrl != 0; --zrl) {
                BitWriter::put(cursor, ac[0xF0].code, ac[0xF0].length);
            }
            symbol &= 0xFF;
        }
        const CodeEntry& entry = ac[symbol];
        BitWriter::put(cursor, entry.code | symbols.extra[i], entry.length);
    }
    if (symbols.endsWithZero) {
        BitWriter::put(cursor, ac[0x00].code, ac[0x00].length);
    }
    state.Writer.end(cursor);
}

bool hasFastBits() {
    static const bool supported = __builtin_cpu_supports("avx2") &&
                                  __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("lzcnt");
    return supported;
}

bool hasAvx512Coder() {
    static const bool supported =
        hasFastBits() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512vbmi2");
    return supported;
}
#endif

} // namespace

void EncodeDC(EncoderState& state, int difference) {
    Cursor cursor = state.Writer.begin();
    putCoded(cursor, codeTables().dc[static_cast<std::size_t>(state.TableSel)].data(), 0,
             difference, state.Bits.LowBitMask.data());
    state.Writer.end(cursor);
}

void EncodeAC(EncoderState& state, int run, int value) {
    Cursor cursor = state.Writer.begin();
    putCoded(cursor, codeTables().ac[static_cast<std::size_t>(state.TableSel)].data(),
             static_cast<std::size_t>(run) * 16, value, state.Bits.LowBitMask.data());
    state.Writer.end(cursor);
}

void WriteBits(EncoderState& state, std::uint32_t value, int n) {
    state.Writer.writeBits(value, static_cast<unsigned>(n));
}

void EncodeBlock(EncoderState& state) {
#if KAVREL_HAVE_FAST_BITS
    if (hasAvx512Coder()) {
        encodeBlockAvx512(state);
        return;
    }
    if (hasFastBits()) {
        encodeBlockFastBits(state);
        return;
    }
#endif
    encodeBlockBody(state, nonZeroMask);
}

} // namespace kavrel::jpeg
