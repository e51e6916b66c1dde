// Encoding speed of Kavrel's encoder beside libjpeg-turbo at the same settings: quality 50,
// 2 x 2 luminance sampling, the Annex K tables, libjpeg-turbo's float DCT. One thread.
//
// The large picture is a 4000 x 3000 (12 MP) crop of the photograph that Debian's
// mate-backgrounds package installs as
// /usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg (KAVREL_BENCH_PHOTO names
// another JPEG); the small one is a 150 x 210 crop of it, the size of an ID photo.

#include "BlockKernels.h"
#include "EncodeDIBToJPEG.h"
#include "JpegTables.h"

#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

namespace jpeg = kavrel::jpeg;

constexpr const char* DefaultPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

struct Picture {
    jpeg::BitmapInfoHeader header{};
    std::vector<std::uint8_t> pixels; // bottom-up BGR rows, 4-byte aligned
    std::string problem;
};

struct Source {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb; // top-down
    std::string problem;
};

Source loadPhoto() {
    Source source;
    const char* path = std::getenv("KAVREL_BENCH_PHOTO");
    if (!path) {
        path = DefaultPhoto;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        source.problem = std::string("cannot open ") + path + " (install mate-backgrounds)";
        return source;
    }
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    source.width = static_cast<int>(info.output_width);
    source.height = static_cast<int>(info.output_height);
    source.rgb.resize(static_cast<std::size_t>(source.width) * 3 *
                      static_cast<std::size_t>(source.height));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = source.rgb.data() + static_cast<std::size_t>(info.output_scanline) * 3 *
                                               static_cast<std::size_t>(source.width);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return source;
}

const Source& photo() {
    static const Source source = loadPhoto();
    return source;
}

// A centred crop as a bottom-up 24-bit bitmap.
Picture crop(int width, int height) {
    Picture picture;
    const Source& source = photo();
    if (!source.problem.empty()) {
        picture.problem = source.problem;
        return picture;
    }
    if (source.width < width || source.height < height) {
        picture.problem = "the photograph is smaller than the crop";
        return picture;
    }
    const int left = (source.width - width) / 2;
    const int top = (source.height - height) / 2;
    const std::size_t stride = jpeg::dibStride(width, 24);
    picture.header = {40,
                      width,
                      height,
                      1,
                      24,
                      0,
                      static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height)),
                      0,
                      0,
                      0,
                      0};
    picture.pixels.assign(stride * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = source.rgb.data() + (static_cast<std::size_t>(top + y) *
                                                          static_cast<std::size_t>(source.width) +
                                                      static_cast<std::size_t>(left)) *
                                                         3;
        std::uint8_t* out =
            picture.pixels.data() + static_cast<std::size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
    return picture;
}

const Picture& large() {
    static const Picture picture = crop(4000, 3000);
    return picture;
}

const Picture& small() {
    static const Picture picture = crop(150, 210);
    return picture;
}

std::filesystem::path outputPath(const char* name) {
    return std::filesystem::temp_directory_path() / name;
}

void reportRate(benchmark::State& state, const Picture& picture, std::uintmax_t bytes) {
    const double pixels = static_cast<double>(picture.header.width) * picture.header.height;
    state.counters["MP/s"] =
        benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes"] = static_cast<double>(bytes);
}

std::vector<char> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void kavrelEncode(benchmark::State& state, const Picture& picture,
                  const jpeg::BlockKernels& kernels) {
    if (!picture.problem.empty()) {
        state.SkipWithError(picture.problem.c_str());
        return;
    }
    const auto path = outputPath("kavrel-bench.jpg");
    std::string error;
    for (auto _ : state) {
        if (!jpeg::detail::encodeWithKernels(kernels, &picture.header, picture.pixels, path,
                                             jpeg::PhotoOptions, &error)) {
            state.SkipWithError(("encoder failed: " + error).c_str());
            return;
        }
    }
    // Speed counts only with the same bytes: the fast kernels' file must equal the portable
    // kernels' file, which the exactness tests hold to the plain transcription.
    if (&kernels != &jpeg::portableKernels()) {
        const auto portablePath = outputPath("kavrel-bench-portable.jpg");
        const bool written = jpeg::detail::encodeWithKernels(
            jpeg::portableKernels(), &picture.header, picture.pixels, portablePath,
            jpeg::PhotoOptions, &error);
        const bool same = written && fileBytes(path) == fileBytes(portablePath);
        std::filesystem::remove(portablePath);
        if (!same) {
            std::filesystem::remove(path);
            const std::string why = written ? "the file differs from the portable kernels' file"
                                            : "portable encoder failed: " + error;
            state.SkipWithError(why.c_str());
            return;
        }
        state.counters["same bytes"] = 1;
    }
    reportRate(state, picture, std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

void libjpegEncode(benchmark::State& state, const Picture& picture) {
    if (!picture.problem.empty()) {
        state.SkipWithError(picture.problem.c_str());
        return;
    }
    const int width = picture.header.width;
    const int height = picture.header.height;
    const std::size_t stride = jpeg::dibStride(width, 24);
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows[static_cast<std::size_t>(y)] = const_cast<std::uint8_t*>(picture.pixels.data()) +
                                            static_cast<std::size_t>(height - 1 - y) * stride;
    }
    const auto path = outputPath("libjpeg-bench.jpg");
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.string().c_str(), "wb");
        jpeg_compress_struct info{};
        jpeg_error_mgr errors{};
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, file);
        info.image_width = static_cast<JDIMENSION>(width);
        info.image_height = static_cast<JDIMENSION>(height);
        info.input_components = 3;
        info.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&info); // YCbCr with 2 x 2 luminance sampling, Annex K tables
        jpeg_set_quality(&info, 50, TRUE);
        info.dct_method = JDCT_FLOAT;
        jpeg_start_compress(&info, TRUE);
        jpeg_write_scanlines(&info, rows.data(), static_cast<JDIMENSION>(height));
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        if (std::fclose(file) != 0) {
            state.SkipWithError("cannot write the libjpeg-turbo output");
            return;
        }
    }
    reportRate(state, picture, std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

void BM_Kavrel_12MP(benchmark::State& state) {
    kavrelEncode(state, large(), jpeg::bestKernels());
}
void BM_KavrelPortable_12MP(benchmark::State& state) {
    kavrelEncode(state, large(), jpeg::portableKernels());
}
void BM_LibjpegTurboFloat_12MP(benchmark::State& state) {
    libjpegEncode(state, large());
}
void BM_Kavrel_150x210(benchmark::State& state) {
    kavrelEncode(state, small(), jpeg::bestKernels());
}
void BM_LibjpegTurboFloat_150x210(benchmark::State& state) {
    libjpegEncode(state, small());
}

BENCHMARK(BM_Kavrel_12MP)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_KavrelPortable_12MP)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LibjpegTurboFloat_12MP)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Kavrel_150x210)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibjpegTurboFloat_150x210)->Unit(benchmark::kMicrosecond);

// Prints the usual table, then each Kavrel rate against libjpeg-turbo's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("MP/s");
            const bool single = run.aggregate_name.empty() || run.aggregate_name == "median";
            if (rate != run.counters.end() && !run.error_occurred && single) {
                m_rates[run.run_name.function_name] = rate->second.value;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        ratio("BM_Kavrel_12MP", "BM_LibjpegTurboFloat_12MP");
        ratio("BM_KavrelPortable_12MP", "BM_LibjpegTurboFloat_12MP");
        ratio("BM_Kavrel_150x210", "BM_LibjpegTurboFloat_150x210");
    }

private:
    void ratio(const std::string& ours, const std::string& theirs) {
        const auto a = m_rates.find(ours);
        const auto b = m_rates.find(theirs);
        if (a != m_rates.end() && b != m_rates.end() && b->second > 0) {
            std::printf("%-24s %8.1f MP/s  vs %-30s %8.1f MP/s  ratio %.2f\n", ours.c_str(),
                        a->second, theirs.c_str(), b->second, a->second / b->second);
        }
    }
    std::map<std::string, double> m_rates;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
