#include "EncodeDIBToJPEG.h"

#include "BlockKernels.h"
#include "EncoderState.h"
#include "HuffmanCoder.h"
#include "JpegFile.h"
#include "JpegWriter.h"
#include "RowPipeline.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace kavrel::jpeg {

namespace {

constexpr std::int32_t MaxDimension = 65535;
// A photo's blocks take eight to ten prepared words each, two codes to a word; a row of more
// grows the words of the thread making it.
constexpr std::size_t TypicalWordsPerBlock = 10;
// Coded, a photo's blocks take 3 to 12 bytes each at the windows' quality.
constexpr std::size_t TypicalBytesPerBlock = 16;
// What a sink is told to expect: more than a photo's blocks take at the windows' quality, so
// that a memory sink seldom grows while the rows are coded.
constexpr std::size_t ExpectedBytesPerBlock = 24;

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
    // The component of each block of an MCU, in coding order.
    std::array<std::uint8_t, 6> components;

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
    const int lumaBlocks = layout.gray ? 1 : layout.hs * layout.vs;
    for (int i = 0; i < layout.blocksPerMcu; ++i) {
        layout.components[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(i < lumaBlocks ? 1 : 2 + (i - lumaBlocks));
    }
    return layout;
}

// The working rows of part of one MCU row, up to ChunkPixels image columns at a time:
// luminance and chroma values with every place outside the picture at 0. The halved chroma of
// an MCU row comes from that MCU row's own image rows, so the picture is coded a part of an
// MCU row at a time: the pixels are read while they are in cache, the caller's buffer is
// never written, and each thread holds working values for a part of a row only. Every block
// is computed exactly as in a full first luminance pass.
constexpr int ChunkPixels = 512;

struct Strips {
    int chunkMcus = 0; // MCUs of a part
    std::size_t lumaStride = 0;
    std::size_t chromaStride = 0;
    std::size_t lumaRows = 0;
    std::unique_ptr<float[]> luma;
    std::unique_ptr<float[]> cb;
    std::unique_ptr<float[]> cr;

    // Only allocated here: the thread that uses the strips touches them first.
    explicit Strips(const Layout& layout)
        : chunkMcus(std::min(layout.mcuColumns, std::max(1, ChunkPixels / (8 * layout.hs)))),
          lumaStride(8 * static_cast<std::size_t>(layout.hs) * static_cast<std::size_t>(chunkMcus)),
          chromaStride(layout.gray ? 0 : 8 * static_cast<std::size_t>(chunkMcus)),
          lumaRows(8 * static_cast<std::size_t>(layout.vs)),
          luma(std::make_unique_for_overwrite<float[]>(lumaStride * lumaRows)),
          cb(std::make_unique_for_overwrite<float[]>(chromaStride * 8)),
          cr(std::make_unique_for_overwrite<float[]>(chromaStride * 8)) {}

    // The columns of a part past the picture, which no kernel writes, are 0 (mid-grey): from
    // luminance column lumaUsed and chroma column chromaUsed on.
    void clearPadding(std::size_t lumaUsed, std::size_t chromaUsed) {
        for (std::size_t r = 0; r < lumaRows && lumaUsed < lumaStride; ++r) {
            std::fill(luma.get() + r * lumaStride + lumaUsed, luma.get() + (r + 1) * lumaStride,
                      0.0f);
        }
        for (std::size_t r = 0; r < 8 && chromaUsed < chromaStride; ++r) {
            std::fill(cb.get() + r * chromaStride + chromaUsed, cb.get() + (r + 1) * chromaStride,
                      0.0f);
            std::fill(cr.get() + r * chromaStride + chromaUsed, cr.get() + (r + 1) * chromaStride,
                      0.0f);
        }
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
            const std::size_t capacity = std::max(m_capacity + m_capacity / 2, used + count);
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
    const QuantPlan& lumaPlan;
    const QuantPlan& chromaPlan;
};

// Transforms the blocks at values (null: a block outside the picture, all zero), up to four
// at a time, and appends their entropy coder's words at out, in the order given.
std::uint64_t* transformBlocks(const Transform& t, const float* const* values, int count,
                               std::size_t stride, const QuantPlan& plan, int table,
                               std::uint64_t* out) {
    for (int i = 0; i < count;) {
        if (!values[i]) {
            static constexpr std::int16_t zeros[64] = {};
            out = PrepareBlock(t.kernels, zeros, table, out);
            ++i;
            continue;
        }
        int run = 1;
        while (run < 4 && i + run < count && values[i + run]) {
            ++run;
        }
        out = t.kernels.transformPrepareBlocks(values + i, run, stride, plan, table, out);
        i += run;
    }
    return out;
}

// The pixels of image row r from column x on, for count columns: while the part before them is
// converted, the processor is asked for the first ones, which it would otherwise fetch from
// memory only when they are read.
void prefetchColumns(const Layout& layout, int r, int x, int count) {
    detail::prefetchBytes(layout.row(r) + static_cast<std::size_t>(x) *
                                              static_cast<std::size_t>(layout.bytesPerPixel),
                          static_cast<std::size_t>(count) *
                              static_cast<std::size_t>(layout.bytesPerPixel));
}

// The blocks of a part in coding order, handed on in runs: per MCU its luminance blocks left
// to right, then top to bottom, then Cb and Cr; or up to four luminance blocks (one per MCU) of
// a gray picture. emit(mcu, mcus, blocks, count, stride, plan, table, components) takes count
// blocks of the mcus MCUs from MCU column mcu on (null: a block outside the picture, all zero)
// and the component of each.
template <typename Emit>
void emitPart(const Transform& t, int mcuRow, int first, int mcus, const Strips& strips,
              Emit&& emit) {
    const Layout& layout = t.layout;
    static constexpr std::uint8_t lumaComponents[4] = {1, 1, 1, 1};
    static constexpr std::uint8_t chromaComponents[2] = {2, 3};
    const float* lumaTop = strips.luma.get(); // image row mcuRow * 8 * vs, the part's first column
    if (layout.gray) {
        for (int b = 0; b < mcus; b += 4) {
            const float* at = lumaTop + 8 * static_cast<std::size_t>(b);
            const float* run[4] = {at, at + 8, at + 16, at + 24};
            const int count = std::min(4, mcus - b);
            emit(first + b, count, run, count, strips.lumaStride, t.lumaPlan, 0, lumaComponents);
        }
        return;
    }
    for (int local = 0; local < mcus; ++local) {
        // The luminance blocks of the MCU; those that rounding up to whole MCUs adds lie
        // outside the picture.
        const float* luma[4];
        int count = 0;
        for (int by = 0; by < layout.vs; ++by) {
            for (int i = 0; i < layout.hs; ++i) {
                const int bx = (first + local) * layout.hs + i;
                const bool inside =
                    bx < layout.blockColumns && mcuRow * layout.vs + by < layout.blockRows;
                luma[count++] = inside ? lumaTop +
                                             static_cast<std::size_t>(8 * by) * strips.lumaStride +
                                             8 * static_cast<std::size_t>(local * layout.hs + i)
                                       : nullptr;
            }
        }
        emit(first + local, 1, luma, count, strips.lumaStride, t.lumaPlan, 0, lumaComponents);
        const std::size_t at = 8 * static_cast<std::size_t>(local);
        const float* chroma[2] = {strips.cb.get() + at, strips.cr.get() + at};
        emit(first + local, 1, chroma, 2, strips.chromaStride, t.chromaPlan, 1, chromaComponents);
    }
}

// Converts MCUs first..first + mcus - 1 of MCU row mcuRow into the strips' working values.
void convertPart(const Transform& t, int mcuRow, int first, int mcus, Strips& strips) {
    const Layout& layout = t.layout;
    const int imageRowsPerMcu = 8 * layout.vs;
    const int top = mcuRow * imageRowsPerMcu;
    const int x0 = first * 8 * layout.hs;
    const int columns = std::min(layout.width - x0, mcus * 8 * layout.hs);
    const int chromaColumns = layout.hs == 2 ? (columns + 1) / 2 : columns;
    const int next = x0 + columns; // the next part's first column
    const int ahead = std::min(layout.width - next, static_cast<int>(detail::PrefetchDistance));
    const auto lumaRow = [&](int imageRow) {
        return strips.luma.get() + static_cast<std::size_t>(imageRow - top) * strips.lumaStride;
    };
    const std::size_t pixelOffset =
        static_cast<std::size_t>(x0) * static_cast<std::size_t>(layout.bytesPerPixel);
    strips.clearPadding(static_cast<std::size_t>(columns),
                        layout.gray ? 0 : static_cast<std::size_t>(chromaColumns));
    if (layout.gray) {
        for (int i = 0; i < 8; ++i) {
            if (top + i < layout.height) {
                if (ahead > 0) {
                    prefetchColumns(layout, top + i, next, ahead);
                }
                t.kernels.lumaRow(layout.row(top + i) + pixelOffset, columns, layout.bytesPerPixel,
                                  lumaRow(top + i));
            } else {
                std::fill_n(lumaRow(top + i), columns, 0.0f);
            }
        }
        return;
    }

    for (int j = 0; j < 8; ++j) {
        const int chromaRow = mcuRow * 8 + j;
        float* cb = strips.cb.get() + static_cast<std::size_t>(j) * strips.chromaStride;
        float* cr = strips.cr.get() + static_cast<std::size_t>(j) * strips.chromaStride;
        if (chromaRow >= layout.chromaHeight) {
            std::fill_n(cb, chromaColumns, 0.0f);
            std::fill_n(cr, chromaColumns, 0.0f);
            continue;
        }
        const int upper = chromaRow * layout.vs;
        const bool withLower = layout.vs == 2 && upper + 1 < layout.height;
        if (ahead > 0) {
            prefetchColumns(layout, upper, next, ahead);
            if (withLower) {
                prefetchColumns(layout, upper + 1, next, ahead);
            }
        }
        t.kernels.colourRows(layout.row(upper) + pixelOffset,
                             withLower ? layout.row(upper + 1) + pixelOffset : nullptr, columns,
                             layout.bytesPerPixel, layout.hs == 2, lumaRow(upper),
                             withLower ? lumaRow(upper + 1) : nullptr, cb, cr);
    }
    // Rows below the picture are 0: a partial block is filled with mid-grey.
    for (int i = std::max(layout.height - top, 0); i < imageRowsPerMcu; ++i) {
        std::fill_n(lumaRow(top + i), columns, 0.0f);
    }
}

// Every part of MCU row mcuRow in turn, converted and handed to emit (as emitPart does).
template <typename Emit>
void transformMcuRow(const Transform& t, int mcuRow, Strips& strips, Emit&& emit) {
    for (int first = 0; first < t.layout.mcuColumns; first += strips.chunkMcus) {
        const int mcus = std::min(strips.chunkMcus, t.layout.mcuColumns - first);
        convertPart(t, mcuRow, first, mcus, strips);
        emitPart(t, mcuRow, first, mcus, strips, emit);
    }
}

// Prepares the words of MCU row mcuRow into words, from their start, and returns their end.
// The blocks of MCUs left of column foldFrom keep their head words, whose DC values then start
// the predictors lastDC; the heads of all others are folded into the words of their DC codes
// (FoldDCIntoWords), so that from there on the words are one stream to put in order, which
// starts at word *folded.
std::uint64_t* prepareMcuRow(const Transform& t, int mcuRow, Strips& strips, RowWords& words,
                             int foldFrom, std::array<int, 4>& lastDC, std::size_t* folded) {
    std::uint64_t* out = words.begin();
    *folded = 0;
    transformMcuRow(
        t, mcuRow, strips,
        [&](int mcu, int mcus, const float* const* blocks, int count, std::size_t stride,
            const QuantPlan& plan, int table, const std::uint8_t* components) {
            out = words.reserve(out, static_cast<std::size_t>(count) * prepared::MaxWords);
            std::uint64_t* start = out;
            out = transformBlocks(t, blocks, count, stride, plan, table, out);
            int kept = 0;
            if (mcu < foldFrom) {
                kept = std::min(count, (foldFrom - mcu) * (count / mcus));
                for (int i = 0; i < kept; ++i) {
                    lastDC[components[i]] = static_cast<std::int16_t>(start[0] & 0xFFFF);
                    start += 1 + (start[0] >> 16);
                }
                *folded = static_cast<std::size_t>(start - words.begin());
            }
            FoldDCIntoWords(start, count - kept, components + kept, lastDC);
        });
    return out;
}

// MCU row mcuRow coded onto the bit writer, on the one thread of a save; false once the
// output has failed.
bool codeMcuRow(const Transform& t, int mcuRow, Strips& strips, RowWords& words,
                EncoderState& state) {
    std::size_t folded = 0;
    const std::uint64_t* end = prepareMcuRow(t, mcuRow, strips, words, 0, state.LastDC, &folded);
    state.Kernels.putWords(state.Writer, words.begin(), end);
    return !state.Output.failed();
}

// What each thread works in: its strips, and the words of the row it is making.
struct Worker {
    Strips strips;
    RowWords words;

    explicit Worker(const Layout& layout)
        : strips(layout), words(layout.blocksPerMcuRow() * TypicalWordsPerBlock) {}
};

// An MCU row made on a helper thread: the words of its first MCU, which only the coding
// thread can code (its DC differences start from the previous row's last blocks), and the
// bits of all its other MCUs, coded there with the DC predictors that the first MCU leaves.
struct RowOutput {
    std::array<std::uint64_t, 6 * prepared::MaxWords> first;
    RowBits bits;
    std::array<int, 4> lastDC{}; // the predictors after the row's last MCU

    explicit RowOutput(std::size_t byteCapacity) : bits(byteCapacity) {}
};

void makeMcuRow(const Transform& t, int mcuRow, Worker& worker, RowOutput& row) {
    std::size_t folded = 0;
    const std::uint64_t* end =
        prepareMcuRow(t, mcuRow, worker.strips, worker.words, 1, row.lastDC, &folded);
    const std::uint64_t* words = worker.words.begin();
    std::copy(words, words + folded, row.first.begin());
    row.bits.clear();
    t.kernels.putWordsToBits(row.bits, words + folded, end);
}

// The coding thread's part of a row made on a helper: its first MCU, then the bits of the
// others appended.
bool appendMcuRow(EncoderState& state, const Layout& layout, const RowOutput& row) {
    state.Kernels.codeMcus(state, row.first.data(), layout.components.data(), layout.blocksPerMcu,
                           1);
    state.Writer.append(row.bits.bytes(), row.bits.size(), row.bits.tail(), row.bits.tailCount());
    state.LastDC = row.lastDC;
    return !state.Output.failed();
}

// The threads that share the work of a picture: at most the ones asked for, and no more than
// make it faster. Setting a helper to work (waking a kept thread, handing it rows) costs about
// as long as converting and coding PixelsPerHelperStart pixels; so n threads are faster than
// n - 1 while n (n - 1) such starts cost less than the picture's pixels. Each thread also gets
// two MCU rows at least. (With 12000, two threads made the 150 x 210 photo slower than one.)
constexpr std::uint64_t PixelsPerHelperStart = 16000;

int usefulThreads(const Layout& layout, int threads) {
    const std::uint64_t starts = static_cast<std::uint64_t>(layout.width) *
                                 static_cast<std::uint64_t>(layout.height) / PixelsPerHelperStart;
    int useful = 1;
    while (useful < threads && useful < layout.mcuRows / 2 &&
           static_cast<std::uint64_t>(useful + 1) * static_cast<std::uint64_t>(useful) <= starts) {
        ++useful;
    }
    return useful;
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
        // for each thread its strips and the words of a row, and for each row in flight the
        // bits of a row of typical blocks (grown by the thread that makes a longer one).
        const int helpers = usefulThreads(layout, threads) - 1;
        const auto workerCount = static_cast<std::size_t>(helpers + 1);
        std::vector<Worker> workers;
        workers.reserve(workerCount);
        for (std::size_t i = 0; i < workerCount; ++i) {
            workers.emplace_back(layout);
        }
        // Two rows in flight per thread, so that no thread waits for a slot while the coding
        // thread makes a row of its own, and the coding thread's own slot.
        const std::size_t slots = helpers == 0 ? 0 : 2 * workerCount + 1;
        std::vector<RowOutput> rows;
        rows.reserve(slots);
        for (std::size_t i = 0; i < slots; ++i) {
            rows.emplace_back(layout.blocksPerMcuRow() * TypicalBytesPerBlock);
        }

        if (!WriteJPEGHeaders(state)) {
            return false;
        }
        sink.expect(static_cast<std::size_t>(layout.mcuRows) * layout.blocksPerMcuRow() *
                    ExpectedBytesPerBlock);
        // The quantisers WriteJPEGHeaders has just written, as planned once per process.
        const auto quality = static_cast<int>(state.Options & QualityMask);
        const Transform transform{layout, kernels, quantPlanOf(0, quality),
                                  quantPlanOf(1, quality)};
        if (helpers == 0) {
            bool ok = true;
            RunRowPipeline(
                layout.mcuRows, 0, 1,
                [&](int row, int, int) {
                    ok = codeMcuRow(transform, row, workers[0].strips, workers[0].words, state);
                },
                [&](int, int) { return ok; });
        } else {
            RunRowPipeline(
                layout.mcuRows, helpers, static_cast<int>(slots),
                [&](int row, int slot, int worker) {
                    makeMcuRow(transform, row, workers[static_cast<std::size_t>(worker)],
                               rows[static_cast<std::size_t>(slot)]);
                },
                [&](int, int slot) {
                    return appendMcuRow(state, layout, rows[static_cast<std::size_t>(slot)]);
                });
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
