// The window grab and the shared save road, on a real picture box under the offscreen platform.

#include "PhotoSave.h"
#include "GrabWindowPicture.h"
#include "PhotoImage.h"
#include "PhotoPicture.h"
#include "PhotoProfile.h"
#include "PictureBox.h"

#include "ErrorLog.h"
#include "Failure.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kavrel;

namespace {

// A 150 x 210 box with a one-pixel border showing a picture of four coloured quarters.
struct PhotoBox {
    PhotoBox() : box(PictureBox::Border::FlatSingle) {
        QImage picture(150, 210, QImage::Format_RGB32);
        for (int y = 0; y < 210; ++y)
            for (int x = 0; x < 150; ++x)
                picture.setPixel(x, y,
                                 x < 75 ? (y < 105 ? 0xFFE04040 : 0xFF40E040)
                                        : (y < 105 ? 0xFF4040E0 : 0xFFE0E040));
        box.resize(150, 210);
        auto* image = new PhotoImage(box.client());
        image->setPicture(std::make_shared<const PhotoPicture>(picture));
        // The image's own border lies outside the box's client area.
        image->setGeometry(-1, -1, 150, 210);
        box.show();
    }
    std::function<QImage()> grab() {
        return [this] {
            return GrabWindowPicture(&box);
        };
    }
    PictureBox box;
};

QStringList filesIn(const QString& path) {
    QStringList names = QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

TEST(GrabWindowPicture, IsTheViewsPixelsBorderIncluded) {
    PhotoBox view;
    const QImage picture = GrabWindowPicture(&view.box);
    ASSERT_EQ(picture.size(), QSize(150, 210));
    EXPECT_EQ(picture.devicePixelRatio(), 1.0);
    const QRgb border = view.box.palette().color(QPalette::WindowText).rgb();
    for (int x = 0; x < 150; ++x) {
        EXPECT_EQ(picture.pixel(x, 0), border) << x;
        EXPECT_EQ(picture.pixel(x, 209), border) << x;
    }
    for (int y = 0; y < 210; ++y) {
        EXPECT_EQ(picture.pixel(0, y), border) << y;
        EXPECT_EQ(picture.pixel(149, y), border) << y;
    }
    // Inside the border: the box's client area, showing the picture as placed in it.
    EXPECT_EQ(picture.pixel(1, 1), 0xFFE04040u);
    EXPECT_EQ(picture.pixel(74, 104), 0xFFE04040u);
    EXPECT_EQ(picture.pixel(75, 105), 0xFFE0E040u);
    EXPECT_EQ(picture.pixel(148, 1), 0xFF4040E0u);
    EXPECT_EQ(picture.pixel(1, 208), 0xFF40E040u);
}

TEST(SavePhotoFile, ReplacesALinkNotWhatItPointsTo) {
    QTemporaryDir folder;
    const QString other = folder.filePath(QStringLiteral("operator-notes.txt"));
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    const QString target = folder.filePath(QStringLiteral("Student.jpg"));
    ASSERT_TRUE(QFile::link(other, target));

    PhotoBox view;
    QImage reloaded;
    ASSERT_TRUE(
        SavePhotoFile(view.grab(), target, [&](const QImage& bitmap) { reloaded = bitmap; }));

    EXPECT_EQ(reloaded.size(), QSize(150, 210));
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    QImageReader reader(target);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage photo = reader.read();
    ASSERT_EQ(photo.size(), QSize(150, 210));
    // The red quarter survives the round trip (quality 50, halved chroma).
    const QRgb red = photo.pixel(30, 40);
    EXPECT_GT(qRed(red), 180);
    EXPECT_LT(qGreen(red), 110);
    EXPECT_EQ(filesIn(folder.path()),
              (QStringList{QStringLiteral("Student.jpg"), QStringLiteral("operator-notes.txt")}));
}

// The photo folder is shared: the bitmap that waits across the pauses of a save holds the
// examinee's face, and a kill would leave it there under its name. It waits under no name.
TEST(SavePhotoFile, TheWaitingBitmapHasNoNameInThePhotoFolder) {
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("Student.jpg"));
    PhotoBox view;
    QStringList duringTheSave{QStringLiteral("(not called)")};
    ASSERT_TRUE(SavePhotoFile(view.grab(), target, [&](const QImage& bitmap) {
        EXPECT_EQ(bitmap.size(), QSize(150, 210));
        duringTheSave = filesIn(folder.path());
    }));
    EXPECT_EQ(duringTheSave, QStringList());
    EXPECT_EQ(filesIn(folder.path()), QStringList{QStringLiteral("Student.jpg")});
    EXPECT_TRUE(filesIn(UserStateFolder()).filter(QStringLiteral(".bmp")).isEmpty())
        << "nor in the private state folder";
}

TEST(SavePhotoFile, MissingFolderFailsWithItsNameAndWritesNothing) {
    QTemporaryDir folder;
    const QString missing = folder.filePath(QStringLiteral("gone"));
    PhotoBox view;
    try {
        SavePhotoFile(view.grab(), missing + QStringLiteral("/Student.jpg"));
        FAIL() << "the save did not fail";
    } catch (const Failure& failure) {
        EXPECT_TRUE(failure.description().contains(QDir::toNativeSeparators(missing)))
            << failure.description().toStdString();
    }
    EXPECT_TRUE(filesIn(folder.path()).isEmpty());
}

TEST(SavePhotoFile, OldPhotoThatCannotBeDeletedIsAFailure) {
    QTemporaryDir folder;
    // A folder under the photo's name cannot be removed as a file.
    const QString target = folder.filePath(QStringLiteral("Student.jpg"));
    ASSERT_TRUE(QDir().mkdir(target));
    PhotoBox view;
    EXPECT_THROW(SavePhotoFile(view.grab(), target), Failure);
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_EQ(filesIn(folder.path()), QStringList());
}

// The description of the failure that the save throws, or "" when it throws none.
QString saveFailure(QWidget* view, const QString& photoPath, bool deleteOldFirst = true) {
    try {
        SavePhotoFile([view] { return GrabWindowPicture(view); }, photoPath, {}, deleteOldFirst);
    } catch (const Failure& failure) {
        return failure.description();
    }
    return QString();
}

// The same on the road of any other profile, which replaces the old file once the new one is
// complete.
QString renderedSaveFailure(const QString& photoPath) {
    QImage photo(PresetProfiles()[0].pixels, QImage::Format_RGB32);
    photo.fill(Qt::gray);
    try {
        SaveRenderedPhoto(photo, PresetProfiles()[0], photoPath, false);
    } catch (const Failure& failure) {
        return failure.description();
    }
    return QString();
}

TEST(SavePhotoFile, RemovesNothingButAFileOrALinkUnderThePhotosName) {
    QTemporaryDir folder;
    PhotoBox view;
    struct Case {
        const char* name;
        std::function<bool(const QByteArray&)> make;
        mode_t type;
    };
    const Case cases[] = {
        {"FIFO", [](const QByteArray& path) { return ::mkfifo(path.constData(), 0666) == 0; },
         S_IFIFO},
        {"socket",
         [](const QByteArray& path) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             if (size_t(path.size()) >= sizeof address.sun_path)
                 return false;
             std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
             const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
             const bool bound =
                 ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
             ::close(listener);
             return bound;
         },
         S_IFSOCK},
        // As /dev/full is: a device node, which only root may make.
        {"device",
         [](const QByteArray& path) {
             return ::mknod(path.constData(), S_IFCHR | 0666, makedev(1, 7)) == 0;
         },
         S_IFCHR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = folder.filePath(QStringLiteral("%1.jpg").arg(c.name));
        const QByteArray name = QFile::encodeName(target);
        if (!c.make(name)) {
            ASSERT_EQ(c.type, mode_t(S_IFCHR)) << std::strerror(errno);
            std::printf("note: no device node without root, that case is not run\n");
            continue;
        }
        // Deleting first, or replacing once the new file is complete (a roster's retake): the
        // node is never removed, neither by a delete nor by the rename over it.
        const std::pair<const char*, std::function<QString()>> roads[] = {
            {"delete first",
             [&] {
                 return saveFailure(&view.box, target);
             }},
            {"replace when complete",
             [&] {
                 return saveFailure(&view.box, target, false);
             }},
            {"profile, replace when complete",
             [&] {
                 return renderedSaveFailure(target);
             }},
        };
        for (const auto& [road, save] : roads) {
            SCOPED_TRACE(road);
            const QString description = save();
            EXPECT_TRUE(description.contains(QDir::toNativeSeparators(target)))
                << description.toStdString();
            struct stat info {};
            ASSERT_EQ(::lstat(name.constData(), &info), 0) << "the node is gone";
            EXPECT_EQ(info.st_mode & S_IFMT, c.type);
            EXPECT_EQ(filesIn(folder.path()), QStringList{QFileInfo(target).fileName()});
        }
        ::unlink(name.constData());
    }
}

// A folder on a file system of a few bytes that this test alone sees: a tmpfs mounted in a
// mount namespace of the test's own thread, where the account may mount one (root). Elsewhere
// the file size limit of the process stands in for it, and writes fail with EFBIG instead.
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes) {
        const QByteArray path = QFile::encodeName(m_folder.path());
        const QByteArray options = "size=" + QByteArray::number(bytes);
        m_mounted = ::unshare(CLONE_NEWNS) == 0 &&
                    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                    ::mount("tmpfs", path.constData(), "tmpfs", 0, options.constData()) == 0;
        if (m_mounted)
            return;
        ::getrlimit(RLIMIT_FSIZE, &m_limit);
        const rlimit small{rlim_t(bytes), m_limit.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &small);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~SmallDisk() {
        if (m_mounted) {
            ::umount(QFile::encodeName(m_folder.path()).constData());
        } else {
            ::setrlimit(RLIMIT_FSIZE, &m_limit);
            std::signal(SIGXFSZ, m_signal);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_folder.path(); }
    int fullError() const { return m_mounted ? ENOSPC : EFBIG; }

private:
    QTemporaryDir m_folder;
    bool m_mounted = false;
    rlimit m_limit{};
    void (*m_signal)(int) = SIG_DFL;
};

void expectFullDiskFailure(const SmallDisk& disk) {
    PhotoBox view;
    const QString target = disk.path() + QStringLiteral("/Student.jpg");
    const QString description = saveFailure(&view.box, target);
    EXPECT_TRUE(description.contains(QDir::toNativeSeparators(target)))
        << description.toStdString();
    EXPECT_TRUE(description.contains(SystemReason(disk.fullError()))) << description.toStdString();
    EXPECT_FALSE(description.contains(QStringLiteral(".kavrel-")))
        << "the operator never sees the temporary file";
    EXPECT_EQ(filesIn(disk.path()), QStringList());
}

TEST(SavePhotoFile, DiskFullForTheBitmapNamesThePhotoAndTheSystemsReason) {
    const SmallDisk disk(16 * 1024);
    expectFullDiskFailure(disk);
}

TEST(SavePhotoFile, DiskFullForTheJpegNamesThePhotoAndTheSystemsReason) {
    // The bitmap of a 150 x 210 photo takes 94 974 bytes, 24 pages of a tmpfs: it fits, and
    // the JPEG written beside it does not.
    const SmallDisk disk(24 * 4096);
    if (!disk.mounted())
        GTEST_SKIP() << "this account may not mount a small file system; a file size limit "
                        "cannot let the bitmap through and stop the smaller JPEG";
    expectFullDiskFailure(disk);
}

TEST(SavePhotoFile, NameLongerThanTheFileSystemAllowsIsAFailureWithTheSystemsReason) {
    QTemporaryDir folder;
    PhotoBox view;
    const QString target = folder.filePath(QString(300, QLatin1Char('a')) + QStringLiteral(".jpg"));
    const QString description = saveFailure(&view.box, target);
    EXPECT_TRUE(description.contains(QDir::toNativeSeparators(target)))
        << description.toStdString();
    EXPECT_TRUE(description.contains(SystemReason(ENAMETOOLONG))) << description.toStdString();
    EXPECT_EQ(filesIn(folder.path()), QStringList());
}

TEST(SavePhotoFile, LongestNameTheFileSystemAllowsIsSaved) {
    QTemporaryDir folder;
    const long nameMax = ::pathconf(QFile::encodeName(folder.path()).constData(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 4);
    const QString target =
        folder.filePath(QString(int(nameMax) - 4, QLatin1Char('a')) + QStringLiteral(".jpg"));
    PhotoBox view;
    EXPECT_TRUE(SavePhotoFile(view.grab(), target));
    EXPECT_EQ(QImageReader(target).size(), QSize(150, 210));
    EXPECT_EQ(filesIn(folder.path()), QStringList{QFileInfo(target).fileName()});
}

} // namespace
