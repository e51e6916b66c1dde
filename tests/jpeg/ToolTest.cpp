/*
 * Runs the command-line tool as a real process and checks it only by what a caller can see: exit
 * status, text on stderr and the files left behind. Each test writes a bitmap into its own
 * temporary folder through bmpFile, hands shell-quoted paths to runTool, and compares the output
 * with what the encoder gives in process for the same picture and options. The tests also fix the
 * meaning of the statuses: 0 for a written file, 1 for a failed write, 2 for arguments or input
 * that cannot be used, 3 for a refusal. Without a tool path or a Unix shell the whole suite
 * compiles to nothing.
 */
#include "BlockKernels.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

// The tool is run through the POSIX shell.
#if defined(KAVREL_JPEG_TOOL) && defined(__unix__)

#include <sys/wait.h>

namespace kavrel::jpeg {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A BMP file: BITMAPFILEHEADER, the 40-byte info header, then the pixel rows.
Bytes bmpFile(const test::Dib& dib) {
    Bytes file(14 + 40 + dib.pixels.size());
    // BMP fields are little-endian whatever the host: a 20 x 10 picture at 24 bits makes a file of
    // 54 + 600 = 654 bytes, 0x28E, stored as 8E 02 00 00.
    const auto put32 = [&file](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(file.size()));
    // Offset of the pixel rows: 14 + 40 bytes of headers.
    put32(10, 54);
    // The header goes in unchecked, so a test can alter one field and get a file whose header
    // disagrees with its pixels.
    std::memcpy(file.data() + 14, &dib.header, 40);
    std::copy(dib.pixels.begin(), dib.pixels.end(), file.begin() + 54);
    return file;
}

struct ToolRun {
    // Stays -1, which no test expects, unless the shell exits normally.
    int status = -1;
    std::string errors;
};

// A path in single quotes for the shell. Built by appending: GCC 12 warns falsely
// (-Wrestrict) on "'" + std::string.
std::string shellQuoted(const std::filesystem::path& path) {
    // Single quotes keep blanks and shell characters literal; the path itself must hold no single
    // quote.
    std::string text = "'";
    text += path.string();
    text += '\'';
    return text;
}

// input: a shell command whose output the tool reads through a pipe, or empty.
ToolRun runTool(const test::TempDir& dir, const std::string& arguments,
                const std::string& input = "") {
    const auto errorFile = dir / "stderr.txt";
    // The redirection binds to the tool alone, so errors holds nothing from the input command. In
    // a pipeline the shell returns the status of the last command, which is the tool.
    const std::string command = (input.empty() ? "" : input + " | ") + "'" + KAVREL_JPEG_TOOL +
                                "' " + arguments + " 2> '" + errorFile.string() + "'";
    const int raw = std::system(command.c_str());
    ToolRun run;
    // A tool killed by a signal gives -1, or a status above 128 when the shell reports it, so a
    // crash never passes for one of the statuses 0 to 3.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(errorFile);
    // Reading up to a NUL takes in the whole text, newlines included, so that tests can count its
    // lines.
    std::getline(in, run.errors, '\0');
    // Removed so that tests listing the folder see only what the tool left there.
    std::filesystem::remove(errorFile);
    return run;
}

TEST(KavrelJpegTool, WritesTheSameFileAsTheEncoderWithTheOptionsGiven) {
    test::TempDir dir;
    const test::Dib dib = test::naturalDib(150, 210);
    test::writeFile(dir / "in.bmp", bmpFile(dib));
    struct Case {
        const char* argument;
        std::uint32_t options;
    };
    // An empty argument vanishes in the shell, so the first case tests the default options. 818 is
    // 3 * 256 + 3 * 16 + 2, that is 0x332, while 100 without a prefix is decimal, not 0x100.
    for (const Case c : {Case{"", PhotoOptions}, Case{"0x332", 0x332}, Case{"818", 0x332},
                         Case{"0X464", 0x464}, Case{"100", 100}}) {
        const std::string out = (dir / "out.jpg").string();
        const ToolRun run =
            runTool(dir, shellQuoted(dir / "in.bmp") + " " + shellQuoted(out) + " " + c.argument);
        EXPECT_EQ(run.status, 0) << c.argument << ": " << run.errors;
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(test::readFile(out), test::encodeToBytes(dib, c.options)) << c.argument;
    }
}

// The file is mapped when it can be and read otherwise (from a pipe here); threads and kernel
// sets change nothing in it.
TEST(KavrelJpegTool, WritesTheSameFileOnAnyNumberOfThreadsAndKernels) {
    test::TempDir dir;
    const test::Dib dib = test::naturalDib(300, 200);
    test::writeFile(dir / "in.bmp", bmpFile(dib));
    const Bytes expected = test::encodeToBytes(dib, PhotoOptions);
    std::vector<std::string> runs = {"", "--threads 1", "--threads 3", "--threads=8"};
    for (const BlockKernels* kernels : availableKernels()) {
        runs.push_back(std::string("--threads 2 --kernels ") + kernels->name);
        runs.push_back(std::string("--kernels=") + kernels->name);
    }
    const std::string out = (dir / "out.jpg").string();
    for (const std::string& options : runs) {
        // Each run must make the file anew; otherwise the equal bytes of the run before would hide
        // one that wrote nothing.
        std::filesystem::remove(out);
        const ToolRun run =
            runTool(dir, options + " " + shellQuoted(dir / "in.bmp") + " " + shellQuoted(out));
        EXPECT_EQ(run.status, 0) << options << ": " << run.errors;
        EXPECT_EQ(test::readFile(out), expected) << options;
    }
    std::filesystem::remove(out);
    const ToolRun piped =
        runTool(dir, "/dev/stdin " + shellQuoted(out), "cat " + shellQuoted(dir / "in.bmp"));
    EXPECT_EQ(piped.status, 0) << piped.errors;
    EXPECT_EQ(test::readFile(out), expected);
}

TEST(KavrelJpegTool, ExitStatusTellsUsageErrorsFromRefusals) {
    test::TempDir dir;
    const test::Dib good = test::naturalDib(20, 10);
    test::writeFile(dir / "good.bmp", bmpFile(good));
    test::Dib topDown = good;
    // Only the header changes; the pixels stay those of the good picture. The file still reads as
    // a BMP, so the refusal comes with status 3, not 2.
    topDown.header.height = -10;
    test::writeFile(dir / "topdown.bmp", bmpFile(topDown));
    test::Dib sixteen = good;
    sixteen.header.bitCount = 16;
    test::writeFile(dir / "sixteen.bmp", bmpFile(sixteen));
    test::writeFile(dir / "text.bmp", Bytes{'h', 'e', 'l', 'l', 'o'});
    const Bytes old = {'o', 'l', 'd'};
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "'" + std::string.
    std::string d = "'";
    // d opens a quote that each case closes after the file name: d + "good.bmp'" becomes one
    // quoted path.
    d += dir.path().string();
    d += '/';

    struct Case {
        std::string arguments;
        int status;
    };
    const Case cases[] = {
        {"", 2},
        {d + "good.bmp'", 2},
        {d + "good.bmp' " + d + "out.jpg' 0x332 extra", 2},
        {d + "good.bmp' " + d + "out.jpg' 0x", 2},
        {d + "good.bmp' " + d + "out.jpg' 12z", 2},
        {d + "good.bmp' " + d + "out.jpg' -1", 2},
        {d + "good.bmp' " + d + "out.jpg' 0x100000000", 2},
        {d + "missing.bmp' " + d + "out.jpg'", 2},
        {d + "text.bmp' " + d + "out.jpg'", 2},
        {d + "topdown.bmp' " + d + "out.jpg'", 3},
        {d + "sixteen.bmp' " + d + "out.jpg'", 3},
        {d + "good.bmp' " + d + "no/such/folder/out.jpg'", 3},
        {"--threads 0 " + d + "good.bmp' " + d + "out.jpg'", 2},
        {"--threads=-2 " + d + "good.bmp' " + d + "out.jpg'", 2},
        {"--threads two " + d + "good.bmp' " + d + "out.jpg'", 2},
        {d + "good.bmp' " + d + "out.jpg' --threads", 2},
        {"--kernels avx3 " + d + "good.bmp' " + d + "out.jpg'", 2},
        {d + "good.bmp' " + d + "out.jpg' --kernels", 2},
    };
    for (const Case& c : cases) {
        // Every case starts with an old output in place, which must survive the failed run
        // unchanged.
        test::writeFile(dir / "out.jpg", old);
        const ToolRun run = runTool(dir, c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        // One newline means one line of message, without a usage text or shell complaint around
        // it.
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1)
            << c.arguments << ": " << run.errors;
        // rfind from position 0 can match only at the start, so this tests the prefix.
        EXPECT_EQ(run.errors.rfind("kavrel-jpeg: ", 0), 0u) << run.errors;
        EXPECT_EQ(test::readFile(dir / "out.jpg"), old) << c.arguments;
    }
}

TEST(KavrelJpegTool, OptionsWordIsDigitsOnly) {
    test::TempDir dir;
    test::writeFile(dir / "good.bmp", bmpFile(test::naturalDib(20, 10)));
    const std::string files = shellQuoted(dir / "good.bmp") + " " + shellQuoted(dir / "out.jpg");
    // Blanks on either side, signs and blanks after the hex prefix are all refused alike.
    for (const char* word : {" 818", "818 ", "\t818", "818\n", " 0x332", "0x332 ", "0x 332",
                             "0x+332", "0x-0", "+818", "08 18"}) {
        std::filesystem::remove(dir / "out.jpg");
        // The quotes carry blanks, tab and newline to the tool inside one argument; unquoted, the
        // shell would strip them and pass a valid 818.
        const ToolRun run = runTool(dir, files + " '" + word + "'");
        EXPECT_EQ(run.status, 2) << "[" << word << "]: " << run.errors;
        // Status 2 has other causes too, such as a missing input, so the message must show that
        // the word was at fault.
        EXPECT_NE(run.errors.find("invalid options word"), std::string::npos) << run.errors;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.jpg")) << "[" << word << "]";
    }
    const ToolRun usage = runTool(dir, "");
    EXPECT_NE(usage.errors.find("digits only"), std::string::npos) << usage.errors;
}

TEST(KavrelJpegTool, WriteFailureHasItsOwnStatusAndLeavesNoFile) {
    test::TempDir dir;
    test::writeFile(dir / "good.bmp", bmpFile(test::naturalDib(20, 10)));
    // A folder where the output should go: the file is made, but cannot be put in place.
    std::filesystem::create_directory(dir / "out.jpg");
    // A file inside keeps the folder from being replaced or removed as an empty one, and shows
    // afterwards that its contents were left alone.
    test::writeFile(dir / "out.jpg" / "inside", Bytes{'o', 'l', 'd'});
    const ToolRun run =
        runTool(dir, shellQuoted(dir / "good.bmp") + " " + shellQuoted(dir / "out.jpg"));
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_EQ(run.errors.rfind("kavrel-jpeg: ", 0), 0u) << run.errors;
    EXPECT_NE(run.errors.find((dir / "out.jpg").string()), std::string::npos) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    auto entries = dir.entries();
    std::sort(entries.begin(), entries.end());
    // The exact list proves that no temporary file stays behind.
    EXPECT_EQ(entries, (std::vector<std::string>{"good.bmp", "out.jpg"}));
    EXPECT_EQ(test::readFile(dir / "out.jpg" / "inside"), Bytes({'o', 'l', 'd'}));
}

} // namespace
} // namespace kavrel::jpeg

#endif
