#include "HuffmanCoder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavrel::jpeg {

namespace {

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

void EncodeBlock(EncoderState& state) {
    state.TableSel = state.Component == 1 ? 0 : 1;

    const int dc = state.Coef[0];
    const auto component = static_cast<std::size_t>(state.Component);
    const int difference = dc - state.LastDC[component];
    state.LastDC[component] = dc;
    EncodeDC(state, difference);

    std::uint64_t pending = nonZeroMask(state.Coef) & ~std::uint64_t{1};
    int last = 0;
    while (pending != 0) {
        const int k = std::countr_zero(pending);
        int run = k - last - 1;
        while (run > 15) {
            EncodeAC(state, 15, 0);
            run -= 16;
        }
        EncodeAC(state, run, state.Coef[static_cast<std::size_t>(k)]);
        last = k;
        pending &= pending - 1;
    }
    if (last != 63) {
        EncodeAC(state, 0, 0);
    }
}

} // namespace kavrel::jpeg
