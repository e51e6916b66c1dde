/*
 * Checks the encoder's constant tables against independent sources: literal values, and the copies
 * of the standard tables that libjpeg-turbo carries. The table getters return references to shared
 * objects, and two tests confirm that a repeated call yields the same object. Quantisers are held
 * in zig-zag order, so the comparison with the naturally ordered tables here goes through
 * jpeg_natural_order. Exact equality is used even for floats, because a coefficient that is one
 * bit off could change the encoded bytes.
 */
#include "BitTables.h"
#include "JpegTables.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdio>
#include <string>

// libjpeg-turbo's table of T.81 Figure A.6 (natural index of each zig-zag entry); the
// library exports it without declaring it in jpeglib.h.
extern "C" const int jpeg_natural_order[];

namespace kavrel::jpeg {
namespace {

TEST(InitBitTables, EdgeEntriesHoldTheSignBitAndAllOnes) {
    const BitTables& tables = InitBitTables();
    EXPECT_EQ(tables.PowerOf2[0], 1);
    EXPECT_EQ(tables.PowerOf2[30], 1 << 30);
    // Written as a subtraction because 2147483648 does not fit in an int.
    EXPECT_EQ(tables.PowerOf2[31], -2147483647 - 1);
    EXPECT_EQ(tables.LowBitMask[0], 0);
    EXPECT_EQ(tables.LowBitMask[11], 2047);
    EXPECT_EQ(tables.LowBitMask[31], 2147483647);
    // The masks need 33 entries, 0 to 32 bits, while the powers stop at 31. All 32 bits set reads
    // as -1 in a signed entry.
    EXPECT_EQ(tables.LowBitMask[32], -1);
    // The contents are copied first, so a second call that rebuilt the tables differently would
    // show up even though the address is the same.
    const BitTables copy = tables;
    EXPECT_EQ(&InitBitTables(), &tables);
    EXPECT_EQ(InitBitTables().PowerOf2, copy.PowerOf2);
    EXPECT_EQ(InitBitTables().LowBitMask, copy.LowBitMask);
}

TEST(BitHelpers, NibblesAndWordHalves) {
    EXPECT_EQ(LowNibble(0x1A), 0x0A);
    EXPECT_EQ(HighNibble(0x1A), 0x01);
    std::int32_t x = 0x12345678;
    // The new top bit is set, so the value turns negative while the low half, 0x5678, must
    // survive.
    SetHighWord(x, 0x8001);
    EXPECT_LT(x, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(x), 0x80015678u);
    // Only the low 16 bits of the argument may be used. The extra 0xFFFF must not leak into the
    // high half.
    SetLowWord(x, 0xFFFF1234u);
    EXPECT_EQ(static_cast<std::uint32_t>(x), 0x80011234u);
}

TEST(InitJPEGTables, ZigZagFollowsFigureA6) {
    const JpegTables& tables = InitJPEGTables();
    // Each entry packs the row in the high 16 bits and the column in the low 16.
    const auto at = [&](int k) {
        const auto packed =
            static_cast<std::uint32_t>(tables.ZigZagPos[static_cast<std::size_t>(k)]);
        return std::pair<unsigned, unsigned>(packed >> 16, packed & 0xFFFF);
    };
    using P = std::pair<unsigned, unsigned>;
    // The first entries pin down the direction of the walk: it steps right before it steps down. A
    // transposed table would fail at entry 1.
    EXPECT_EQ(at(0), P(0, 0));
    EXPECT_EQ(at(1), P(0, 1));
    EXPECT_EQ(at(2), P(1, 0));
    EXPECT_EQ(at(3), P(2, 0));
    EXPECT_EQ(at(4), P(1, 1));
    EXPECT_EQ(at(5), P(0, 2));
    EXPECT_EQ(at(6), P(0, 3));
    EXPECT_EQ(at(62), P(7, 6));
    EXPECT_EQ(at(63), P(7, 7));
    // libjpeg-turbo's own table of the same figure: natural index of each zig-zag entry.
    for (int k = 0; k < 64; ++k) {
        // Row and column combine to a natural index: entry 2 is (1, 0), which is 8.
        EXPECT_EQ(static_cast<int>(at(k).first * 8 + at(k).second), jpeg_natural_order[k]) << k;
    }
}

// Base tables in natural order, as they appear in T.81 Annex K.
// clang-format off
constexpr int TableK1[64] = { // luminance, Table K.1
    16, 11, 10, 16,  24,  40,  51,  61,
    12, 12, 14, 19,  26,  58,  60,  55,
    14, 13, 16, 24,  40,  57,  69,  56,
    14, 17, 22, 29,  51,  87,  80,  62,
    18, 22, 37, 56,  68, 109, 103,  77,
    24, 35, 55, 64,  81, 104, 113,  92,
    49, 64, 78, 87, 103, 121, 120, 101,
    72, 92, 95, 98, 112, 100, 103,  99,
};
// In natural order like the table above, and used as it stands, without the 5 / 8 factor.
constexpr int ChromaBase[64] = { // Kavrel's chrominance base table
    15, 16, 22, 44, 92, 92, 92, 92,
    16, 19, 24, 61, 92, 92, 92, 92,
    22, 24, 52, 92, 92, 92, 92, 92,
    44, 61, 92, 92, 92, 92, 92, 92,
    92, 92, 92, 92, 92, 92, 92, 92,
    92, 92, 92, 92, 92, 92, 92, 92,
    92, 92, 92, 92, 92, 92, 92, 92,
    92, 92, 92, 92, 92, 92, 92, 92,
};
// clang-format on

TEST(InitJPEGTables, BaseTablesAreK1TimesFiveEighthsAndTheChromaTable) {
    const JpegTables& tables = InitJPEGTables();
    for (int k = 0; k < 64; ++k) {
        const int natural = jpeg_natural_order[k];
        // The product is formed first and the division truncates: 11 * 5 / 8 = 55 / 8 = 6.
        EXPECT_EQ(tables.BaseQuant[0][static_cast<std::size_t>(k)], TableK1[natural] * 5 / 8) << k;
        EXPECT_EQ(tables.BaseQuant[1][static_cast<std::size_t>(k)], ChromaBase[natural]) << k;
    }
}

// The expected values follow ((base - 1) * (100 - quality) + 50) / 100 + 1 in integers. For 92 at
// 75 this is (91 * 25 + 50) / 100 + 1 = 23 + 1 = 24.
TEST(ScaleQuantTable, QualityRule) {
    struct Case {
        int base, quality, expected;
    };
    for (const Case c : {Case{10, 50, 6}, Case{6, 50, 4}, Case{92, 50, 47}, Case{15, 50, 8},
                         Case{1, 50, 1}, Case{75, 0, 75}, Case{92, 0, 92}, Case{92, 100, 1},
                         Case{10, 1, 10}, Case{10, 99, 1}, Case{92, 75, 24}}) {
        EXPECT_EQ(ScaleQuantTable(c.base, c.quality), c.expected) << c.base << " at " << c.quality;
    }
    const JpegTables& tables = InitJPEGTables();
    for (const auto& table : tables.BaseQuant) {
        for (const int base : table) {
            EXPECT_EQ(ScaleQuantTable(base, 0), base);
            EXPECT_EQ(ScaleQuantTable(base, 100), 1);
            // At quality 50 the rule reduces to base * 50 / 100 + 1, so an odd base rounds down:
            // 15 gives 7 + 1 = 8.
            EXPECT_EQ(ScaleQuantTable(base, 50), base / 2 + 1);
        }
    }
}

// The DHT payload must be the Annex K tables; libjpeg-turbo carries its own copy of them.
TEST(InitJPEGTables, HuffSpecHoldsTheAnnexKTablesInOrder) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager must be in place before the compressor is created, since creation can
    // already report errors.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // jpeg_set_defaults reads the input colour space, so it has to be set first. The call then
    // fills in the standard Huffman tables.
    info.in_color_space = JCS_RGB;
    info.input_components = 3;
    jpeg_set_defaults(&info);
    const JHUFF_TBL* expected[4] = {info.dc_huff_tbl_ptrs[0], info.ac_huff_tbl_ptrs[0],
                                    info.dc_huff_tbl_ptrs[1], info.ac_huff_tbl_ptrs[1]};
    // The high nibble is the class, 0 for DC and 1 for AC, and the low nibble is the table number.
    const int classId[4] = {0x00, 0x10, 0x01, 0x11};

    const auto& spec = InitJPEGTables().HuffSpec;
    std::size_t at = 0;
    for (int t = 0; t < 4; ++t) {
        ASSERT_LT(at, spec.size());
        EXPECT_EQ(spec[at], classId[t]);
        int count = 0;
        // One byte for each code length from 1 to 16 tells how many codes have that length. Their
        // sum is the number of symbols that follow.
        for (int length = 1; length <= 16; ++length) {
            EXPECT_EQ(spec[at + static_cast<std::size_t>(length)], expected[t]->bits[length]) << t;
            count += expected[t]->bits[length];
        }
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(spec[at + 17 + static_cast<std::size_t>(i)], expected[t]->huffval[i]) << t;
        }
        // A table takes an id byte, 16 counts and its symbols. With 12 DC and 162 AC symbols that
        // is 29 and 179 bytes, so the two pairs fill 416.
        at += 17 + static_cast<std::size_t>(count);
    }
    // Catches surplus bytes after the fourth table, which the loop alone would not notice.
    EXPECT_EQ(at, spec.size());
    jpeg_destroy_compress(&info);
}

// Prints exactly size digits from the highest bit down, so leading zeros are kept: code 2 of size
// 3 gives 010. A size of 0 gives an empty string.
std::string codeText(std::uint32_t code, std::uint32_t size) {
    std::string text;
    for (std::uint32_t bit = size; bit-- > 0;) {
        text += ((code >> bit) & 1u) ? '1' : '0';
    }
    return text;
}

TEST(InitJPEGTables, DerivedCodesAreThoseListedInAnnexK) {
    const JpegTables& t = InitJPEGTables();
    struct Case {
        bool ac;
        int table, symbol;
        const char* code;
    };
    // The shortest and longest codes and the two special symbols are sampled. Codes are assigned
    // in sequence, so a slip early in a table tends to show in its last entries.
    for (const Case c : {
             Case{false, 0, 0, "00"}, // K.3
             Case{false, 0, 1, "010"},
             Case{false, 0, 11, "111111110"},
             Case{false, 1, 0, "00"}, // K.4
             Case{false, 1, 11, "11111111110"},
             Case{true, 0, 0x00, "1010"}, // K.5: EOB
             Case{true, 0, 0x01, "00"},
             Case{true, 0, 0x03, "100"},
             Case{true, 0, 0x11, "1100"},
             Case{true, 0, 0xF0, "11111111001"}, // ZRL
             Case{true, 0, 0xFA, "1111111111111110"},
             Case{true, 1, 0x00, "00"}, // K.6: EOB
             Case{true, 1, 0x01, "01"},
             Case{true, 1, 0xF0, "1111111010"}, // ZRL
             Case{true, 1, 0xFA, "1111111111111110"},
         }) {
        const auto table = static_cast<std::size_t>(c.table);
        const auto symbol = static_cast<std::size_t>(c.symbol);
        const std::uint32_t code = c.ac ? t.ACCode[table][symbol] : t.DCCode[table][symbol];
        const std::uint32_t size = c.ac ? t.ACSize[table][symbol] : t.DCSize[table][symbol];
        EXPECT_EQ(codeText(code, size), c.code)
            << (c.ac ? "AC " : "DC ") << c.table << " " << c.symbol;
    }
    // Run 0 / category 11 and categories above 10 of any run are undefined in both AC tables.
    for (std::size_t table = 0; table < 2; ++table) {
        for (std::size_t run = 0; run < 16; ++run) {
            for (std::size_t category = 11; category < 16; ++category) {
                // A size of 0 marks a symbol without a code.
                EXPECT_EQ(t.ACSize[table][run * 16 + category], 0u);
            }
        }
    }
}

TEST(InitJPEGTables, ColourCoefficientsAreSinglePrecisionQuotients) {
    const JpegTables& t = InitJPEGTables();
    EXPECT_EQ(t.ColorMatrix[0], 0.299f);
    EXPECT_EQ(t.ColorMatrix[1], 0.587f);
    EXPECT_EQ(t.ColorMatrix[2], 0.114f);
    // The division is done in float here as well. A double quotient rounded to float afterwards
    // need not have the same bits.
    EXPECT_EQ(t.ColorMatrix[3], -0.299f / 1.772f);
    EXPECT_EQ(t.ColorMatrix[4], -0.587f / 1.772f);
    EXPECT_EQ(t.ColorMatrix[5], 0.5f);
    EXPECT_EQ(t.ColorMatrix[6], 0.5f);
    EXPECT_EQ(t.ColorMatrix[7], -0.587f / 1.402f);
    EXPECT_EQ(t.ColorMatrix[8], -0.114f / 1.402f);
    // A looser check against the familiar decimal values, in case the quotients above share a
    // wrong constant with the table.
    EXPECT_NEAR(t.ColorMatrix[4], -0.331264, 1e-6);
    EXPECT_NEAR(t.ColorMatrix[7], -0.418688, 1e-6);
    // Luminance is shifted from 0..255 to -128..127 before the transform. The chroma rows each sum
    // to about zero, so those values are already centred.
    EXPECT_EQ(t.ColorOffset[0], -128.0f);
    EXPECT_EQ(t.ColorOffset[1], 0.0f);
    EXPECT_EQ(t.ColorOffset[2], 0.0f);
    EXPECT_EQ(&InitJPEGTables(), &t);
}

} // namespace
} // namespace kavrel::jpeg
