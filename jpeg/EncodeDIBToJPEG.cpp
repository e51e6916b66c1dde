#include "EncodeDIBToJPEG.h"

#include "BlockKernels.h"
#include "EncoderState.h"
#include "HuffmanCoder.h"
#include "JpegFile.h"
#include "JpegWriter.h"
#include "RowPipeline.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace kavrel::jpeg {

namespace {

constexpr std::int32_t MaxDimension = 65535;
constexpr std::size_t TypicalWordsPerBlock = 8;

// Where the picture's rows are and how the blocks of one save are laid out.
struct Layout {
    const std::uint8_t* pixels;
    int width;
    int height;
    int bytesPerPixel;
    std::size_t stride;
    bool gray;
    int hs;           // luminance blocks per MCU across
    int vs;           // and down
    int blockColumns; // luminance block columns holding picture columns
    int blockRows;
    int lumaColumns; // luminance block columns, rounded up to whole MCUs
    int chromaWidth;
    int chromaHeight;
    int mcuColumns;
    int mcuRows;
    int blocksPerMcu;

    // Image row r (0 at the top) of the bottom-up buffer.
    const std::uint8_t* row(int r) const {
        return pixels + static_cast<std::size_t>(height - 1 - r) * stride;
    }
    std::size_t blocksPerMcuRow() const {
        return static_cast<std::size_t>(mcuColumns) * static_cast<std::size_t>(blocksPerMcu);
    }
};

Layout makeLayout(const BitmapInfoHeader& info, std::span<const std::uint8_t> pixels,
                  std::uint32_t options) {
    Layout layout{};
    layout.pixels = pixels.data();
    layout.width = info.width;
    layout.height = info.height;
    layout.bytesPerPixel = info.bitCount / 8;
    layout.stride = dibStride(info.width, info.bitCount);
    layout.gray = (options & GrayOnly) != 0;
    layout.hs = !layout.gray && (options & HalveChromaWidth) ? 2 : 1;
    layout.vs = !layout.gray && (options & HalveChromaHeight) ? 2 : 1;
    layout.blockColumns = (layout.width + 7) / 8;
    layout.blockRows = (layout.height + 7) / 8;
    layout.lumaColumns =
        layout.blockColumns + (layout.hs == 2 && layout.blockColumns % 2 != 0 ? 1 : 0);
    layout.chromaWidth = layout.hs == 2 ? (layout.width + 1) / 2 : layout.width;
    layout.chromaHeight = layout.vs == 2 ? (layout.height + 1) / 2 : layout.height;
    layout.mcuColumns = layout.lumaColumns / layout.hs;
    layout.mcuRows = layout.gray ? layout.blockRows : (layout.chromaHeight + 7) / 8;
    layout.blocksPerMcu = layout.gray ? 1 : layout.hs * layout.vs + 2;
    return layout;
}

// The working rows of one MCU row: luminance and chroma values with every place outside
// the picture at 0. The halved chroma of an MCU row comes from that MCU row's own image
// rows, so the picture is coded one MCU row at a time: the pixels are read while they are
// in cache, the caller's buffer is never written, and only MCU rows in flight are held.
// Every block is computed exactly as in a full first luminance pass.
struct Strips {
    std::size_t lumaStride = 0;
    std::size_t chromaStride = 0;
    std::size_t lumaRows = 0;
    std::unique_ptr<float[]> luma;
    std::unique_ptr<float[]> cb;
    std::unique_ptr<float[]> cr;
    bool cleared = false;

    // Only allocated here: the thread that uses the strips touches them first.
    explicit Strips(const Layout& layout)
        : lumaStride(8 * static_cast<std::size_t>(layout.lumaColumns)),
          chromaStride(layout.gray ? 0 : 8 * static_cast<std::size_t>(layout.mcuColumns)),
          lumaRows(8 * static_cast<std::size_t>(layout.vs)),
          luma(std::make_unique_for_overwrite<float[]>(lumaStride * lumaRows)),
          cb(std::make_unique_for_overwrite<float[]>(chromaStride * 8)),
          cr(std::make_unique_for_overwrite<float[]>(chromaStride * 8)) {}

    // The columns past the picture, which no kernel writes, are 0 (mid-grey).
    void clearPadding(const Layout& layout) {
        if (cleared) {
            return;
        }
        const auto width = static_cast<std::size_t>(layout.width);
        for (std::size_t r = 0; r < lumaRows; ++r) {
            std::fill(luma.get() + r * lumaStride + width, luma.get() + (r + 1) * lumaStride, 0.0f);
        }
        const auto chromaWidth = static_cast<std::size_t>(layout.chromaWidth);
        for (std::size_t r = 0; r < 8 && chromaStride != 0; ++r) {
            std::fill(cb.get() + r * chromaStride + chromaWidth, cb.get() + (r + 1) * chromaStride,
                      0.0f);
            std::fill(cr.get() + r * chromaStride + chromaWidth, cr.get() + (r + 1) * chromaStride,
                      0.0f);
        }
        cleared = true;
    }
};

// The entropy coder's words of one MCU row. Room for a row of typical blocks is made
// before the file; a row of unusually many codes grows it, on the thread making the row.
class RowWords {
public:
    explicit RowWords(std::size_t capacity)
        : m_words(std::make_unique_for_overwrite<std::uint64_t[]>(capacity)), m_capacity(capacity) {
    }

    std::uint64_t* begin() { return m_words.get(); }
    const std::uint64_t* begin() const { return m_words.get(); }

    // Room for count more words at end, which may move: the end to go on from.
    std::uint64_t* reserve(std::uint64_t* end, std::size_t count) {
        const auto used = static_cast<std::size_t>(end - m_words.get());
        if (used + count > m_capacity) {
            const std::size_t capacity = std::max(2 * m_capacity, used + count);
            auto words = std::make_unique_for_overwrite<std::uint64_t[]>(capacity);
            std::copy_n(m_words.get(), used, words.get());
            m_words = std::move(words);
            m_capacity = capacity;
        }
        return m_words.get() + used;
    }

private:
    std::unique_ptr<std::uint64_t[]> m_words;
    std::size_t m_capacity;
};

// Everything a worker needs to turn MCU rows into quantised blocks.
struct Transform {
    const Layout& layout;
    const BlockKernels& kernels;
    QuantPlan lumaPlan;
    QuantPlan chromaPlan;
};

// Transforms the blocks at values (null: a block outside the picture, all zero) two at a
// time and appends their entropy coder's words at out, in the order given.
std::uint64_t* transformBlocks(const Transform& t, const float* const* values, int count,
                               std::size_t stride, const QuantPlan& plan, int table,
                               std::uint64_t* out) {
    alignas(64) std::int16_t coef[2][64];
    for (int i = 0; i < count; i += 2) {
        const float* a = values[i];
        const float* b = i + 1 < count ? values[i + 1] : nullptr;
        if (a && b) {
            t.kernels.transformBlockPair(a, b, stride, plan, coef[0], coef[1]);
        } else {
            for (int j = 0; j < 2; ++j) {
                if (const float* v = j == 0 ? a : b) {
                    t.kernels.transformBlock(v, stride, plan, coef[j]);
                } else {
                    std::fill_n(coef[j], 64, std::int16_t{0});
                }
            }
        }
        out = PrepareBlock(t.kernels, coef[0], table, out);
        if (i + 1 < count) {
            out = PrepareBlock(t.kernels, coef[1], table, out);
        }
    }
    return out;
}

// MCU row mcuRow, quantised and prepared for the entropy coder, in coding order: per MCU
// its luminance blocks left to right, then top to bottom, then Cb, then Cr; or one
// luminance block per MCU for a gray picture.
void transformMcuRow(const Transform& t, int mcuRow, Strips& strips, RowWords& words) {
    const Layout& layout = t.layout;
    std::uint64_t* out = words.begin();
    strips.clearPadding(layout);
    const int imageRowsPerMcu = 8 * layout.vs;
    const int top = mcuRow * imageRowsPerMcu;
    const auto lumaRow = [&](int imageRow) {
        return strips.luma.get() + static_cast<std::size_t>(imageRow - top) * strips.lumaStride;
    };
    if (layout.gray) {
        for (int i = 0; i < 8; ++i) {
            if (top + i < layout.height) {
                t.kernels.lumaRow(layout.row(top + i), layout.width, layout.bytesPerPixel,
                                  lumaRow(top + i));
            } else {
                std::fill_n(lumaRow(top + i), layout.width, 0.0f);
            }
        }
        for (int bx = 0; bx < layout.blockColumns; bx += 2) {
            out = words.reserve(out, 2 * prepared::MaxWords);
            const float* at = lumaRow(top) + 8 * static_cast<std::size_t>(bx);
            const float* pair[2] = {at, at + 8};
            out = transformBlocks(t, pair, std::min(2, layout.blockColumns - bx), strips.lumaStride,
                                  t.lumaPlan, 0, out);
        }
        return;
    }

    for (int j = 0; j < 8; ++j) {
        const int chromaRow = mcuRow * 8 + j;
        float* cb = strips.cb.get() + static_cast<std::size_t>(j) * strips.chromaStride;
        float* cr = strips.cr.get() + static_cast<std::size_t>(j) * strips.chromaStride;
        if (chromaRow >= layout.chromaHeight) {
            std::fill_n(cb, layout.chromaWidth, 0.0f);
            std::fill_n(cr, layout.chromaWidth, 0.0f);
            continue;
        }
        const int upper = chromaRow * layout.vs;
        const bool withLower = layout.vs == 2 && upper + 1 < layout.height;
        t.kernels.colourRows(layout.row(upper), withLower ? layout.row(upper + 1) : nullptr,
                             layout.width, layout.bytesPerPixel, layout.hs == 2, lumaRow(upper),
                             withLower ? lumaRow(upper + 1) : nullptr, cb, cr);
    }
    // Rows below the picture are 0: a partial block is filled with mid-grey.
    for (int i = std::max(layout.height - top, 0); i < imageRowsPerMcu; ++i) {
        std::fill_n(lumaRow(top + i), layout.width, 0.0f);
    }

    for (int mcu = 0; mcu < layout.mcuColumns; ++mcu) {
        out =
            words.reserve(out, static_cast<std::size_t>(layout.blocksPerMcu) * prepared::MaxWords);
        // The luminance blocks of the MCU; those that rounding up to whole MCUs adds lie
        // outside the picture.
        const float* luma[4];
        int count = 0;
        for (int by = 0; by < layout.vs; ++by) {
            for (int i = 0; i < layout.hs; ++i) {
                const int bx = mcu * layout.hs + i;
                const bool inside =
                    bx < layout.blockColumns && mcuRow * layout.vs + by < layout.blockRows;
                luma[count++] =
                    inside ? lumaRow(top + 8 * by) + 8 * static_cast<std::size_t>(bx) : nullptr;
            }
        }
        out = transformBlocks(t, luma, count, strips.lumaStride, t.lumaPlan, 0, out);
        const std::size_t x0 = 8 * static_cast<std::size_t>(mcu);
        const float* chroma[2] = {strips.cb.get() + x0, strips.cr.get() + x0};
        out = transformBlocks(t, chroma, 2, strips.chromaStride, t.chromaPlan, 1, out);
    }
}

// Codes the blocks of one MCU row in order; false once the output has failed.
bool codeMcuRow(EncoderState& state, const Layout& layout, const std::uint64_t* in) {
    const int lumaBlocks = layout.gray ? 1 : layout.hs * layout.vs;
    for (int mcu = 0; mcu < layout.mcuColumns; ++mcu) {
        for (int i = 0; i < layout.blocksPerMcu; ++i) {
            state.Component = i < lumaBlocks ? 1 : 2 + (i - lumaBlocks);
            in = CodePreparedBlock(state, in);
        }
    }
    return !state.Output.failed();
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

bool encode(const BitmapInfoHeader* header, std::span<const std::uint8_t> pixels, ByteSink& sink,
            const JfifOptions& jfif, const EncodeRun& run, std::string* error) {
    const BlockKernels& kernels = run.kernels ? *run.kernels : bestKernels();
    const int threads = run.threads;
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
        EncoderState state(sink, kernels);
        state.Width = info.width;
        state.Height = info.height;
        state.Options = options;
        state.DotsPerInch = jfif.dotsPerInch;
        const Layout layout = makeLayout(info, pixels, options);

        // Every working buffer is made before the file, so running out of memory leaves none:
        // for each thread its strips and an MCU row of blocks in flight.
        const int helpers = std::clamp(threads, 1, layout.mcuRows) - 1;
        const auto workers = static_cast<std::size_t>(helpers + 1);
        std::vector<Strips> strips;
        strips.reserve(workers);
        for (std::size_t i = 0; i < workers; ++i) {
            strips.emplace_back(layout);
        }
        // Two rows in flight per thread, so that no thread waits for a slot while the coding
        // thread makes a row of its own; room in each for a row of typical blocks (a photo's
        // take three or four words each), and every word is written before it is read.
        const std::size_t slots = helpers == 0 ? 1 : 2 * workers;
        std::vector<RowWords> words;
        words.reserve(slots);
        for (std::size_t i = 0; i < slots; ++i) {
            words.emplace_back(layout.blocksPerMcuRow() * TypicalWordsPerBlock);
        }

        if (!WriteJPEGHeaders(state)) {
            return false;
        }
        const Transform transform{layout, kernels, makeQuantPlan(state.Tables, state.Quant[0]),
                                  makeQuantPlan(state.Tables, state.Quant[1])};
        RunRowPipeline(
            layout.mcuRows, helpers, static_cast<int>(slots),
            [&](int row, int slot, int worker) {
                transformMcuRow(transform, row, strips[static_cast<std::size_t>(worker)],
                                words[static_cast<std::size_t>(slot)]);
            },
            [&](int, int slot) {
                return codeMcuRow(state, layout, words[static_cast<std::size_t>(slot)].begin());
            });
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

bool encodeToPath(const BitmapInfoHeader* header, std::span<const std::uint8_t> pixels,
                  const std::filesystem::path& path, std::uint32_t options, const EncodeRun& run,
                  std::string* error) {
    if (error) {
        error->clear();
    }
    if (path.empty()) {
        return false;
    }
    JpegFile file(path);
    return encode(header, pixels, file, {options, 0}, run, error);
}

} // namespace

namespace detail {

bool encodeWithKernels(const BlockKernels& kernels, const BitmapInfoHeader* header,
                       std::span<const std::uint8_t> pixels, ByteSink& sink,
                       const JfifOptions& jfif, std::string* error) {
    return encode(header, pixels, sink, jfif, {1, &kernels}, error);
}

bool encodeWithKernels(const BlockKernels& kernels, const BitmapInfoHeader* header,
                       std::span<const std::uint8_t> pixels, const std::filesystem::path& path,
                       std::uint32_t options, std::string* error) {
    return encodeToPath(header, pixels, path, options, {1, &kernels}, error);
}

} // namespace detail

bool EncodeDIBToJPEG(const BitmapInfoHeader* header, std::span<const std::uint8_t> pixels,
                     const std::filesystem::path& path, std::uint32_t options, std::string* error) {
    return encodeToPath(header, pixels, path, options, {}, error);
}

bool EncodeDIBToJPEG(const BitmapInfoHeader* header, std::span<const std::uint8_t> pixels,
                     ByteSink& sink, const JfifOptions& jfif, std::string* error) {
    return encode(header, pixels, sink, jfif, {}, error);
}

bool EncodeDIBToJPEG(const BitmapInfoHeader* header, std::span<const std::uint8_t> pixels,
                     ByteSink& sink, const JfifOptions& jfif, const EncodeRun& run,
                     std::string* error) {
    return encode(header, pixels, sink, jfif, run, error);
}

} // namespace kavrel::jpeg
