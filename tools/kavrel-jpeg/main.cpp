// kavrel-jpeg [--threads N] [--kernels SET] IN.bmp OUT.jpg [OPTIONS]: encodes an uncompressed
// BMP file with Kavrel's encoder. OPTIONS is the options word in decimal or 0x-hex, digits only
// (default 0x332); N is the number of threads that share the work (default: all cores); SET
// the block kernels (portable, avx2 or avx512; default: the fastest this processor runs). The
// file is the same whatever N and SET are.
// Exit status: 0 written, 3 refused by the encoder (OUT untouched), 2 usage error or
// unreadable input, 1 the file could not be written.

#include "BlockKernels.h"
#include "EncodeDIBToJPEG.h"
#include "InputFile.h"
#include "JpegFile.h"
#include "JpegTables.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int ExitWritten = 0;
constexpr int ExitWriteFailed = 1;
constexpr int ExitUsage = 2;
constexpr int ExitRefused = 3;

// BITMAPFILEHEADER: "BM", file size, two reserved words, offset of the pixel rows.
constexpr std::size_t FileHeaderSize = 14;
constexpr std::size_t InfoHeaderSize = 40;

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "kavrel-jpeg: %s\n", message.c_str());
    return status;
}

std::uint32_t readLe32(const std::uint8_t* bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t readLe16(const std::uint8_t* bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Decimal digits, or 0x and hex digits, and nothing else: no blanks and no sign anywhere.
bool parseOptions(const char* text, std::uint32_t& options) {
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = hex ? text + 2 : text;
    const char* end = digits + std::strlen(digits);
    std::uint32_t value = 0;
    // from_chars takes no blank and, for an unsigned value, no sign.
    const auto [stop, error] = std::from_chars(digits, end, value, hex ? 16 : 10);
    if (digits == end || error != std::errc() || stop != end) {
        return false;
    }
    options = value;
    return true;
}

// A thread count: decimal digits only, 1..MaxThreads.
constexpr unsigned long MaxThreads = 1024;

bool parseThreads(const char* text, int& threads) {
    const char* end = text + std::strlen(text);
    unsigned long value = 0;
    const auto [stop, error] = std::from_chars(text, end, value);
    if (text == end || error != std::errc() || stop != end || value < 1 || value > MaxThreads) {
        return false;
    }
    threads = static_cast<int>(value);
    return true;
}

int allCores() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min<unsigned long>(cores, MaxThreads));
}

} // namespace

int main(int argc, char** argv) {
    const std::string usage =
        "usage: kavrel-jpeg [--threads N] [--kernels portable|avx2|avx512] IN.bmp OUT.jpg "
        "[OPTIONS]  (OPTIONS: the options word, decimal or 0x-hex digits only, no blanks or "
        "sign; default 0x332)";
    int threads = allCores();
    const kavrel::jpeg::BlockKernels* kernels = nullptr;
    std::vector<const char*> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const char* count = nullptr;
        if (argument == "--kernels" || argument.rfind("--kernels=", 0) == 0) {
            const char* name = nullptr;
            if (argument == "--kernels") {
                if (i + 1 == argc) {
                    return fail(ExitUsage, usage);
                }
                name = argv[++i];
            } else {
                name = argv[i] + std::strlen("--kernels=");
            }
            kernels = kavrel::jpeg::kernelsNamed(name);
            if (!kernels) {
                return fail(ExitUsage, std::string("no kernel set ") + name +
                                           " on this processor (portable, avx2, avx512)");
            }
            continue;
        }
        if (argument == "--threads") {
            if (i + 1 == argc) {
                return fail(ExitUsage, usage);
            }
            count = argv[++i];
        } else if (argument.rfind("--threads=", 0) == 0) {
            count = argv[i] + std::strlen("--threads=");
        } else {
            arguments.push_back(argv[i]);
            continue;
        }
        if (!parseThreads(count, threads)) {
            return fail(ExitUsage, std::string("invalid thread count: ") + count);
        }
    }
    if (arguments.size() < 2 || arguments.size() > 3) {
        return fail(ExitUsage, usage);
    }
    const char* inputPath = arguments[0];
    const char* outputPath = arguments[1];
    std::uint32_t options = kavrel::jpeg::PhotoOptions;
    if (arguments.size() == 3 && !parseOptions(arguments[2], options)) {
        return fail(ExitUsage, std::string("invalid options word: ") + arguments[2]);
    }

    InputFile input;
    std::string why;
    if (!input.open(inputPath, why)) {
        return fail(ExitUsage, std::string("cannot read ") + inputPath + ": " + why);
    }
    const std::uint8_t* file = input.data();
    if (input.size() < FileHeaderSize + InfoHeaderSize || file[0] != 'B' || file[1] != 'M') {
        return fail(ExitUsage, std::string(inputPath) + " is not a BMP file");
    }
    const std::uint32_t pixelOffset = readLe32(file, 10);
    const std::uint32_t infoSize = readLe32(file, FileHeaderSize);
    if (infoSize < InfoHeaderSize || pixelOffset > input.size() ||
        pixelOffset < FileHeaderSize + InfoHeaderSize) {
        return fail(ExitUsage, std::string(inputPath) + " has no BITMAPINFOHEADER bitmap");
    }

    const std::size_t at = FileHeaderSize;
    kavrel::jpeg::BitmapInfoHeader header{};
    header.size = infoSize;
    header.width = static_cast<std::int32_t>(readLe32(file, at + 4));
    header.height = static_cast<std::int32_t>(readLe32(file, at + 8));
    header.planes = readLe16(file, at + 12);
    header.bitCount = readLe16(file, at + 14);
    header.compression = readLe32(file, at + 16);
    header.sizeImage = readLe32(file, at + 20);
    header.xPelsPerMeter = static_cast<std::int32_t>(readLe32(file, at + 24));
    header.yPelsPerMeter = static_cast<std::int32_t>(readLe32(file, at + 28));
    header.clrUsed = readLe32(file, at + 32);
    header.clrImportant = readLe32(file, at + 36);

    const std::span<const std::uint8_t> pixels(file + pixelOffset, input.size() - pixelOffset);
    std::string error;
    kavrel::jpeg::JpegFile output(outputPath);
    if (kavrel::jpeg::EncodeDIBToJPEG(&header, pixels, output, {options, 0}, {threads, kernels},
                                      &error)) {
        return ExitWritten;
    }
    if (!error.empty()) {
        return fail(ExitWriteFailed, error);
    }
    return fail(ExitRefused, std::string("not written: the encoder refused ") + inputPath +
                                 " or could not create " + outputPath);
}
