#pragma once

#include "EncoderState.h"

#include <cstdint>

namespace kavrel::jpeg {

// Quantised blocks made ready for the entropy coder, as a stream of 64-bit words: per block
// a head word with its DC value (low 16 bits) and the number of words that follow, then
// every code after the DC code (AC run/size symbols with their extra bits, ZRLs, the end
// of block), packed in order into words of at most 57 bits each as bits << 6 | length.
// A head with no words after it stands for a flat block, all of whose AC coefficients are
// zero: its one code after the DC code is the end of block.
// Nothing here depends on an earlier block, so blocks can be prepared on any thread; the DC
// difference and the bit stream are formed in coding order by CodePreparedBlock.
namespace prepared {
inline constexpr unsigned LengthBits = 6;
// Bits in one word: with at most 7 pending, they fit the bit writer's 64.
inline constexpr unsigned MaxBits = 57;
// The most words one block takes: its head and the words of its codes. A block has at most
// 67 codes (63 AC codes, the ZRLs before them, at most 3, and the end of block) of at most
// 26 bits each (a 16-bit code and 10 extra bits); a word is closed only when the next code
// does not fit beside it, so every word but the last holds at least two codes. (The vector
// preparations put two codes to a word, the last perhaps one, and take only blocks without
// ZRLs: at most 64 codes.)
inline constexpr std::size_t MaxWords = 1 + (63 + 3 + 1 + 1) / 2;
} // namespace prepared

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

// The two halves of EncodeBlock: the words of the 64 values at coef (zig-zag order) for the
// luminance (table 0) or chrominance (table 1) tables, with the given kernels, written at
// out (room for prepared::MaxWords) and returning the end; and the coding of the block at
// in for Component, which must use the same tables, with its DC difference, returning the
// next block.
std::uint64_t* PrepareBlock(const BlockKernels& kernels, const std::int16_t* coef, int table,
                            std::uint64_t* out);
const std::uint64_t* CodePreparedBlock(EncoderState& state, const std::uint64_t* in);

// CodePreparedBlock of mcus MCUs of prepared blocks from in, each MCU's blocks of the given
// components in order (blocksPerMcu of them, 1..3 each); returns the end. The kernel sets
// code with this, or with the same built for their processors.
const std::uint64_t* CodePreparedMcus(EncoderState& state, const std::uint64_t* in,
                                      const std::uint8_t* components, int blocksPerMcu, int mcus);

// Where blocks are prepared in coding order, their DC differences are known there too: the
// head words of the blocks prepared from in (block i of components[i]) become words of their
// DC codes, each the difference from lastDC of its component, which is left as the last block
// of each component sets it. The words are then one stream to put in order.
void FoldDCIntoWords(std::uint64_t* in, int blocks, const std::uint8_t* components,
                     std::array<int, 4>& lastDC);
// The words from in to end, folded so, put in order onto the bit writer or into the bits of
// part of a row: the bits CodePreparedMcus writes for the same blocks.
void PutPreparedWords(BitWriter& writer, const std::uint64_t* in, const std::uint64_t* end);
void PutPreparedWordsToBits(RowBits& bits, const std::uint64_t* in, const std::uint64_t* end);

namespace detail {
// The preparations of the kernel sets. Their words may differ (the vector ones hold two codes
// each), the bits that they code do not.
std::uint64_t* prepareBlockPortable(const std::int16_t* coef, int table, std::uint64_t* out);
std::uint64_t* prepareBlockAvx2(const std::int16_t* coef, int table, std::uint64_t* out);
std::uint64_t* prepareBlockAvx512(const std::int16_t* coef, int table, std::uint64_t* out);
// The AVX2 words of a block from the parts of its coefficients in natural order (extra bits
// << 5 | size category each) and the non-zero ones' mask in zig-zag order (bit k: entry k).
std::uint64_t* codesFromNaturalPartsAvx2(const std::uint32_t* part, std::uint64_t nonZero, int dc,
                                         int table, std::uint64_t* head);
// The same with the parts in transposed order: part[8 * column + row].
std::uint64_t* codesFromTransposedPartsAvx2(const std::uint32_t* part, std::uint64_t nonZero,
                                            int dc, int table, std::uint64_t* head);
// CodePreparedMcus built for processors with BMI2 (shifts by any count without a fixed
// register).
const std::uint64_t* codePreparedMcusBmi2(EncoderState& state, const std::uint64_t* in,
                                          const std::uint8_t* components, int blocksPerMcu,
                                          int mcus);
void putPreparedWordsBmi2(BitWriter& writer, const std::uint64_t* in, const std::uint64_t* end);
void putPreparedWordsToBitsBmi2(RowBits& bits, const std::uint64_t* in, const std::uint64_t* end);
} // namespace detail

} // namespace kavrel::jpeg
