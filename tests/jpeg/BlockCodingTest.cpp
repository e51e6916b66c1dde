/*
 * Encodes small bitmaps and checks the coefficients read back from the JPEG against values worked
 * out from the pixels. One helper derives the expected colour planes in floating point, another
 * sums them block by block and compares the result with each DC coefficient, and the tests supply
 * sizes and pictures that strain the edges. The options word holds the quality in its low byte,
 * 0x64 being 100, and the sampling and grey flags above it. The last two tests compare whole files
 * and decoded pixels instead.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavrel::jpeg {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The picture's colour bytes with the chroma halving applied, worked out here from the
// rule itself: pairs averaged rounding down, an odd last column or row taken as it is.
struct Plane {
    int width = 0, height = 0;
    std::vector<double> values;
    // Samples are stored row by row. Beyond the right or bottom edge the value is 0, which is
    // mid-grey for Y since its samples are already lowered by 128.
    double at(int x, int y) const {
        return x < width && y < height ? values[static_cast<std::size_t>(y * width + x)] : 0.0;
    }
};

// The channels stand in the order of the bitmap's bytes. They are ints so that averages can be put
// back without narrowing.
struct Bgr {
    int b, g, r;
};

// Takes y from the top although the bitmap stores its bottom row first: in a picture 210 high, y =
// 0 reads stored row 209. A pixel is 3 or 4 bytes wide, and a fourth byte is not read.
Bgr pixel(const test::Dib& dib, int x, int y) {
    const std::size_t stride = dibStride(dib.width(), dib.header.bitCount);
    const std::uint8_t* p = dib.pixels.data() +
                            static_cast<std::size_t>(dib.height() - 1 - y) * stride +
                            static_cast<std::size_t>(x * dib.header.bitCount / 8);
    return {p[0], p[1], p[2]};
}

// Returns Y alone for grey, otherwise Y, Cb and Cr, in the order in which the components are
// compared later.
std::vector<Plane> expectedPlanes(const test::Dib& dib, std::uint32_t options) {
    const int w = dib.width();
    const int h = dib.height();
    Plane y{w, h, {}};
    for (int row = 0; row < h; ++row) {
        for (int x = 0; x < w; ++x) {
            const Bgr p = pixel(dib, x, row);
            // Lowered by 128 to centre the range: white becomes 127 and black -128.
            y.values.push_back(0.299 * p.r + 0.587 * p.g + 0.114 * p.b - 128);
        }
    }
    if (options & GrayOnly) {
        return {y};
    }
    const bool halveWidth = options & HalveChromaWidth;
    const bool halveHeight = options & HalveChromaHeight;
    const auto halvedColumn = [&](int cx, int row) {
        if (!halveWidth) {
            return pixel(dib, cx, row);
        }
        const Bgr a = pixel(dib, 2 * cx, row);
        // At width 17 the last chroma column is 8. Its partner would be column 17, which does not
        // exist, so column 16 stands alone.
        if (2 * cx + 1 >= w) {
            return a;
        }
        const Bgr b = pixel(dib, 2 * cx + 1, row);
        return Bgr{(a.b + b.b) / 2, (a.g + b.g) / 2, (a.r + b.r) / 2};
    };
    // Halves the width first and then the height, rounding down both times, and the order of
    // roundings shows. Values 1, 2 above 0, 1 give row averages 1 and 0 and so 0, while averaging
    // all four at once would give 1.
    const auto halved = [&](int cx, int cy) {
        if (!halveHeight) {
            return halvedColumn(cx, cy);
        }
        const Bgr a = halvedColumn(cx, 2 * cy);
        if (2 * cy + 1 >= h) {
            return a;
        }
        const Bgr b = halvedColumn(cx, 2 * cy + 1);
        return Bgr{(a.b + b.b) / 2, (a.g + b.g) / 2, (a.r + b.r) / 2};
    };
    // Rounded up so that an odd last column or row keeps a chroma sample of its own: 17 columns
    // give 9.
    const int cw = halveWidth ? (w + 1) / 2 : w;
    const int ch = halveHeight ? (h + 1) / 2 : h;
    Plane cb{cw, ch, {}};
    Plane cr{cw, ch, {}};
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            const Bgr p = halved(cx, cy);
            // The weights of each chroma formula add up to 0, so any grey gives 0 and no 128 has
            // to be taken off.
            cb.values.push_back(-0.299 / 1.772 * p.r - 0.587 / 1.772 * p.g + 0.5 * p.b);
            cr.values.push_back(0.5 * p.r - 0.587 / 1.402 * p.g - 0.114 / 1.402 * p.b);
        }
    }
    return {y, cb, cr};
}

// The DC coefficient of a block is 8 times its mean (T.81 A.3.3), places outside the
// picture counting as 0; compared here at quality 100, where every quantiser is 1.
void expectDcOfEveryBlock(const test::Dib& dib, std::uint32_t options) {
    SCOPED_TRACE(testing::Message()
                 << dib.width() << "x" << dib.height() << " options 0x" << std::hex << options);
    const Bytes jpeg = test::encodeToBytes(dib, options);
    const test::Coefficients coefficients = test::readCoefficients(jpeg);
    ASSERT_TRUE(coefficients.ok) << coefficients.error;
    const std::vector<Plane> planes = expectedPlanes(dib, options);
    ASSERT_EQ(coefficients.components.size(), planes.size());
    int checked = 0;
    for (std::size_t c = 0; c < planes.size(); ++c) {
        const auto& component = coefficients.components[c];
        const Plane& plane = planes[c];
        // Every started group of 8 samples needs a block, so 9 columns take 2.
        EXPECT_EQ(component.widthInBlocks, (plane.width + 7) / 8);
        EXPECT_EQ(component.heightInBlocks, (plane.height + 7) / 8);
        for (int by = 0; by < component.heightInBlocks; ++by) {
            for (int bx = 0; bx < component.widthInBlocks; ++bx) {
                double sum = 0;
                for (int i = 0; i < 8; ++i) {
                    for (int j = 0; j < 8; ++j) {
                        sum += plane.at(8 * bx + j, 8 * by + i);
                    }
                }
                // Eight times the mean of 64 samples is their sum divided by 8.
                const double dc = sum / 8;
                if (std::abs(dc - std::floor(dc) - 0.5) < 0.01) {
                    continue; // too near a tie to call without the exact arithmetic
                }
                const int got =
                    component
                        .blocks[static_cast<std::size_t>(by * component.widthInBlocks + bx)][0];
                EXPECT_EQ(got, std::lround(dc))
                    << "component " << c + 1 << " block " << bx << "," << by;
                ++checked;
            }
        }
    }
    // Near ties are skipped above, so this makes sure that at least one block was really compared.
    EXPECT_GT(checked, 0);
}

TEST(EncodeDIBToJPEG, EveryBlockLandsInItsPlaceForEachSampling) {
    // The sizes range from a single pixel through one sample past a block edge (9, 17, 33) to 40 x
    // 24, which fills whole Y blocks but leaves partial ones once the chroma is halved.
    for (const auto& size : {std::pair{150, 210}, std::pair{9, 9}, std::pair{17, 3},
                             std::pair{31, 33}, std::pair{1, 1}, std::pair{40, 24}}) {
        const test::Dib dib = test::naturalDib(size.first, size.second, 24, 7);
        // All at quality 100: no halving, each direction alone, both, and both together with grey,
        // where only Y may remain.
        for (const std::uint32_t options : {0x064u, 0x164u, 0x264u, 0x364u, 0x764u}) {
            expectDcOfEveryBlock(dib, options);
        }
    }
}

TEST(EncodeDIBToJPEG, OddLastChromaColumnAndRowAreNotAveraged) {
    // Black but for a blue last column and a red last row: halving them with anything else
    // would show in the DC of the last chroma blocks.
    const test::Dib dib = test::makeDib(17, 17, 24, [](int x, int y) {
        // The row is tested before the column, so the corner pixel is red.
        if (y == 16) {
            return test::Rgb{255, 0, 0};
        }
        return x == 16 ? test::Rgb{0, 0, 255} : test::Rgb{0, 0, 0};
    });
    for (const std::uint32_t options : {0x164u, 0x264u, 0x364u}) {
        expectDcOfEveryBlock(dib, options);
    }
}

TEST(EncodeDIBToJPEG, PartialBlocksAreFilledWithZerosNotEdgeCopies) {
    // Nine white columns: the second block column has one real column of Y = 127.
    const test::Dib dib = test::makeDib(9, 8, 24, [](int, int) {
        return test::Rgb{255, 255, 255};
    });
    const test::Coefficients coefficients = test::readCoefficients(test::encodeToBytes(dib, 0x464));
    ASSERT_TRUE(coefficients.ok) << coefficients.error;
    ASSERT_EQ(coefficients.components.size(), 1u);
    // A full block of 127 gives 64 x 127 / 8 = 1016. The next one has 8 real samples and gives 8 x
    // 127 / 8 = 127; copied edges would have made it 1016 as well.
    EXPECT_EQ(coefficients.components[0].blocks[0][0], 1016);
    EXPECT_EQ(coefficients.components[0].blocks[1][0], 127);
}

TEST(EncodeDIBToJPEG, BlackPictureHasLowestDcAndNoChroma) {
    const test::Dib dib = test::makeDib(16, 16, 24, [](int, int) { return test::Rgb{0, 0, 0}; });
    for (const int quality : {0, 50, 100}) {
        const auto options = 0x300u | static_cast<std::uint32_t>(quality);
        const test::Coefficients coefficients =
            test::readCoefficients(test::encodeToBytes(dib, options));
        ASSERT_TRUE(coefficients.ok) << coefficients.error;
        // Below quality 100 the stored value is divided by the quantiser, so the same scaled table
        // entry is needed here. Before that division black gives 64 x -128 / 8 = -1024.
        const int q = ScaleQuantTable(InitJPEGTables().BaseQuant[0][0], quality);
        for (const auto& block : coefficients.components[0].blocks) {
            EXPECT_EQ(block[0], -1024 / q) << quality;
        }
        for (std::size_t c = 1; c < 3; ++c) {
            for (const auto& block : coefficients.components[c].blocks) {
                EXPECT_EQ(block, std::vector<int>(64, 0));
            }
        }
    }
}

TEST(EncodeDIBToJPEG, FourthByteOfThirtyTwoBitPixelsHasNoInfluence) {
    const test::Dib natural = test::naturalDib(37, 29, 24, 3);
    // Rebuilds the 24-bit picture's colours, so the 32-bit bitmaps differ from it only in layout
    // and filler byte.
    const auto source = [&](int x, int y) {
        const Bgr p = pixel(natural, x, y);
        return test::Rgb{static_cast<std::uint8_t>(p.r), static_cast<std::uint8_t>(p.g),
                         static_cast<std::uint8_t>(p.b)};
    };
    for (const std::uint32_t options : {0x332u, 0x064u, 0x432u}) {
        const Bytes reference = test::encodeToBytes(natural, options);
        // Two empty results would compare equal, so the reference must hold something first.
        ASSERT_FALSE(reference.empty());
        for (const std::uint8_t filler : {0x00, 0xFF, 0x5A}) {
            EXPECT_EQ(test::encodeToBytes(test::makeDib(37, 29, 32, source, filler), options),
                      reference);
        }
    }
}

TEST(EncodeDIBToJPEG, RedFOnBlueKeepsItsChannelsAndRows) {
    // 6 x 5, top row first; the F's pixels are red, the rest blue.
    static const char* const shape[] = {
        ".####.", ".#....", ".###..", ".#....", ".#....",
    };
    const test::Dib dib = test::makeDib(6, 5, 24, [](int x, int y) {
        return shape[y][x] == '#' ? test::Rgb{255, 0, 0} : test::Rgb{0, 0, 255};
    });
    // The letter F has no symmetry, so a mirrored or upside-down picture shows. Quality 100
    // without chroma halving keeps neighbouring red and blue pixels apart.
    const test::Decoded decoded = test::decodeJpeg(test::encodeToBytes(dib, 0x064));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.width, 6);
    ASSERT_EQ(decoded.height, 5);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            // Decoded samples are red, green, blue from the top row down, without row padding. The
            // limits of 200 and 60 leave room for coding loss but not for swapped channels.
            const std::uint8_t* p = decoded.samples.data() + 3 * (y * 6 + x);
            if (shape[y][x] == '#') {
                EXPECT_TRUE(p[0] > 200 && p[2] < 60) << "red expected at " << x << "," << y;
            } else {
                EXPECT_TRUE(p[2] > 200 && p[0] < 60) << "blue expected at " << x << "," << y;
            }
        }
    }
}

} // namespace
} // namespace kavrel::jpeg
