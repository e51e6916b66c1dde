// The side-by-side pyramid scan against dlib's own detector call on the same grey pixels: the
// same boxes, confidences and order, with the frontal filter alone and with the stock five.

#include "PyramidScan.h"
#include "Portraits.h"

#include <gtest/gtest.h>

namespace kavrel::face {
namespace {

using namespace test;

dlib::array2d<unsigned char> grey(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_Grayscale8);
    dlib::array2d<unsigned char> pixels(image.height(), image.width());
    for (int y = 0; y < image.height(); ++y)
        std::copy_n(image.constScanLine(y), image.width(), &pixels[y][0]);
    return pixels;
}

TEST(ScanPyramid, FindsExactlyWhatDlibsDetectorFinds) {
    const Portrait hopper = GraceHopper();
    const std::vector<QImage> pictures = {
        hopper.image,
        SideBySide(hopper.image, Mirrored(hopper).image),
        Placed(hopper, QSize(640, 480), QPointF(200, 40), 0.6).image,
        Blurred(hopper, 2).image,
        Landscape(),
        Garden(),
        QImage(40, 30, QImage::Format_RGB32), // smaller than one window: a single level
    };
    dlib::frontal_face_detector stock = dlib::get_frontal_face_detector();
    dlib::frontal_face_detector frontal(stock.get_scanner(), stock.get_overlap_tester(),
                                        stock.get_w(0));
    QThreadPool pool;
    int compared = 0;
    for (dlib::frontal_face_detector* detector : {&frontal, &stock}) {
        for (const QImage& picture : pictures) {
            const dlib::array2d<unsigned char> pixels = grey(picture);
            std::vector<dlib::rect_detection> expected;
            (*detector)(pixels, expected);
            const std::vector<dlib::rect_detection> found = ScanPyramid(*detector, pixels, pool);
            ASSERT_EQ(found.size(), expected.size()) << picture.width() << "x" << picture.height();
            for (std::size_t i = 0; i < found.size(); ++i) {
                EXPECT_EQ(found[i].rect, expected[i].rect);
                EXPECT_EQ(found[i].detection_confidence, expected[i].detection_confidence);
                EXPECT_EQ(found[i].weight_index, expected[i].weight_index);
                ++compared;
            }
        }
    }
    // The portraits' faces were there to compare, not only empty lists.
    EXPECT_GE(compared, 8);
}

} // namespace
} // namespace kavrel::face
