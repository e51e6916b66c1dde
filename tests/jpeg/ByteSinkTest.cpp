/*
 * Runs the encoder against different outputs and checks what reaches the caller: the same bytes in
 * memory as in a file, the output's own error text on failure, and the density fields of the
 * header. A small failing sink plays the full disk and the output that will not open.
 */
#include "ByteSink.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

namespace kavrel::jpeg {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A failed encoding comes back as an empty vector, with the reason in error if the caller passed
// one.
Bytes encodeToMemory(const test::Dib& dib, const JfifOptions& jfif, std::string* error = nullptr) {
    MemorySink sink;
    if (!EncodeDIBToJPEG(&dib.header, dib.pixels, sink, jfif, error)) {
        return {};
    }
    return sink.bytes();
}

TEST(ByteSink, MemoryHoldsTheSameBytesAsTheFile) {
    struct Case {
        int width, height, bitCount;
        std::uint32_t options;
    };
    for (const Case c :
         {Case{150, 210, 24, 0x332}, Case{17, 9, 32, 0x364}, Case{301, 77, 24, 0x00A},
          Case{40, 41, 24, 0x400 | 90}, Case{1, 1, 24, 0x332}}) {
        const test::Dib dib = test::naturalDib(c.width, c.height, c.bitCount);
        const Bytes file = test::encodeToBytes(dib, c.options);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(encodeToMemory(dib, {c.options, 0}), file)
            << c.width << " x " << c.height << " options " << c.options;
    }
}

// Accepts a few bytes, then fails like a full disk.
class FailingSink final : public ByteSink {
public:
    explicit FailingSink(std::size_t room, bool opens = true) : m_room(room), m_opens(opens) {}
    bool open() override { return m_opens; }
    void write(const std::uint8_t*, std::size_t count) override {
        // write() returns nothing, so the failure is recorded through fail() and finish() reports
        // it.
        if (count > m_room) {
            fail("no room left on the test sink");
        }
        // Taking the smaller number stops the unsigned room at 0: with 1000 left, a write of 4096
        // would otherwise wrap round.
        m_room -= std::min(count, m_room);
    }
    bool finish() override { return !failed(); }
    void discard() override {}

private:
    std::size_t m_room;
    bool m_opens;
};

TEST(ByteSink, FailureIsReportedWithTheSinksDescription) {
    const test::Dib dib = test::naturalDib(640, 480);
    FailingSink full(1000);
    std::string error;
    EXPECT_FALSE(EncodeDIBToJPEG(&dib.header, dib.pixels, full, {0x332, 0}, &error));
    EXPECT_EQ(error, "no room left on the test sink");

    FailingSink closed(0, false);
    // Filled beforehand to show that the call clears old text.
    error = "stale";
    EXPECT_FALSE(EncodeDIBToJPEG(&dib.header, dib.pixels, closed, {0x332, 0}, &error));
    EXPECT_EQ(error, "") << "an output that cannot be opened is a quiet refusal";
}

TEST(ByteSink, DensityIsWrittenInDotsPerInchAndReadBack) {
    const test::Dib dib = test::naturalDib(295, 413);
    const Bytes plain = encodeToMemory(dib, {0x332, 0});
    const Bytes dense = encodeToMemory(dib, {0x332, 300});
    ASSERT_EQ(dense.size(), plain.size());
    // APP0 after SOI: "JFIF\0", version 1.01, units, X density, Y density.
    EXPECT_EQ(Bytes(dense.begin() + 13, dense.begin() + 18), Bytes({1, 0x01, 0x2C, 0x01, 0x2C}));
    // Without a density the header has unit 0 and a plain 1 : 1 ratio. The dense one has unit 1
    // and 300, which is 0x012C, high byte first.
    EXPECT_EQ(Bytes(plain.begin() + 13, plain.begin() + 18), Bytes({0, 0, 1, 0, 1}));
    EXPECT_TRUE(std::equal(dense.begin() + 18, dense.end(), plain.begin() + 18))
        << "only the density differs";

    jpeg_decompress_struct reader{};
    jpeg_error_mgr errors{};
    // The error handler must be in place before the reader is created, because creation already
    // reports through it.
    reader.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&reader);
    jpeg_mem_src(&reader, dense.data(), static_cast<unsigned long>(dense.size()));
    ASSERT_EQ(jpeg_read_header(&reader, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(reader.density_unit, 1);
    EXPECT_EQ(reader.X_density, 300);
    EXPECT_EQ(reader.Y_density, 300);
    // Only the header was read and no decompression started, so destroying the reader is enough to
    // free its memory.
    jpeg_destroy_decompress(&reader);
}

} // namespace
} // namespace kavrel::jpeg
