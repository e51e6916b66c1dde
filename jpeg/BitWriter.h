#pragma once

#include "OutputBuffer.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace kavrel::jpeg {

// Packs entropy-coded bits into bytes, most significant bit first, and stuffs a zero byte
// after every 0xFF byte (T.81 F.1.2.3). The codes go first, unstuffed, into an area of the
// writer's own: every code stores the eight bytes its bits reach and advances by the whole
// ones, with no branch; once the area may not hold another block, and when the last byte is
// completed, its bytes are copied into the output, stuffed. Fewer than eight bits stay
// pending between codes. The byte stream is the same as byte-by-byte output.
class BitWriter {
public:
    explicit BitWriter(OutputBuffer& output) : m_output(output) {}
    BitWriter(const BitWriter&) = delete;
    BitWriter& operator=(const BitWriter&) = delete;

    // The most unstuffed bytes one block can make: a DC code with its extra bits (20 bits)
    // and 63 AC codes with theirs (at most 27 bits each), or ZRLs, with 7 pending bits.
    static constexpr std::size_t MaxBlockBytes = (7 + 20 + 63 * 27 + 7) / 8;

    // The writer's state held in locals while a block is coded.
    struct Cursor {
        std::uint64_t bits; // the pending bits are the low count bits
        unsigned count;     // 0..7 between codes
        std::uint8_t* out;  // where the next whole byte goes, unstuffed
    };

    // Room for one block's codes (MaxBlockBytes) from begin() to end().
    Cursor begin() { return {m_bits, m_count, m_end}; }
    void end(const Cursor& cursor) {
        m_bits = cursor.bits;
        m_count = cursor.count;
        m_end = cursor.out;
        if (static_cast<std::size_t>(m_end - m_area.data()) > AreaBytes - MaxBlockBytes) {
            flushArea();
        }
    }

    // Appends the low n bits of value (1 <= n <= 57, so that they fit beside the pending
    // bits; no bits above n may be set). At most MaxBlockBytes between begin() and end().
    static void put(Cursor& cursor, std::uint64_t value, unsigned n) {
        cursor.bits = (cursor.bits << n) | value;
        cursor.count += n;
        // The pending bits, left-aligned, in file order; only the whole bytes count.
        storeBigEndian(cursor.out, cursor.bits << (64 - cursor.count));
        cursor.out += cursor.count >> 3;
        cursor.count &= 7;
    }

    void writeBits(std::uint32_t value, unsigned n) {
        if (n == 0) {
            return;
        }
        Cursor cursor = begin();
        put(cursor, value, n);
        end(cursor);
    }

    // Completes the last byte with 1-bits (T.81 B.1.1.5) and hands every byte to the output.
    void padToByte() {
        if (m_count != 0) {
            writeBits((1u << (8 - m_count)) - 1u, 8 - m_count);
        }
        flushArea();
    }

private:
    static void storeBigEndian(std::uint8_t* at, std::uint64_t value) {
        if constexpr (std::endian::native == std::endian::little) {
            value = __builtin_bswap64(value);
        }
        std::memcpy(at, &value, sizeof value);
    }

    void flushArea() {
        copyStuffed(m_area.data(), static_cast<std::size_t>(m_end - m_area.data()));
        m_end = m_area.data();
    }

    // Copies count bytes (at most AreaBytes) into the output with a zero after every 0xFF,
    // looking for 0xFF eight bytes at a time.
    void copyStuffed(const std::uint8_t* bytes, std::size_t count) {
        std::uint8_t* out = m_output.reserve(2 * AreaBytes);
        std::size_t i = 0;
        for (; i + 8 <= count; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            std::memcpy(out, &word, sizeof word);
            // A byte of the word is 0xFF exactly when the same byte of ~word is zero.
            const std::uint64_t inverted = ~word;
            if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0) {
                out += 8;
                continue;
            }
            for (std::size_t j = 0; j < 8; ++j) {
                out = putStuffed(out, bytes[i + j]);
            }
        }
        for (; i < count; ++i) {
            out = putStuffed(out, bytes[i]);
        }
        m_output.advance(out);
    }

    static std::uint8_t* putStuffed(std::uint8_t* out, std::uint8_t byte) {
        *out++ = byte;
        if (byte == 0xFF) {
            *out++ = 0x00;
        }
        return out;
    }

    // Stuffed, the area's bytes fit the output buffer's largest room.
    static constexpr std::size_t AreaBytes = OutputBuffer::MaxRoom / 2;
    static_assert(AreaBytes >= 2 * MaxBlockBytes);

    OutputBuffer& m_output;
    std::uint64_t m_bits = 0;
    unsigned m_count = 0;
    // Eight bytes beyond the area: every code stores a whole word.
    std::array<std::uint8_t, AreaBytes + 8> m_area{};
    std::uint8_t* m_end = m_area.data();
};

} // namespace kavrel::jpeg
