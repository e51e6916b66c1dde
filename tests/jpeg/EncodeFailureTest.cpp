/*
 * Checks what a JPEG encode leaves on disk when it is refused or fails, and how it treats the
 * largest sizes and a link at the target. The tests work in a fresh temporary directory, and where
 * something could be lost they put known bytes there first. After EncodeDIBToJPEG they compare the
 * result, the error text, the old bytes and the directory listing. Refused input leaves the error
 * text empty, while a failed write or replacement names the path in it.
 */
#include "JpegFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

#ifdef __unix__
#include <sys/resource.h>
#endif

namespace kavrel::jpeg {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A JPEG file starts with 0xFF 0xD8, so these three bytes cannot be mistaken for encoder output,
// whole or partial.
const Bytes OldContent = {'o', 'l', 'd'};

TEST(EncodeDIBToJPEG, RefusesBadInputWithoutTouchingAnyFile) {
    struct Case {
        const char* name;
        // A lambda without captures converts to this plain function pointer. Each one changes a
        // single field, so a refusal can be put down to that field.
        void (*spoil)(BitmapInfoHeader&);
    };
    const Case cases[] = {
        {"top-down rows",
         [](BitmapInfoHeader& h) {
             h.height = -210;
         }},
        {"16 bits per pixel",
         [](BitmapInfoHeader& h) {
             h.bitCount = 16;
         }},
        {"8 bits per pixel",
         [](BitmapInfoHeader& h) {
             h.bitCount = 8;
         }},
        {"compressed",
         [](BitmapInfoHeader& h) {
             h.compression = 1;
         }},
        {"two planes",
         [](BitmapInfoHeader& h) {
             h.planes = 2;
         }},
        {"zero width",
         [](BitmapInfoHeader& h) {
             h.width = 0;
         }},
        {"zero height",
         [](BitmapInfoHeader& h) {
             h.height = 0;
         }},
        {"negative width",
         [](BitmapInfoHeader& h) {
             h.width = -150;
         }},
        {"width above 65535",
         [](BitmapInfoHeader& h) {
             // 65536 is the first value that does not fit the 16-bit size fields of a JPEG frame;
             // the next test shows 65535 being accepted.
             h.width = 65536;
         }},
        {"height above 65535",
         [](BitmapInfoHeader& h) {
             h.height = 65536;
         }},
        {"pixels shorter than the rows",
         [](BitmapInfoHeader& h) {
             // The header now claims one row more than the 210 the pixels were made for, so
             // reading the last row would run past the buffer.
             h.height = 211;
         }},
    };
    const test::Dib dib = test::naturalDib(150, 210);
    for (const Case& c : cases) {
        test::TempDir dir;
        const auto path = dir / "photo.jpg";
        test::writeFile(path, OldContent);
        // The spoiling works on a copy, because the picture is shared by all the cases.
        BitmapInfoHeader header = dib.header;
        c.spoil(header);
        std::string error;
        EXPECT_FALSE(EncodeDIBToJPEG(&header, dib.pixels, path, PhotoOptions, &error)) << c.name;
        EXPECT_EQ(error, "") << c.name;
        EXPECT_EQ(test::readFile(path), OldContent) << c.name;
        // The listing would also show a temporary file left beside the target under another name.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"photo.jpg"}) << c.name;
    }

    // Here no file exists beforehand, so an entry in the directory could only come from a refused
    // call.
    test::TempDir dir;
    EXPECT_FALSE(EncodeDIBToJPEG(nullptr, dib.pixels, dir / "a.jpg", PhotoOptions));
    EXPECT_FALSE(EncodeDIBToJPEG(&dib.header, {}, dir / "b.jpg", PhotoOptions));
    EXPECT_FALSE(EncodeDIBToJPEG(&dib.header, dib.pixels, "", PhotoOptions));
    EXPECT_TRUE(dir.entries().empty());
}

TEST(EncodeDIBToJPEG, AcceptsTheLargestDimensionWithThePixelBytesExactly) {
    const test::Dib wide = test::naturalDib(65535, 1);
    const test::Dib tall = test::naturalDib(1, 65535);
    for (const test::Dib* dib : {&wide, &tall}) {
        // Exactly the bytes the rows need, in a buffer of their own, so that a sanitizer
        // build catches any read beyond them.
        const std::vector<std::uint8_t> pixels(dib->pixels);
        test::TempDir dir;
        ASSERT_TRUE(EncodeDIBToJPEG(&dib->header, pixels, dir / "edge.jpg", PhotoOptions));
        // libjpeg-turbo reads no more than 65500 samples a line, so check the frame itself.
        const Bytes jpeg = test::readFile(dir / "edge.jpg");
        // The iterators below reach offset 29, so a short file has to end the test here.
        ASSERT_GT(jpeg.size(), 600u);
        // Height comes before width, each with its high byte first: the wide picture gives 00 01
        // FF FF, the tall one FF FF 00 01.
        EXPECT_EQ(Bytes(jpeg.begin() + 25, jpeg.begin() + 29),
                  Bytes({static_cast<std::uint8_t>(dib->height() >> 8),
                         static_cast<std::uint8_t>(dib->height()),
                         static_cast<std::uint8_t>(dib->width() >> 8),
                         static_cast<std::uint8_t>(dib->width())}));
        // 0xFF 0xD9 is the end-of-image marker, so the file was written to its end.
        EXPECT_EQ(Bytes(jpeg.end() - 2, jpeg.end()), Bytes({0xFF, 0xD9}));
    }
}

#ifdef __unix__
// A file-size limit makes the file layer's writes fail part-way, as a full disk does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process. It has to be ignored before the limit drops, so
        // that an oversized write returns an error instead.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        // Lowering just the soft limit lets the destructor raise it again without privilege.
        limit.rlim_cur = bytes;
        m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        // The limit goes back before the handler; in the other order a write in between could
        // still raise the signal with its old effect.
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    bool active() const { return m_active; }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int);
    bool m_active = false;
};

TEST(EncodeDIBToJPEG, FailingWriteIsReportedAndLeavesNoPartialFile) {
    // Noise compresses badly, which keeps the encoded file well above the limit set below.
    const test::Dib dib = test::noiseDib(1024, 1024);
    test::TempDir dir;
    const auto path = dir / "photo.jpg";
    test::writeFile(path, OldContent);
    std::string error;
    // Starting from true means that a false result must have come from the call.
    bool written = true;
    {
        // The limit holds for the whole process, so this scope ends before the checks read files
        // or print.
        FileSizeLimit limit(100 * 1024);
        ASSERT_TRUE(limit.active());
        written = EncodeDIBToJPEG(&dib.header, dib.pixels, path, 0x364, &error);
    }
    EXPECT_FALSE(written);
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_EQ(test::readFile(path), OldContent);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"photo.jpg"});

    // The next save of the same picture is unaffected.
    ASSERT_TRUE(EncodeDIBToJPEG(&dib.header, dib.pixels, path, 0x364, &error));
    // The string still held the failure text from the first call, so this also shows that a
    // successful call clears it.
    EXPECT_EQ(error, "");
    EXPECT_TRUE(test::decodeJpeg(test::readFile(path)).ok);
}

// The write fails while helper threads are still making rows: they stop, and the file
// goes as it does on one thread.
TEST(EncodeDIBToJPEG, FailingWriteInAThreadedEncodeLeavesNoPartialFile) {
    const test::Dib dib = test::noiseDib(2048, 1024);
    test::TempDir dir;
    const auto path = dir / "photo.jpg";
    test::writeFile(path, OldContent);
    std::string error;
    bool written = true;
    {
        FileSizeLimit limit(256 * 1024);
        ASSERT_TRUE(limit.active());
        // Declared after the limit, the file object is destroyed before it, so its cleanup also
        // runs while the limit is in force.
        JpegFile file(path);
        written = EncodeDIBToJPEG(&dib.header, dib.pixels, file, {0x364, 0}, {8, nullptr}, &error);
    }
    EXPECT_FALSE(written);
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_EQ(test::readFile(path), OldContent);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"photo.jpg"});
}

#endif

TEST(EncodeDIBToJPEG, TargetThatCannotBeReplacedIsReportedAndLeavesNoFile) {
    const test::Dib dib = test::naturalDib(16, 16);
    test::TempDir dir;
    const auto path = dir / "photo.jpg";
    std::filesystem::create_directory(path);
    // With a file inside, the directory can be neither replaced by renaming a file over it nor
    // deleted by a plain remove.
    test::writeFile(path / "inside", OldContent);
    std::string error;
    EXPECT_FALSE(EncodeDIBToJPEG(&dib.header, dib.pixels, path, PhotoOptions, &error));
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"photo.jpg"});
    EXPECT_EQ(test::readFile(path / "inside"), OldContent);
}

#ifdef __unix__
// Creating links needs no privilege here.
TEST(EncodeDIBToJPEG, DoesNotFollowALinkPlantedAtTheTarget) {
    const test::Dib dib = test::naturalDib(16, 16);
    test::TempDir dir;
    const auto victim = dir / "victim.txt";
    test::writeFile(victim, OldContent);
    const auto path = dir / "photo.jpg";
    std::filesystem::create_symlink(victim, path);
    ASSERT_TRUE(EncodeDIBToJPEG(&dib.header, dib.pixels, path, PhotoOptions));
    // Opening the path for writing would have followed the link and overwritten this file. Its old
    // bytes, and a path that is no longer a link, show that the link itself was replaced.
    EXPECT_EQ(test::readFile(victim), OldContent);
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_TRUE(test::decodeJpeg(test::readFile(path)).ok);
}
#endif

} // namespace
} // namespace kavrel::jpeg
