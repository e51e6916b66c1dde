// Encoding speed of Kavrel's encoder beside libjpeg-turbo at the same settings: quality 50,
// 2 x 2 luminance sampling, the Annex K tables; libjpeg-turbo with its float DCT and with
// its (default, accurate) integer DCT, both single-threaded as it is. Kavrel on each kernel
// set this processor runs and on 1, 2, 4, 8 and all threads. Times are wall-clock, file
// handling included; every Kavrel file is checked against the portable kernels' file of one
// thread, and a configuration that writes other bytes reports an error instead of a speed.
// Each Kavrel configuration also reports the most heap its encode holds at once ("heap KB",
// the picture itself not counted), and the small photo's file is also written alone, without
// encoding, to show what the file system itself costs. The files go to the temporary folder
// (TMPDIR: e.g. /dev/shm for tmpfs).
//
// The large pictures are 4000 x 3000 (12 MP) crops of two photographs from Debian: the
// elephants of mate-backgrounds, /usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg
// (KAVREL_BENCH_PHOTO names another JPEG), and the dragonfly among leaves of
// lomiri-wallpapers-16.04, /usr/share/backgrounds/Dragonfly_by_Bolly.jpg
// (KAVREL_BENCH_PHOTO2), whose fine detail gives many more codes per block. The small one is
// a 150 x 210 crop of the elephants, the size of an ID photo; crops of 640 x 480 and
// 1600 x 1200 show how the threads pay on mid-sized pictures.

#include "BlockKernels.h"
#include "EncodeDIBToJPEG.h"
#include "JpegFile.h"
#include "JpegTables.h"

#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

// The heap an encode holds: every allocation of the program is counted while asked. (The
// replaced operators pair malloc with free, which GCC takes for a new/free mismatch once it
// sees both.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace heap {
std::atomic<bool> counting{false};
std::atomic<long long> inUse{0};
std::atomic<long long> peak{0};

void added(void* p) {
    if (counting.load(std::memory_order_relaxed)) {
        const long long now = inUse += static_cast<long long>(malloc_usable_size(p));
        long long seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    }
}

void removed(void* p) {
    if (p && counting.load(std::memory_order_relaxed)) {
        inUse -= static_cast<long long>(malloc_usable_size(p));
    }
}
} // namespace heap

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) {
        throw std::bad_alloc();
    }
    heap::added(p);
    return p;
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    heap::removed(p);
    std::free(p);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

namespace jpeg = kavrel::jpeg;

constexpr const char* DefaultPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
constexpr const char* DefaultPhoto2 = "/usr/share/backgrounds/Dragonfly_by_Bolly.jpg";

// The input the encoders share. When problem is not empty, the header is still zeroed and pixels
// is empty, so a benchmark has to look at problem before it uses either.
struct Picture {
    jpeg::BitmapInfoHeader header{};
    std::vector<std::uint8_t> pixels; // bottom-up BGR rows, 4-byte aligned
    std::string problem;
};

// The decoded photograph, its rows packed at 3 x width bytes without padding, unlike the rows of a
// Picture. A photograph that cannot be opened leaves its reason in problem, which crop() passes on
// and the benchmarks report as a skip.
struct Source {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb; // top-down
    std::string problem;
};

Source loadPhoto(const char* variable, const char* fallback, const char* package) {
    Source source;
    const char* path = std::getenv(variable);
    if (!path) {
        path = fallback;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        source.problem = std::string("cannot open ") + path + " (install " + package + ")";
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
    static const Source source = loadPhoto("KAVREL_BENCH_PHOTO", DefaultPhoto, "mate-backgrounds");
    return source;
}

const Source& photo2() {
    static const Source source =
        loadPhoto("KAVREL_BENCH_PHOTO2", DefaultPhoto2, "lomiri-wallpapers-16.04");
    return source;
}

// A centred crop as a bottom-up 24-bit bitmap.
Picture crop(int width, int height, const Source& source = photo()) {
    Picture picture;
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

// Built on first call and kept until the process ends, so a run filtered to the small picture
// never makes this one. The fixed address matters too: expectedBytes() uses it as its key.
const Picture& large() {
    static const Picture picture = crop(4000, 3000);
    return picture;
}

const Picture& large2() {
    static const Picture picture = crop(4000, 3000, photo2());
    return picture;
}

const Picture& small() {
    static const Picture picture = crop(150, 210);
    return picture;
}

const Picture& vga() {
    static const Picture picture = crop(640, 480);
    return picture;
}

const Picture& medium() {
    static const Picture picture = crop(1600, 1200);
    return picture;
}

std::filesystem::path outputPath(const std::string& name) {
    return std::filesystem::temp_directory_path() / name;
}

// Gives the pixels of one encode; the library multiplies them by the iterations and divides by the
// measured time. For the 12 MP picture, 10 iterations in 0.5 s give 12 x 10 / 0.5 = 240 MP/s.
// RatioReporter finds the value by the name "MP/s", so the two must agree.
void reportRate(benchmark::State& state, const Picture& picture, std::uintmax_t bytes) {
    const double pixels = static_cast<double>(picture.header.width) * picture.header.height;
    state.counters["MP/s"] =
        benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes"] = static_cast<double>(bytes);
}

// A file that cannot be opened gives an empty vector. Binary mode keeps the bytes as they are on
// disk, which the comparison needs.
std::vector<char> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The portable kernels' file of one thread: what every configuration must write.
const std::vector<char>& expectedBytes(const Picture& picture) {
    // Keyed by the picture's address, so a caller must pass an object that outlives the map's use
    // of it, as large() and small() return. References into a std::map stay valid when further
    // entries are added.
    static std::map<const Picture*, std::vector<char>> files;
    auto found = files.find(&picture);
    if (found == files.end()) {
        // The name differs from those kavrelEncode() writes, so making the reference cannot
        // overwrite the file being compared with it.
        const auto path = outputPath("kavrel-bench-expected.jpg");
        std::vector<char> bytes;
        // If this encode fails, the empty vector is stored and not tried again; a configuration
        // that wrote a file with content then counts as different.
        if (jpeg::detail::encodeWithKernels(jpeg::portableKernels(), &picture.header,
                                            picture.pixels, path, jpeg::PhotoOptions, nullptr)) {
            bytes = fileBytes(path);
        }
        std::filesystem::remove(path);
        found = files.emplace(&picture, std::move(bytes)).first;
    }
    return found->second;
}

int allCores() {
    // hardware_concurrency() may return 0 when the number is unknown, which becomes 1 here.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void kavrelEncode(benchmark::State& state, const Picture& picture, const char* kernelSet,
                  int threads) {
    if (!picture.problem.empty()) {
        state.SkipWithError(picture.problem.c_str());
        return;
    }
    const jpeg::BlockKernels* kernels = jpeg::kernelsNamed(kernelSet);
    if (!kernels) {
        state.SkipWithError(
            (std::string("this processor lacks the kernel set ") + kernelSet).c_str());
        return;
    }
    const auto path = outputPath(std::string("kavrel-bench-") + kernelSet + ".jpg");
    std::string error;
    for (auto _ : state) {
        jpeg::JpegFile file(path);
        if (!jpeg::EncodeDIBToJPEG(&picture.header, picture.pixels, file, {jpeg::PhotoOptions, 0},
                                   {threads, kernels}, &error)) {
            state.SkipWithError(("encoder failed: " + error).c_str());
            return;
        }
    }
    // One more encode, its heap counted from nothing: what the encoder itself holds.
    heap::inUse = 0;
    heap::peak = 0;
    heap::counting = true;
    {
        jpeg::JpegFile file(path);
        jpeg::EncodeDIBToJPEG(&picture.header, picture.pixels, file, {jpeg::PhotoOptions, 0},
                              {threads, kernels}, &error);
    }
    heap::counting = false;
    state.counters["heap KB"] = static_cast<double>(heap::peak.load()) / 1024;
    // Speed counts only with the same bytes.
    const auto size = std::filesystem::file_size(path);
    const bool same = fileBytes(path) == expectedBytes(picture);
    std::filesystem::remove(path);
    if (!same) {
        state.SkipWithError("the file differs from the portable kernels' file");
        return;
    }
    state.counters["same bytes"] = 1;
    state.counters["threads"] = threads;
    reportRate(state, picture, size);
}

// The same encode into memory: the encoder's own time, without the file system's.
void kavrelEncodeInMemory(benchmark::State& state, const Picture& picture) {
    if (!picture.problem.empty()) {
        state.SkipWithError(picture.problem.c_str());
        return;
    }
    std::string error;
    std::size_t size = 0;
    for (auto _ : state) {
        jpeg::MemorySink sink;
        if (!jpeg::EncodeDIBToJPEG(&picture.header, picture.pixels, sink, {jpeg::PhotoOptions, 0},
                                   {1, nullptr}, &error)) {
            state.SkipWithError(("encoder failed: " + error).c_str());
            return;
        }
        size = sink.bytes().size();
        benchmark::DoNotOptimize(sink.bytes().data());
    }
    reportRate(state, picture, size);
}

// The small photo's bytes written as a save writes them (exclusive temporary file, then the
// rename over the target), without encoding: the file system's share of a save.
void fileOnly(benchmark::State& state, const Picture& picture) {
    const std::vector<char>& expected = expectedBytes(picture);
    if (!picture.problem.empty() || expected.empty()) {
        state.SkipWithError(picture.problem.empty() ? "no bytes to write"
                                                    : picture.problem.c_str());
        return;
    }
    const auto path = outputPath("kavrel-bench-file.jpg");
    for (auto _ : state) {
        jpeg::JpegFile file(path);
        if (!file.open()) {
            state.SkipWithError("cannot create the file");
            return;
        }
        file.write(reinterpret_cast<const std::uint8_t*>(expected.data()), expected.size());
        if (!file.finish()) {
            state.SkipWithError(("cannot write the file: " + file.error()).c_str());
            return;
        }
    }
    std::filesystem::remove(path);
    reportRate(state, picture, expected.size());
}

void libjpegEncode(benchmark::State& state, const Picture& picture, J_DCT_METHOD method) {
    if (!picture.problem.empty()) {
        state.SkipWithError(picture.problem.c_str());
        return;
    }
    const int width = picture.header.width;
    const int height = picture.header.height;
    const std::size_t stride = jpeg::dibStride(width, 24);
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Lists the bottom-up rows from the last to the first, so libjpeg reads the picture
        // top-down without a copy, and does so before the timed loop. The cast is needed because
        // JSAMPROW is not const; compression just reads the rows.
        rows[static_cast<std::size_t>(y)] = const_cast<std::uint8_t*>(picture.pixels.data()) +
                                            static_cast<std::size_t>(height - 1 - y) * stride;
    }
    const auto path = outputPath("libjpeg-bench.jpg");
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.string().c_str(), "wb");
        if (!file) {
            state.SkipWithError("cannot create the libjpeg-turbo output");
            return;
        }
        jpeg_compress_struct info{};
        jpeg_error_mgr errors{};
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, file);
        info.image_width = static_cast<JDIMENSION>(width);
        info.image_height = static_cast<JDIMENSION>(height);
        info.input_components = 3;
        // JCS_EXT_BGR is libjpeg-turbo's extension and takes the bitmap's byte order directly. It
        // must be set before jpeg_set_defaults, which chooses the JPEG colour space from it;
        // quality and DCT method come after, because the defaults would overwrite them.
        info.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults(&info); // YCbCr with 2 x 2 luminance sampling, Annex K tables
        jpeg_set_quality(&info, 50, TRUE);
        info.dct_method = method;
        jpeg_start_compress(&info, TRUE);
        // One call passes all rows: a stdio destination never suspends, so libjpeg does not stop
        // partway and need calling again.
        jpeg_write_scanlines(&info, rows.data(), static_cast<JDIMENSION>(height));
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        // Closing flushes what stdio still holds, so a full disk may show up first here, and the
        // flush belongs to the measured time.
        if (std::fclose(file) != 0) {
            state.SkipWithError("cannot write the libjpeg-turbo output");
            return;
        }
    }
    reportRate(state, picture, std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

void registerAll() {
    // With --benchmark_repetitions the table shows the median rate and its range.
    const auto withRange = [](benchmark::internal::Benchmark* b) {
        b->ComputeStatistics("min", [](const std::vector<double>& v) {
            return *std::min_element(v.begin(), v.end());
        });
        b->ComputeStatistics("max", [](const std::vector<double>& v) {
            return *std::max_element(v.begin(), v.end());
        });
    };
    const auto large12 = [withRange](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
        withRange(b);
    };
    std::vector<int> threadCounts{1, 2, 4, 8};
    if (allCores() > 8) {
        threadCounts.push_back(allCores());
    }
    struct Large {
        const char* tag;
        const Picture& (*picture)();
    };
    for (const Large large : {Large{"12MP", ::large}, Large{"12MP-dragonfly", large2}}) {
        const std::string tag = large.tag;
        const auto picture = large.picture;
        large12(benchmark::RegisterBenchmark(
            ("LibjpegTurboFloat_" + tag).c_str(),
            [picture](benchmark::State& s) { libjpegEncode(s, picture(), JDCT_FLOAT); }));
        large12(benchmark::RegisterBenchmark(
            ("LibjpegTurboInteger_" + tag).c_str(),
            [picture](benchmark::State& s) { libjpegEncode(s, picture(), JDCT_ISLOW); }));
        for (const char* set : {"avx512", "avx2", "portable"}) {
            // Every thread count with AVX2, the set of most desks: none may be slower than a
            // smaller one.
            std::vector<int> counts = threadCounts;
            if (std::string(set) == "avx2") {
                counts.clear();
                for (int threads = 1; threads <= allCores(); ++threads) {
                    counts.push_back(threads);
                }
            }
            for (const int threads : counts) {
                if (std::string(set) == "portable" && threads != 1 && threads != allCores()) {
                    continue;
                }
                large12(benchmark::RegisterBenchmark(("Kavrel_" + std::string(set) + "_" + tag +
                                                      "/threads:" + std::to_string(threads))
                                                         .c_str(),
                                                     [picture, set, threads](benchmark::State& s) {
                                                         kavrelEncode(s, picture(), set, threads);
                                                     }));
            }
        }
    }
    // Every thread count on the small photo and mid-sized pictures: none may be slower than a
    // smaller one.
    struct Middle {
        const char* tag;
        const Picture& (*picture)();
    };
    for (const Middle middle :
         {Middle{"150x210", ::small}, Middle{"640x480", vga}, Middle{"1600x1200", medium}}) {
        const auto picture = middle.picture;
        for (const char* set : {"avx512", "avx2"}) {
            for (int threads = 1; threads <= allCores(); ++threads) {
                withRange(
                    benchmark::RegisterBenchmark(("Kavrel_" + std::string(set) + "_" + middle.tag +
                                                  "/threads:" + std::to_string(threads))
                                                     .c_str(),
                                                 [picture, set, threads](benchmark::State& s) {
                                                     kavrelEncode(s, picture(), set, threads);
                                                 })
                        ->Unit(benchmark::kMicrosecond)
                        ->UseRealTime());
            }
        }
    }
    const auto small = [withRange](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMicrosecond)->UseRealTime();
        withRange(b);
    };
    small(benchmark::RegisterBenchmark("LibjpegTurboFloat_150x210", [](benchmark::State& s) {
        libjpegEncode(s, ::small(), JDCT_FLOAT);
    }));
    small(benchmark::RegisterBenchmark("LibjpegTurboInteger_150x210", [](benchmark::State& s) {
        libjpegEncode(s, ::small(), JDCT_ISLOW);
    }));
    small(benchmark::RegisterBenchmark("Kavrel_best_150x210_in_memory", [](benchmark::State& s) {
        kavrelEncodeInMemory(s, ::small());
    }));
    small(benchmark::RegisterBenchmark("File_only_150x210",
                                       [](benchmark::State& s) { fileOnly(s, ::small()); }));
    small(
        benchmark::RegisterBenchmark("Kavrel_portable_150x210/threads:1", [](benchmark::State& s) {
            kavrelEncode(s, ::small(), "portable", 1);
        }));
}

// Prints the usual table, then each rate (the median and range over repetitions, when
// there are some) with its ratio to libjpeg-turbo's two.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("MP/s");
            if (rate == run.counters.end() || run.error_occurred) {
                continue;
            }
            const std::string name = run.run_name.function_name;
            if (m_rates.find(name) == m_rates.end()) {
                m_order.push_back(name);
            }
            Rates& rates = m_rates[name];
            const double value = rate->second.value;
            if (run.aggregate_name.empty()) {
                rates.median = rates.min = rates.max = value;
            } else if (run.aggregate_name == "median") {
                rates.median = value;
            } else if (run.aggregate_name == "min") {
                rates.min = value;
            } else if (run.aggregate_name == "max") {
                rates.max = value;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-34s %9s %17s %14s %12s\n", "", "MP/s", "(min - max)", "/ turbo float",
                    "/ turbo int");
        for (const std::string& name : m_order) {
            // The picture's tag: libjpeg-turbo's rows of the same picture are the yardstick.
            std::string tag;
            for (const char* known :
                 {"12MP-dragonfly", "12MP", "150x210", "640x480", "1600x1200"}) {
                if (name.find(std::string("_") + known) != std::string::npos) {
                    tag = known;
                    break;
                }
            }
            const Rates& rates = m_rates[name];
            const double fl = tag.empty() ? 0 : rateOf("LibjpegTurboFloat_" + tag);
            const double in = tag.empty() ? 0 : rateOf("LibjpegTurboInteger_" + tag);
            std::printf("%-34s %9.1f   (%6.1f - %6.1f) %14.2f %12.2f\n", name.c_str(), rates.median,
                        rates.min, rates.max, fl > 0 ? rates.median / fl : 0,
                        in > 0 ? rates.median / in : 0);
        }
    }

private:
    struct Rates {
        double median = 0, min = 0, max = 0;
    };
    // Returns 0 for a benchmark that was filtered out or skipped; the table then prints 0.00 for
    // the ratio instead of dividing by zero.
    double rateOf(const std::string& name) const {
        const auto found = m_rates.find(name);
        return found == m_rates.end() ? 0 : found->second.median;
    }
    std::map<std::string, Rates> m_rates;
    // Names in the order they were first reported, because the map would list them alphabetically.
    std::vector<std::string> m_order;
};

} // namespace

int main(int argc, char** argv) {
    // Registering reads no photograph and encodes nothing. Initialize() then takes the library's
    // options, such as the filter, from the command line, so it has to come before the run, which
    // calls the reporter's Finalize() at its end.
    registerAll();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
