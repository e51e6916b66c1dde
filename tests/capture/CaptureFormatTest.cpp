#include "CaptureFormat.h"
#include "PreviewMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace kavrel {
namespace {

CameraFormat raw(int width, int height, float rate) {
    return {QSize(width, height), rate, rate, false};
}
CameraFormat mjpeg(int width, int height, float rate) {
    return {QSize(width, height), rate, rate, true};
}

// What a common 1080p USB webcam lists: every size uncompressed, the large ones slowly, and
// every size as MJPEG at 30 frames per second.
const QList<CameraFormat> Webcam1080{
    raw(640, 480, 30),   raw(160, 120, 30),    raw(176, 144, 30),    raw(320, 240, 30),
    raw(352, 288, 30),   raw(424, 240, 30),    raw(640, 360, 30),    raw(800, 448, 30),
    raw(800, 600, 24),   raw(848, 480, 30),    raw(960, 540, 15),    raw(1024, 576, 15),
    raw(1280, 720, 10),  raw(1600, 896, 7.5f), raw(1920, 1080, 5),   mjpeg(640, 480, 30),
    mjpeg(352, 288, 30), mjpeg(800, 600, 30),  mjpeg(1280, 720, 30), mjpeg(1920, 1080, 30),
};
// An older 720p webcam: no 800 x 600, and 720p only slowly when uncompressed.
const QList<CameraFormat> Webcam720{
    raw(640, 480, 30),   raw(320, 240, 30),   raw(352, 288, 30),
    raw(640, 360, 30),   raw(960, 544, 10),   raw(1280, 720, 10),
    mjpeg(640, 480, 30), mjpeg(960, 544, 30), mjpeg(1280, 720, 30),
};

// The camera window's preview: pic_Capture's inside on a 96-dpi screen.
constexpr QSize Preview{351, 287};

// The frame of a photo on the preview: its own size when it fits, else scaled down to fit.
QSize frameFor(QSize photo) {
    const double scale = std::min(
        {1.0, double(Preview.width()) / photo.width(), double(Preview.height()) / photo.height()});
    return QSize(int(std::lround(photo.width() * scale)), int(std::lround(photo.height() * scale)));
}

struct FormatCase {
    const char* name;
    QList<CameraFormat> formats;
    QSize photo;
    std::optional<CameraFormat> chosen;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class ChooseCaptureFormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(ChooseCaptureFormatTest, SmallestThatKeepsThePhotoAtOneToOne) {
    const FormatCase& c = GetParam();
    const std::optional<CameraFormat> chosen =
        ChooseCaptureFormat(c.formats, {c.photo, frameFor(c.photo)}, Preview);
    ASSERT_EQ(chosen.has_value(), c.chosen.has_value());
    if (!chosen)
        return;
    EXPECT_EQ(chosen->resolution, c.chosen->resolution);
    EXPECT_EQ(chosen->maxFrameRate, c.chosen->maxFrameRate);
    EXPECT_EQ(chosen->compressed, c.chosen->compressed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseCaptureFormatTest,
    testing::Values(
        // The built-in 150 x 210 photo: the smallest picture that fills the preview at 1:1,
        // uncompressed rather than MJPEG at the same size and rate.
        FormatCase{"BuiltIn", Webcam1080, {150, 210}, raw(352, 288, 30)},
        // 一寸, 小二寸, 二寸: the frame is scaled to fit the preview, so the camera must deliver
        // as many pixels more.
        FormatCase{"OneInch", Webcam1080, {295, 413}, raw(640, 480, 30)},
        FormatCase{"SmallTwoInch", Webcam1080, {390, 567}, raw(800, 600, 24)},
        FormatCase{"TwoInch", Webcam1080, {413, 579}, raw(800, 600, 24)},
        // 1280 x 720 uncompressed gives 10 frames a second: the MJPEG one is smooth.
        FormatCase{"SmoothBeforeUncompressed", Webcam720, {390, 567}, mjpeg(1280, 720, 30)},
        // Exactly large enough counts; one pixel short does not.
        FormatCase{"ExactlyLargeEnough",
                   {raw(351, 287, 30), raw(640, 480, 30)},
                   {150, 210},
                   raw(351, 287, 30)},
        FormatCase{
            "OnePixelShort", {raw(350, 287, 30), raw(640, 480, 30)}, {150, 210}, raw(640, 480, 30)},
        // A slow format that is large enough loses to a larger smooth one, and is taken when it
        // is the only one large enough.
        FormatCase{"SmoothBeforeSmaller",
                   {raw(352, 288, 5), raw(640, 480, 15)},
                   {150, 210},
                   raw(640, 480, 15)},
        FormatCase{"OnlySlowIsLargeEnough",
                   {raw(320, 240, 30), raw(352, 288, 5)},
                   {150, 210},
                   raw(352, 288, 5)},
        // Nothing large enough: the largest smooth format, so the photo is enlarged least.
        FormatCase{"NoneLargeEnough",
                   {raw(160, 120, 30), raw(320, 240, 30), raw(352, 288, 5)},
                   {413, 579},
                   raw(320, 240, 30)},
        FormatCase{"NoFormats", {}, {150, 210}, std::nullopt},
        FormatCase{"EmptySizesIgnored", {raw(0, 0, 30)}, {150, 210}, std::nullopt}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(PreviewScale, IsTheFrameScaleButNeverEnlarges) {
    EXPECT_DOUBLE_EQ(PreviewScale({{150, 210}, {150, 210}}), 1.0);
    EXPECT_DOUBLE_EQ(PreviewScale({}), 1.0);
    EXPECT_DOUBLE_EQ(PreviewScale({{400, 600}, {200, 300}}), 0.5);
    // A frame of another shape: the axis that is shrunk more.
    EXPECT_DOUBLE_EQ(PreviewScale({{400, 600}, {200, 290}}), 290.0 / 600.0);
    EXPECT_DOUBLE_EQ(PreviewScale({{100, 100}, {300, 300}}), 1.0);
}

TEST(PreviewMapping, MirroredPreviewShowsTheFrameFromItsRightEdge) {
    const QRectF onPreview(10, 20, 150, 210);
    EXPECT_EQ((PreviewMapping{{352, 288}, 1.0, false}.toFrame(onPreview)), onPreview);
    // Preview columns 10..159 show frame columns 341..192.
    EXPECT_EQ((PreviewMapping{{352, 288}, 1.0, true}.toFrame(onPreview)),
              QRectF(192, 20, 150, 210));
    // At half scale a preview pixel covers two frame pixels.
    EXPECT_EQ((PreviewMapping{{704, 576}, 0.5, true}.toFrame(onPreview)),
              QRectF(384, 40, 300, 420));
}

// The preview's layout on the camera window's view for a delivered frame: the built-in photo's
// frame at its own pixels from the corner; a profile's frame at the photo's scale, centred; a
// frame too small for that scaled only as far as it covers the view, never enlarged.
struct LayoutCase {
    const char* name;
    QSize frame;
    QSize photo;
    double scale;
    QPoint origin;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class PreviewLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(PreviewLayoutTest, ScalesAndPlacesTheFrame) {
    const LayoutCase& c = GetParam();
    const FormatRequest request{c.photo, c.photo.isEmpty() ? QSize() : frameFor(c.photo)};
    const PreviewMapping mapping = PreviewLayout(c.frame, request, Preview, false);
    EXPECT_DOUBLE_EQ(mapping.scale, c.scale);
    EXPECT_EQ(mapping.origin, c.origin);
    EXPECT_EQ(mapping.frame, c.frame);
}

// 二寸's frame on the preview is 205 x 287 for 413 x 579: 287 / 579 view pixels per photo pixel.
constexpr double TwoInchScale = 287.0 / 579.0;

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewLayoutTest,
    testing::Values(
        LayoutCase{"BuiltInAtTheCorner", {352, 288}, {150, 210}, 1.0, {0, 0}},
        LayoutCase{"BuiltInLargerFrameUnscaled", {640, 480}, {}, 1.0, {0, 0}},
        LayoutCase{"BuiltInSmallerFrameUnscaled", {320, 240}, {150, 210}, 1.0, {0, 0}},
        // 1280 x 720 at 287 / 579 is 634.5 x 356.9, centred on 351 x 287.
        LayoutCase{"ProfileScaledAndCentred", {1280, 720}, {413, 579}, TwoInchScale, {-142, -35}},
        // 640 x 480 at the photo's scale (317 x 238) would not cover the view: 287 / 480.
        LayoutCase{"TooSmallCoversTheView", {640, 480}, {413, 579}, 287.0 / 480.0, {-16, 0}},
        LayoutCase{"NeverEnlarged", {320, 240}, {413, 579}, 1.0, {0, 0}},
        LayoutCase{"NoFrameYet", {}, {413, 579}, 1.0, {0, 0}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// The still's place under a frame of the view, in camera pixels, mirrored or not: at the
// photo's scale one camera pixel per photo pixel, from the corner the frame covers.
TEST(StillFraming, MapsTheFrameIntoCameraPixels) {
    const FormatRequest request{{413, 579}, frameFor({413, 579})};
    const QRectF frameOnView(60, 0, 205, 287);
    for (const bool mirrored : {false, true}) {
        const PreviewMapping mapping = PreviewLayout({1280, 720}, request, Preview, mirrored);
        const PhotoFraming framing = StillFraming(mapping, frameOnView, PreviewScale(request));
        EXPECT_EQ(framing.pictureSize, QSize(1280, 720));
        EXPECT_EQ(framing.viewPixelsPerPhotoPixel, 1.0) << mirrored;
        // Left edge 60 + 142 view pixels from the frame's corner: 202 / scale = 407.5.
        const double left = (60 - mapping.origin.x()) / TwoInchScale;
        const double right = left + 205 / TwoInchScale;
        const int corner = int(std::lround(mirrored ? 1280 - right : left));
        EXPECT_EQ(framing.picturePlace, QPoint(-corner, -int(std::lround(35 / TwoInchScale))))
            << mirrored;
    }
    // A frame shown above the photo's scale: fewer camera pixels than photo pixels.
    const PreviewMapping small = PreviewLayout({640, 480}, request, Preview, false);
    EXPECT_DOUBLE_EQ(
        StillFraming(small, frameOnView, PreviewScale(request)).viewPixelsPerPhotoPixel,
        TwoInchScale / (287.0 / 480.0));
}

} // namespace
} // namespace kavrel
