// The photo of a frame shown below its pixel size: rendered from the picture itself, each photo
// pixel the average of the picture's pixels it covers, in the right place.

#include "PhotoRender.h"

#include <QImage>

#include <gtest/gtest.h>

namespace kavrel {
namespace {

// Independent values at neighbouring pixels: any sampling that skips or misplaces pixels shows.
QImage noise(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(
                x, y, qRgb(int(state >> 24), int((state >> 16) & 0xFF), int(state >> 8 & 0xFF)));
        }
    }
    return image;
}

// The mean of a step x step block of the picture, per channel.
QRgb blockMean(const QImage& picture, int left, int top, int step) {
    long r = 0, g = 0, b = 0;
    for (int y = top; y < top + step; ++y)
        for (int x = left; x < left + step; ++x) {
            const QRgb pixel = picture.pixel(x, y);
            r += qRed(pixel), g += qGreen(pixel), b += qBlue(pixel);
        }
    const double n = double(step) * step;
    return qRgb(int(r / n + 0.5), int(g / n + 0.5), int(b / n + 0.5));
}

int channelError(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

TEST(RenderPhoto, AScaledFrameAveragesThePicturesPixelsUnderEachPhotoPixel) {
    const QImage source = noise({2400, 2400});
    const PhotoPicture picture(source);
    // The frame is shown at half the photo's size, so one photo pixel is half a view pixel. With
    // the picture shown at a quarter of its size that is a 2 x 2 block of picture pixels; at a
    // sixth 3 x 3, an eighth 4 x 4, a sixteenth 8 x 8 (the last two averaged from the reduced
    // copies, each of them rounded once more).
    struct Case {
        int step;
        int tolerance;
    };
    for (const Case c : {Case{2, 1}, Case{3, 1}, Case{4, 2}, Case{8, 2}}) {
        const QSize shown(2400 / (2 * c.step), 2400 / (2 * c.step));
        // The picture starts 5 view pixels left of and 3 above the frame: 10 and 6 photo pixels,
        // so the photo begins at picture pixel (10 * step, 6 * step).
        const PhotoFraming framing{shown, QPoint(-5, -3), 0.5};
        const QImage photo = RenderPhoto(picture, framing, QSize(60, 80), {});
        ASSERT_EQ(photo.size(), QSize(60, 80));
        int worst = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 60; ++x)
                worst = std::max(
                    worst, channelError(photo.pixel(x, y), blockMean(source, (10 + x) * c.step,
                                                                     (6 + y) * c.step, c.step)));
        EXPECT_LE(worst, c.tolerance) << "step " << c.step;
    }
}

TEST(RenderPhoto, WhereThePictureEndsThePhotoShowsTheBackgroundAndTheRing) {
    QImage red(400, 400, QImage::Format_RGB32);
    red.fill(qRgb(200, 0, 0));
    const PhotoPicture picture(red);
    PhotoLook look;
    look.background = QColor(0, 0, 255);
    look.ring = QColor(0, 0, 0);
    // The picture (at a quarter: 100 view pixels) ends 20 view pixels = 40 photo pixels into a
    // photo framed at half its size.
    const QImage photo =
        RenderPhoto(picture, {QSize(100, 100), QPoint(-80, -80), 0.5}, {90, 90}, look);
    EXPECT_EQ(photo.pixel(20, 20), qRgb(200, 0, 0));
    EXPECT_EQ(photo.pixel(60, 60), qRgb(0, 0, 255));
    EXPECT_EQ(photo.pixel(60, 20), qRgb(0, 0, 255));
    EXPECT_EQ(photo.pixel(39, 39), qRgb(200, 0, 0));
    EXPECT_EQ(photo.pixel(40, 40), qRgb(0, 0, 255));
    for (int i = 0; i < 90; ++i) {
        EXPECT_EQ(photo.pixel(i, 0), qRgb(0, 0, 0));
        EXPECT_EQ(photo.pixel(89, i), qRgb(0, 0, 0));
    }
}

TEST(RenderPhoto, MorePhotoPixelsThanPicturePixelsAreASmoothEnlargement) {
    // A small camera still under a large profile's frame: 2 photo pixels per picture pixel.
    QImage still(100, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            still.setPixel(x, y, qRgb(x * 2, 0, x < 50 ? 0 : 255));
    const QImage photo =
        RenderPhoto(PhotoPicture(still), {QSize(100, 100), QPoint(0, 0), 0.5}, {200, 200}, {});
    ASSERT_EQ(photo.size(), QSize(200, 200));
    // Each picture pixel covers two photo pixels: the ramp is kept and rises smoothly.
    EXPECT_NEAR(qRed(photo.pixel(41, 100)), 40, 1);
    EXPECT_NEAR(qRed(photo.pixel(161, 7)), 160, 1);
    for (int x = 1; x < 199; ++x)
        EXPECT_LE(qRed(photo.pixel(x - 1, 50)), qRed(photo.pixel(x, 50)));
    EXPECT_EQ(qBlue(photo.pixel(20, 20)), 0);
    EXPECT_EQ(qBlue(photo.pixel(180, 20)), 255);
}

TEST(RenderCrop, EachPhotoPixelIsTheAverageOfTheCropsPixelsUnderIt) {
    const QImage source = noise({600, 600});
    // A crop of 3 x 3 source pixels a photo pixel, starting at (30, 45).
    const QImage photo = RenderCrop(source, QRectF(30, 45, 180, 240), QSize(60, 80), {});
    ASSERT_EQ(photo.size(), QSize(60, 80));
    int worst = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 60; ++x)
            worst = std::max(worst, channelError(photo.pixel(x, y),
                                                 blockMean(source, 30 + 3 * x, 45 + 3 * y, 3)));
    EXPECT_LE(worst, 1);
}

TEST(RenderCrop, PastTheImageIsBackgroundTheRingIsDrawnAndFewPixelsAreEnlargedSmoothly) {
    QImage red(100, 100, QImage::Format_RGB32);
    red.fill(qRgb(200, 0, 0));
    PhotoLook look;
    look.background = QColor(0, 0, 255);
    look.ring = QColor(0, 0, 0);
    // Two source pixels a photo pixel; the crop runs 20 source pixels past the right edge.
    const QImage shrunk = RenderCrop(red, QRectF(40, 0, 80, 80), QSize(40, 40), look);
    EXPECT_EQ(shrunk.pixel(10, 10), qRgb(200, 0, 0));
    EXPECT_EQ(shrunk.pixel(29, 10), qRgb(200, 0, 0));
    EXPECT_EQ(shrunk.pixel(30, 10), qRgb(0, 0, 255));
    EXPECT_EQ(shrunk.pixel(0, 20), qRgb(0, 0, 0));
    EXPECT_EQ(shrunk.pixel(39, 39), qRgb(0, 0, 0));

    QImage ramp(50, 50, QImage::Format_RGB32);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            ramp.setPixel(x, y, qRgb(x * 4, 0, 0));
    const QImage enlarged = RenderCrop(ramp, QRectF(0, 0, 50, 50), QSize(100, 100), {});
    ASSERT_EQ(enlarged.size(), QSize(100, 100));
    EXPECT_NEAR(qRed(enlarged.pixel(41, 50)), 80, 2);
    for (int x = 1; x < 99; ++x)
        EXPECT_LE(qRed(enlarged.pixel(x - 1, 50)), qRed(enlarged.pixel(x, 50)));
    EXPECT_TRUE(RenderCrop(ramp, QRectF(), QSize(10, 10), {}).isNull());
}

TEST(FrameScaleFor, APhotoThatFitsIsShownAtItsPixelSizeALargerOneAtTheScaleThatFits) {
    EXPECT_EQ(FrameScaleFor({150, 210}, {500, 300}), 1.0);
    EXPECT_EQ(FrameScaleFor({413, 579}, {500, 579}), 1.0);
    EXPECT_DOUBLE_EQ(FrameScaleFor({413, 579}, {500, 289.5}), 0.5);
    EXPECT_DOUBLE_EQ(FrameScaleFor({400, 100}, {200, 300}), 0.5);
    EXPECT_EQ(FrameScaleFor({}, {200, 300}), 1.0);
}

} // namespace
} // namespace kavrel
