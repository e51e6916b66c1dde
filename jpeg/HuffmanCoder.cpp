#include "HuffmanCoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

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
// A code with its extra bits in a table entry or a list: bits << 5 | length.
constexpr std::uint32_t LengthBits = 5;
constexpr std::uint32_t LengthMask = (1u << LengthBits) - 1;
// The most codes after the DC code: 63 AC codes, 3 ZRLs, the end of block.
constexpr std::size_t MaxCodes = 63 + 3 + 1;

// A Huffman code with room for the extra bits of its symbol's size category: the symbol
// fixes the category s, so the code is stored shifted left by s and its length counts the
// s extra bits as well. One entry gives all the writer needs.
struct CodeTables {
    std::array<std::array<std::uint32_t, 16>, 2> dc;  // [table][category]
    std::array<std::array<std::uint32_t, 256>, 2> ac; // [table][run * 16 + category]
};

constexpr std::uint32_t packCode(std::uint32_t code, std::uint32_t size, std::uint32_t s) {
    return (code << s) << LengthBits | (size + s);
}

CodeTables makeCodeTables(const JpegTables& t) {
    CodeTables tables{};
    for (std::size_t table = 0; table < 2; ++table) {
        for (std::uint32_t s = 0; s < 12; ++s) {
            tables.dc[table][s] = packCode(t.DCCode[table][s], t.DCSize[table][s], s);
        }
        for (std::uint32_t symbol = 0; symbol < 256; ++symbol) {
            tables.ac[table][symbol] =
                packCode(t.ACCode[table][symbol], t.ACSize[table][symbol], symbol % 16);
        }
    }
    return tables;
}

// Built when the program starts (InitJPEGTables builds its own tables on first use), so that
// the coder reaches it without a guard on every block.
const CodeTables tablesOfCodes = makeCodeTables(InitJPEGTables());

inline const CodeTables& codeTables() {
    return tablesOfCodes;
}

constexpr std::size_t ZeroRun = 0xF0;
constexpr std::size_t EndOfBlock = 0x00;

// The prepared code of value v after a run of zeros (run 0..15), or of a DC difference
// with base 0: the size category is the bit count of |v|; the extra bits are v itself
// when v >= 0, else |v| XOR LowBitMask[category], which is the low bits of v - 1.
inline std::uint32_t codeOf(const std::uint32_t* codes, std::size_t base, int value) {
    const int sign = value >> 31; // 0 or -1
    const auto magnitude = static_cast<std::uint32_t>((value ^ sign) - sign);
    const auto category = static_cast<std::uint32_t>(std::bit_width(magnitude));
    const std::uint32_t extra =
        static_cast<std::uint32_t>(value + sign) & ((std::uint32_t{1} << category) - 1);
    return codes[base + category] | extra << LengthBits;
}

inline void putCode(Cursor& cursor, std::uint32_t code) {
    BitWriter::put(cursor, code >> LengthBits, code & LengthMask);
}

// Bit k is set when coefficient k is not zero.
std::uint64_t nonZeroMask(const std::int16_t* coef) {
#if defined(__SSE2__)
    std::uint64_t mask = 0;
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        const auto* at = reinterpret_cast<const __m128i*>(coef + 16 * i);
        const __m128i low = _mm_cmpeq_epi16(_mm_loadu_si128(at), zero);
        const __m128i high = _mm_cmpeq_epi16(_mm_loadu_si128(at + 1), zero);
        const auto zeros =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        mask |= static_cast<std::uint64_t>(~zeros & 0xFFFFu) << (16 * i);
    }
    return mask;
#else
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; ++k) {
        mask |= static_cast<std::uint64_t>(coef[k] != 0) << k;
    }
    return mask;
#endif
}

// The block's words from its DC value and its codes: the codes packed, in order, into as
// few words as take them whole.
inline std::uint64_t* packCodes(int dc, const std::uint32_t* codes, std::size_t count,
                                std::uint64_t* head) {
    std::uint64_t* out = head + 1;
    std::uint64_t bits = 0;
    unsigned length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned n = codes[i] & LengthMask;
        if (length + n > prepared::MaxBits) {
            *out++ = bits << prepared::LengthBits | length;
            bits = 0;
            length = 0;
        }
        bits = bits << n | codes[i] >> LengthBits;
        length += n;
    }
    if (length != 0) {
        *out++ = bits << prepared::LengthBits | length;
    }
    *head = static_cast<std::uint16_t>(dc) | static_cast<std::uint64_t>(out - head - 1) << 16;
    return out;
}

// The codes of a block in order, one non-zero coefficient at a time: codeAt(run, k) is the
// code of coefficient k after run zeros (0..15).
template <typename CodeAt>
inline __attribute__((always_inline)) std::uint64_t*
prepareFromMask(std::uint64_t nonZero, const std::uint32_t* ac, int dc, std::uint64_t* head,
                CodeAt codeAt) {
    std::uint32_t codes[MaxCodes];
    std::uint32_t* out = codes;
    std::uint64_t pending = nonZero & ~std::uint64_t{1};
    int last = 0;
    while (pending != 0) {
        const int k = std::countr_zero(pending);
        int run = k - last - 1;
        while (run > 15) {
            *out++ = ac[ZeroRun];
            run -= 16;
        }
        *out++ = codeAt(run, k);
        last = k;
        pending &= pending - 1;
    }
    if (last != 63) {
        *out++ = ac[EndOfBlock];
    }
    return packCodes(dc, codes, static_cast<std::size_t>(out - codes), head);
}

} // namespace

namespace detail {

std::uint64_t* prepareBlockPortable(const std::int16_t* coef, int table, std::uint64_t* head) {
    const std::uint32_t* ac = codeTables().ac[static_cast<std::size_t>(table)].data();
    return prepareFromMask(nonZeroMask(coef), ac, coef[0], head, [&](int run, int k) {
        return codeOf(ac, static_cast<std::size_t>(run) * 16, coef[k]);
    });
}

} // namespace detail

namespace {

// One prepared block onto the cursor: the DC code of its difference from the previous block
// of the component, then its words.
inline __attribute__((always_inline)) const std::uint64_t* codeBlock(Cursor& cursor, int& lastDC,
                                                                     const std::uint32_t* dcCodes,
                                                                     const std::uint32_t* acCodes,
                                                                     const std::uint64_t* in) {
    const int dc = static_cast<std::int16_t>(in[0] & 0xFFFF);
    const int difference = dc - lastDC;
    lastDC = dc;
    putCode(cursor, codeOf(dcCodes, 0, difference));
    const std::uint64_t* word = in + 1;
    const std::uint64_t* end = word + (in[0] >> 16);
    if (word == end) {
        putCode(cursor, acCodes[EndOfBlock]); // a flat block
    }
    for (; word != end; ++word) {
        BitWriter::put(cursor, *word >> prepared::LengthBits,
                       static_cast<unsigned>(*word & ((1u << prepared::LengthBits) - 1)));
    }
    return end;
}

// The cursor and the DC predictors stay in registers across the MCUs; out is the bit writer
// or the bits of part of a row.
template <typename Out>
inline __attribute__((always_inline)) const std::uint64_t*
codeMcusInto(Out& out, std::array<int, 4>& predictors, const std::uint64_t* in,
             const std::uint8_t* components, int blocksPerMcu, int mcus) {
    const CodeTables& tables = codeTables();
    std::array<int, 4> lastDC = predictors;
    Cursor cursor = out.begin();
    for (int mcu = 0; mcu < mcus; ++mcu) {
        for (int i = 0; i < blocksPerMcu; ++i) {
            const std::size_t component = components[i];
            const std::size_t table = component == 1 ? 0 : 1;
            in = codeBlock(cursor, lastDC[component], tables.dc[table].data(),
                           tables.ac[table].data(), in);
            out.makeRoom(cursor);
        }
    }
    out.end(cursor);
    predictors = lastDC;
    return in;
}

// The words from in to end onto the cursor of out, in order: every word but the head words of
// prepared blocks, once FoldDCIntoWords has made those words too.
template <typename Out>
inline __attribute__((always_inline)) void putWordsInto(Out& out, const std::uint64_t* in,
                                                        const std::uint64_t* end) {
    // A word moves the cursor by eight bytes at most: this many fit the room made for a block.
    constexpr std::ptrdiff_t WordsPerRoom = BitWriter::MaxBlockBytes / 8;
    Cursor cursor = out.begin();
    while (in != end) {
        const std::uint64_t* stop = in + std::min(end - in, WordsPerRoom);
        for (; in != stop; ++in) {
            BitWriter::put(cursor, *in >> prepared::LengthBits,
                           static_cast<unsigned>(*in & ((1u << prepared::LengthBits) - 1)));
        }
        out.makeRoom(cursor);
    }
    out.end(cursor);
}

inline __attribute__((always_inline)) const std::uint64_t* codeMcus(EncoderState& state,
                                                                    const std::uint64_t* in,
                                                                    const std::uint8_t* components,
                                                                    int blocksPerMcu, int mcus) {
    return codeMcusInto(state.Writer, state.LastDC, in, components, blocksPerMcu, mcus);
}

} // namespace

const std::uint64_t* CodePreparedBlock(EncoderState& state, const std::uint64_t* in) {
    state.TableSel = state.Component == 1 ? 0 : 1;
    Cursor cursor = state.Writer.begin();
    in = codeBlock(cursor, state.LastDC[static_cast<std::size_t>(state.Component)],
                   codeTables().dc[static_cast<std::size_t>(state.TableSel)].data(),
                   codeTables().ac[static_cast<std::size_t>(state.TableSel)].data(), in);
    state.Writer.end(cursor);
    return in;
}

const std::uint64_t* CodePreparedMcus(EncoderState& state, const std::uint64_t* in,
                                      const std::uint8_t* components, int blocksPerMcu, int mcus) {
    return codeMcus(state, in, components, blocksPerMcu, mcus);
}

void FoldDCIntoWords(std::uint64_t* in, int blocks, const std::uint8_t* components,
                     std::array<int, 4>& lastDC) {
    const CodeTables& tables = codeTables();
    for (int i = 0; i < blocks; ++i) {
        const std::uint64_t head = in[0];
        const int dc = static_cast<std::int16_t>(head & 0xFFFF);
        const std::size_t component = components[i];
        const std::size_t table = component == 1 ? 0 : 1;
        const std::uint32_t code = codeOf(tables.dc[table].data(), 0, dc - lastDC[component]);
        lastDC[component] = dc;
        std::uint64_t bits = code >> LengthBits;
        std::uint64_t length = code & LengthMask;
        if ((head >> 16) == 0) {
            // A flat block: its end of block beside the DC code (at most 20 + 16 bits).
            const std::uint32_t end = tables.ac[table][EndOfBlock];
            bits = bits << (end & LengthMask) | end >> LengthBits;
            length += end & LengthMask;
        }
        in[0] = bits << prepared::LengthBits | length;
        in += 1 + (head >> 16);
    }
}

void PutPreparedWords(BitWriter& writer, const std::uint64_t* in, const std::uint64_t* end) {
    putWordsInto(writer, in, end);
}

void PutPreparedWordsToBits(RowBits& bits, const std::uint64_t* in, const std::uint64_t* end) {
    putWordsInto(bits, in, end);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

namespace {

__attribute__((target("avx2,bmi,bmi2,lzcnt"))) std::uint64_t
nonZeroMaskAvx2(const std::int16_t* coef) {
    std::uint64_t mask = 0;
    const __m256i zero = _mm256_setzero_si256();
    for (int i = 0; i < 2; ++i) {
        const auto* at = reinterpret_cast<const __m256i*>(coef + 32 * i);
        const __m256i low = _mm256_cmpeq_epi16(_mm256_loadu_si256(at), zero);
        const __m256i high = _mm256_cmpeq_epi16(_mm256_loadu_si256(at + 1), zero);
        // packs works per 128-bit half: restore the order of the 32 flags.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(low, high), 0xD8);
        const auto zeros = static_cast<std::uint32_t>(_mm256_movemask_epi8(packed));
        mask |= static_cast<std::uint64_t>(~zeros) << (32 * i);
    }
    return mask;
}

} // namespace

namespace detail {

__attribute__((target("bmi,bmi2,lzcnt"))) const std::uint64_t*
codePreparedMcusBmi2(EncoderState& state, const std::uint64_t* in, const std::uint8_t* components,
                     int blocksPerMcu, int mcus) {
    return codeMcus(state, in, components, blocksPerMcu, mcus);
}

__attribute__((target("bmi,bmi2,lzcnt"))) void
putPreparedWordsBmi2(BitWriter& writer, const std::uint64_t* in, const std::uint64_t* end) {
    putWordsInto(writer, in, end);
}

__attribute__((target("bmi,bmi2,lzcnt"))) void
putPreparedWordsToBitsBmi2(RowBits& bits, const std::uint64_t* in, const std::uint64_t* end) {
    putWordsInto(bits, in, end);
}

// The part of a coefficient (extra bits << 5 | size category) from its value, eight at a
// time: the category of |v| < 2^24 is the exponent of its exact single-precision value (0
// for 0).
__attribute__((target("avx2,bmi,bmi2,lzcnt"))) inline __m256i partsOf(__m256i v) {
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i magnitude = _mm256_abs_epi32(v);
    const __m256i exponent =
        _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(magnitude)), 23);
    const __m256i category = _mm256_max_epi32(_mm256_sub_epi32(exponent, _mm256_set1_epi32(126)),
                                              _mm256_setzero_si256());
    const __m256i mask = _mm256_sub_epi32(_mm256_sllv_epi32(one, category), one);
    const __m256i extra = _mm256_and_si256(_mm256_add_epi32(v, _mm256_srai_epi32(v, 31)), mask);
    return _mm256_or_si256(_mm256_slli_epi32(extra, LengthBits), category);
}

// Where zig-zag entries 8g..8g+7 lie in natural order, one byte each, for g = 0..7.
struct NaturalBytes {
    std::array<std::uint64_t, 8> group;
};

// With transposed, where they lie in the transposed order instead (column * 8 + row).
NaturalBytes makeNaturalBytes(const JpegTables& t, bool transposed) {
    NaturalBytes natural{};
    for (std::size_t k = 0; k < 64; ++k) {
        const std::size_t n = NaturalIndex(t, k);
        const std::size_t at = transposed ? (n % 8) * 8 + n / 8 : n;
        natural.group[k / 8] |= std::uint64_t{at} << (8 * (k % 8));
    }
    return natural;
}

const NaturalBytes naturalOfZigZag = makeNaturalBytes(InitJPEGTables(), false);
const NaturalBytes transposedOfZigZag = makeNaturalBytes(InitJPEGTables(), true);

// Eight bytes from at, one per 32-bit lane.
__attribute__((target("avx2"))) inline __m256i eightBytes(const std::uint8_t* at) {
    std::uint64_t bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(bytes)));
}

// The words of a block from the parts of its coefficients, where the part of zig-zag entry
// k is part[index of k]: the index bytes of each group of eight entries are given. The
// positions of the non-zero AC coefficients (nonZero, bit k for zig-zag entry k) are
// compressed into a list eight at a time with PEXT, and the codes made from it eight at a
// time: zero runs, symbols, two gathers, and two codes to a word as the AVX-512 coder makes
// them. A block with a zero run of 16 or more (a ZRL) is coded by the scalar loop instead.
__attribute__((target("avx2,bmi,bmi2,lzcnt"))) inline std::uint64_t*
codesFromParts(const std::uint32_t* part, const std::uint64_t* indexBytes, std::uint64_t nonZero,
               int dc, int table, std::uint64_t* head) {
    const std::uint32_t* ac = codeTables().ac[static_cast<std::size_t>(table)].data();
    nonZero &= ~std::uint64_t{1};
    if (nonZero == 0) {
        // A flat block, common in a photo's smooth parts: the head alone.
        head[0] = static_cast<std::uint16_t>(dc);
        return head + 1;
    }

    // Zig-zag positions of the non-zero AC coefficients in order, one byte each, after a 0
    // that stands for the DC's place, and the index of each one's part; eight bytes are
    // stored per group, so room for 8 more.
    alignas(32) std::uint8_t position[1 + 64 + 8];
    alignas(32) std::uint8_t index[64 + 8];
    position[0] = 0;
    int count = 0;
#define KAVREL_COMPRESS_GROUP(group)                                                               \
    do {                                                                                           \
        const auto flags = static_cast<std::uint32_t>((nonZero >> (8 * (group))) & 0xFF);          \
        const std::uint64_t bytes = _pdep_u64(flags, 0x0101010101010101u) * 0xFF;                  \
        const std::uint64_t positions = _pext_u64(                                                 \
            0x0706050403020100u + 0x0808080808080808u * static_cast<unsigned>(group), bytes);      \
        const std::uint64_t indices = _pext_u64(indexBytes[group], bytes);                         \
        std::memcpy(position + 1 + count, &positions, sizeof positions);                           \
        std::memcpy(index + count, &indices, sizeof indices);                                      \
        count += std::popcount(flags);                                                             \
    } while (false)
    // A photo's blocks seldom have a non-zero coefficient past the first half, and many none
    // past the first quarter.
    KAVREL_COMPRESS_GROUP(0);
    KAVREL_COMPRESS_GROUP(1);
    if ((nonZero >> 16) != 0) {
        KAVREL_COMPRESS_GROUP(2);
        KAVREL_COMPRESS_GROUP(3);
    }
    if ((nonZero >> 32) != 0) {
#pragma GCC unroll 4
        for (int group = 4; group < 8; ++group) {
            KAVREL_COMPRESS_GROUP(group);
        }
    }
#undef KAVREL_COMPRESS_GROUP
    const bool endOfBlock = (nonZero >> 63) == 0;
    const int codeCount = count + (endOfBlock ? 1 : 0);

    std::uint64_t* out = head + 1;
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i lengthMask = _mm256_set1_epi32(static_cast<int>(LengthMask));
    const __m256i endCode = _mm256_set1_epi32(static_cast<int>(ac[EndOfBlock]));
    for (int i = 0; i < codeCount; i += 8) {
        const __m256i left = _mm256_set1_epi32(count - i); // coefficients from lane 0 on
        const __m256i valid = _mm256_cmpgt_epi32(left, lane);
        const __m256i run = _mm256_sub_epi32(
            _mm256_sub_epi32(eightBytes(position + 1 + i), eightBytes(position + i)), one);
        const __m256i longRun =
            _mm256_and_si256(valid, _mm256_cmpgt_epi32(run, _mm256_set1_epi32(15)));
        if (!_mm256_testz_si256(longRun, longRun)) [[unlikely]] {
            const auto* groups = reinterpret_cast<const std::uint8_t*>(indexBytes);
            return prepareFromMask(nonZero, ac, dc, head, [&](int r, int k) {
                const std::uint32_t p = part[groups[k]];
                return ac[static_cast<std::size_t>(r) * 16 + (p & LengthMask)] | (p & ~LengthMask);
            });
        }
        __m256i parts;
        __m256i codes;
        if (count - i <= 4) {
            // Four lanes or fewer: gathers of four, which load half as much.
            const __m128i valid4 = _mm256_castsi256_si128(valid);
            parts = _mm256_zextsi128_si256(
                _mm_mask_i32gather_epi32(_mm_setzero_si128(), reinterpret_cast<const int*>(part),
                                         _mm256_castsi256_si128(eightBytes(index + i)), valid4, 4));
            const __m256i symbol =
                _mm256_add_epi32(_mm256_slli_epi32(run, 4), _mm256_and_si256(parts, lengthMask));
            codes = _mm256_zextsi128_si256(
                _mm_mask_i32gather_epi32(_mm_setzero_si128(), reinterpret_cast<const int*>(ac),
                                         _mm256_castsi256_si128(symbol), valid4, 4));
        } else {
            parts = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(),
                                                reinterpret_cast<const int*>(part),
                                                eightBytes(index + i), valid, 4);
            const __m256i symbol =
                _mm256_add_epi32(_mm256_slli_epi32(run, 4), _mm256_and_si256(parts, lengthMask));
            codes = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(),
                                                reinterpret_cast<const int*>(ac), symbol, valid, 4);
        }
        codes = _mm256_or_si256(codes, _mm256_andnot_si256(lengthMask, parts));
        if (endOfBlock) {
            codes = _mm256_blendv_epi8(codes, endCode, _mm256_cmpeq_epi32(left, lane));
        }
        // Pairs: (first bits << second length | second bits) << 6 | both lengths; a missing
        // second code is 0 bits long.
        const __m256i first = _mm256_and_si256(codes, _mm256_set1_epi64x(0xFFFFFFFF));
        const __m256i second = _mm256_srli_epi64(codes, 32);
        const __m256i secondLength = _mm256_and_si256(second, _mm256_set1_epi64x(LengthMask));
        const __m256i bits =
            _mm256_or_si256(_mm256_sllv_epi64(_mm256_srli_epi64(first, LengthBits), secondLength),
                            _mm256_srli_epi64(second, LengthBits));
        const __m256i words = _mm256_or_si256(
            _mm256_slli_epi64(bits, prepared::LengthBits),
            _mm256_add_epi64(_mm256_and_si256(first, _mm256_set1_epi64x(LengthMask)),
                             secondLength));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), words);
        out += std::min(4, (codeCount - i + 1) / 2);
    }
    *head = static_cast<std::uint16_t>(dc) | static_cast<std::uint64_t>(out - head - 1) << 16;
    return out;
}

__attribute__((target("avx2,bmi,bmi2,lzcnt"))) std::uint64_t*
prepareBlockAvx2(const std::int16_t* coef, int table, std::uint64_t* head) {
    alignas(32) std::uint32_t part[64];
    for (int i = 0; i < 64; i += 8) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(part + i),
                           partsOf(_mm256_cvtepi16_epi32(
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + i)))));
    }
    static constexpr std::array<std::uint64_t, 8> sameOrder = {
        0x0706050403020100u, 0x0F0E0D0C0B0A0908u, 0x1716151413121110u, 0x1F1E1D1C1B1A1918u,
        0x2726252423222120u, 0x2F2E2D2C2B2A2928u, 0x3736353433323130u, 0x3F3E3D3C3B3A3938u};
    return codesFromParts(part, sameOrder.data(), nonZeroMaskAvx2(coef), coef[0], table, head);
}

__attribute__((target("avx2,bmi,bmi2,lzcnt"))) std::uint64_t*
codesFromNaturalPartsAvx2(const std::uint32_t* part, std::uint64_t nonZero, int dc, int table,
                          std::uint64_t* head) {
    return codesFromParts(part, naturalOfZigZag.group.data(), nonZero, dc, table, head);
}

__attribute__((target("avx2,bmi,bmi2,lzcnt"))) std::uint64_t*
codesFromTransposedPartsAvx2(const std::uint32_t* part, std::uint64_t nonZero, int dc, int table,
                             std::uint64_t* head) {
    return codesFromParts(part, transposedOfZigZag.group.data(), nonZero, dc, table, head);
}

// With AVX-512 the symbols of a block are made in vector registers: the non-zero
// coefficients and their positions compressed into lists, the zero runs between them,
// size categories and extra bits, thirty-two at a time; then one table look-up each.
#define KAVREL_AVX512_CODER "avx512f,avx512bw,avx512dq,avx512vl,avx512cd,avx512vbmi2,bmi,bmi2,lzcnt"

// The words of a block whose zero runs are all shorter than 16 (no ZRL), sixteen codes at a
// time: symbols, categories and extra bits from the compressed values and positions, codes
// looked up by a gather, then two codes to a word (at most 52 bits). Null for a block with
// a longer run, which the scalar loop codes.
__attribute__((target(KAVREL_AVX512_CODER))) inline std::uint64_t*
vectorCodes(const __m256i* value, const __m256i* here, const __m256i* before, int count,
            bool endOfBlock, const std::uint32_t* ac, int dc, std::uint64_t* head) {
    const int codeCount = count + (endOfBlock ? 1 : 0);
    std::uint64_t* out = head + 1;
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i lengthMask = _mm512_set1_epi32(static_cast<int>(LengthMask));
    for (int i = 0; i < codeCount; i += 16) {
        const int left = count - i; // coefficients from lane 0 on; may be 0 or less
        const auto coefficients = static_cast<__mmask16>(left >= 16 ? 0xFFFF
                                                         : left > 0 ? (1u << left) - 1
                                                                    : 0);
        const int group = i / 16;
        const __m512i v = _mm512_cvtepi16_epi32(value[group]);
        const __m512i run = _mm512_sub_epi32(_mm512_sub_epi32(_mm512_cvtepu16_epi32(here[group]),
                                                              _mm512_cvtepu16_epi32(before[group])),
                                             one);
        if (_mm512_mask_cmpgt_epi32_mask(coefficients, run, _mm512_set1_epi32(15)) != 0) {
            return nullptr;
        }
        const __m512i category =
            _mm512_sub_epi32(_mm512_set1_epi32(32), _mm512_lzcnt_epi32(_mm512_abs_epi32(v)));
        const __m512i mask = _mm512_sub_epi32(_mm512_sllv_epi32(one, category), one);
        const __m512i extra = _mm512_and_si512(_mm512_add_epi32(v, _mm512_srai_epi32(v, 31)), mask);
        const __m512i symbol = _mm512_add_epi32(_mm512_slli_epi32(run, 4), category);
        // The 256 entries as eight pairs of registers, each pair a two-source permute away.
        const __m512i part = _mm512_srli_epi32(symbol, 5);
        __m512i codes = _mm512_setzero_si512();
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            const __m512i entries = _mm512_permutex2var_epi32(
                _mm512_loadu_si512(ac + 32 * j), symbol, _mm512_loadu_si512(ac + 32 * j + 16));
            codes = _mm512_mask_mov_epi32(
                codes, _mm512_mask_cmpeq_epi32_mask(coefficients, part, _mm512_set1_epi32(j)),
                entries);
        }
        codes = _mm512_or_si512(codes, _mm512_maskz_slli_epi32(coefficients, extra, LengthBits));
        if (endOfBlock && left >= 0 && left < 16) {
            codes = _mm512_mask_mov_epi32(codes, static_cast<__mmask16>(1u << left),
                                          _mm512_set1_epi32(static_cast<int>(ac[EndOfBlock])));
        }
        // Pairs: (first bits << second length | second bits) << 6 | both lengths; a missing
        // second code is 0 bits long.
        const __m512i first = _mm512_and_si512(codes, _mm512_set1_epi64(0xFFFFFFFF));
        const __m512i second = _mm512_srli_epi64(codes, 32);
        const __m512i secondLength = _mm512_and_si512(second, lengthMask);
        const __m512i bits =
            _mm512_or_si512(_mm512_sllv_epi64(_mm512_srli_epi64(first, LengthBits), secondLength),
                            _mm512_srli_epi64(second, LengthBits));
        const __m512i words =
            _mm512_or_si512(_mm512_slli_epi64(bits, prepared::LengthBits),
                            _mm512_add_epi64(_mm512_and_si512(first, lengthMask), secondLength));
        _mm512_storeu_si512(out, words);
        out += std::min(8, (codeCount - i + 1) / 2);
    }
    const auto words = static_cast<std::uint64_t>(out - head - 1);
    *head = static_cast<std::uint16_t>(dc) | words << 16;
    return out;
}

__attribute__((target(KAVREL_AVX512_CODER))) std::uint64_t*
prepareBlockAvx512(const std::int16_t* coef, int table, std::uint64_t* head) {
    const __m512i low = _mm512_loadu_si512(coef);
    const __m512i high = _mm512_loadu_si512(coef + 32);
    const auto lowMask = static_cast<__mmask32>(_mm512_test_epi16_mask(low, low) & ~1u);
    const __mmask32 highMask = _mm512_test_epi16_mask(high, high);
    if ((lowMask | highMask) == 0) {
        // A flat block: the head alone.
        *head = static_cast<std::uint16_t>(coef[0]);
        return head + 1;
    }
    const int lowCount = std::popcount(lowMask);
    const int count = lowCount + std::popcount(highMask);

    // Positions 0..63 and values of the non-zero AC coefficients, compressed into lists of 64
    // held in two registers each, and beside each position the one before it (0, the DC's
    // place, before the first). Joined in registers: a list stored in two parts and read
    // across them would wait for both stores.
    const __m512i index =
        _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                         12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i lowPositions = _mm512_maskz_compress_epi16(lowMask, index);
    const __m512i highPositions =
        _mm512_maskz_compress_epi16(highMask, _mm512_add_epi16(index, _mm512_set1_epi16(32)));
    const __m512i lowValues = _mm512_maskz_compress_epi16(lowMask, low);
    const __m512i highValues = _mm512_maskz_compress_epi16(highMask, high);
    // Entry j of the joined list: j of the low part below lowCount, then j - lowCount of the
    // high part.
    const __m512i intoHigh =
        _mm512_add_epi16(index, _mm512_set1_epi16(static_cast<short>(32 - lowCount)));
    const __mmask32 fromHigh =
        _mm512_cmpge_epu16_mask(index, _mm512_set1_epi16(static_cast<short>(lowCount)));
    const __m512i joined = _mm512_mask_mov_epi16(index, fromHigh, intoHigh);
    const __m512i positions[2] = {_mm512_permutex2var_epi16(lowPositions, joined, highPositions),
                                  _mm512_permutexvar_epi16(intoHigh, highPositions)};
    const __m512i values[2] = {_mm512_permutex2var_epi16(lowValues, joined, highValues),
                               _mm512_permutexvar_epi16(intoHigh, highValues)};
    const __m512i previous = _mm512_sub_epi16(index, _mm512_set1_epi16(1)); // 31 for entry 0
    const __m512i before[2] = {
        _mm512_maskz_permutexvar_epi16(~__mmask32{1}, previous, positions[0]),
        _mm512_permutex2var_epi16(
            positions[0],
            _mm512_mask_mov_epi16(_mm512_add_epi16(previous, _mm512_set1_epi16(32)), 1,
                                  _mm512_set1_epi16(31)),
            positions[1])};
    __m256i valueQuarters[4], hereQuarters[4], beforeQuarters[4];
    for (int i = 0; i < 2; ++i) {
        valueQuarters[2 * i] = _mm512_castsi512_si256(values[i]);
        valueQuarters[2 * i + 1] = _mm512_extracti64x4_epi64(values[i], 1);
        hereQuarters[2 * i] = _mm512_castsi512_si256(positions[i]);
        hereQuarters[2 * i + 1] = _mm512_extracti64x4_epi64(positions[i], 1);
        beforeQuarters[2 * i] = _mm512_castsi512_si256(before[i]);
        beforeQuarters[2 * i + 1] = _mm512_extracti64x4_epi64(before[i], 1);
    }

    const std::uint32_t* ac = codeTables().ac[static_cast<std::size_t>(table)].data();
    const bool endOfBlock = (highMask >> 31) == 0;
    if (std::uint64_t* end = vectorCodes(valueQuarters, hereQuarters, beforeQuarters, count,
                                         endOfBlock, ac, coef[0], head)) {
        return end;
    }

    // The lists again in memory, for the loop below: position -1 reads as 0.
    alignas(64) std::uint16_t position[1 + 64 + 32];
    alignas(64) std::int16_t value[64 + 32];
    position[0] = 0;
    _mm512_storeu_si512(position + 1, positions[0]);
    _mm512_storeu_si512(position + 33, positions[1]);
    _mm512_storeu_si512(value, values[0]);
    _mm512_storeu_si512(value + 32, values[1]);

    // run * 16 + category of each non-zero AC coefficient, above 255 when the run needs
    // ZRLs first (run div 16 of them); and its extra bits.
    alignas(64) std::uint16_t symbol[64];
    alignas(64) std::uint16_t extra[64];
    for (int i = 0; i < count; i += 32) {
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
        const __m512i bits = _mm512_and_si512(_mm512_add_epi16(v, _mm512_srai_epi16(v, 15)), mask);
        _mm512_store_si512(symbol + i, _mm512_add_epi16(_mm512_slli_epi16(run, 4), category));
        _mm512_store_si512(extra + i, bits);
    }

    std::uint32_t codes[MaxCodes];
    std::uint32_t* out = codes;
    for (int i = 0; i < count; ++i) {
        std::uint32_t s = symbol[i];
        if (s > 0xFF) [[unlikely]] {
            for (std::uint32_t zrl = s >> 8; zrl != 0; --zrl) {
                *out++ = ac[ZeroRun];
            }
            s &= 0xFF;
        }
        *out++ = ac[s] | std::uint32_t{extra[i]} << LengthBits;
    }
    if (endOfBlock) {
        *out++ = ac[EndOfBlock];
    }
    return packCodes(coef[0], codes, static_cast<std::size_t>(out - codes), head);
}

} // namespace detail

#endif

std::uint64_t* PrepareBlock(const BlockKernels& kernels, const std::int16_t* coef, int table,
                            std::uint64_t* out) {
    return kernels.prepareBlock(coef, table, out);
}

void EncodeDC(EncoderState& state, int difference) {
    Cursor cursor = state.Writer.begin();
    putCode(cursor, codeOf(codeTables().dc[static_cast<std::size_t>(state.TableSel)].data(), 0,
                           difference));
    state.Writer.end(cursor);
}

void EncodeAC(EncoderState& state, int run, int value) {
    Cursor cursor = state.Writer.begin();
    putCode(cursor, codeOf(codeTables().ac[static_cast<std::size_t>(state.TableSel)].data(),
                           static_cast<std::size_t>(run) * 16, value));
    state.Writer.end(cursor);
}

void WriteBits(EncoderState& state, std::uint32_t value, int n) {
    state.Writer.writeBits(value, static_cast<unsigned>(n));
}

void EncodeBlock(EncoderState& state) {
    std::uint64_t words[prepared::MaxWords];
    PrepareBlock(state.Kernels, state.Coef.data(), state.Component == 1 ? 0 : 1, words);
    CodePreparedBlock(state, words);
}

} // namespace kavrel::jpeg
