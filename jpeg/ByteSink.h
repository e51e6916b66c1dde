#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavrel::jpeg {

// Where the bytes of one encode go: a file (JpegFile) or memory (MemorySink). The first
// failure is kept with its description; the encoder stops writing once the sink has failed.
class ByteSink {
public:
    virtual ~ByteSink() = default;

    // Prepares a fresh output before the first byte. False when no output can be made (a
    // folder that cannot be written): nothing exists then and no failure is recorded.
    virtual bool open() = 0;
    // Appends count bytes; a failure is recorded, not thrown.
    virtual void write(const std::uint8_t* data, std::size_t count) = 0;
    // Completes the output once every byte is written. False, with the description in
    // error(), when anything failed; nothing of the output remains then.
    virtual bool finish() = 0;
    // Throws away an output that will not be finished.
    virtual void discard() = 0;
    // A hint before the first write: about this many bytes will follow.
    virtual void expect(std::size_t) {}

    bool failed() const { return !m_error.empty(); }
    const std::string& error() const { return m_error; }

protected:
    void fail(std::string description) {
        if (m_error.empty()) {
            m_error = description.empty() ? std::string("cannot write") : std::move(description);
        }
    }
    void clearFailure() { m_error.clear(); }

private:
    std::string m_error;
};

// Collects the bytes of one encode in memory, e.g. to try several qualities before one is
// written. Runs out of memory by throwing std::bad_alloc, which the encoder reports.
class MemorySink final : public ByteSink {
public:
    bool open() override {
        m_bytes.clear();
        clearFailure();
        return true;
    }
    void write(const std::uint8_t* data, std::size_t count) override {
        m_bytes.insert(m_bytes.end(), data, data + count);
    }
    bool finish() override { return !failed(); }
    void discard() override { m_bytes.clear(); }
    // Room made at once: growing the vector while coding copies it and touches fresh pages on
    // the coding thread, which every other thread waits for.
    void expect(std::size_t bytes) override { m_bytes.reserve(m_bytes.size() + bytes); }

    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    std::vector<std::uint8_t> takeBytes() { return std::move(m_bytes); }

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace kavrel::jpeg
