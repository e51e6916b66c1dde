#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The bytes of an input file, read only. Mapped where the system can map it: reading 36 MB
// into fresh memory took longer than encoding it, while a mapping touches only the pages
// that are read, on whichever thread reads them. Read into memory of its own otherwise (a
// pipe, an empty file, a system without mappings).
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False, with the reason in why, when the file cannot be opened or read.
    bool open(const char* path, std::string& why);

    const std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    bool map(const char* path, std::string& why, bool& tryReading);
    bool read(const char* path, std::string& why);
    void unmap();

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::unique_ptr<std::uint8_t[]> m_copy; // when read rather than mapped
    void* m_mapping = nullptr;              // the mapped view, released by unmap()
};
