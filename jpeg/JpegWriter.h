#pragma once

#include "EncoderState.h"

#include <cstdint>
#include <filesystem>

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

// Normalises Options, creates the output file and writes every segment through the scan
// header: SOI, APP0 (JFIF 1.01), SOF0, DQT, DHT, SOS. Fills ComponentCount,
// QuantTableCount and Quant and resets the DC predictors. False when the file cannot be
// created; nothing exists then.
bool WriteJPEGHeaders(EncoderState& state, const std::filesystem::path& path);

// Completes the last byte of coded data, writes EOI and moves the file into place.
// False, with the description in state.File.error(), when any write failed; no file
// remains then.
bool FinishJPEGFile(EncoderState& state);

} // namespace kavrel::jpeg
