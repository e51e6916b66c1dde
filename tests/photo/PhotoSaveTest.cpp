// The window grab and the shared save road, on a real picture box under the offscreen platform.

#include "PhotoSave.h"
#include "GrabWindowPicture.h"
#include "PhotoImage.h"
#include "PhotoPicture.h"
#include "PictureBox.h"

#include "Failure.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace
