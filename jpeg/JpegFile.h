#pragma once

#include "ByteSink.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace kavrel::jpeg {

// The output file of one save. Bytes go to an exclusively created temporary file beside the
// target; finish() moves the complete file over the target in one rename. So the target
// never holds a partial JPEG, a link planted under the temporary name cannot be followed,
// and after any failure the temporary file is gone.
class JpegFile final : public ByteSink {
public:
    explicit JpegFile(std::filesystem::path target);
    ~JpegFile() override;
    JpegFile(const JpegFile&) = delete;
    JpegFile& operator=(const JpegFile&) = delete;

    // Creates the temporary file in the target's folder; false when that is impossible
    // (missing folder, no permission). Nothing is created then.
    bool open() override;
    void write(const std::uint8_t* data, std::size_t count) override;
    // Closes the file and moves it over the target. On any failure the temporary file is
    // removed, the target is left as it was, and false is returned.
    bool finish() override;
    // Closes and removes an unfinished file.
    void discard() override;

private:
    void fail(const std::string& what, int errorNumber);

    std::FILE* m_file = nullptr;
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
};

} // namespace kavrel::jpeg
