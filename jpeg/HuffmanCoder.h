#pragma once

#include "EncoderState.h"

#include <bit>
#include <cstdint>
#include <cstdlib>

namespace kavrel::jpeg {

// Size category of a coefficient or DC difference (T.81 F.1.2.1): the number of bits of |v|.
inline int sizeCategory(int value) {
    return static_cast<int>(std::bit_width(static_cast<unsigned>(std::abs(value))));
}

// The category's extra bits: v itself when v >= 0, else the low bits of v - 1.
inline std::uint32_t extraBits(const EncoderState& state, int value, int category) {
    if (value >= 0) {
        return static_cast<std::uint32_t>(value);
    }
    return static_cast<std::uint32_t>(std::abs(value) ^ state.Bits.LowBitMask[category]);
}

// Writes the DC code of the difference's category from table TableSel, then its extra bits.
inline void EncodeDC(EncoderState& state, int difference) {
    const int category = sizeCategory(difference);
    const auto table = static_cast<std::size_t>(state.TableSel);
    const auto index = static_cast<std::size_t>(category);
    const std::uint32_t code = state.Tables.DCCode[table][index];
    const auto size = static_cast<int>(state.Tables.DCSize[table][index]);
    state.Writer.writeBits((code << category) | extraBits(state, difference, category),
                           size + category);
}

// Writes the AC code of symbol run * 16 + category, then the value's extra bits.
// (15, 0) is the zero run of sixteen (ZRL), (0, 0) the end of block (EOB).
inline void EncodeAC(EncoderState& state, int run, int value) {
    const int category = sizeCategory(value);
    const auto table = static_cast<std::size_t>(state.TableSel);
    const auto symbol = static_cast<std::size_t>(run * 16 + category);
    const std::uint32_t code = state.Tables.ACCode[table][symbol];
    const auto size = static_cast<int>(state.Tables.ACSize[table][symbol]);
    state.Writer.writeBits((code << category) | extraBits(state, value, category), size + category);
}

// Appends the low n bits of value (n = 0..16).
inline void WriteBits(EncoderState& state, std::uint32_t value, int n) {
    state.Writer.writeBits(value, n);
}

// Codes the block in Coef for Component (T.81 F.1.2): the DC difference from the previous
// block of the same component, then run/size symbols, ZRL and EOB.
void EncodeBlock(EncoderState& state);

} // namespace kavrel::jpeg
