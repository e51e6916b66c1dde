#include "JpegTables.h"

#include "BitTables.h"

#include <cstddef>
#include <string_view>

namespace kavrel::jpeg {

namespace {

// Zig-zag index of each natural position, read row by row from T.81 Figure A.6.
// clang-format off
constexpr std::array<int, 64> ZigZagIndexByPosition = {
     0,  1,  5,  6, 14, 15, 27, 28,
     2,  4,  7, 13, 16, 26, 29, 42,
     3,  8, 12, 17, 25, 30, 41, 43,
     9, 11, 18, 24, 31, 40, 44, 53,
    10, 19, 23, 32, 39, 45, 52, 54,
    20, 22, 33, 38, 46, 51, 55, 60,
    21, 34, 37, 47, 50, 56, 59, 61,
    35, 36, 48, 49, 57, 58, 62, 63,
};
// clang-format on

// DQT payload of the base tables (8-bit precision), values in zig-zag order, eight a line.
constexpr std::string_view QuantText =
    "00" // table 0: T.81 Table K.1 (luminance) times 5/8, rounded down
    "0A06070807060A08"
    "08080B0A0A0B0F19"
    "100F0D0D0F1E1517"
    "1219241F2625231F"
    "2322282D3930282A"
    "362B222332443236"
    "3B3D404140263046"
    "4B463E4B393F403D"
    "01" // table 1: chrominance
    "0F10101613162C18"
    "182C5C3D343D5C5C"
    "5C5C5C5C5C5C5C5C"
    "5C5C5C5C5C5C5C5C"
    "5C5C5C5C5C5C5C5C"
    "5C5C5C5C5C5C5C5C"
    "5C5C5C5C5C5C5C5C"
    "5C5C5C5C5C5C5C5C";

// DHT payload: for each table its class/id byte, the counts of codes of length 1..16
// (BITS), then the symbol values (HUFFVAL), all as listed in T.81 Annex K.
constexpr std::string_view HuffText =
    // Table K.3, luminance DC (class 0, id 0); 12 values
    "00"
    "00010501010101010100000000000000"
    "000102030405060708090A0B"
    // Table K.5, luminance AC (class 1, id 0); 162 values
    "10"
    "0002010303020403050504040000017D"
    "01020300041105122131410613516107"
    "227114328191A1082342B1C11552D1F0"
    "2433627282090A161718191A25262728"
    "292A3435363738393A43444546474849"
    "4A535455565758595A63646566676869"
    "6A737475767778797A83848586878889"
    "8A92939495969798999AA2A3A4A5A6A7"
    "A8A9AAB2B3B4B5B6B7B8B9BAC2C3C4C5"
    "C6C7C8C9CAD2D3D4D5D6D7D8D9DAE1E2"
    "E3E4E5E6E7E8E9EAF1F2F3F4F5F6F7F8"
    "F9FA"
    // Table K.4, chrominance DC (class 0, id 1); 12 values
    "01"
    "00030101010101010101010000000000"
    "000102030405060708090A0B"
    // Table K.6, chrominance AC (class 1, id 1); 162 values
    "11"
    "00020102040403040705040400010277"
    "00010203110405213106124151076171"
    "1322328108144291A1B1C109233352F0"
    "156272D10A162434E125F11718191A26"
    "2728292A35363738393A434445464748"
    "494A535455565758595A636465666768"
    "696A737475767778797A828384858687"
    "88898A92939495969798999AA2A3A4A5"
    "A6A7A8A9AAB2B3B4B5B6B7B8B9BAC2C3"
    "C4C5C6C7C8C9CAD2D3D4D5D6D7D8D9DA"
    "E2E3E4E5E6E7E8E9EAF2F3F4F5F6F7F8"
    "F9FA";

constexpr int hexDigit(char c) {
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

template <std::size_t N> constexpr std::array<std::uint8_t, N> parseHex(std::string_view text) {
    std::array<std::uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) {
        bytes[i] =
            static_cast<std::uint8_t>(hexDigit(text[2 * i]) * 16 + hexDigit(text[2 * i + 1]));
    }
    return bytes;
}

static_assert(QuantText.size() == 2 * 130, "two DQT table entries of 65 bytes");
static_assert(HuffText.size() == 2 * 416, "four DHT table entries, 416 bytes");

// Annex C: canonical codes in order of increasing length, symbols in the order listed.
template <std::size_t Entries>
void deriveCodes(const std::uint8_t* spec, std::array<std::uint32_t, Entries>& code,
                 std::array<std::uint32_t, Entries>& size) {
    const std::uint8_t* symbol = spec + 16;
    std::uint32_t next = 0;
    for (std::uint32_t length = 1; length <= 16; ++length) {
        for (int i = 0; i < spec[length - 1]; ++i) {
            code[*symbol] = next;
            size[*symbol] = length;
            ++symbol;
            ++next;
        }
        next *= 2;
    }
}

JpegTables buildJpegTables() {
    JpegTables tables{};

    for (int n = 0; n < 64; ++n) {
        std::int32_t packed = 0;
        SetLowWord(packed, static_cast<std::uint32_t>(n % 8));
        SetHighWord(packed, static_cast<std::uint32_t>(n / 8));
        tables.ZigZagPos[static_cast<std::size_t>(
            ZigZagIndexByPosition[static_cast<std::size_t>(n)])] = packed;
    }

    const auto quant = parseHex<130>(QuantText);
    for (std::size_t group = 0; group < quant.size(); group += 65) {
        const std::size_t id = LowNibble(quant[group]);
        for (std::size_t k = 0; k < 64; ++k) {
            tables.BaseQuant[id][k] = quant[group + 1 + k];
        }
    }

    tables.HuffSpec = parseHex<416>(HuffText);
    for (std::size_t at = 0; at < tables.HuffSpec.size();) {
        const std::uint8_t* table = &tables.HuffSpec[at];
        const std::size_t id = LowNibble(table[0]);
        std::size_t count = 0;
        for (int length = 1; length <= 16; ++length) {
            count += table[length];
        }
        if (HighNibble(table[0]) == 0) {
            deriveCodes(table + 1, tables.DCCode[id], tables.DCSize[id]);
        } else {
            deriveCodes(table + 1, tables.ACCode[id], tables.ACSize[id]);
        }
        at += 17 + count;
    }

    // The quotients are formed from the single-precision values, as single precision.
    const float r = 0.299f;
    const float g = 0.587f;
    const float b = 0.114f;
    const float cbDivisor = 1.772f;
    const float crDivisor = 1.402f;
    // clang-format off
    tables.ColorMatrix = {
        r,              g,              b,              // Y
        -r / cbDivisor, -g / cbDivisor, 0.5f,           // Cb
        0.5f,           -g / crDivisor, -b / crDivisor, // Cr
    };
    // clang-format on
    tables.ColorOffset = {-128.0f, 0.0f, 0.0f};
    return tables;
}

} // namespace

const JpegTables& InitJPEGTables() {
    static const JpegTables tables = buildJpegTables();
    return tables;
}

} // namespace kavrel::jpeg
