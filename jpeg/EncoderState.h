#pragma once

#include "BitTables.h"
#include "BitWriter.h"
#include "BlockKernels.h"
#include "ByteSink.h"
#include "JpegTables.h"
#include "OutputBuffer.h"

#include <array>
#include <cstdint>

namespace kavrel::jpeg {

// Everything that one save shares between block coding, the file writer and the entropy
// coder. A fresh state is made for every save.
struct EncoderState {
    explicit EncoderState(ByteSink& sink, const BlockKernels& kernels = bestKernels())
        : Tables(InitJPEGTables()), Bits(InitBitTables()), Kernels(kernels), Output(sink) {}

    const JpegTables& Tables;
    const BitTables& Bits;
    // The kernel set of this save; its coder codes the blocks.
    const BlockKernels& Kernels;

    OutputBuffer Output;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::uint32_t Options = 0;
    // Written into the JFIF header; 0 leaves the density unitless (1:1, square pixels).
    std::uint16_t DotsPerInch = 0;
    int ComponentCount = 0;
    int QuantTableCount = 0;
    // DC predictor of components 1..3 (entry 0 unused).
    std::array<int, 4> LastDC{};
    BitWriter Writer{Output};
    // The quantised block being coded, in zig-zag order. Every value of a baseline block
    // lies within +-2047 (T.81 F.1.2.1: at most 11 bits), so 16 bits hold it.
    alignas(32) std::array<std::int16_t, 64> Coef{};
    int Component = 1;
    int TableSel = 0;
    // Quantisers of this save, [table][zig-zag index].
    std::array<std::array<std::int32_t, 64>, 2> Quant{};
};

} // namespace kavrel::jpeg
