// The crown found in the picture against the one marked by hand, on faces of several people
// from several packages, as they are and at other sizes and places.

#include "FaceDetector.h"
#include "HeadEstimate.h"
#include "Portraits.h"

#include <gtest/gtest.h>

namespace kavrel::face {
namespace {

using namespace test;

TEST(FindCrown, FindsTheTopOfTheHeadMarkedByHand) {
    std::vector<Portrait> cases;
    for (const Portrait& p : HandMarked()) {
        cases.push_back(p);
        // Larger, and smaller in a wide picture (the portrait at the top: its own edge is not
        // a crown).
        cases.push_back(Placed(p, p.image.size() * 3, QPointF(0, 0), 2.0));
        cases.push_back(Placed(p, QSize(1600, 1200), QPointF(600, 0), 0.8));
    }
    for (const Portrait& p : cases) {
        const FaceDetection detection = SharedFaceDetector()->detect(p.image, 0.05);
        ASSERT_EQ(detection.faces.size(), 1u) << qPrintable(p.name);
        const DetectedFace& face = detection.faces[0];
        const HeadEstimate head = EstimateHead(face);
        // Dark hair before dark leaves: no crown is claimed, and the ratio stands in.
        if (p.name.startsWith(QStringLiteral("beard"))) {
            EXPECT_FALSE(face.crownY) << qPrintable(p.name);
            EXPECT_FALSE(head.crownMeasured);
            continue;
        }
        // The pictures as installed all show their crown; a derived one may not (the ratio then
        // stands in), but a crown claimed must be right.
        if (!p.name.contains(QLatin1Char('_'))) {
            EXPECT_TRUE(face.crownY) << qPrintable(p.name);
        }
        if (!face.crownY)
            continue;
        EXPECT_TRUE(head.crownMeasured);
        EXPECT_DOUBLE_EQ(head.crownY, *face.crownY);
        // Within 4 % of the head's height: about a pixel of a 150 x 210 photo.
        EXPECT_NEAR(*face.crownY, p.crownY, 0.04 * p.headHeight()) << qPrintable(p.name);
    }
}

} // namespace
} // namespace kavrel::face

namespace kavrel::face {
namespace {

TEST(FindCrown, ClaimsNoCrownWhereTheHeadRunsPastThePictureTop) {
    const Portrait hopper = GraceHopper();
    // The cap's top 60 pixels cut off, and a picture with nothing but the face's middle.
    for (const QImage& cut :
         {hopper.image.copy(0, 60, 512, 540), hopper.image.copy(150, 150, 230, 220)}) {
        const FaceDetection detection = SharedFaceDetector()->detect(cut, 0.05);
        ASSERT_EQ(detection.faces.size(), 1u);
        EXPECT_FALSE(detection.faces[0].crownY) << *detection.faces[0].crownY;
    }
}

} // namespace
} // namespace kavrel::face
