#pragma once

#include "EncodeDIBToJPEG.h"

#include <cstdint>
#include <vector>

namespace kavrel::jpeg::test {

// A deliberately plain transcription of the block coding, file writing and entropy coding
// rules: two passes with a LumaStore of the whole picture, chroma halved in place in a copy
// of the pixels, the DCT written out literally, bits written one byte at a time. The
// encoder must produce the very same bytes, however it arranges its work.
std::vector<std::uint8_t> referenceEncode(const BitmapInfoHeader& header,
                                          std::vector<std::uint8_t> pixels, std::uint32_t options);

// The one-dimensional transform exactly as written, on x[0], x[stride], ...
void referenceTransform8(float* x, int stride);

} // namespace kavrel::jpeg::test
