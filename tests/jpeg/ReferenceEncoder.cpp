/*
 * Encodes a DIB to JPEG bytes in the most literal way, as a yardstick for the real encoder. The
 * Reference struct holds the growing output, the pending bits, the last DC of each component and
 * the current block of coefficients. Its headers call must come first, because it also fills the
 * quantisers that later steps divide by. Luminance is transformed for the whole picture before the
 * chroma halving overwrites the pixels. Colour blocks are then written in interleaved order, while
 * a grey picture is written as it is transformed.
 */
#include "ReferenceEncoder.h"

#include "BitTables.h"
#include "JpegTables.h"

#include <algorithm>
#include <cmath>

namespace kavrel::jpeg::test {

// Works in place, so all eight inputs are copied before the first result is stored. Dividing by 2
// makes the transform orthonormal: a constant v gives 8v * 0.7071 / 2, about 2.83v, and rows
// followed by columns give 8v. Products are formed in double and cut to float at each assignment;
// moving those cuts can change the last bit of a result.
void referenceTransform8(float* x, int stride) {
    const double c4 = 0.707106781, c2 = 0.923879533, s2 = 0.382683432, c1 = 0.98078528,
                 s1 = 0.195090322, c5 = 0.555570233, s5 = 0.831469612;
    float in[8];
    for (int i = 0; i < 8; ++i) {
        in[i] = x[i * stride];
    }
    float a07 = in[0] + in[7], d07 = in[0] - in[7], a16 = in[1] + in[6], d16 = in[1] - in[6];
    float a25 = in[2] + in[5], d25 = in[2] - in[5], a34 = in[3] + in[4], d34 = in[3] - in[4];
    float e = a25 + a16, m = a34 + a07;
    x[0] = static_cast<float>((double(e) + double(m)) * c4 / 2);
    x[4 * stride] = static_cast<float>((double(m) - double(e)) * c4 / 2);
    float p = a07 - a34, q = a16 - a25;
    x[2 * stride] = static_cast<float>((double(p) * c2 + double(q) * s2) / 2);
    x[6 * stride] = static_cast<float>((double(p) * s2 - double(q) * c2) / 2);
    float b = static_cast<float>((double(d16) + double(d25)) * c4);
    float u = d07 + b;
    float t = static_cast<float>((double(d16) - double(d25)) * c4);
    float v = d34 + t;
    x[1 * stride] = static_cast<float>((double(u) * c1 + double(v) * s1) / 2);
    x[7 * stride] = static_cast<float>((double(u) * s1 - double(v) * c1) / 2);
    float b2 = d07 - b, t2 = d34 - t;
    x[5 * stride] = static_cast<float>((double(b2) * c5 + double(t2) * s5) / 2);
    x[3 * stride] = static_cast<float>((double(b2) * s5 - double(t2) * c5) / 2);
}

namespace {

struct Reference {
    const JpegTables& tables = InitJPEGTables();
    const BitTables& bits = InitBitTables();
    std::vector<std::uint8_t> out;
    std::uint32_t options = 0;
    // Indexed by component id, 1 to 3. Prediction starts from zero for each component.
    int lastDC[4] = {};
    std::int32_t bitBuffer = 0;
    int bitCount = 0;
    // The current block in zig-zag order. quantise overwrites it, so it must be encoded or copied
    // before the next call.
    int coef[64] = {};
    int component = 1;
    int tableSel = 0;
    int quant[2][64] = {};

    void byte(int b) { out.push_back(static_cast<std::uint8_t>(b)); }
    void word(int w) {
        byte((w >> 8) & 0xFF);
        byte(w & 0xFF);
    }

    // Appends the low n bits of value, which must have no higher bits set. Fewer than 8 bits are
    // pending on entry, so even a 16-bit code keeps the buffer within 23 bits. With 101 pending,
    // adding 3 in 6 bits gives 5 * 64 + 3 = 323; the byte 323 / 2 = 161 goes out and one bit, 1,
    // stays behind.
    void writeBits(int value, int n) {
        bitBuffer = bitBuffer * bits.PowerOf2[static_cast<std::size_t>(n)] | value;
        bitCount += n;
        while (bitCount >= 8) {
            bitCount -= 8;
            const int b = bitBuffer / bits.PowerOf2[static_cast<std::size_t>(bitCount)];
            bitBuffer = bitBuffer & bits.LowBitMask[static_cast<std::size_t>(bitCount)];
            byte(b);
            // In scan data a zero must follow 0xFF, or a decoder would take the pair for a marker.
            // Headers call byte directly and so avoid this stuffing.
            if (b == 0xFF) {
                byte(0);
            }
        }
    }

    // Counts the bits needed for the magnitude, at most 11: 0 gives 0, and 5 gives 3 because it
    // exceeds 3 but not 7.
    static int category(int v) {
        int s = 0;
        while (s < 11 && std::abs(v) > (1 << s) - 1) {
            ++s;
        }
        return s;
    }
    // Negative values are sent as the complement of their magnitude, so their first bit is 0. For
    // -5 in 3 bits, 5 ^ 7 = 2, written 010.
    int extra(int v, int s) const {
        return v >= 0 ? v : (std::abs(v) ^ bits.LowBitMask[static_cast<std::size_t>(s)]);
    }

    void encodeDC(int diff) {
        const int s = category(diff);
        writeBits(static_cast<int>(tables.DCCode[tableSel][s]),
                  static_cast<int>(tables.DCSize[tableSel][s]));
        if (s > 0) {
            writeBits(extra(diff, s), s);
        }
    }
    void encodeAC(int run, int v) {
        const int s = category(v);
        // Run in the high nibble, category in the low one: two zeros before -5 give 2 * 16 + 3 =
        // 0x23.
        const auto symbol = static_cast<std::size_t>(run * 16 + s);
        writeBits(static_cast<int>(tables.ACCode[tableSel][symbol]),
                  static_cast<int>(tables.ACSize[tableSel][symbol]));
        if (s > 0) {
            writeBits(extra(v, s), s);
        }
    }
    void encodeBlock() {
        tableSel = component == 1 ? 0 : 1;
        // Only the difference from the same component's previous block is coded, so blocks must be
        // encoded in exactly the order in which they appear in the file.
        const int diff = coef[0] - lastDC[component];
        lastDC[component] = coef[0];
        encodeDC(diff);
        int run = 0;
        for (int k = 1; k < 64; ++k) {
            if (coef[k] == 0) {
                ++run;
            } else {
                // A symbol holds a run of at most 15, so each 16 further zeros take a 0xF0 symbol.
                // Twenty zeros become one 0xF0 and a run of 4.
                while (run > 15) {
                    encodeAC(15, 0);
                    run -= 16;
                }
                encodeAC(run, coef[k]);
                run = 0;
            }
        }
        // Trailing zeros of whatever number collapse into one end-of-block symbol. It is left out
        // when coefficient 63 is non-zero, since the block is then already complete.
        if (run > 0) {
            encodeAC(0, 0);
        }
    }

    // Transforms block in place and leaves the quantised result in coef.
    void quantise(float* block, int table) {
        ForwardDCT(block);
        for (int k = 0; k < 64; ++k) {
            const int row = tables.ZigZagPos[static_cast<std::size_t>(k)] >> 16;
            const int column = tables.ZigZagPos[static_cast<std::size_t>(k)] & 0xFFFF;
            // Rounding to an integer comes before the division, which then truncates towards zero:
            // 11.4 with a quantiser of 6 becomes 11 and then 1. Dividing first and rounding once
            // would give 2.
            const int n = static_cast<int>(std::nearbyint(block[8 * row + column]));
            coef[k] = n / quant[table][k];
        }
    }

    // Rows go before columns. The two orders agree in exact arithmetic but can differ in float
    // rounding.
    static void ForwardDCT(float* block) {
        for (int r = 0; r < 8; ++r) {
            referenceTransform8(block + 8 * r, 1);
        }
        for (int c = 0; c < 8; ++c) {
            referenceTransform8(block + c, 8);
        }
    }

    // Takes the quality from options, which must already be set and clamped to 100.
    void headers(int width, int height, int n, int hs, int vs) {
        const int quality = static_cast<int>(options & 0xFF);
        byte(0xFF), byte(0xD8);
        byte(0xFF), byte(0xE0), word(16);
        for (char c : {'J', 'F', 'I', 'F', '\0'}) {
            byte(c);
        }
        word(0x0101), byte(0), word(1), word(1), byte(0), byte(0);
        // The length covers itself and three bytes per component: 17 for colour, 11 for grey.
        byte(0xFF), byte(0xC0), word(3 * n + 8), byte(8), word(height), word(width), byte(n);
        for (int c = 1; c <= n; ++c) {
            byte(c), byte(c == 1 && n == 3 ? hs * 16 + vs : 0x11), byte(c == 1 ? 0 : 1);
        }
        const int tablesUsed = n == 1 ? 1 : 2;
        byte(0xFF), byte(0xDB), word(65 * tablesUsed + 2);
        for (int t = 0; t < tablesUsed; ++t) {
            byte(t);
            for (int k = 0; k < 64; ++k) {
                const int b =
                    tables.BaseQuant[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)];
                // Quality 0 keeps the base value and quality 100 gives 1. The result is never 0
                // for a base of at least 1, so quantise can divide by it.
                quant[t][k] = ((b - 1) * (100 - quality) + 50) / 100 + 1;
                byte(quant[t][k]);
            }
        }
        // 416 bytes of HuffSpec plus the two length bytes. All four tables are written for grey as
        // well.
        byte(0xFF), byte(0xC4), word(418);
        for (const auto b : tables.HuffSpec) {
            byte(b);
        }
        byte(0xFF), byte(0xDA), word(2 * n + 6), byte(n);
        for (int c = 1; c <= n; ++c) {
            byte(c), byte(c == 1 ? 0x00 : 0x11);
        }
        byte(0), byte(63), byte(0);
    }
};

} // namespace

std::vector<std::uint8_t> referenceEncode(const BitmapInfoHeader& header,
                                          std::vector<std::uint8_t> pixels, std::uint32_t options) {
    Reference ref;
    const int width = header.width;
    const int height = header.height;
    const int bpp = header.bitCount / 8;
    const std::size_t stride = dibStride(width, header.bitCount);
    // Halving has no meaning without chroma, and clearing the bits here keeps the sampling factors
    // at 1.
    if (options & GrayOnly) {
        options &= ~(HalveChromaWidth | HalveChromaHeight);
    }
    if ((options & 0xFF) > 100) {
        options = (options & ~0xFFu) | 100;
    }
    ref.options = options;
    const bool gray = options & GrayOnly;
    const int hs = (options & HalveChromaWidth) ? 2 : 1;
    const int vs = (options & HalveChromaHeight) ? 2 : 1;
    const int n = gray ? 1 : 3;
    ref.headers(width, height, n, hs, vs);

    // DIB rows are stored bottom-up, so picture row 0 is the last one in memory. Pixels are in
    // blue, green, red order.
    const auto at = [&](int x, int y) {
        return pixels.data() + static_cast<std::size_t>(height - 1 - y) * stride +
               static_cast<std::size_t>(x * bpp);
    };
    const float* m = ref.tables.ColorMatrix.data();
    const float* off = ref.tables.ColorOffset.data();

    int bw = (width + 7) / 8;
    int bh = (height + 7) / 8;
    // With halved chroma each group spans two luminance blocks, so an odd count is rounded up. A
    // width of 150 gives 19 blocks, then 20.
    if (hs == 2 && bw % 2) {
        ++bw;
    }
    if (vs == 2 && bh % 2) {
        ++bh;
    }
    // The blocks added by rounding up are never filled below and so stay all zero, which decodes
    // as mid-grey.
    std::vector<int> lumaStore(gray ? 0 : static_cast<std::size_t>(bw * bh * 64), 0);

    float block[64];
    ref.component = 1;
    ref.tableSel = 0;
    for (int y0 = 0; y0 <= height - 1; y0 += 8) {
        const int r = std::min(height - 1 - y0, 7);
        for (int x0 = 0; x0 <= width - 1; x0 += 8) {
            for (int i = 0; i < 64; ++i) {
                block[i] = 0;
            }
            for (int i = 0; i <= r; ++i) {
                for (int j = 0; j < 8; ++j) {
                    // Samples outside the picture stay 0, which is mid-grey once the offset of
                    // -128 has been applied.
                    if (x0 + j > width - 1) {
                        block[8 * i + j] = 0;
                        continue;
                    }
                    const std::uint8_t* p = at(x0 + j, y0 + i);
                    block[8 * i + j] =
                        static_cast<float>(double(p[1]) * m[1] + double(p[2]) * m[0] +
                                           double(p[0]) * m[2] + double(off[0]));
                }
            }
            ref.quantise(block, 0);
            // Grey blocks are coded in plain raster order, so they can go out at once. Colour
            // blocks must wait to be interleaved with their chroma.
            if (gray) {
                ref.encodeBlock();
            } else {
                std::copy(ref.coef, ref.coef + 64,
                          lumaStore.begin() + ((y0 / 8) * bw + x0 / 8) * 64);
            }
        }
    }
    if (!gray) {
        int xmax = width - 1;
        int ymax = height - 1;
        if (hs == 2) {
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x <= width - 2; x += 2) {
                    for (int c = 0; c < 3; ++c) {
                        // The target column never lies right of the pair being read, so working in
                        // place destroys nothing still needed. The average rounds down.
                        at(x / 2, y)[c] =
                            static_cast<std::uint8_t>((at(x, y)[c] + at(x + 1, y)[c]) / 2);
                    }
                }
                // An odd last column has no partner and is copied. Width 5 gives columns 0 and 1
                // from pairs and column 2 from column 4.
                if (width % 2) {
                    for (int c = 0; c < 3; ++c) {
                        at((width - 1) / 2, y)[c] = at(width - 1, y)[c];
                    }
                }
            }
            xmax = (width - 1) / 2;
        }
        // Runs on the already halved columns, so the rounding down happens twice. The pairs 0, 1
        // and 1, 2 average to 0 and 1 and then to 0, although the mean of all four is 1.
        if (vs == 2) {
            for (int i = 0; i <= height - 2; i += 2) {
                for (int x = 0; x <= xmax; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        at(x, i / 2)[c] =
                            static_cast<std::uint8_t>((at(x, i)[c] + at(x, i + 1)[c]) / 2);
                    }
                }
            }
            if (height % 2) {
                for (int x = 0; x <= xmax; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        at(x, (height - 1) / 2)[c] = at(x, height - 1)[c];
                    }
                }
            }
            ymax = (height - 1) / 2;
        }
        float cr[64];
        for (int y0 = 0; y0 <= ymax; y0 += 8) {
            const int r = std::min(ymax - y0, 7);
            for (int x0 = 0; x0 <= xmax; x0 += 8) {
                for (int i = 0; i < 64; ++i) {
                    block[i] = 0;
                    cr[i] = 0;
                }
                for (int i = 0; i <= r; ++i) {
                    for (int j = 0; j < 8 && x0 + j <= xmax; ++j) {
                        const std::uint8_t* p = at(x0 + j, y0 + i);
                        const double b = p[0], g = p[1], rr = p[2];
                        block[8 * i + j] =
                            static_cast<float>(g * m[4] + rr * m[3] + b * m[5] + double(off[1]));
                        cr[8 * i + j] =
                            static_cast<float>(g * m[7] + rr * m[6] + b * m[8] + double(off[2]));
                    }
                }
                for (int i = 0; i < hs * vs; ++i) {
                    ref.component = 1;
                    ref.tableSel = 0;
                    // Maps block i of the group to its place in the luminance grid. With both
                    // halvings, bw 20, y0 8, x0 16 and i 3, it is (2 + 1) * 20 + 4 + 1 = 65.
                    const int index = ((y0 / 8) * vs + i / hs) * bw + (x0 / 8) * hs + i % hs;
                    std::copy(lumaStore.begin() + index * 64, lumaStore.begin() + index * 64 + 64,
                              ref.coef);
                    ref.encodeBlock();
                }
                ref.component = 2;
                ref.tableSel = 1;
                ref.quantise(block, 1);
                ref.encodeBlock();
                ref.component = 3;
                ref.quantise(cr, 1);
                ref.encodeBlock();
            }
        }
    }
    // Fills the last byte with 1 bits; three pending bits take five more. Going through writeBits
    // keeps the zero after a resulting 0xFF.
    if (ref.bitCount > 0) {
        ref.writeBits(ref.bits.LowBitMask[static_cast<std::size_t>(8 - ref.bitCount)],
                      8 - ref.bitCount);
    }
    ref.byte(0xFF);
    ref.byte(0xD9);
    return ref.out;
}

} // namespace kavrel::jpeg::test
