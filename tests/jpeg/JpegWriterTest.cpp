/*
 * Checks finished JPEG files byte by byte at fixed offsets, then how a save treats an existing
 * file and a missing folder. The tests encode one shared photo, read the file back and compare
 * slices of it with literal headers or with the encoder's own tables. The offsets hold because the
 * length of each segment before the scan data depends on the component count alone. A change to
 * one segment therefore moves the offsets of all that follow it.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kavrel::jpeg {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The end is clamped to the size, so a range that runs past the file is reported and also yields a
// short slice. The start itself must lie within the bytes.
Bytes slice(const Bytes& bytes, std::size_t at, std::size_t count) {
    EXPECT_LE(at + count, bytes.size());
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + count)));
}

// Unequal sides expose a swap of width and height. Neither is a multiple of 8, so the right and
// bottom blocks are only partly covered by pixels.
const test::Dib& photo() {
    static const test::Dib dib = test::naturalDib(150, 210);
    return dib;
}

TEST(WriteJPEGHeaders, PhotoSaveBeginsWithJfifFrameAndScanHeaders) {
    const Bytes jpeg = test::encodeToBytes(photo(), PhotoOptions);
    ASSERT_FALSE(jpeg.empty());
    // SOI is bytes 0 to 1, APP0 2 to 19 and SOF0 20 to 38. SOF0 puts the height first: 0x00D2 is
    // 210, then 0x0096 is 150.
    EXPECT_EQ(slice(jpeg, 0, 39), Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46,
                                         0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,
                                         0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0xD2, 0x00, 0x96, 0x03,
                                         0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01}));
    // 0x84 is 132: two length bytes plus two tables of one id byte and 64 entries.
    EXPECT_EQ(slice(jpeg, 39, 5), Bytes({0xFF, 0xDB, 0x00, 0x84, 0x00}));
    // The base entry is 16 * 5 / 8 = 10, and ((10 - 1) * 50 + 50) / 100 + 1 = 6.
    EXPECT_EQ(jpeg[44], 6) << "first luminance quantiser at quality 50";
    EXPECT_EQ(jpeg[108], 1) << "id of the chrominance table";
    EXPECT_EQ(jpeg[109], 8) << "first chrominance quantiser at quality 50";
    EXPECT_EQ(slice(jpeg, 173, 4), Bytes({0xFF, 0xC4, 0x01, 0xA2}));
    EXPECT_EQ(slice(jpeg, 177, 416),
              Bytes(InitJPEGTables().HuffSpec.begin(), InitJPEGTables().HuffSpec.end()));
    EXPECT_EQ(slice(jpeg, 593, 14), Bytes({0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11,
                                           0x03, 0x11, 0x00, 0x3F, 0x00}));
    EXPECT_EQ(slice(jpeg, jpeg.size() - 2, 2), Bytes({0xFF, 0xD9}));
}

TEST(WriteJPEGHeaders, QuantisersFollowTheQuality) {
    const JpegTables& tables = InitJPEGTables();
    for (const int quality : {0, 50, 100}) {
        const Bytes jpeg =
            test::encodeToBytes(photo(), 0x300 | static_cast<std::uint32_t>(quality));
        ASSERT_GT(jpeg.size(), 173u);
        for (std::size_t t = 0; t < 2; ++t) {
            for (std::size_t k = 0; k < 64; ++k) {
                // The step is 65 because an id byte precedes each table, so the second table's
                // entries start at 109.
                EXPECT_EQ(jpeg[44 + 65 * t + k], ScaleQuantTable(tables.BaseQuant[t][k], quality))
                    << "quality " << quality << " table " << t << " entry " << k;
            }
        }
    }
}

TEST(WriteJPEGHeaders, QualityAboveHundredCountsAsHundred) {
    // The low byte asks for quality 255 and the bit above it for halved chroma width. Clamping
    // must leave that bit alone.
    const Bytes jpeg = test::encodeToBytes(photo(), 0x1FF);
    ASSERT_GT(jpeg.size(), 173u);
    EXPECT_EQ(jpeg[31], 0x21) << "HalveChromaWidth alone";
    EXPECT_TRUE(std::all_of(jpeg.begin() + 44, jpeg.begin() + 108, [](auto q) { return q == 1; }));
    EXPECT_TRUE(std::all_of(jpeg.begin() + 109, jpeg.begin() + 173, [](auto q) { return q == 1; }));
}

TEST(WriteJPEGHeaders, GrayOnlyDropsTheHalvingAndWritesOneComponent) {
    const Bytes jpeg =
        test::encodeToBytes(photo(), GrayOnly | HalveChromaWidth | HalveChromaHeight | 50);
    ASSERT_FALSE(jpeg.empty());
    // One component makes SOF0 six bytes shorter than in colour, so DQT starts at 33 instead of
    // 39.
    EXPECT_EQ(slice(jpeg, 20, 13), Bytes({0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0xD2, 0x00, 0x96,
                                          0x01, 0x01, 0x11, 0x00}));
    EXPECT_EQ(slice(jpeg, 33, 5), Bytes({0xFF, 0xDB, 0x00, 0x43, 0x00}));
    EXPECT_EQ(slice(jpeg, 102, 4), Bytes({0xFF, 0xC4, 0x01, 0xA2})) << "all four tables still";
    EXPECT_EQ(slice(jpeg, 522, 10),
              Bytes({0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}));
}

TEST(WriteJPEGHeaders, SamplingBytesOfEachOptionCombination) {
    // 0x32 is quality 50 in each case. The high nibble of luma is the horizontal factor and the
    // low nibble the vertical one.
    struct Case {
        std::uint32_t options;
        std::uint8_t luma;
    };
    for (const Case c :
         {Case{0x032, 0x11}, Case{0x132, 0x21}, Case{0x232, 0x12}, Case{0x332, 0x22}}) {
        const Bytes jpeg = test::encodeToBytes(photo(), c.options);
        ASSERT_GT(jpeg.size(), 39u);
        EXPECT_EQ(slice(jpeg, 30, 9),
                  Bytes({0x01, c.luma, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01}))
            << std::hex << c.options;
    }
}

TEST(WriteJPEGHeaders, ReplacesALongerFileCompletely) {
    test::TempDir dir;
    const auto path = dir / "photo.jpg";
    // Far longer than the new file, so without truncation a tail of 0xAB would remain after the
    // end marker.
    test::writeFile(path, Bytes(200000, 0xAB));
    ASSERT_TRUE(EncodeDIBToJPEG(&photo().header, photo().pixels, path, PhotoOptions));
    const Bytes jpeg = test::readFile(path);
    ASSERT_LT(jpeg.size(), 200000u);
    EXPECT_EQ(slice(jpeg, jpeg.size() - 2, 2), Bytes({0xFF, 0xD9}));
    EXPECT_EQ(jpeg, test::encodeToBytes(photo(), PhotoOptions));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"photo.jpg"});
}

TEST(WriteJPEGHeaders, MissingFolderFailsQuietlyAndCreatesNothing) {
    test::TempDir dir;
    // A non-empty start value shows that the call clears the string even when it has no message to
    // give.
    std::string error = "untouched?";
    EXPECT_FALSE(EncodeDIBToJPEG(&photo().header, photo().pixels, dir / "missing" / "photo.jpg",
                                 PhotoOptions, &error));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(dir.entries().empty());
}

} // namespace
} // namespace kavrel::jpeg
