/*
 * Holds the encoder to exact values at three levels: whole files against a reference encoder,
 * colour rows and quantised blocks against the portable kernels or plain arithmetic, and the 8x8
 * transform against a second copy of its formula. allKernels supplies the kernel sets that the
 * tests loop over, so each available set has to give the same results. Many float comparisons use
 * memcmp, which also tells apart values that compare equal, such as 0 and -0. The random inputs
 * have fixed seeds, so a failure can be repeated.
 */
#include "BlockKernels.h"
#include "ForwardDCT.h"
#include "ReferenceEncoder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kavrel::jpeg {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every kernel set this processor runs; the sets it lacks are named once, so that a
// machine without them shows what it did not prove.
std::vector<const BlockKernels*> allKernels() {
    // A static local is initialised once, so the messages appear on the first call although the
    // tests call this function many times.
    static const bool reported = [] {
        for (const char* name : {"avx2", "avx512"}) {
            if (!kernelsNamed(name)) {
                std::printf("[ SKIPPED  ] kernel set %s: this processor lacks it\n", name);
            }
        }
        return true;
    }();
    // Nothing else reads the variable; the cast keeps the compiler from warning about that.
    static_cast<void>(reported);
    return availableKernels();
}

// Each call writes into its own temporary directory, so a file from one kernel set cannot be read
// back as the result of another. EXPECT is used because ASSERT needs a function that returns void.
Bytes encodeWith(const BlockKernels& kernels, const test::Dib& dib, std::uint32_t options) {
    test::TempDir dir;
    std::string error;
    EXPECT_TRUE(detail::encodeWithKernels(kernels, &dib.header, dib.pixels, dir / "out.jpg",
                                          options, &error))
        << error;
    return test::readFile(dir / "out.jpg");
}

TEST(EncodeDIBToJPEG, MatchesThePlainTranscriptionByteForByte) {
    // The sizes mix whole blocks (16x16) with odd edges (67x45), a single pixel, and pictures much
    // longer one way than the other, at both 24 and 32 bits.
    const test::Dib pictures[] = {
        test::naturalDib(150, 210, 24, 11), test::noiseDib(67, 45, 24, 5),
        test::naturalDib(33, 17, 32, 2),    test::noiseDib(16, 16, 32, 9),
        test::noiseDib(1, 1, 24, 4),        test::noiseDib(151, 211, 24, 6),
        test::noiseDib(2, 37, 24, 8),       test::naturalDib(200, 9, 24, 12),
    };
    // Eight pictures with eleven option words make 88 files for each kernel set.
    const std::uint32_t optionWords[] = {0x332, 0x000, 0x064, 0x132, 0x232, 0x432,
                                         0x732, 0x1FF, 0x300, 0x31A, 0x64B};
    for (const test::Dib& dib : pictures) {
        for (const std::uint32_t options : optionWords) {
            // The reference depends on the picture and options alone, so it is made once and
            // shared by the kernel sets.
            const Bytes expected = test::referenceEncode(dib.header, dib.pixels, options);
            for (const BlockKernels* kernels : allKernels()) {
                EXPECT_EQ(encodeWith(*kernels, dib, options), expected)
                    << kernels->name << " " << dib.width() << "x" << dib.height() << " "
                    << dib.header.bitCount << " bits, options 0x" << std::hex << options;
            }
        }
    }
}

TEST(BlockKernels, AllKernelsGiveTheSameValuesForEveryRowShape) {
    std::mt19937 random(17);
    const BlockKernels& portable = portableKernels();
    for (const BlockKernels* kernels : allKernels()) {
        for (const int bytesPerPixel : {3, 4}) {
            // The widths lie below, on and just above multiples of 8 and 16, so a vector loop runs
            // with and without leftover pixels: 17 is one group of 16 and one pixel, 101 is six
            // groups and five.
            for (const int width : {1, 7, 8, 9, 15, 16, 17, 31, 33, 64, 101}) {
                // The buffer ends with the last pixel, without row padding: width 7 at 3 bytes per
                // pixel is 21 bytes. A sanitizer build can therefore notice a kernel that reads
                // further.
                std::vector<std::uint8_t> upper(static_cast<std::size_t>(width * bytesPerPixel));
                std::vector<std::uint8_t> lower(upper.size());
                for (auto& b : upper) {
                    b = static_cast<std::uint8_t>(random());
                }
                for (auto& b : lower) {
                    b = static_cast<std::uint8_t>(random());
                }
                // The extra slot past the width starts at -1 in both rows and is compared too, so
                // a kernel that writes beyond its row where the portable one does not is caught.
                std::vector<float> expected(static_cast<std::size_t>(width) + 1, -1.0f);
                std::vector<float> got = expected;
                portable.lumaRow(upper.data(), width, bytesPerPixel, expected.data());
                kernels->lumaRow(upper.data(), width, bytesPerPixel, got.data());
                EXPECT_EQ(0, std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)))
                    << kernels->name << " luma, width " << width;
                for (const bool halveWidth : {false, true}) {
                    for (const bool withLower : {false, true}) {
                        // These are sized for the full width even when it is halved. Slots that a
                        // call leaves alone keep their -1, so writing too many or too few values
                        // shows as a difference.
                        std::vector<float> cb(static_cast<std::size_t>(width) + 1, -1.0f), cr = cb;
                        std::vector<float> cbGot = cb, crGot = cb;
                        // A null pointer tells the kernels that there is no second row to take
                        // into the chroma.
                        const std::uint8_t* below = withLower ? lower.data() : nullptr;
                        portable.chromaRow(upper.data(), below, width, bytesPerPixel, halveWidth,
                                           cb.data(), cr.data());
                        kernels->chromaRow(upper.data(), below, width, bytesPerPixel, halveWidth,
                                           cbGot.data(), crGot.data());
                        EXPECT_EQ(cbGot, cb) << kernels->name << " Cb, width " << width;
                        EXPECT_EQ(crGot, cr) << kernels->name << " Cr, width " << width;

                        // colourRows makes luma and chroma in one call, and its results must equal
                        // those of the separate row functions.
                        std::vector<float> yUpper(expected.size(), -1.0f), yLower = yUpper;
                        // Without this reset the values left by chromaRow would satisfy the checks
                        // below even if colourRows wrote no chroma at all.
                        std::fill(cbGot.begin(), cbGot.end(), -1.0f);
                        std::fill(crGot.begin(), crGot.end(), -1.0f);
                        kernels->colourRows(upper.data(), below, width, bytesPerPixel, halveWidth,
                                            yUpper.data(), withLower ? yLower.data() : nullptr,
                                            cbGot.data(), crGot.data());
                        EXPECT_EQ(yUpper, expected) << kernels->name << " Y, width " << width;
                        if (withLower) {
                            // The lower row needs its own expected values, because the ones
                            // computed above belong to the upper row.
                            std::vector<float> lowerY(expected.size(), -1.0f);
                            portable.lumaRow(lower.data(), width, bytesPerPixel, lowerY.data());
                            EXPECT_EQ(yLower, lowerY)
                                << kernels->name << " lower Y, width " << width;
                        }
                        EXPECT_EQ(cbGot, cb) << kernels->name << " Cb of both, width " << width;
                        EXPECT_EQ(crGot, cr) << kernels->name << " Cr of both, width " << width;
                    }
                }
            }
        }
    }
}

// The fused multiply-adds of the fast kernels change no value: every one of the 2^24
// colours gives, in every set, the Y, Cb and Cr of the plain formula (products and sums in
// double, one rounding to single precision at the end).
TEST(BlockKernels, EveryColourConvertsAsThePlainFormulaInEverySet) {
    const JpegTables& t = InitJPEGTables();
    // Row 0, 1 or 2 picks Y, Cb or Cr. Each matrix row is stored in the order red, green, blue,
    // although the pixels hold blue first. The terms are added in a fixed order, green then red
    // then blue then the offset, because another order could round differently.
    const auto plain = [&](int row, double b, double g, double r) {
        const auto at = static_cast<std::size_t>(3 * row);
        return static_cast<float>(g * double(t.ColorMatrix[at + 1]) +
                                  r * double(t.ColorMatrix[at]) +
                                  b * double(t.ColorMatrix[at + 2]) +
                                  double(t.ColorOffset[static_cast<std::size_t>(row)]));
    };
    for (const BlockKernels* kernels : allKernels()) {
        int mismatches = 0;
        // Blue runs along the row, so index b in the outputs belongs to blue value b. The 256 x
        // 256 pairs of red and green with 256 pixels each make the 2^24 colours.
        std::uint8_t row[256 * 3];
        float y[256], cb[256], cr[256];
        // Ten mismatches end the search for this kernel set, since a wrong constant could
        // otherwise report millions.
        for (int r = 0; r < 256 && mismatches < 10; ++r) {
            for (int g = 0; g < 256; ++g) {
                for (int b = 0; b < 256; ++b) {
                    row[3 * b] = static_cast<std::uint8_t>(b);
                    row[3 * b + 1] = static_cast<std::uint8_t>(g);
                    row[3 * b + 2] = static_cast<std::uint8_t>(r);
                }
                kernels->lumaRow(row, 256, 3, y);
                // With no lower row and no halving, each pixel gets its own Cb and Cr, which can
                // be compared one by one.
                kernels->chromaRow(row, nullptr, 256, 3, false, cb, cr);
                for (int b = 0; b < 256; ++b) {
                    const float expected[3] = {plain(0, b, g, r), plain(1, b, g, r),
                                               plain(2, b, g, r)};
                    const float got[3] = {y[b], cb[b], cr[b]};
                    // The count rises only on a mismatch. It can pass ten within one value of red,
                    // and then nothing more is reported.
                    if (std::memcmp(expected, got, sizeof got) != 0 && ++mismatches <= 10) {
                        ADD_FAILURE()
                            << kernels->name << ": R " << r << " G " << g << " B " << b << " gave "
                            << got[0] << " " << got[1] << " " << got[2] << ", expected "
                            << expected[0] << " " << expected[1] << " " << expected[2];
                    }
                }
            }
        }
    }
}

// One quantiser in all 64 places makes the expected result independent of a coefficient's
// position.
QuantPlan planOf(int quant) {
    std::array<std::int32_t, 64> q;
    q.fill(quant);
    return makeQuantPlan(InitJPEGTables(), q);
}

TEST(BlockKernels, QuantisationRoundsHalvesToEvenThenTruncates) {
    struct Case {
        float value;
        int quant, expected;
    };
    // The value is first rounded to an integer, with halves going to the even one, and then
    // divided with the fraction dropped. So 6.5 becomes 6 and 6 / 2 gives 3, 7.5 becomes 8 and
    // gives 4, and 1020.4 becomes 1020, where 1020 / 47 gives 21.
    const Case cases[] = {{2.5f, 1, 2},      {-2.5f, 1, -2}, {3.5f, 1, 4},  {-3.5f, 1, -4},
                          {2.49f, 1, 2},     {0.5f, 1, 0},   {-0.5f, 1, 0}, {7.0f, 2, 3},
                          {-7.0f, 2, -3},    {6.5f, 2, 3},   {7.5f, 2, 4},  {-1016.0f, 10, -101},
                          {1020.4f, 47, 21}, {-0.2f, 3, 0}};
    for (const BlockKernels* kernels : allKernels()) {
        for (const Case& c : cases) {
            alignas(32) float values[64] = {};
            values[27] = c.value; // a natural position in the middle of the block
            std::int16_t coef[64];
            kernels->quantizeBlock(values, planOf(c.quant), coef);
            const auto& zigZag = InitJPEGTables().ZigZagPos;
            for (std::size_t k = 0; k < 64; ++k) {
                // An entry holds the row in its upper 16 bits and the column in its lower 16, so
                // row 3, column 3 gives 3 * 8 + 3 = 27. The other 63 coefficients must stay zero.
                const bool isIt = (zigZag[k] >> 16) * 8 + (zigZag[k] & 0xFFFF) == 27;
                EXPECT_EQ(coef[k], isIt ? c.expected : 0)
                    << kernels->name << " " << c.value << " / " << c.quant;
            }
        }
    }
}

// Every integer a DCT value can round to, against every quantiser a quality can give.
TEST(BlockKernels, QuantisationEqualsIntegerDivisionForEveryQuantiser) {
    for (const BlockKernels* kernels : allKernels()) {
        int mismatches = 0;
        for (int quant = 1; quant <= 255; ++quant) {
            const QuantPlan plan = planOf(quant);
            // Steps of 64 cover -4096 to 4095 in 128 blocks. The mismatch limit is tested between
            // blocks, so one bad block can still report up to 64 failures.
            for (int start = -4096; start < 4096 && mismatches < 10; start += 64) {
                alignas(32) float values[64];
                for (int i = 0; i < 64; ++i) {
                    values[i] = static_cast<float>(start + i);
                }
                std::int16_t coef[64];
                kernels->quantizeBlock(values, plan, coef);
                for (std::size_t k = 0; k < 64; ++k) {
                    // Coefficients come out in zigzag order, and NaturalPos leads back to the
                    // place the value was put. With start -4096 and a natural position of 8, n is
                    // -4088.
                    const int n = start + plan.NaturalPos[k];
                    // Integer division in C++ drops the fraction towards zero, so -4088 / 10 must
                    // give -408 and not -409.
                    if (coef[k] != n / quant) {
                        ADD_FAILURE()
                            << kernels->name << ": " << n << " / " << quant << " gave " << coef[k];
                        ++mismatches;
                    }
                }
            }
        }
    }
}

// The readings decided for the transform: the constants are double values of their
// decimal texts, and the sums inside a product or an output are formed in double without
// being rounded to single precision first. Each alternative reading gives other values.
// The decimal texts are written here again, so that a mistyped digit in the encoder's
// constants shows as well.
void variantTransform(float* x, int stride, bool floatConstants, bool roundedSums) {
    // Going through float and back drops the digits that single precision cannot hold, while the
    // arithmetic itself stays in double.
    const auto k = [&](double c) {
        return floatConstants ? static_cast<double>(static_cast<float>(c)) : c;
    };
    const double c4 = k(0.707106781), c2 = k(0.923879533), s2 = k(0.382683432), c1 = k(0.98078528),
                 s1 = k(0.195090322), c5 = k(0.555570233), s5 = k(0.831469612);
    // This sum goes straight into a product. Adding in double keeps the low bits that a float
    // result would lose, and those bits can change the rounded output.
    const auto sum = [&](float a, float b) {
        return roundedSums ? static_cast<float>(a + b) : double(a) + double(b);
    };
    const auto diff = [&](float a, float b) {
        return roundedSums ? static_cast<float>(a - b) : double(a) - double(b);
    };
    // The outputs overwrite the places the inputs came from, so all eight inputs are copied first.
    float in[8];
    for (int i = 0; i < 8; ++i) {
        in[i] = x[i * stride];
    }
    // Mirrored inputs are paired into sums and differences. These are stored as float and so are
    // rounded in both readings; the switch affects just the sums formed inside the products below.
    const float a07 = in[0] + in[7], d07 = in[0] - in[7], a16 = in[1] + in[6], d16 = in[1] - in[6];
    const float a25 = in[2] + in[5], d25 = in[2] - in[5], a34 = in[3] + in[4], d34 = in[3] - in[4];
    const float e = a25 + a16, m = a34 + a07, p = a07 - a34, q = a16 - a25;
    // The even outputs come from the sums. For eight inputs of -128, e and m are both -512, and
    // -1024 * 0.707106781 / 2 gives about -362.04.
    x[0] = static_cast<float>(sum(e, m) * c4 / 2);
    x[4 * stride] = static_cast<float>(diff(m, e) * c4 / 2);
    x[2 * stride] = static_cast<float>((p * c2 + q * s2) / 2);
    x[6 * stride] = static_cast<float>((p * s2 - q * c2) / 2);
    // The odd outputs come from the differences. Both products are rounded to float here, before
    // they are added to d07 and d34.
    const float b = static_cast<float>(sum(d16, d25) * c4);
    const float t = static_cast<float>(diff(d16, d25) * c4);
    const float u = d07 + b, v = d34 + t, b2 = d07 - b, t2 = d34 - t;
    x[stride] = static_cast<float>((u * c1 + v * s1) / 2);
    x[7 * stride] = static_cast<float>((u * s1 - v * c1) / 2);
    x[5 * stride] = static_cast<float>((b2 * c5 + t2 * s5) / 2);
    x[3 * stride] = static_cast<float>((b2 * s5 - t2 * c5) / 2);
}

void variantDct(float* block, bool floatConstants, bool roundedSums) {
    // Rows go before columns. Results are rounded to float between the passes, so the other order
    // could differ in the last bits.
    for (int r = 0; r < 8; ++r) {
        variantTransform(block + 8 * r, 1, floatConstants, roundedSums);
    }
    for (int c = 0; c < 8; ++c) {
        variantTransform(block + c, 8, floatConstants, roundedSums);
    }
}

TEST(ForwardDCT8x8, PinsTheDoubleConstantsAndUnroundedSums) {
    std::mt19937 random(23);
    std::uniform_real_distribution<float> sample(-128.0f, 127.5f);
    int floatConstantsDiffer = 0;
    int roundedSumsDiffer = 0;
    // A quantiser of 1 leaves each coefficient as the rounded transform value, so no difference is
    // hidden by the division.
    const QuantPlan plan = planOf(1);
    // Zeros suit the first round, because a block of zeros transforms to the zero coefficients
    // stored next to it.
    alignas(32) float previous[64] = {};
    std::int16_t previousCoef[64] = {};
    for (int n = 0; n < 2000; ++n) {
        alignas(32) float block[64];
        for (float& v : block) {
            v = sample(random);
        }
        // The transform works in place, so each variant gets its own copy and the block itself
        // stays available for the kernels.
        float expected[64];
        std::memcpy(expected, block, sizeof block);
        variantDct(expected, false, false);

        float got[64];
        std::memcpy(got, block, sizeof block);
        ForwardDCT8x8(got);
        ASSERT_EQ(0, std::memcmp(got, expected, sizeof got)) << "block " << n;

        // The block kernels, transform and quantisation together, agree as well.
        std::int16_t fromKernel[64];
        std::int16_t fromExpected[64];
        // The kernels are compared with coefficients made from the formula above, not from
        // ForwardDCT8x8, so an error shared by the encoder's own transforms still shows.
        portableKernels().quantizeBlock(expected, plan, fromExpected);
        for (const BlockKernels* kernels : allKernels()) {
            kernels->transformBlock(block, 8, plan, fromKernel);
            ASSERT_EQ(0, std::memcmp(fromKernel, fromExpected, sizeof fromKernel)) << kernels->name;
        }
        // The pair kernel, on this block and the previous one, both ways round and from two
        // places apart as well as side by side.
        alignas(32) float pair[8 * 16];
        // Each row of 16 floats holds the previous block on the left and the current one on the
        // right. The second block thus starts 8 floats in, which is 32 bytes and keeps the
        // alignment.
        for (int r = 0; r < 8; ++r) {
            std::memcpy(pair + 16 * r, previous + 8 * r, 8 * sizeof(float));
            std::memcpy(pair + 16 * r + 8, block + 8 * r, 8 * sizeof(float));
        }
        for (const BlockKernels* kernels : allKernels()) {
            std::int16_t first[64], second[64];
            kernels->transformBlockPair(pair, pair + 8, 16, plan, first, second);
            ASSERT_EQ(0, std::memcmp(second, fromExpected, sizeof second)) << kernels->name;
            ASSERT_EQ(0, std::memcmp(first, previousCoef, sizeof first)) << kernels->name;
            // Here the blocks come from separate arrays with rows 8 floats apart, and the current
            // one goes first, so the two outputs swap their expected values.
            kernels->transformBlockPair(block, previous, 8, plan, first, second);
            ASSERT_EQ(0, std::memcmp(first, fromExpected, sizeof first)) << kernels->name;
            ASSERT_EQ(0, std::memcmp(second, previousCoef, sizeof second)) << kernels->name;
        }
        // This has to follow the pair checks, which still need the block and coefficients of the
        // round before.
        std::memcpy(previous, block, sizeof block);
        std::memcpy(previousCoef, fromExpected, sizeof fromExpected);

        float other[64];
        std::memcpy(other, block, sizeof block);
        variantDct(other, true, false);
        // A comparison that finds a difference adds one, so this counts the blocks on which the
        // other reading can be seen.
        floatConstantsDiffer += std::memcmp(other, expected, sizeof other) != 0;
        std::memcpy(other, block, sizeof block);
        variantDct(other, false, true);
        roundedSumsDiffer += std::memcmp(other, expected, sizeof other) != 0;
    }
    // If no block differed, the random input could not tell the readings apart, and the exact
    // match above would not prove which one the encoder uses.
    EXPECT_GT(floatConstantsDiffer, 0);
    EXPECT_GT(roundedSumsDiffer, 0);
}

// The row pass leaves about -362.04 at the start of each row, and the column pass turns eight of
// those into 8 * -362.04 * 0.707106781 / 2, about -1024. The constants have just nine digits, so
// the values are checked within a tolerance.
TEST(ForwardDCT8x8, UniformBlockHasOnlyItsDcOfEightTimesTheMean) {
    float block[64];
    std::fill(std::begin(block), std::end(block), -128.0f);
    ForwardDCT8x8(block);
    EXPECT_NEAR(block[0], -1024.0f, 1e-3f);
    EXPECT_EQ(std::lround(block[0]), -1024);
    for (int i = 1; i < 64; ++i) {
        EXPECT_NEAR(block[i], 0.0f, 1e-4f) << i;
    }
}

} // namespace
} // namespace kavrel::jpeg
