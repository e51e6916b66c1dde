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

    // The most bytes one block can add: a DC code with its extra bits (20 bits), at most
    // 63 AC codes with theirs (26 bits each) or ZRLs, the bits still pending, every byte
    // stuffed.
    static constexpr std::size_t MaxBlockBytes = 512;

    // The writer's state held in locals while a block is coded, so that the stores of
    // output bytes cannot make the compiler reload it after every code.
    struct Cursor {
        std::uint64_t bits;
        int count;
        std::uint8_t* out;
    };

    Cursor begin(std::size_t room) { return {m_bits, m_count, m_file.reserve(room)}; }
    void end(const Cursor& cursor) {
        m_bits = cursor.bits;
        m_count = cursor.count;
        m_file.advance(cursor.out);
    }

    // Appends the low n bits of value (n <= 32; no bits above n may be set). The cursor
    // must have room for the bytes that this makes.
    static void put(Cursor& cursor, std::uint32_t value, int n) {
        cursor.bits = (cursor.bits << n) | value;
        cursor.count += n;
        if (cursor.count >= 32) {
            cursor.count -= 32;
            emitWord(cursor, static_cast<std::uint32_t>(cursor.bits >> cursor.count));
        }
    }

    void writeBits(std::uint32_t value, int n) {
        Cursor cursor = begin(8);
        put(cursor, value, n);
        end(cursor);
    }

    // Completes the last byte with 1-bits (T.81 B.1.1.5) and writes every pending byte.
    void padToByte() {
        Cursor cursor = begin(16);
        const int partial = cursor.count % 8;
        if (partial != 0) {
            put(cursor, (1u << (8 - partial)) - 1u, 8 - partial);
        }
        while (cursor.count > 0) {
            cursor.count -= 8;
            const auto byte = static_cast<std::uint8_t>(cursor.bits >> cursor.count);
            *cursor.out++ = byte;
            if (byte == 0xFF) {
                *cursor.out++ = 0x00;
            }
        }
        end(cursor);
    }

    // Bits not yet written to the file.
    int pendingBits() const { return m_count; }

private:
    static void emitWord(Cursor& cursor, std::uint32_t word) {
        std::uint8_t* out = cursor.out;
        // A byte of the word is 0xFF exactly when the same byte of ~word is zero.
        const std::uint32_t inverted = ~word;
        if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {
            out[0] = static_cast<std::uint8_t>(word >> 24);
            out[1] = static_cast<std::uint8_t>(word >> 16);
            out[2] = static_cast<std::uint8_t>(word >> 8);
            out[3] = static_cast<std::uint8_t>(word);
            cursor.out = out + 4;
            return;
        }
        for (int shift = 24; shift >= 0; shift -= 8) {
            const auto byte = static_cast<std::uint8_t>(word >> shift);
            *out++ = byte;
            if (byte == 0xFF) {
                *out++ = 0x00;
            }
        }
        cursor.out = out;
    }

    JpegFile& m_file;
    std::uint64_t m_bits = 0;
    int m_count = 0;
};

} // namespace kavrel::jpeg
