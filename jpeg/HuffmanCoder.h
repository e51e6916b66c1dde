#pragma once

#include "EncoderState.h"

#include <cstdint>

namespace kavrel::jpeg {

// Writes the DC code of the difference's size category (T.81 F.1.2.1) from table
// TableSel, then the difference's extra bits.
void EncodeDC(EncoderState& state, int difference);

// Writes the AC code of symbol run * 16 + size category from table TableSel, then the
// value's extra bits. (15, 0) is the zero run of sixteen (ZRL), (0, 0) the end of block.
void EncodeAC(EncoderState& state, int run, int value);

// Appends the low n bits of value (n = 0..16).
void WriteBits(EncoderState& state, std::uint32_t value, int n);

// Codes the block in Coef for Component (T.81 F.1.2): the DC difference from the previous
// block of the same component, then run/size symbols, ZRLs and the end of block.
void EncodeBlock(EncoderState& state);

} // namespace kavrel::jpeg
