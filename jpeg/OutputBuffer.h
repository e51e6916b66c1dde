#pragma once

#include "ByteSink.h"

#include <cstdint>
#include <memory>

namespace kavrel::jpeg {

// The encoder's buffered way into its sink: segment bytes one at a time, entropy-coded
// bytes through reserve/advance, so that the hot path is a store into memory and the sink
// sees large writes. Once the sink has failed, bytes are dropped.
class OutputBuffer {
public:
    // The buffer is not cleared: every byte is written before it is handed on.
    explicit OutputBuffer(ByteSink& sink)
        : m_sink(sink), m_buffer(std::make_unique_for_overwrite<std::uint8_t[]>(BufferSize)) {
        m_pos = m_buffer.get();
        m_end = m_buffer.get() + BufferSize;
    }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    ByteSink& sink() { return m_sink; }
    bool failed() const { return m_sink.failed(); }

    void putByte(std::uint8_t value) {
        if (m_pos == m_end) {
            flush();
        }
        *m_pos++ = value;
    }
    // 16-bit fields of the JPEG syntax are big-endian.
    void putWord(std::uint16_t value) {
        putByte(static_cast<std::uint8_t>(value >> 8));
        putByte(static_cast<std::uint8_t>(value & 0xFF));
    }
    void putBytes(const std::uint8_t* data, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            putByte(data[i]);
        }
    }

    // Room for at least count bytes (count <= MaxRoom) at the returned position; the caller
    // stores there and hands back the position after its last byte with advance().
    static constexpr std::size_t MaxRoom = 4096;
    std::uint8_t* reserve(std::size_t count) {
        if (static_cast<std::size_t>(m_end - m_pos) < count) {
            flush();
        }
        return m_pos;
    }
    void advance(std::uint8_t* position) { m_pos = position; }

    // Hands what is buffered to the sink.
    void flush() {
        const auto count = static_cast<std::size_t>(m_pos - m_buffer.get());
        m_pos = m_buffer.get();
        if (count != 0 && !m_sink.failed()) {
            m_sink.write(m_buffer.get(), count);
        }
    }

private:
    static constexpr std::size_t BufferSize = 64 * 1024;

    ByteSink& m_sink;
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::uint8_t* m_pos = nullptr;
    std::uint8_t* m_end = nullptr;
};

} // namespace kavrel::jpeg
