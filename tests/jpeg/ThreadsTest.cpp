#include "BlockKernels.h"
#include "ByteSink.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace kavrel::jpeg {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encodeInMemory(const test::Dib& dib, std::uint32_t options, const EncodeRun& run) {
    MemorySink sink;
    std::string error;
    EXPECT_TRUE(EncodeDIBToJPEG(&dib.header, dib.pixels, sink, {options, 0}, run, &error)) << error;
    return sink.takeBytes();
}

// Helpers make MCU rows while the calling thread codes them in order: whatever the number of
// threads, the kernel set or the way rows fall to threads, the file is the same as the one
// the portable kernels write on one thread.
TEST(EncodeDIBToJPEG, EveryThreadCountWritesTheSameBytes) {
    struct Picture {
        const char* name;
        test::Dib dib;
    };
    const Picture pictures[] = {
        {"1 x 1", test::noiseDib(1, 1, 24, 3)},
        {"17 x 9", test::naturalDib(17, 9, 24, 4)},
        {"one MCU row", test::naturalDib(301, 16, 32, 5)},
        {"a partial last MCU row", test::noiseDib(203, 37, 24, 6)},
        {"tall and narrow", test::naturalDib(9, 300, 24, 7)},
        // Every block flat: a head with no words after it, coded first and last of a row.
        {"one colour", test::makeDib(120, 64, 24,
                                     [](int, int) {
                                         return test::Rgb{90, 120, 200};
                                     })},
    };
    const std::uint32_t optionWords[] = {0x332, 0x132, 0x232, 0x064, 0x432};
    for (const Picture& picture : pictures) {
        for (const std::uint32_t options : optionWords) {
            const Bytes expected = encodeInMemory(picture.dib, options, {1, &portableKernels()});
            ASSERT_FALSE(expected.empty());
            for (const BlockKernels* kernels : availableKernels()) {
                for (const int threads : {1, 2, 3, 8}) {
                    EXPECT_EQ(encodeInMemory(picture.dib, options, {threads, kernels}), expected)
                        << picture.name << ", options 0x" << std::hex << options << std::dec << ", "
                        << kernels->name << ", " << threads << " threads";
                }
            }
        }
    }
}

TEST(EncodeDIBToJPEG, TwelveMegapixelsWriteTheSameBytesOnEveryThreadCount) {
    const test::Dib dib = test::naturalDib(4000, 3000, 24, 8);
    const Bytes expected = encodeInMemory(dib, PhotoOptions, {1, &portableKernels()});
    ASSERT_GT(expected.size(), 100000u);
    const int allCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (const BlockKernels* kernels : availableKernels()) {
        for (const int threads : {1, 2, 3, 8, allCores}) {
            EXPECT_TRUE(encodeInMemory(dib, PhotoOptions, {threads, kernels}) == expected)
                << kernels->name << ", " << threads << " threads";
        }
    }
}

// Encodes on several threads at once share the helper threads the process keeps: each still
// writes its own bytes, whether its helpers find a free thread or not.
TEST(EncodeDIBToJPEG, EncodesAtOnceOnSharedHelpersWriteTheirOwnBytes) {
    const test::Dib pictures[] = {test::naturalDib(640, 480, 24, 11),
                                  test::noiseDib(320, 240, 24, 12),
                                  test::naturalDib(500, 300, 32, 13)};
    std::vector<Bytes> expected;
    for (const test::Dib& dib : pictures) {
        expected.push_back(encodeInMemory(dib, PhotoOptions, {1, &portableKernels()}));
    }
    std::vector<std::thread> encoders;
    std::vector<int> wrong(6, 0);
    for (std::size_t e = 0; e < wrong.size(); ++e) {
        encoders.emplace_back([&, e] {
            for (int round = 0; round < 10; ++round) {
                const std::size_t p = (e + static_cast<std::size_t>(round)) % 3;
                MemorySink sink;
                const bool written = EncodeDIBToJPEG(&pictures[p].header, pictures[p].pixels, sink,
                                                     {PhotoOptions, 0}, {8, nullptr});
                wrong[e] += !written || sink.bytes() != expected[p];
            }
        });
    }
    for (std::thread& encoder : encoders) {
        encoder.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(6, 0));
}

} // namespace
} // namespace kavrel::jpeg
