#include "TestSupport.h"

#include <gtest/gtest.h>

namespace kavrel::jpeg {
namespace {

// Every option combination at several sizes: libjpeg-turbo must read each file without a
// warning, at the picture's size, with pixels close to the input.
TEST(EncodeDIBToJPEG, EveryFileDecodesCleanlyAndCloseToTheInput) {
    const std::pair<int, int> sizes[] = {{1, 1},   {2, 3},   {7, 9},     {8, 8},     {15, 17},
                                         {16, 16}, {33, 31}, {150, 210}, {151, 211}, {257, 64}};
    const std::uint32_t samplings[] = {0x000,
                                       HalveChromaWidth,
                                       HalveChromaHeight,
                                       HalveChromaWidth | HalveChromaHeight,
                                       GrayOnly,
                                       GrayOnly | HalveChromaWidth | HalveChromaHeight};
    struct Quality {
        std::uint32_t value;
        double minimumPsnr; // for the natural picture, chroma halving included
    };
    const Quality qualities[] = {{0, 27}, {50, 28}, {100, 33}};
    for (const auto& [width, height] : sizes) {
        for (const int bitCount : {24, 32}) {
            const test::Dib dib =
                test::naturalDib(width, height, bitCount, static_cast<unsigned>(width));
            for (const std::uint32_t sampling : samplings) {
                for (const Quality& quality : qualities) {
                    const std::uint32_t options = sampling | quality.value;
                    SCOPED_TRACE(testing::Message() << width << "x" << height << " " << bitCount
                                                    << " bits, options 0x" << std::hex << options);
                    const auto jpeg = test::encodeToBytes(dib, options);
                    ASSERT_FALSE(jpeg.empty());
                    const test::Decoded decoded = test::decodeJpeg(jpeg);
                    ASSERT_TRUE(decoded.ok) << decoded.error;
                    EXPECT_TRUE(decoded.warnings.empty()) << decoded.warnings.front();
                    EXPECT_EQ(decoded.width, width);
                    EXPECT_EQ(decoded.height, height);
                    EXPECT_EQ(decoded.components, (sampling & GrayOnly) ? 1 : 3);
                    // Partial blocks are filled with mid-grey, which costs the smallest pictures
                    // most of their detail; their pixels are checked elsewhere.
                    if (width >= 16 && height >= 16) {
                        EXPECT_GE(test::psnr(dib, decoded), quality.minimumPsnr);
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace kavrel::jpeg
