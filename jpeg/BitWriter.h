#pragma once

#include "OutputBuffer.h"

#include <cstdint>

namespace kavrel::jpeg {

// Packs entropy-coded bits into bytes, most significant bit first, and stuffs a zero byte
// after every 0xFF byte (T.81 F.1.2.3). Pending bits are kept in a 64-bit accumulator that
// leaves eight bytes at a time when it is full; the byte stream is the same as
// byte-by-byte output.
class BitWriter {
public:
    explicit BitWriter(OutputBuffer& output) : m_output(output) {}

    // The most bytes one block can add: a DC code with its extra bits (20 bits), at most
    // 63 AC codes with theirs (26 bits each) or ZRLs, the 64 bits that may be pending,
    // every byte stuffed.
    static constexpr std::size_t MaxBlockBytes = 512;

    // The writer's state held in locals while a block is coded, so that the stores of
    // output bytes cannot make the compiler reload it after every code.
    struct Cursor {
        std::uint64_t bits; // the pending bits are the low 64 - free bits
        int free;
        std::uint8_t* out;
    };

    Cursor begin(std::size_t room) { return {m_bits, m_free, m_output.reserve(room)}; }
    void end(const Cursor& cursor) {
        m_bits = cursor.bits;
        m_free = cursor.free;
        m_output.advance(cursor.out);
    }

    // Appends the low n bits of value (n <= 32; no bits above n may be set). The cursor
    // must have room for the bytes that this makes.
    static void put(Cursor& cursor, std::uint32_t value, int n) {
        cursor.free -= n;
        if (cursor.free >= 0) {
            cursor.bits = (cursor.bits << n) | value;
            return;
        }
        // The accumulator is full: complete it with the high bits of value, write it, and
        // keep the rest of value pending (bits above them leave before the next write).
        const int fitting = n + cursor.free; // the free bits before this call, 0..31
        emitWord(cursor, (cursor.bits << fitting) | (std::uint64_t{value} >> -cursor.free));
        cursor.free += 64;
        cursor.bits = value;
    }

    void writeBits(std::uint32_t value, int n) {
        Cursor cursor = begin(32);
        put(cursor, value, n);
        end(cursor);
    }

    // Completes the last byte with 1-bits (T.81 B.1.1.5) and writes every pending byte.
    void padToByte() {
        Cursor cursor = begin(32);
        const int partial = (64 - cursor.free) % 8;
        if (partial != 0) {
            put(cursor, (1u << (8 - partial)) - 1u, 8 - partial);
        }
        for (int pending = 64 - cursor.free; pending > 0; pending -= 8) {
            emitByte(cursor, static_cast<std::uint8_t>(cursor.bits >> (pending - 8)));
        }
        cursor.free = 64;
        cursor.bits = 0;
        end(cursor);
    }

private:
    static void emitByte(Cursor& cursor, std::uint8_t byte) {
        *cursor.out++ = byte;
        if (byte == 0xFF) {
            *cursor.out++ = 0x00;
        }
    }

    static void emitWord(Cursor& cursor, std::uint64_t word) {
        // A byte of the word is 0xFF exactly when the same byte of ~word is zero.
        const std::uint64_t inverted = ~word;
        if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0) {
            for (int i = 0; i < 8; ++i) {
                cursor.out[i] = static_cast<std::uint8_t>(word >> (56 - 8 * i));
            }
            cursor.out += 8;
            return;
        }
        for (int shift = 56; shift >= 0; shift -= 8) {
            emitByte(cursor, static_cast<std::uint8_t>(word >> shift));
        }
    }

    OutputBuffer& m_output;
    std::uint64_t m_bits = 0;
    int m_free = 64;
};

} // namespace kavrel::jpeg
