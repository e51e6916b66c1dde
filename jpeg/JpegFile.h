#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace kavrel::jpeg {

// The output file of one save. Bytes go to an exclusively created temporary file beside the
// target, through a buffer; finish() moves the complete file over the target in one rename.
// So the target never holds a partial JPEG, a link planted under the temporary name cannot
// be followed, and after any failure the temporary file is gone. The first failure is kept
// (with its description) and makes every later write a no-op.
class JpegFile {
public:
    JpegFile();
    ~JpegFile();
    JpegFile(const JpegFile&) = delete;
    JpegFile& operator=(const JpegFile&) = delete;

    // Creates the temporary file in the target's folder; false when that is impossible
    // (missing folder, no permission). Nothing is created then.
    bool create(const std::filesystem::path& target);

    void putByte(std::uint8_t value) {
        if (m_pos == m_end) {
            flushBuffer();
        }
        *m_pos++ = value;
    }
    // 16-bit fields of the JPEG syntax are big-endian.
    void putWord(std::uint16_t value) {
        putByte(static_cast<std::uint8_t>(value >> 8));
        putByte(static_cast<std::uint8_t>(value & 0xFF));
    }
    void putBytes(const std::uint8_t* data, std::size_t count);

    // Room for at least count bytes (count <= MaxRoom) at the returned position; the caller
    // stores there and hands back the position after its last byte with advance().
    static constexpr std::size_t MaxRoom = 4096;
    std::uint8_t* reserve(std::size_t count) {
        if (static_cast<std::size_t>(m_end - m_pos) < count) {
            flushBuffer();
        }
        return m_pos;
    }
    void advance(std::uint8_t* position) { m_pos = position; }

    // Writes what is buffered, closes the file and moves it over the target. On any failure
    // the temporary file is removed, the target is left as it was, and false is returned.
    bool finish();
    // Closes and removes an unfinished file.
    void discard();

    bool failed() const { return !m_error.empty(); }
    const std::string& error() const { return m_error; }

private:
    void flushBuffer();
    void fail(const std::string& what, int errorNumber);

    std::FILE* m_file = nullptr;
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    std::vector<std::uint8_t> m_buffer;
    std::uint8_t* m_pos = nullptr;
    std::uint8_t* m_end = nullptr;
    std::string m_error;
};

} // namespace kavrel::jpeg
