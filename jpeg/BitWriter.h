#pragma once

#include "JpegFile.h"

#include <cstdint>

namespace kavrel::jpeg {

// Packs entropy-coded bits into bytes, most significant bit first, and stuffs a zero byte
// after every 0xFF byte (T.81 F.1.2.3). Pending bits are kept in a 64-bit accumulator and
// leave it four bytes at a time; the byte stream is the same as byte-by-byte output.
class BitWriter {
public:
    explicit BitWriter(JpegFile& file) : m_file(file) {}

    // Appends the low n bits of value (n <= 32; no bits above n may be set).
    void writeBits(std::uint32_t value, int n) {
        m_bits = (m_bits << n) | value;
        m_count += n;
        if (m_count >= 32) {
            m_count -= 32;
            emitWord(static_cast<std::uint32_t>(m_bits >> m_count));
        }
    }

    // Completes the last byte with 1-bits (T.81 B.1.1.5) and writes every pending byte.
    void padToByte() {
        const int partial = m_count % 8;
        if (partial != 0) {
            writeBits((1u << (8 - partial)) - 1u, 8 - partial);
        }
        while (m_count > 0) {
            m_count -= 8;
            emitByte(static_cast<std::uint8_t>(m_bits >> m_count));
        }
    }

    // Bits not yet written to the file.
    int pendingBits() const { return m_count; }

private:
    void emitByte(std::uint8_t byte) {
        m_file.putByte(byte);
        if (byte == 0xFF) {
            m_file.putByte(0x00);
        }
    }

    void emitWord(std::uint32_t word) {
        std::uint8_t* out = m_file.reserve(8);
        // A byte of the word is 0xFF exactly when the same byte of ~word is zero.
        const std::uint32_t inverted = ~word;
        if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {
            out[0] = static_cast<std::uint8_t>(word >> 24);
            out[1] = static_cast<std::uint8_t>(word >> 16);
            out[2] = static_cast<std::uint8_t>(word >> 8);
            out[3] = static_cast<std::uint8_t>(word);
            m_file.advance(out + 4);
            return;
        }
        for (int shift = 24; shift >= 0; shift -= 8) {
            const auto byte = static_cast<std::uint8_t>(word >> shift);
            *out++ = byte;
            if (byte == 0xFF) {
                *out++ = 0x00;
            }
        }
        m_file.advance(out);
    }

    JpegFile& m_file;
    std::uint64_t m_bits = 0;
    int m_count = 0;
};

} // namespace kavrel::jpeg
