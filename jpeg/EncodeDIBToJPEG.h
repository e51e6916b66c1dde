#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace kavrel::jpeg {

class ByteSink;
struct BlockKernels;

// The 40-byte bitmap information header of an uncompressed device-independent bitmap,
// little-endian fields in file order.
struct BitmapInfoHeader {
    std::uint32_t size;
    std::int32_t width;
    std::int32_t height; // positive: rows stored bottom-up
    std::uint16_t planes;
    std::uint16_t bitCount;
    std::uint32_t compression; // 0: uncompressed RGB
    std::uint32_t sizeImage;
    std::int32_t xPelsPerMeter;
    std::int32_t yPelsPerMeter;
    std::uint32_t clrUsed;
    std::uint32_t clrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

// Bytes of one stored row: rows start on 4-byte boundaries.
constexpr std::size_t dibStride(std::int64_t width, int bitCount) {
    return static_cast<std::size_t>(((static_cast<std::int64_t>(bitCount) * width + 31) & ~31) / 8);
}

// Writes the bitmap as a baseline JFIF file at path and returns true once the complete
// file is in place. pixels holds the bottom-up rows (B, G, R bytes, and an ignored fourth
// byte at 32 bits per pixel); it is only read. options: Quality in bits 0..7 (above 100
// counts as 100), HalveChromaWidth, HalveChromaHeight, GrayOnly.
//
// Returns false without touching any file when the input is refused: no header, pixels or
// path; width or height outside 1..65535 (so top-down rows are refused); a bit count other
// than 24 or 32; planes other than 1; compression; fewer pixel bytes than the rows need;
// or when the file cannot be created in the target's folder. In all these cases error
// stays empty.
//
// A failure after the file was created (a write, the close or the final rename failing,
// or memory running out) also returns false, with its description in *error; the target
// is then left as it was and no partial file remains.
bool EncodeDIBToJPEG(const BitmapInfoHeader* header, std::span<const std::uint8_t> pixels,
                     const std::filesystem::path& path, std::uint32_t options,
                     std::string* error = nullptr);

// What one encode writes besides the pixels: the options word as above, and the density of
// the JFIF header in dots per inch (0: no units, a 1:1 pixel aspect as in every file that
// the windows save with the built-in output).
struct JfifOptions {
    std::uint32_t options = 0;
    std::uint16_t dotsPerInch = 0;
};

// The same encode into any sink (a file, memory). Refusals are as above and leave the sink
// unopened; false without a description also when the sink cannot be opened. A failure after
// it was opened discards the sink's output and returns false with the description in *error.
bool EncodeDIBToJPEG(const BitmapInfoHeader* header, std::span<const std::uint8_t> pixels,
                     ByteSink& sink, const JfifOptions& jfif, std::string* error = nullptr);

// How one encode runs; the bytes are the same whatever is chosen here.
struct EncodeRun {
    // Threads sharing the work: up to threads - 1 helpers turn whole MCU rows into coded bits,
    // all but each row's first MCU, whose DC differences depend on the row before; the calling
    // thread codes each row's first MCU and appends the rest of the row in order (and makes
    // rows itself while the next one is not ready). 1: everything on the calling thread, as
    // the windows' small saves do.
    int threads = 1;
    // The block kernels; null: the fastest that this processor runs.
    const BlockKernels* kernels = nullptr;
};

bool EncodeDIBToJPEG(const BitmapInfoHeader* header, std::span<const std::uint8_t> pixels,
                     ByteSink& sink, const JfifOptions& jfif, const EncodeRun& run,
                     std::string* error = nullptr);

namespace detail {
// EncodeDIBToJPEG with a chosen set of block kernels, so tests can compare them.
bool encodeWithKernels(const BlockKernels& kernels, const BitmapInfoHeader* header,
                       std::span<const std::uint8_t> pixels, const std::filesystem::path& path,
                       std::uint32_t options, std::string* error);
bool encodeWithKernels(const BlockKernels& kernels, const BitmapInfoHeader* header,
                       std::span<const std::uint8_t> pixels, ByteSink& sink,
                       const JfifOptions& jfif, std::string* error);
} // namespace detail

} // namespace kavrel::jpeg
