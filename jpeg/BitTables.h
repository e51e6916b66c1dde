#pragma once

#include <array>
#include <cstdint>

namespace kavrel::jpeg {

// Shift and mask tables of the entropy coder, built once per process.
struct BitTables {
    // PowerOf2[n] = 2^n; entry 31 is the sign bit 0x80000000 (as a signed value -2147483648).
    std::array<std::int32_t, 32> PowerOf2;
    // LowBitMask[n] = 2^n - 1; entry 31 is 0x7FFFFFFF, entry 32 all ones (-1).
    std::array<std::int32_t, 33> LowBitMask;
};

// Builds the tables on the first call (safely, even if two threads race) and returns them;
// every later call returns the same tables unchanged.
const BitTables& InitBitTables();

constexpr std::uint8_t LowNibble(std::uint8_t value) {
    return static_cast<std::uint8_t>(value & 0x0F);
}

constexpr std::uint8_t HighNibble(std::uint8_t value) {
    return static_cast<std::uint8_t>(value >> 4);
}

// Replaces the low 16 bits of x with those of w.
constexpr void SetLowWord(std::int32_t& x, std::uint32_t w) {
    x = static_cast<std::int32_t>((static_cast<std::uint32_t>(x) & 0xFFFF0000u) | (w & 0xFFFFu));
}

// Replaces the high 16 bits of x with the low 16 bits of w; bit 15 of w becomes the sign bit.
constexpr void SetHighWord(std::int32_t& x, std::uint32_t w) {
    x = static_cast<std::int32_t>((static_cast<std::uint32_t>(x) & 0x0000FFFFu) |
                                  ((w & 0xFFFFu) << 16));
}

} // namespace kavrel::jpeg
