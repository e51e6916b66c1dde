#include "EncodeDIBToJPEG.h"

#include "BlockKernels.h"
#include "EncoderState.h"
#include "HuffmanCoder.h"
#include "JpegFile.h"
#include "JpegWriter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace kavrel::jpeg {

namespace {

constexpr std::int32_t MaxDimension = 65535;

// Where the picture's rows are and how the blocks of one save are laid out.
struct Layout {
    const std::uint8_t* pixels;
    int width;
    int height;
    int bytesPerPixel;
    std::size_t stride;
    int hs;          // luminance blocks per MCU across
    int vs;          // and down
    int lumaColumns; // luminance block columns, rounded up to whole MCUs
    int chromaWidth;
    int chromaHeight;
    int mcuColumns;
    int mcuRows;

    // Image row r (0 at the top) of the bottom-up buffer.
    const std::uint8_t* row(int r) const {
        return pixels + static_cast<std::size_t>(height - 1 - r) * stride;
    }
};

// The working rows of one MCU row: luminance and chroma values with every place outside
// the picture at 0, and the quantised luminance blocks of the MCU row in zig-zag order.
// The halved chroma of an MCU row comes from that MCU row's own image rows, so the picture
// is coded one MCU row at a time: the pixels are read while they are in cache, the
// caller's buffer is never written, and LumaStore holds one MCU row instead of the whole
// picture. Every block is computed exactly as in a full first luminance pass.
struct Strips {
    std::size_t lumaStride = 0;
    std::size_t chromaStride = 0;
    std::vector<float> luma;
    std::vector<float> cb;
    std::vector<float> cr;
    std::vector<std::int16_t> LumaStore;
};

void encodeLuminanceOnly(EncoderState& state, const Layout& layout, const BlockKernels& kernels,
                         const QuantPlan& plan, Strips& strips) {
    const int blockColumns = (layout.width + 7) / 8;
    for (int y0 = 0; y0 < layout.height && !state.Output.failed(); y0 += 8) {
        const int rows = std::min(layout.height - y0, 8);
        for (int i = 0; i < 8; ++i) {
            float* out = strips.luma.data() + static_cast<std::size_t>(i) * strips.lumaStride;
            if (i < rows) {
                kernels.lumaRow(layout.row(y0 + i), layout.width, layout.bytesPerPixel, out);
            } else {
                std::fill_n(out, layout.width, 0.0f);
            }
        }
        for (int bx = 0; bx < blockColumns; ++bx) {
            kernels.transformBlock(strips.luma.data() + 8 * static_cast<std::size_t>(bx),
                                   strips.lumaStride, plan, state.Coef.data());
            EncodeBlock(state);
        }
    }
}

void encodeColour(EncoderState& state, const Layout& layout, const BlockKernels& kernels,
                  const QuantPlan& lumaPlan, const QuantPlan& chromaPlan, Strips& strips) {
    const int imageRowsPerMcu = 8 * layout.vs;
    const int blockColumns = (layout.width + 7) / 8; // those holding picture columns
    const int blockRows = (layout.height + 7) / 8;
    for (int mcuRow = 0; mcuRow < layout.mcuRows && !state.Output.failed(); ++mcuRow) {
        // Luminance and chroma values of the MCU row, from the picture and the halved picture.
        const int top = mcuRow * imageRowsPerMcu;
        const auto lumaRow = [&](int imageRow) {
            return strips.luma.data() +
                   static_cast<std::size_t>(imageRow - top) * strips.lumaStride;
        };
        for (int j = 0; j < 8; ++j) {
            const int chromaRow = mcuRow * 8 + j;
            float* cb = strips.cb.data() + static_cast<std::size_t>(j) * strips.chromaStride;
            float* cr = strips.cr.data() + static_cast<std::size_t>(j) * strips.chromaStride;
            if (chromaRow >= layout.chromaHeight) {
                std::fill_n(cb, layout.chromaWidth, 0.0f);
                std::fill_n(cr, layout.chromaWidth, 0.0f);
                continue;
            }
            const int upper = chromaRow * layout.vs;
            const bool withLower = layout.vs == 2 && upper + 1 < layout.height;
            kernels.colourRows(layout.row(upper), withLower ? layout.row(upper + 1) : nullptr,
                               layout.width, layout.bytesPerPixel, layout.hs == 2, lumaRow(upper),
                               withLower ? lumaRow(upper + 1) : nullptr, cb, cr);
        }
        // Rows below the picture are 0: a partial block is filled with mid-grey.
        for (int i = std::max(layout.height - top, 0); i < imageRowsPerMcu; ++i) {
            std::fill_n(lumaRow(top + i), layout.width, 0.0f);
        }

        // Luminance blocks of the MCU row, transformed and quantised into LumaStore.
        for (int by = 0; by < layout.vs; ++by) {
            for (int bx = 0; bx < layout.lumaColumns; ++bx) {
                std::int16_t* coef = strips.LumaStore.data() +
                                     64 * (static_cast<std::size_t>(by) *
                                               static_cast<std::size_t>(layout.lumaColumns) +
                                           static_cast<std::size_t>(bx));
                if (bx >= blockColumns || mcuRow * layout.vs + by >= blockRows) {
                    // The block that rounding up to whole MCUs adds lies outside the picture.
                    std::fill_n(coef, 64, std::int16_t{0});
                    continue;
                }
                kernels.transformBlock(lumaRow(top + 8 * by) + 8 * static_cast<std::size_t>(bx),
                                       strips.lumaStride, lumaPlan, coef);
            }
        }

        // MCUs: the luminance blocks left to right, top to bottom, then Cb, then Cr.
        for (int mcu = 0; mcu < layout.mcuColumns; ++mcu) {
            state.Component = 1;
            for (int i = 0; i < layout.hs * layout.vs; ++i) {
                const auto block = static_cast<std::size_t>((i / layout.hs) * layout.lumaColumns +
                                                            mcu * layout.hs + i % layout.hs);
                std::copy_n(strips.LumaStore.data() + 64 * block, 64, state.Coef.data());
                EncodeBlock(state);
            }
            const std::size_t x0 = 8 * static_cast<std::size_t>(mcu);
            state.Component = 2;
            kernels.transformBlock(strips.cb.data() + x0, strips.chromaStride, chromaPlan,
                                   state.Coef.data());
            EncodeBlock(state);
            state.Component = 3;
            kernels.transformBlock(strips.cr.data() + x0, strips.chromaStride, chromaPlan,
                                   state.Coef.data());
            EncodeBlock(state);
        }
    }
}

bool acceptable(const BitmapInfoHeader& header, std::size_t pixelBytes) {
    if (header.width < 1 || header.width > MaxDimension || header.height < 1 ||
        header.height > MaxDimension) {
        return false;
    }
    if ((header.bitCount != 24 && header.bitCount != 32) || header.planes != 1 ||
        header.compression != 0) {
        return false;
    }
    // In 64 bits, so that no platform's size type can wrap the product.
    const std::uint64_t needed =
        static_cast<std::uint64_t>(dibStride(header.width, header.bitCount)) *
        static_cast<std::uint64_t>(header.height);
    return static_cast<std::uint64_t>(pixelBytes) >= needed;
}

} // namespace

namespace detail {

bool encodeWithKernels(const BlockKernels& kernels, const BitmapInfoHeader* header,
                       std::span<const std::uint8_t> pixels, ByteSink& sink,
                       const JfifOptions& jfif, std::string* error) {
    if (error) {
        error->clear();
    }
    if (!header || !pixels.data()) {
        return false;
    }
    BitmapInfoHeader info;
    std::memcpy(&info, header, sizeof info);
    if (!acceptable(info, pixels.size())) {
        return false;
    }

    const std::uint32_t options = jfif.options;
    try {
        EncoderState state(sink);
        state.Width = info.width;
        state.Height = info.height;
        state.Options = options;
        state.DotsPerInch = jfif.dotsPerInch;
        const bool gray = (options & GrayOnly) != 0;

        Layout layout{};
        layout.pixels = pixels.data();
        layout.width = info.width;
        layout.height = info.height;
        layout.bytesPerPixel = info.bitCount / 8;
        layout.stride = dibStride(info.width, info.bitCount);
        layout.hs = !gray && (options & HalveChromaWidth) ? 2 : 1;
        layout.vs = !gray && (options & HalveChromaHeight) ? 2 : 1;
        const int blockColumns = (layout.width + 7) / 8;
        layout.lumaColumns = blockColumns + (layout.hs == 2 && blockColumns % 2 != 0 ? 1 : 0);
        layout.chromaWidth = layout.hs == 2 ? (layout.width + 1) / 2 : layout.width;
        layout.chromaHeight = layout.vs == 2 ? (layout.height + 1) / 2 : layout.height;
        layout.mcuColumns = layout.lumaColumns / layout.hs;
        layout.mcuRows = (layout.chromaHeight + 7) / 8;

        // Every working buffer is made before the file, so running out of memory leaves none.
        Strips strips;
        strips.lumaStride = 8 * static_cast<std::size_t>(layout.lumaColumns);
        strips.luma.assign(strips.lumaStride * 8 * static_cast<std::size_t>(layout.vs), 0.0f);
        if (!gray) {
            strips.chromaStride = 8 * static_cast<std::size_t>(layout.mcuColumns);
            strips.cb.assign(strips.chromaStride * 8, 0.0f);
            strips.cr.assign(strips.chromaStride * 8, 0.0f);
            strips.LumaStore.assign(64 * static_cast<std::size_t>(layout.lumaColumns) *
                                        static_cast<std::size_t>(layout.vs),
                                    0);
        }

        if (!WriteJPEGHeaders(state)) {
            return false;
        }
        const QuantPlan lumaPlan = makeQuantPlan(state.Tables, state.Quant[0]);
        state.Component = 1;
        state.TableSel = 0;
        if (gray) {
            encodeLuminanceOnly(state, layout, kernels, lumaPlan, strips);
        } else {
            const QuantPlan chromaPlan = makeQuantPlan(state.Tables, state.Quant[1]);
            encodeColour(state, layout, kernels, lumaPlan, chromaPlan, strips);
        }
        if (!FinishJPEGFile(state)) {
            if (error) {
                *error = sink.error();
            }
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        sink.discard();
        if (error) {
            *error = "not enough memory to encode the picture";
        }
        return false;
    }
}

bool encodeWithKernels(const BlockKernels& kernels, const BitmapInfoHeader* header,
                       std::span<const std::uint8_t> pixels, const std::filesystem::path& path,
                       std::uint32_t options, std::string* error) {
    if (error) {
        error->clear();
    }
    if (path.empty()) {
        return false;
    }
    JpegFile file(path);
    return encodeWithKernels(kernels, header, pixels, file, {options, 0}, error);
}

} // namespace detail

bool EncodeDIBToJPEG(const BitmapInfoHeader* header, std::span<const std::uint8_t> pixels,
                     const std::filesystem::path& path, std::uint32_t options, std::string* error) {
    return detail::encodeWithKernels(bestKernels(), header, pixels, path, options, error);
}

bool EncodeDIBToJPEG(const BitmapInfoHeader* header, std::span<const std::uint8_t> pixels,
                     ByteSink& sink, const JfifOptions& jfif, std::string* error) {
    return detail::encodeWithKernels(bestKernels(), header, pixels, sink, jfif, error);
}

} // namespace kavrel::jpeg
