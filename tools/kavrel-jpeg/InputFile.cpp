/*
 * Gives a file's bytes as one pointer and length, backed either by a read-only mapping or by a
 * heap copy. open() tries map() first, and map() sets tryReading when a plain stream read should
 * be tried instead; read() then fills m_copy. One of two versions of map() and unmap() is
 * compiled, for Windows or for POSIX. The destructor releases a mapping, while m_copy frees
 * itself.
 */
#include "InputFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <filesystem>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

InputFile::~InputFile() {
    unmap();
}

bool InputFile::open(const char* path, std::string& why) {
    bool tryReading = false;
    if (map(path, why, tryReading)) {
        return true;
    }
    // When tryReading stays false, map() has already put the reason in why; otherwise read() sets
    // it if it fails too.
    return tryReading && read(path, why);
}

bool InputFile::read(const char* path, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = std::strerror(errno);
        return false;
    }
    // To its end in growing steps, without seeking: a pipe has no size to ask. Not cleared
    // first: only the bytes read are used.
    std::size_t capacity = std::size_t{1} << 20;
    m_copy = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    m_size = 0;
    for (;;) {
        in.read(reinterpret_cast<char*>(m_copy.get() + m_size),
                static_cast<std::streamsize>(capacity - m_size));
        m_size += static_cast<std::size_t>(in.gcount());
        // A read cut short by the end sets eofbit and failbit. A 3 MiB file takes 1 MiB, 1 MiB,
        // then 1 of the 2 MiB asked for at capacity 4 MiB. A file of exactly 1 MiB needs a second
        // pass that gets 0 bytes.
        if (!in) {
            break;
        }
        capacity *= 2;
        auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        std::memcpy(grown.get(), m_copy.get(), m_size);
        m_copy = std::move(grown);
    }
    // failbit alone proves nothing here, since reaching the end sets it as well.
    if (in.bad() || !in.eof()) {
        why = "read error";
        return false;
    }
    // Set only after the last reallocation, which would leave an earlier pointer dangling. An
    // empty file gives a non-null pointer and size 0.
    m_data = m_copy.get();
    return true;
}

#if defined(_WIN32)

bool InputFile::map(const char* path, std::string& why, bool& tryReading) {
    const std::wstring name = std::filesystem::path(path).wstring();
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        tryReading = true; // the stream read says why
        return false;
    }
    LARGE_INTEGER size{};
    HANDLE mapping = nullptr;
    // Windows cannot map an empty file, so mapping stays null and read() takes over.
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    }
    CloseHandle(file);
    if (!mapping) {
        tryReading = true;
        return false;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(mapping); // the view keeps the mapping
    if (!view) {
        tryReading = true;
        return false;
    }
    static_cast<void>(why);
    m_mapping = view;
    m_data = static_cast<const std::uint8_t*>(view);
    m_size = static_cast<std::size_t>(size.QuadPart);
    return true;
}

void InputFile::unmap() {
    if (m_mapping) {
        UnmapViewOfFile(m_mapping);
        m_mapping = nullptr;
    }
}

#else

bool InputFile::map(const char* path, std::string& why, bool& tryReading) {
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    // Final, unlike on Windows: tryReading stays false.
    if (file < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        ::close(file);
        tryReading = true; // a pipe or an empty file: read what there is
        return false;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    void* view = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
    ::close(file); // the mapping keeps the file
    if (view == MAP_FAILED) {
        tryReading = true;
        return false;
    }
    // Read front to back, by the encoder's threads: the system may read ahead.
    madvise(view, size, MADV_SEQUENTIAL);
    m_mapping = view;
    m_data = static_cast<const std::uint8_t*>(view);
    m_size = size;
    return true;
}

void InputFile::unmap() {
    if (m_mapping) {
        // munmap needs the mapped length, so m_size must not change while m_mapping is set.
        munmap(m_mapping, m_size);
        m_mapping = nullptr;
    }
}

#endif
