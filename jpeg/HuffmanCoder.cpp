#include "HuffmanCoder.h"

#include <bit>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavrel::jpeg {

namespace {

using Cursor = BitWriter::Cursor;

// The code of symbol base + category, then the category's extra bits, as one write: the
// size category is the bit count of |v|; the extra bits are v itself when v >= 0, else
// |v| XOR LowBitMask[category], which is the low bits of v - 1.
inline void putCoded(Cursor& cursor, const std::uint32_t* codes, const std::uint32_t* sizes,
                     const std::int32_t* lowBitMask, std::size_t base, int value) {
    const int sign = value >> 31; // 0 or -1
    const auto magnitude = static_cast<std::uint32_t>((value ^ sign) - sign);
    const auto category = static_cast<std::size_t>(std::bit_width(magnitude));
    const std::uint32_t extra =
        static_cast<std::uint32_t>(value + sign) & static_cast<std::uint32_t>(lowBitMask[category]);
    const std::size_t symbol = base + category;
    BitWriter::put(cursor, (codes[symbol] << category) | extra,
                   static_cast<int>(sizes[symbol] + category));
}

inline void putDC(const EncoderState& state, Cursor& cursor, int difference) {
    const auto table = static_cast<std::size_t>(state.TableSel);
    putCoded(cursor, state.Tables.DCCode[table].data(), state.Tables.DCSize[table].data(),
             state.Bits.LowBitMask.data(), 0, difference);
}

inline void putAC(const EncoderState& state, Cursor& cursor, int run, int value) {
    const auto table = static_cast<std::size_t>(state.TableSel);
    putCoded(cursor, state.Tables.ACCode[table].data(), state.Tables.ACSize[table].data(),
             state.Bits.LowBitMask.data(), static_cast<std::size_t>(run) * 16, value);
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

} // namespace

void EncodeDC(EncoderState& state, int difference) {
    Cursor cursor = state.Writer.begin(32);
    putDC(state, cursor, difference);
    state.Writer.end(cursor);
}

void EncodeAC(EncoderState& state, int run, int value) {
    Cursor cursor = state.Writer.begin(32);
    putAC(state, cursor, run, value);
    state.Writer.end(cursor);
}

void WriteBits(EncoderState& state, std::uint32_t value, int n) {
    state.Writer.writeBits(value, n);
}

namespace {

// The body of EncodeBlock, built twice: for any x86-64 and, where the processor has them,
// with the bit-counting instructions of AVX2-era processors (LZCNT, BMI2), which shorten
// the chain of dependent operations per coefficient. Both give the same bits.
template <typename Mask>
inline __attribute__((always_inline)) void encodeBlockBody(EncoderState& state, Mask nonZero) {
    state.TableSel = state.Component == 1 ? 0 : 1;
    const auto table = static_cast<std::size_t>(state.TableSel);
    const std::uint32_t* acCode = state.Tables.ACCode[table].data();
    const std::uint32_t* acSize = state.Tables.ACSize[table].data();
    const std::int32_t* lowBitMask = state.Bits.LowBitMask.data();
    Cursor cursor = state.Writer.begin(BitWriter::MaxBlockBytes);

    const int dc = state.Coef[0];
    const auto component = static_cast<std::size_t>(state.Component);
    const int difference = dc - state.LastDC[component];
    state.LastDC[component] = dc;
    putDC(state, cursor, difference);

    std::uint64_t pending = nonZero(state.Coef) & ~std::uint64_t{1};
    int last = 0;
    while (pending != 0) {
        const int k = std::countr_zero(pending);
        int run = k - last - 1;
        while (run > 15) {
            BitWriter::put(cursor, acCode[0xF0], static_cast<int>(acSize[0xF0]));
            run -= 16;
        }
        putCoded(cursor, acCode, acSize, lowBitMask, static_cast<std::size_t>(run) * 16,
                 state.Coef[static_cast<std::size_t>(k)]);
        last = k;
        pending &= pending - 1;
    }
    if (last != 63) {
        BitWriter::put(cursor, acCode[0x00], static_cast<int>(acSize[0x00]));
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

bool hasFastBits() {
    static const bool supported = __builtin_cpu_supports("avx2") &&
                                  __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("lzcnt");
    return supported;
}
#endif

} // namespace

void EncodeBlock(EncoderState& state) {
#if KAVREL_HAVE_FAST_BITS
    if (hasFastBits()) {
        encodeBlockFastBits(state);
        return;
    }
#endif
    encodeBlockBody(state, nonZeroMask);
}

} // namespace kavrel::jpeg
