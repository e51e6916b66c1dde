/*
 * Supplies the test pictures, temporary files and JPEG readers that the other tests share.
 * encodeToBytes saves a DIB in a TempDir and returns the file's bytes, which decodeJpeg turns into
 * samples and readCoefficients into quantised blocks. Both readers replace libjpeg's error
 * callbacks with ones that find their ErrorManager through info->err, so a broken file yields an
 * error text instead of ending the process. psnr then compares decoded samples with the original
 * pixels.
 */
#include "TestSupport.h"

#include <jpeglib.h>

#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <fstream>

namespace kavrel::jpeg::test {

// Combines gradients, a soft disc, a sine pattern and slight noise, so blocks have both smooth
// areas and detail. The same seed repeats the picture with the same standard library; the
// distribution's output may differ between libraries.
Dib naturalDib(int width, int height, int bitCount, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    const double cx = width * 0.4;
    const double cy = height * 0.55;
    const double radius = 0.3 * std::min(width, height) + 1;
    return makeDib(width, height, bitCount, [&](int x, int y) {
        const double d = std::hypot(x - cx, y - cy) / radius;
        // Fades from 1 at the centre to 0 at the rim, so the disc has no hard edge.
        const double disc = d < 1 ? (1 - d * d) : 0;
        const auto clamp = [](double v) {
            return static_cast<std::uint8_t>(std::lround(std::min(255.0, std::max(0.0, v))));
        };
        // A picture one pixel wide or high would otherwise divide by zero.
        const double fx = width > 1 ? static_cast<double>(x) / (width - 1) : 0;
        const double fy = height > 1 ? static_cast<double>(y) / (height - 1) : 0;
        // Braces evaluate their elements from left to right, so the three noise draws go to red,
        // green and blue in a fixed order.
        return Rgb{clamp(40 + 150 * fx + 60 * disc + noise(random)),
                   clamp(90 + 100 * fy + 20 * std::sin(x * 0.3) + noise(random)),
                   clamp(200 - 120 * fx * fy + 40 * disc + noise(random))};
    });
}

Dib noiseDib(int width, int height, int bitCount, unsigned seed) {
    std::mt19937 random(seed);
    Dib dib = makeDib(width, height, bitCount, [](int, int) { return Rgb{0, 0, 0}; });
    // Overwrites the whole pixel buffer, including whatever bytes in it are not colour samples.
    // The cast keeps the low 8 bits of each draw.
    for (auto& byte : dib.pixels) {
        byte = static_cast<std::uint8_t>(random());
    }
    return dib;
}

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device seed;
    // The counter separates directories within one process, and the random number separates test
    // processes running at the same time.
    m_path = std::filesystem::temp_directory_path() /
             ("kavrel-jpeg-test-" + std::to_string(seed()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir() {
    std::error_code code;
    // The error_code overload does not throw for file system errors, which matters in a
    // destructor. A failed removal is ignored.
    std::filesystem::remove_all(m_path, code);
}

// Lists one level only, in the order the file system gives, which is unspecified.
std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// A file that cannot be opened reads as empty, so it can't be told from an empty one.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // Opening this way cuts an existing file to zero length. The data is flushed and the file
    // closed when out goes out of scope.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// An empty result means that the encoder reported failure. The bytes are read before dir is
// destroyed and takes the file with it.
std::vector<std::uint8_t> encodeToBytes(const Dib& dib, std::uint32_t options) {
    TempDir dir;
    const auto path = dir / "out.jpg";
    if (!EncodeDIBToJPEG(&dib.header, dib.pixels, path, options)) {
        return {};
    }
    return readFile(path);
}

namespace {

struct ErrorManager {
    // Must stay the first member: the callbacks get a pointer to it and cast that to ErrorManager.
    jpeg_error_mgr base;
    std::jmp_buf jump;
    // Not owned; it points to the list that the calling reader supplies.
    std::vector<std::string>* warnings;
    std::string error;
};

// libjpeg requires that this callback does not return. The text is saved first, because the jump
// goes straight back to the reader's setjmp.
void onError(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    manager->error = text;
    std::longjmp(manager->jump, 1);
}

void onMessage(j_common_ptr info, int level) {
    // Negative levels are warnings about damaged data, after which decoding goes on. Other levels
    // are trace messages and are dropped.
    if (level < 0) {
        auto* manager = reinterpret_cast<ErrorManager*>(info->err);
        char text[JMSG_LENGTH_MAX];
        info->err->format_message(info, text);
        manager->warnings->push_back(text);
    }
}

} // namespace

Decoded decodeJpeg(const std::vector<std::uint8_t>& jpeg) {
    Decoded decoded;
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.emit_message = onMessage;
    errors.warnings = &decoded.warnings;
    // Set before the decompressor is created, so errors from creation land here too. info starts
    // zeroed, and destroying it is then harmless even if creation never got far.
    if (setjmp(errors.jump)) {
        decoded.error = errors.error;
        jpeg_destroy_decompress(&info);
        return decoded;
    }
    jpeg_create_decompress(&info);
    // The source keeps a pointer into jpeg and makes no copy, so the vector must stay unchanged
    // until decoding ends.
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    // Reading the header resets the decoding parameters and starting the decoder fixes them, so
    // they must be set in between.
    info.dct_method = JDCT_ISLOW;
    // Repeats each chroma sample over its pixels, the counterpart of averaging pairs in the
    // encoder.
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    decoded.width = static_cast<int>(info.output_width);
    decoded.height = static_cast<int>(info.output_height);
    decoded.components = info.output_components;
    const std::size_t rowBytes =
        static_cast<std::size_t>(decoded.width) * static_cast<std::size_t>(decoded.components);
    decoded.samples.resize(rowBytes * static_cast<std::size_t>(decoded.height));
    while (info.output_scanline < info.output_height) {
        // output_scanline advances with each row read, so it serves both as the loop counter and
        // as the row's position in the buffer.
        JSAMPROW row = decoded.samples.data() + rowBytes * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    decoded.ok = true;
    return decoded;
}

// Gives the quantised coefficients without an inverse transform. Unlike decodeJpeg, which returns
// warnings and still sets ok, this treats a warning as failure.
Coefficients readCoefficients(const std::vector<std::uint8_t>& jpeg) {
    Coefficients result;
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    std::vector<std::string> warnings;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    errors.base.emit_message = onMessage;
    errors.warnings = &warnings;
    if (setjmp(errors.jump)) {
        result.error = errors.error;
        jpeg_destroy_decompress(&info);
        return result;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        Coefficients::Component out;
        out.h = component.h_samp_factor;
        out.v = component.v_samp_factor;
        // Counts only blocks that hold picture samples: a luminance row 150 pixels wide has 19,
        // even if the file stores a 20th as padding.
        out.widthInBlocks = static_cast<int>(component.width_in_blocks);
        out.heightInBlocks = static_cast<int>(component.height_in_blocks);
        for (int row = 0; row < out.heightInBlocks; ++row) {
            JBLOCKARRAY blocks =
                info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info), arrays[c],
                                             static_cast<JDIMENSION>(row), 1, FALSE);
            for (int column = 0; column < out.widthInBlocks; ++column) {
                // Copied at once, because the row pointer is valid only until the next access and
                // the arrays go away when decoding finishes.
                out.blocks.emplace_back(blocks[0][column], blocks[0][column] + DCTSIZE2);
            }
        }
        result.components.push_back(std::move(out));
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    result.ok = warnings.empty();
    if (!warnings.empty()) {
        result.error = warnings.front();
    }
    return result;
}

// Both pictures must have the same size, since decoded is indexed by the DIB's width and height.
double psnr(const Dib& dib, const Decoded& decoded) {
    const std::size_t stride = dibStride(dib.width(), dib.header.bitCount);
    const int bytes = dib.header.bitCount / 8;
    double squares = 0;
    std::size_t count = 0;
    for (int y = 0; y < dib.height(); ++y) {
        // DIB rows run bottom-up while decoded rows run top-down.
        const std::uint8_t* row =
            dib.pixels.data() + static_cast<std::size_t>(dib.height() - 1 - y) * stride;
        for (int x = 0; x < dib.width(); ++x) {
            const std::uint8_t* p = row + static_cast<std::size_t>(x * bytes);
            const std::size_t at =
                (static_cast<std::size_t>(y) * static_cast<std::size_t>(dib.width()) +
                 static_cast<std::size_t>(x)) *
                static_cast<std::size_t>(decoded.components);
            if (decoded.components == 1) {
                // A grey file is compared with the unrounded luminance of the pixel, so even a
                // perfect encoder leaves a small rounding error.
                const double luma = 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
                squares += std::pow(luma - decoded.samples[at], 2);
                ++count;
            } else {
                for (int c = 0; c < 3; ++c) {
                    // p[2 - c] turns the DIB's blue, green, red order into the decoder's red,
                    // green, blue.
                    squares += std::pow(static_cast<double>(p[2 - c]) -
                                            decoded.samples[at + static_cast<std::size_t>(c)],
                                        2);
                    ++count;
                }
            }
        }
    }
    const double mse = squares / static_cast<double>(count);
    // Identical pictures have no finite ratio and get 99 instead. A mean square error of 650.25
    // gives 10 * log10(100) = 20 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace kavrel::jpeg::test
