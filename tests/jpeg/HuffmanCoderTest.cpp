#include "HuffmanCoder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace kavrel::jpeg {
namespace {

// The bytes that the body makes the entropy coder write, the last byte padded.
std::vector<std::uint8_t> codedBytes(const std::function<void(EncoderState&)>& body) {
    MemorySink sink;
    EncoderState state(sink);
    EXPECT_TRUE(sink.open());
    body(state);
    state.Writer.padToByte();
    state.Output.flush();
    EXPECT_TRUE(sink.finish());
    return sink.bytes();
}

// The coded bits, with the zero bytes stuffed after 0xFF taken out.
std::string bitText(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t byte = bytes[i];
        if (i > 0 && bytes[i - 1] == 0xFF) {
            EXPECT_EQ(byte, 0x00) << "0xFF not followed by a stuffed zero";
            continue;
        }
        for (int bit = 7; bit >= 0; --bit) {
            text += ((byte >> bit) & 1) ? '1' : '0';
        }
    }
    return text;
}

// The bit string the body produces, without the 1-bits that pad the last byte.
std::string codedBits(const std::function<void(EncoderState&)>& body, std::size_t length) {
    const std::string text = bitText(codedBytes(body));
    EXPECT_GE(text.size(), length);
    EXPECT_LT(text.size() - length, 8u) << "more than a byte of padding";
    EXPECT_EQ(text.find_first_not_of('1', length), std::string::npos) << "padding is not 1-bits";
    return text.substr(0, length);
}

void codeBlock(EncoderState& state, int component,
               std::initializer_list<std::pair<int, int>> values) {
    state.Coef.fill(0);
    for (const auto& [k, v] : values) {
        state.Coef[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(v);
    }
    state.Component = component;
    EncodeBlock(state);
}

TEST(EncodeBlock, EmptyLuminanceBlockIsDcZeroThenEndOfBlock) {
    const std::string expected = "00"
                                 "1010";
    EXPECT_EQ(codedBits([](EncoderState& s) { codeBlock(s, 1, {}); }, expected.size()), expected);
}

TEST(EncodeBlock, DcDifferencesTakeTheirCategoryAndExtraBits) {
    struct Case {
        int dc;
        const char* bits; // luminance DC code (Table K.3), extra bits, then EOB 1010
    };
    for (const Case c : {Case{1, "010"
                                 "1"
                                 "1010"},
                         Case{-1, "010"
                                  "0"
                                  "1010"},
                         Case{-3, "011"
                                  "00"
                                  "1010"},
                         Case{2, "011"
                                 "10"
                                 "1010"},
                         Case{2040, "111111110"
                                    "11111111000"
                                    "1010"},
                         Case{-2040, "111111110"
                                     "00000000111"
                                     "1010"}}) {
        const std::string expected = c.bits;
        EXPECT_EQ(codedBits(
                      [&](EncoderState& s) {
                          codeBlock(s, 1, {{0, c.dc}});
                      },
                      expected.size()),
                  expected)
            << c.dc;
    }
}

TEST(EncodeBlock, ZeroRunsAndEndOfBlock) {
    struct Case {
        const char* name;
        std::initializer_list<std::pair<int, int>> values;
        const char* bits; // after the DC code 00
    };
    const Case cases[] = {
        // Fifteen zeros, then 1: symbol 0xF1 (K.5: 1111111111110101), extra bit 1, then EOB.
        {"fifteen zeros",
         {{16, 1}},
         "1111111111110101"
         "1"
         "1010"},
        // Sixteen zeros: ZRL 11111111001, then symbol 0x01 (00) and extra bit 1.
        {"sixteen zeros",
         {{17, 1}},
         "11111111001"
         "00"
         "1"
         "1010"},
        {"thirty-two zeros",
         {{33, 1}},
         "11111111001"
         "11111111001"
         "00"
         "1"
         "1010"},
        // Trailing zeros make only the EOB, however many there are.
        {"one then zeros",
         {{1, -1}},
         "00"
         "0"
         "1010"},
        // A non-zero last coefficient ends the block without EOB; 62 zeros before it are
        // three ZRLs and a run of 14 (symbol 0xE1: 1111111111101011).
        {"last coefficient",
         {{63, 1}},
         "11111111001"
         "11111111001"
         "11111111001"
         "1111111111101011"
         "1"},
    };
    for (const Case& c : cases) {
        const std::string expected = std::string("00") + c.bits;
        EXPECT_EQ(codedBits([&](EncoderState& s) { codeBlock(s, 1, c.values); }, expected.size()),
                  expected)
            << c.name;
    }
}

TEST(EncodeBlock, DcPredictorIsKeptPerComponent) {
    // Y 5, Cb 3, Y 5, Cb 4: the second Y differs by 0 from the first Y, the second Cb by 1
    // from the first Cb, not from the Y block between them.
    const std::string expected = std::string("100"
                                             "101"
                                             "1010") + // Y: diff 5 (K.3), EOB (K.5)
                                 "10"
                                 "11"
                                 "00" + // Cb: diff 3 (K.4), EOB (K.6)
                                 "00"
                                 "1010" + // Y: diff 0
                                 "01"
                                 "1"
                                 "00"; // Cb: diff 1
    EXPECT_EQ(codedBits(
                  [](EncoderState& s) {
                      codeBlock(s, 1, {{0, 5}});
                      codeBlock(s, 2, {{0, 3}});
                      codeBlock(s, 1, {{0, 5}});
                      codeBlock(s, 2, {{0, 4}});
                  },
                  expected.size()),
              expected);
}

TEST(WriteBits, StuffsAZeroAfterEveryFFByteOnly) {
    const auto bytes = codedBytes([](EncoderState& s) {
        WriteBits(s, 0xFF, 8);
        WriteBits(s, 0xFE, 8);
        WriteBits(s, 0xFFFF, 16);
        WriteBits(s, 0x7F, 7); // with the next bit: 0xFF straddling two calls
        WriteBits(s, 1, 1);
        for (int i = 0; i < 9; ++i) {
            WriteBits(s, 0x1FF, 9); // 81 one-bits across word boundaries
        }
        WriteBits(s, 0, 7);
    });
    std::vector<std::uint8_t> expected = {0xFF, 0x00, 0xFE, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    for (int i = 0; i < 10; ++i) {
        expected.push_back(0xFF);
        expected.push_back(0x00);
    }
    expected.push_back(0x80); // the 81st one-bit and seven zeros
    EXPECT_EQ(bytes, expected);
}

TEST(WriteBits, LastByteIsPaddedWithOnes) {
    EXPECT_EQ(codedBytes([](EncoderState& s) { WriteBits(s, 0b101, 3); }),
              std::vector<std::uint8_t>({0xBF}));
    EXPECT_EQ(codedBytes([](EncoderState& s) { WriteBits(s, 0x7F, 7); }),
              std::vector<std::uint8_t>({0xFF, 0x00}));
    EXPECT_EQ(codedBytes([](EncoderState& s) { WriteBits(s, 0xA5, 8); }),
              std::vector<std::uint8_t>({0xA5}));
    EXPECT_EQ(codedBytes([](EncoderState&) {}), std::vector<std::uint8_t>{});
}

// Bits made elsewhere and appended land exactly where writing them one byte at a time would
// put them: after any number of pending bits, with every 0xFF stuffed, across the writer's
// area, for lengths around the seven bytes appended at a time.
TEST(BitWriter, AppendedBitsAreTheBitsWrittenByteByByte) {
    std::mt19937 random(7);
    for (const std::size_t count : {0u, 1u, 6u, 7u, 8u, 9u, 15u, 16u, 100u, 5000u}) {
        std::vector<std::uint8_t> bytes(count);
        for (std::uint8_t& byte : bytes) {
            // Mostly 0xFF, so that stuffing and the 0xFF runs across words are tested.
            byte = random() % 3 == 0 ? static_cast<std::uint8_t>(random()) : 0xFF;
        }
        for (unsigned pending = 0; pending < 8; ++pending) {
            for (const unsigned tailCount : {0u, 1u, 7u}) {
                const std::uint64_t tail = (std::uint64_t{1} << tailCount) - 1 - (tailCount > 1);
                const auto lead = [pending](EncoderState& s) {
                    if (pending != 0) {
                        WriteBits(s, 0x55u >> (8 - pending), static_cast<int>(pending));
                    }
                };
                const std::vector<std::uint8_t> expected = codedBytes([&](EncoderState& s) {
                    lead(s);
                    for (const std::uint8_t byte : bytes) {
                        WriteBits(s, byte, 8);
                    }
                    WriteBits(s, static_cast<std::uint32_t>(tail), static_cast<int>(tailCount));
                });
                const std::vector<std::uint8_t> appended = codedBytes([&](EncoderState& s) {
                    lead(s);
                    s.Writer.append(bytes.data(), bytes.size(), tail, tailCount);
                });
                EXPECT_EQ(appended, expected) << count << " bytes after " << pending
                                              << " bits, then " << tailCount << " bits";
            }
        }
    }
}

} // namespace
} // namespace kavrel::jpeg
