#pragma once

#include "EncoderState.h"

#include <cstdint>

namespace kavrel::jpeg {

// Marker codes of T.81 Table B.1 that the writer uses; each follows a 0xFF byte.
enum class JPEGCode : std::uint8_t {
    SOF0 = 0xC0, // baseline DCT frame
    DHT = 0xC4,
    SOI = 0xD8,
    EOI = 0xD9,
    SOS = 0xDA,
    DQT = 0xDB,
    APP0 = 0xE0,
};

// Normalises Options, opens the output and writes every segment through the scan header:
// SOI, APP0 (JFIF 1.01), SOF0, DQT, DHT, SOS. Fills ComponentCount, QuantTableCount and
// Quant and resets the DC predictors. False when the output cannot be opened; nothing
// exists then.
bool WriteJPEGHeaders(EncoderState& state);

// Completes the last byte of coded data, writes EOI and completes the output (a file is
// moved into place). False, with the description in the sink's error(), when any write
// failed; no output remains then.
bool FinishJPEGFile(EncoderState& state);

} // namespace kavrel::jpeg
