#pragma once

#include "OutputBuffer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace kavrel::jpeg {

// A bit writer's state held in locals while blocks are coded.
struct BitCursor {
    std::uint64_t bits; // the pending bits are the low count bits
    unsigned count;     // 0..7 between codes
    std::uint8_t* out;  // where the next whole byte goes, unstuffed
};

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

    using Cursor = BitCursor;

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
    // Between blocks of a run coded with one cursor: room for the next block's codes.
    void makeRoom(Cursor& cursor) {
        if (static_cast<std::size_t>(cursor.out - m_area.data()) > AreaBytes - MaxBlockBytes)
            [[unlikely]] {
            end(cursor);
            cursor = begin();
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

    // Appends count whole bytes and then the low tailCount (0..7) bits of tail, as if each
    // had been written by a code: the bits of part of an MCU row made elsewhere.
    void append(const std::uint8_t* bytes, std::size_t count, std::uint64_t tail,
                unsigned tailCount);

    // Completes the last byte with 1-bits (T.81 B.1.1.5) and hands every byte to the output.
    void padToByte() {
        if (m_count != 0) {
            writeBits((1u << (8 - m_count)) - 1u, 8 - m_count);
        }
        flushArea();
    }

    static void storeBigEndian(std::uint8_t* at, std::uint64_t value) {
        if constexpr (std::endian::native == std::endian::little) {
            value = __builtin_bswap64(value);
        }
        std::memcpy(at, &value, sizeof value);
    }
    // How far ahead of where it reads append asks for the bytes (a hint; past the end too).
    static constexpr std::size_t PrefetchAhead = 1024;
    static void prefetchLine([[maybe_unused]] const std::uint8_t* at) {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(at);
#endif
    }
    static std::uint64_t loadBigEndian(const std::uint8_t* at) {
        std::uint64_t value;
        std::memcpy(&value, at, sizeof value);
        if constexpr (std::endian::native == std::endian::little) {
            value = __builtin_bswap64(value);
        }
        return value;
    }

private:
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
    // Eight bytes beyond the area: every code stores a whole word. Not cleared: only bytes
    // written by the codes are read.
    std::array<std::uint8_t, AreaBytes + 8> m_area;
    std::uint8_t* m_end = m_area.data();
};

// The entropy-coded bits of part of an MCU row, made on any thread into memory of their own,
// unstuffed, for the coding thread to append in order (BitWriter::append). Codes are put with
// the same cursor as the bit writer's.
class RowBits {
public:
    using Cursor = BitWriter::Cursor;

    explicit RowBits(std::size_t capacity)
        : m_bytes(std::make_unique_for_overwrite<std::uint8_t[]>(capacity + 8)),
          m_capacity(capacity) {}

    // Empties the bits, keeping the memory.
    void clear() {
        m_used = 0;
        m_bits = 0;
        m_count = 0;
    }
    Cursor begin() { return {m_bits, m_count, m_bytes.get() + m_used}; }
    void end(const Cursor& cursor) {
        m_used = static_cast<std::size_t>(cursor.out - m_bytes.get());
        m_bits = cursor.bits;
        m_count = cursor.count;
    }
    // Room for the next block's codes at the cursor (the memory may move, on this thread).
    void makeRoom(Cursor& cursor) {
        constexpr std::size_t bytes = BitWriter::MaxBlockBytes;
        const auto used = static_cast<std::size_t>(cursor.out - m_bytes.get());
        if (used + bytes > m_capacity) [[unlikely]] {
            const std::size_t capacity = std::max(m_capacity + m_capacity / 2, used + bytes);
            auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity + 8);
            std::copy_n(m_bytes.get(), used, grown.get());
            m_bytes = std::move(grown);
            m_capacity = capacity;
            cursor.out = m_bytes.get() + used;
        }
    }

    const std::uint8_t* bytes() const { return m_bytes.get(); }
    std::size_t size() const { return m_used; }
    // The bits after the whole bytes: the low tailCount() bits of tail().
    std::uint64_t tail() const {
        return m_count == 0 ? 0 : m_bits & ((std::uint64_t{1} << m_count) - 1);
    }
    unsigned tailCount() const { return m_count; }

private:
    // Eight bytes beyond the capacity: every code stores a whole word.
    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::size_t m_capacity;
    std::size_t m_used = 0;
    std::uint64_t m_bits = 0;
    unsigned m_count = 0;
};

inline void BitWriter::append(const std::uint8_t* bytes, std::size_t count, std::uint64_t tail,
                              unsigned tailCount) {
    // The whole bytes go straight into the output, after the area's: each word of eight shifted
    // by the pending bits and stuffed in the same pass. Only the coding thread appends, and
    // every row's bits go through here, so this is what the threads' coding waits on.
    flushArea();
    const unsigned k = m_count;
    std::uint64_t carry = m_bits & ((std::uint64_t{1} << k) - 1);
    std::size_t i = 0;
    // Input bytes per part, stuffed into at most twice as many.
    constexpr std::size_t PartBytes = OutputBuffer::MaxRoom / 2;
    while (i + 8 <= count) {
        const std::size_t stop = i + std::min((count - i) / 8 * 8, PartBytes);
        std::uint8_t* out = m_output.reserve(2 * PartBytes);
        for (; i != stop; i += 8) {
            // The bytes were made on another core and lie in its cache: ask for them ahead.
            if (i % 64 == 0) {
                prefetchLine(bytes + i + PrefetchAhead);
            }
            const std::uint64_t word = loadBigEndian(bytes + i);
            // carry << (64 - k) without a shift by 64 when k is 0 (carry is 0 then).
            const std::uint64_t shifted = (carry << 1 << (63 - k)) | (word >> k);
            carry = word & ((std::uint64_t{1} << k) - 1);
            storeBigEndian(out, shifted);
            // A byte is 0xFF exactly when the same byte of ~shifted is zero.
            const std::uint64_t inverted = ~shifted;
            if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0)
                [[likely]] {
                out += 8;
                continue;
            }
            for (int j = 56; j >= 0; j -= 8) {
                out = putStuffed(out, static_cast<std::uint8_t>(shifted >> j));
            }
        }
        m_output.advance(out);
    }
    m_bits = carry;
    Cursor cursor = begin();
    for (; i < count; ++i) {
        put(cursor, bytes[i], 8);
    }
    if (tailCount != 0) {
        put(cursor, tail, tailCount);
    }
    end(cursor);
}

} // namespace kavrel::jpeg
