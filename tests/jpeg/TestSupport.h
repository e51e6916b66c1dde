#pragma once

// Shared helpers of the encoder tests: pictures, temporary folders, and decoding with
// libjpeg-turbo as an independent reader.

#include "EncodeDIBToJPEG.h"
#include "JpegTables.h"

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace kavrel::jpeg::test {

// A bottom-up bitmap with its header, built from top-down RGB pixels.
struct Dib {
    BitmapInfoHeader header{};
    std::vector<std::uint8_t> pixels;

    int width() const { return header.width; }
    int height() const { return header.height; }
};

struct Rgb {
    std::uint8_t r, g, b;
};

// rgb(x, y) with y = 0 at the top; fourth bytes of 32-bit pixels are filled with filler.
template <typename Source>
Dib makeDib(int width, int height, int bitCount, Source rgb, std::uint8_t filler = 0) {
    Dib dib;
    dib.header.size = 40;
    dib.header.width = width;
    dib.header.height = height;
    dib.header.planes = 1;
    dib.header.bitCount = static_cast<std::uint16_t>(bitCount);
    const std::size_t stride = dibStride(width, bitCount);
    dib.header.sizeImage = static_cast<std::uint32_t>(stride * static_cast<std::size_t>(height));
    dib.pixels.assign(stride * static_cast<std::size_t>(height), 0);
    const int bytes = bitCount / 8;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = dib.pixels.data() + static_cast<std::size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const Rgb c = rgb(x, y);
            std::uint8_t* p = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(bytes);
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            if (bytes == 4) {
                p[3] = filler;
            }
        }
    }
    return dib;
}

// A smooth picture with some texture, like a photo: gradients, a soft disc and noise.
Dib naturalDib(int width, int height, int bitCount = 24, unsigned seed = 1);
// Independent random bytes everywhere: the hardest case for every stage.
Dib noiseDib(int width, int height, int bitCount = 24, unsigned seed = 1);

// A folder of its own for one test, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
    // Names of every entry in the folder.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path m_path;
};

std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Encodes into a temporary file and returns the bytes (empty when the encoder said false).
std::vector<std::uint8_t> encodeToBytes(const Dib& dib, std::uint32_t options);

struct Decoded {
    bool ok = false;
    std::string error;
    std::vector<std::string> warnings;
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<std::uint8_t> samples; // top-down, interleaved RGB or gray
};

// Decodes with libjpeg-turbo (its accurate integer IDCT and smooth upsampling off).
Decoded decodeJpeg(const std::vector<std::uint8_t>& jpeg);

struct Coefficients {
    bool ok = false;
    std::string error;
    struct Component {
        int h = 0, v = 0; // sampling factors
        int widthInBlocks = 0, heightInBlocks = 0;
        std::vector<std::vector<int>> blocks; // [row * widthInBlocks + column][natural index]
    };
    std::vector<Component> components;
};

// The quantised DCT coefficients as libjpeg-turbo reads them from the file.
Coefficients readCoefficients(const std::vector<std::uint8_t>& jpeg);

// PSNR of decoded samples against the picture (RGB), or against its luminance when the
// file holds one component.
double psnr(const Dib& dib, const Decoded& decoded);

} // namespace kavrel::jpeg::test
