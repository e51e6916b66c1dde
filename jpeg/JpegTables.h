#pragma once

#include <array>
#include <cstdint>

namespace kavrel::jpeg {

// The options word of a save: Quality in bits 0..7, then the sampling and component bits.
inline constexpr std::uint32_t QualityMask = 0xFF;
inline constexpr std::uint32_t HalveChromaWidth = 0x100;
inline constexpr std::uint32_t HalveChromaHeight = 0x200;
inline constexpr std::uint32_t GrayOnly = 0x400;
// What both saving windows pass: quality 50, chroma at half width and half height.
inline constexpr std::uint32_t PhotoOptions = 0x332;

inline constexpr int MaxQuality = 100;

// Every constant table of the encoder, built once per process by InitJPEGTables.
struct JpegTables {
    // Natural position of the k-th coefficient of the zig-zag sequence (T.81 Figure A.6),
    // packed as row * 65536 + column.
    std::array<std::int32_t, 64> ZigZagPos;
    // Base quantisers [table][zig-zag index]: 0 luminance, 1 chrominance.
    std::array<std::array<std::uint8_t, 64>, 2> BaseQuant;
    // DHT payload of the four Annex K tables, written verbatim into every file.
    std::array<std::uint8_t, 416> HuffSpec;
    // Canonical codes (right-aligned) and their lengths, [table][category or symbol];
    // symbols a table does not define have size 0.
    std::array<std::array<std::uint32_t, 12>, 2> DCCode;
    std::array<std::array<std::uint32_t, 12>, 2> DCSize;
    std::array<std::array<std::uint32_t, 256>, 2> ACCode;
    std::array<std::array<std::uint32_t, 256>, 2> ACSize;
    // Rows Y, Cb, Cr of coefficients for (R, G, B), then the offsets added after them.
    std::array<float, 9> ColorMatrix;
    std::array<float, 3> ColorOffset;
};

// Builds the tables on the first call and returns them; later calls return the same tables.
const JpegTables& InitJPEGTables();

// The natural position (8 * row + column) of zig-zag entry k.
inline std::size_t NaturalIndex(const JpegTables& t, std::size_t k) {
    const auto packed = static_cast<std::uint32_t>(t.ZigZagPos[k]);
    return 8 * (packed >> 16) + (packed & 0xFFFFu);
}

// The quantiser of one table entry at a quality of 0..100: the base value at 0, 1 at 100.
constexpr int ScaleQuantTable(int base, int quality) {
    return ((base - 1) * (MaxQuality - quality) + 50) / 100 + 1;
}

} // namespace kavrel::jpeg
