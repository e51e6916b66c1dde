#include "JpegFile.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <system_error>

namespace kavrel::jpeg {

namespace {

// Attempts at a fresh temporary name before giving up (each name is random).
constexpr int NameAttempts = 32;

std::string describe(int errorNumber) {
    return std::generic_category().message(errorNumber);
}

// The random part of a temporary name. The generator is seeded once per process: making a
// random_device for every save was a large part of a small one. Names need only be unlikely
// to be taken; creating the file exclusively is what makes them safe.
std::uint64_t randomName() {
    static std::mutex mutex;
    static std::mt19937_64 random = [] {
        std::random_device seed;
        return std::mt19937_64((std::uint64_t{seed()} << 32) ^ seed());
    }();
    std::lock_guard lock(mutex);
    return random();
}

} // namespace

JpegFile::JpegFile(std::filesystem::path target) : m_target(std::move(target)) {}

JpegFile::~JpegFile() {
    discard();
}

bool JpegFile::open() {
    discard();
    clearFailure();
    if (m_target.empty() || !m_target.has_filename()) {
        return false;
    }
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        // In the target's folder, so that the rename stays on one file system; a name of its
        // own, so that a target with the longest name the file system allows gets one too,
        // with the program's prefix, so that the next start knows one a kill left behind.
        char name[32];
        std::snprintf(name, sizeof name, ".kavrel-%016llx.tmp",
                      static_cast<unsigned long long>(randomName()));
        std::filesystem::path candidate = m_target.parent_path() / name;
        // "x": fail if anything, a dangling link included, already has this name.
        std::FILE* file = std::fopen(candidate.string().c_str(), "wbx");
        if (file) {
            // The encoder hands over large blocks: unbuffered, each becomes one write, with
            // no buffer to allocate (nor the file's block size to ask) first.
            std::setvbuf(file, nullptr, _IONBF, 0);
            m_file = file;
            m_temporary = std::move(candidate);
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

void JpegFile::write(const std::uint8_t* data, std::size_t count) {
    if (failed()) {
        return;
    }
    if (!m_file) {
        fail("no output file is open", 0);
        return;
    }
    errno = 0;
    if (std::fwrite(data, 1, count, m_file) != count) {
        fail("cannot write", errno);
    }
}

void JpegFile::fail(const std::string& what, int errorNumber) {
    std::string description = what + " " + m_target.string();
    if (errorNumber != 0) {
        description += ": " + describe(errorNumber);
    }
    ByteSink::fail(std::move(description));
}

bool JpegFile::finish() {
    if (!m_file) {
        fail("no output file is open", 0);
        return false;
    }
    if (!failed()) {
        errno = 0;
        if (std::fflush(m_file) != 0) {
            fail("cannot write", errno);
        }
    }
    errno = 0;
    const int closed = std::fclose(m_file);
    m_file = nullptr;
    if (closed != 0) {
        fail("cannot close", errno);
    }
    std::error_code code;
    if (!failed()) {
        std::filesystem::rename(m_temporary, m_target, code);
        if (code) {
            ByteSink::fail("cannot replace " + m_target.string() + ": " + code.message());
        }
    }
    if (failed()) {
        std::filesystem::remove(m_temporary, code);
        m_temporary.clear();
        return false;
    }
    m_temporary.clear();
    return true;
}

void JpegFile::discard() {
    if (m_file) {
        // The file is removed next, so a failing close loses nothing.
        static_cast<void>(std::fclose(m_file));
        m_file = nullptr;
    }
    if (!m_temporary.empty()) {
        std::error_code code;
        std::filesystem::remove(m_temporary, code);
        m_temporary.clear();
    }
}

} // namespace kavrel::jpeg
