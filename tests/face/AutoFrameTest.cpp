// Auto-frame geometry: the head estimate, the crop that meets the targets, what happens at the
// picture's edges and sizes, the choice among several faces, and the guides; then the crops
// found on the real portrait against those computed from its hand-checked eyes and chin.

#include "AutoFrame.h"
#include "FaceDetector.h"
#include "Portraits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace kavrel::face {
namespace {

using namespace test;

// Width to height is 5:7, so a crop 400 pixels high is about 285.7 wide. That is more pixels than
// this photo needs, so tests about edges and sizes do not raise LowResolution as well; tests that
// want that flag pass 413 x 579 instead.
constexpr QSize Photo(150, 210);

// Derives the box from the landmarks so that the two agree: it reaches 0.6 eye distances beyond
// each eye and above the left one, and its bottom edge falls on chinY. Eyes at (100, 200) and
// (180, 196) with the chin at 330 give a box from x 52 to 228 and y 152 to 330. The crown is left
// unset.
DetectedFace faceWithLandmarks(QPointF left, QPointF right, double chinY) {
    DetectedFace face;
    // Horizontal distance only, so the left eye must have the smaller x; otherwise the box would
    // get a negative width.
    const double eyeDistance = right.x() - left.x();
    face.box = QRectF(left.x() - 0.6 * eyeDistance, left.y() - 0.6 * eyeDistance, 2.2 * eyeDistance,
                      chinY - left.y() + 0.6 * eyeDistance);
    face.eyes = Eyes{left, right};
    face.chin = QPointF((left.x() + right.x()) / 2.0, chinY);
    return face;
}

TEST(EstimateHead, PutsTheCrownAboveTheEyesByMoreThanTheChinIsBelowThem) {
    // The eyes are at different heights on purpose: the eye line must be their mean, (200 + 196) /
    // 2 = 198, which puts the chin 132 pixels below it.
    const HeadEstimate head = EstimateHead(faceWithLandmarks({100, 200}, {180, 196}, 330));
    EXPECT_DOUBLE_EQ(head.eyeY, 198.0);
    EXPECT_DOUBLE_EQ(head.chinY, 330.0);
    EXPECT_DOUBLE_EQ(head.centreX, 140.0);
    // No crown found in the picture: the ratio stands in.
    EXPECT_FALSE(head.crownMeasured);
    EXPECT_DOUBLE_EQ(head.crownY, 198.0 - HeadEstimate::CrownOverChin * 132.0);
    // With the crown k times as far above the eyes as the chin is below, the head is k + 1 such
    // distances high and the eyes lie k / (k + 1) of the way down from the crown.
    EXPECT_NEAR(HeadEstimate::eyeShare(),
                HeadEstimate::CrownOverChin / (HeadEstimate::CrownOverChin + 1.0), 1e-12);
    DetectedFace measured = faceWithLandmarks({100, 200}, {180, 196}, 330);
    // A crown found in the picture takes precedence over the ratio, and crownMeasured tells the
    // two sources apart.
    measured.crownY = 40.0;
    EXPECT_DOUBLE_EQ(EstimateHead(measured).crownY, 40.0);
    EXPECT_TRUE(EstimateHead(measured).crownMeasured);
}

TEST(EstimateHead, WithoutLandmarksTheBoxStandsIn) {
    DetectedFace face;
    // With neither eyes nor chin, the box's bottom edge serves as the chin, its middle as the
    // head's centre, and the eye line is taken 0.27 of the way down: 154 for this box.
    face.box = QRectF(100, 100, 200, 200);
    const HeadEstimate head = EstimateHead(face);
    EXPECT_DOUBLE_EQ(head.chinY, 300.0);
    EXPECT_DOUBLE_EQ(head.eyeY, 100.0 + 0.27 * 200.0);
    EXPECT_DOUBLE_EQ(head.centreX, 200.0);
}

TEST(EstimateHead, MatchesTheHandCheckedEyeLineAndChinOfTheRealPortrait) {
    const Portrait hopper = GraceHopper();
    const FaceDetection detection = SharedFaceDetector()->detect(hopper.image);
    // Asserted, not just expected, because the next line indexes the first face.
    ASSERT_EQ(detection.faces.size(), 1u);
    const HeadEstimate head = EstimateHead(detection.faces[0]);
    EXPECT_NEAR(head.eyeY, hopper.eyes.middle().y(), 4.0);
    EXPECT_NEAR(head.centreX, hopper.eyes.middle().x(), 4.0);
    EXPECT_NEAR(head.chinY, hopper.chinY, 8.0);
}

// A head of `height` pixels (a 400-pixel crop at the default targets) with its eyes at
// (centreX, eyeY).
HeadEstimate headAt(double centreX, double eyeY, double height = 260.0) {
    HeadEstimate head;
    head.centreX = centreX;
    head.eyeY = eyeY;
    // Uses the same proportion as EstimateHead's fallback, so these heads match what it would
    // estimate from eyes and chin. The chin follows from the crown, which makes the height exactly
    // the one asked for.
    head.crownY = eyeY - HeadEstimate::eyeShare() * height;
    head.chinY = head.crownY + height;
    return head;
}

TEST(FrameHead, MeetsTheTargetsWhenThePictureHasRoom) {
    // The default targets aim at a head of 0.65 and an eye line at 0.45 of the crop. The 260-pixel
    // head therefore wants 260 / 0.65 = 400 pixels of height, with the top at 400 - 180 = 220 and
    // the sides at about 357 and 643, well inside the picture.
    const FramingTargets targets;
    const Framing framing = FrameHead(headAt(500, 400), QSize(1000, 1000), Photo, targets);
    EXPECT_EQ(framing.crop, framing.wanted);
    EXPECT_EQ(framing.shortfalls, Shortfalls());
    EXPECT_DOUBLE_EQ(framing.crop.height(), 400.0);
    EXPECT_DOUBLE_EQ(framing.crop.width(), 400.0 * 150.0 / 210.0);
    EXPECT_DOUBLE_EQ(framing.crop.top(), 400.0 - 0.45 * 400.0);
    EXPECT_DOUBLE_EQ(framing.crop.center().x(), 500.0);
    EXPECT_DOUBLE_EQ(framing.headShare, 0.65);
    EXPECT_DOUBLE_EQ(framing.eyeShare, 0.45);
    EXPECT_DOUBLE_EQ(framing.centreOffset, 0.0);
}

TEST(FrameHead, TakesTheMiddleOfTheProfilesRanges) {
    FramingTargets targets;
    // Both ranges differ from the defaults, so the result must come from the targets passed in.
    // The head's middle is 0.75, which makes the crop about 346.7 pixels high, and the eyes'
    // middle is 0.35.
    targets.headMin = 0.70;
    targets.headMax = 0.80;
    targets.eyeMin = 0.30;
    targets.eyeMax = 0.40;
    const Framing framing = FrameHead(headAt(500, 400), QSize(1000, 1000), Photo, targets);
    EXPECT_DOUBLE_EQ(framing.headShare, 0.75);
    EXPECT_DOUBLE_EQ(framing.eyeShare, 0.35);
}

TEST(FrameHead, StopsAtThePicturesEdgesAndSaysWhichOnes) {
    struct Case {
        const char* name;
        HeadEstimate head;
        Shortfalls shortfalls;
    };
    // Each head wants a crop of about 285.7 x 400, reaching 142.9 to either side, 180 above the
    // eyes and 220 below. At x 40 the left side would be at -102.9, at y 60 the top at -120, and
    // at y 960 the bottom at 1180. The corner case must report both edges together.
    const Case cases[] = {
        {"left", headAt(40, 400), Shortfall::LeftEdge},
        {"right", headAt(960, 400), Shortfall::RightEdge},
        {"top", headAt(500, 60), Shortfall::TopEdge},
        {"bottom", headAt(500, 960), Shortfall::BottomEdge},
        {"top left corner", headAt(40, 60), Shortfall::TopEdge | Shortfall::LeftEdge},
    };
    for (const Case& c : cases) {
        const Framing framing = FrameHead(c.head, QSize(1000, 1000), Photo, FramingTargets{});
        EXPECT_EQ(framing.shortfalls, c.shortfalls) << c.name;
        // As near as the picture allows: same size, moved inside.
        EXPECT_EQ(framing.crop.size(), framing.wanted.size()) << c.name;
        EXPECT_TRUE(QRectF(0, 0, 1000, 1000).contains(framing.crop)) << c.name;
        // Moving the crop leaves its height alone, so the head still fills 260 / 400 of it; what
        // suffers is the position of the eyes or the centring.
        EXPECT_DOUBLE_EQ(framing.headShare, 0.65) << c.name;
    }
    const Framing left = FrameHead(headAt(40, 400), QSize(1000, 1000), Photo, FramingTargets{});
    EXPECT_DOUBLE_EQ(left.crop.left(), 0.0);
    // The crop pushed back to x 0 has its middle at about 142.9 while the head's is still at 40. A
    // negative offset thus means that the head is left of the crop's middle.
    EXPECT_LT(left.centreOffset, -0.2);
}

TEST(FrameHead, ReducesACropLargerThanThePictureAndFlagsTooFewPixels) {
    // The head wants a 400-pixel crop in a 300 x 300 picture.
    const Framing framing = FrameHead(headAt(150, 150), QSize(300, 300), Photo, {});
    EXPECT_DOUBLE_EQ(framing.wanted.height(), 400.0);
    // The height is what limits the crop here; the width shrinks with it to about 214.3 so that
    // the photo's shape is kept. The head then fills 260 / 300, about 0.87, instead of 0.65.
    EXPECT_DOUBLE_EQ(framing.crop.height(), 300.0);
    EXPECT_DOUBLE_EQ(framing.crop.width(), 300.0 * 150.0 / 210.0);
    EXPECT_TRUE(QRectF(0, 0, 300, 300).contains(framing.crop));
    EXPECT_GT(framing.headShare, 0.8);
    // The wanted crop would run from y -30 to 370, past both the top and the bottom. Even reduced
    // to 300 pixels high it has more pixels than the 150 x 210 photo, so LowResolution must stay
    // clear.
    EXPECT_TRUE(framing.shortfalls & Shortfall::TopEdge);
    EXPECT_TRUE(framing.shortfalls & Shortfall::BottomEdge);
    EXPECT_FALSE(framing.shortfalls & Shortfall::LowResolution);

    // Fewer picture pixels than the photo has: the photo would be enlarged.
    const Framing small = FrameHead(headAt(500, 400, 100), QSize(1000, 1000), QSize(413, 579), {});
    // A 100-pixel head wants a crop only about 153.8 pixels high, far below the photo's 579. It
    // lies well inside the picture, so no edge flag may accompany this one.
    EXPECT_EQ(small.shortfalls, Shortfalls(Shortfall::LowResolution));
}

TEST(ChooseFace, TakesTheLargestOrAmongComparableOnesTheOneNearestTheMiddle) {
    // These faces carry a box centred on (x, y) and no landmarks, so the choice has to rest on the
    // boxes.
    const auto faceAt = [](double x, double y, double size) {
        DetectedFace face;
        face.box = QRectF(x - size / 2, y - size / 2, size, size);
        return face;
    };
    struct Case {
        const char* name;
        std::vector<DetectedFace> faces;
        int chosen;
    };
    // Half the largest size is too small to win by being central, while 170 against 200 counts as
    // comparable and wins, being about 28 pixels from the middle against 350. The limit between
    // the two lies somewhere in that gap and is not pinned here. With no faces the index is -1,
    // which must not be used to index the list.
    const std::vector<Case> cases = {
        {"none", {}, -1},
        {"one", {faceAt(100, 100, 50)}, 0},
        {"larger off centre beats a small one in the middle",
         {faceAt(150, 500, 200), faceAt(500, 500, 100)},
         0},
        {"comparable sizes: the one nearer the middle",
         {faceAt(150, 500, 200), faceAt(520, 480, 170), faceAt(850, 500, 200)},
         1},
    };
    for (const Case& c : cases) {
        FaceDetection detection;
        // The middle that faces are measured against comes from this size, here (500, 500); the
        // detection carries no image.
        detection.pictureSize = QSize(1000, 1000);
        detection.faces = c.faces;
        const FaceChoice choice = ChooseFace(detection);
        EXPECT_EQ(choice.index, c.chosen) << c.name;
        EXPECT_EQ(choice.count, int(c.faces.size())) << c.name;
        EXPECT_EQ(choice.several(), c.faces.size() > 1) << c.name;
    }
}

TEST(PlanAutoFrame, WithNoFaceMovesNothingAndSaysSo) {
    FaceDetection none;
    none.pictureSize = QSize(800, 600);
    const AutoFramePlan plan = PlanAutoFrame(none, Photo, {});
    EXPECT_FALSE(plan.framing);
    EXPECT_EQ(plan.messages, QStringList{QStringLiteral("未检测到人脸，框选未改变。")});
}

TEST(PlanAutoFrame, TellsTheOperatorWhenSeveralFacesWereFoundAndWhatIsOff) {
    FaceDetection detection;
    // The second face is both larger (a 220 x 220 box against 132 x 116) and nearer the middle, so
    // index 1 is right by either rule. The 413 x 579 photo then asks for more pixels than its crop
    // has.
    detection.pictureSize = QSize(1000, 1000);
    detection.faces = {faceWithLandmarks({20, 100}, {80, 100}, 180),
                       faceWithLandmarks({450, 500}, {550, 500}, 660)};
    detection.problem = QStringLiteral("模型问题");
    const AutoFramePlan plan = PlanAutoFrame(detection, QSize(413, 579), {});
    ASSERT_TRUE(plan.framing);
    EXPECT_EQ(plan.choice.index, 1);
    // The order is part of the contract: first the number of faces, then the detector's own
    // problem, then what is wrong with the framing. The assertion also guards the indexing below.
    ASSERT_EQ(plan.messages.size(), 3);
    EXPECT_EQ(plan.messages[0], QStringLiteral("检测到 2 张人脸，已框选中间最大的一张。"));
    EXPECT_EQ(plan.messages[1], QStringLiteral("模型问题"));
    EXPECT_TRUE(plan.messages[2].startsWith(QStringLiteral("人脸太小：")))
        << qPrintable(plan.messages[2]);

    // What remains is the face near the top left corner, its eyes centred on (50, 100), so its
    // crop runs past those two edges. The detector's problem is still set and comes earlier, hence
    // the look at the last message.
    detection.faces.erase(detection.faces.begin() + 1);
    const AutoFramePlan edge = PlanAutoFrame(detection, Photo, {});
    EXPECT_TRUE(edge.messages.last().startsWith(QStringLiteral("人脸离图片左、上边太近")))
        << qPrintable(edge.messages.join('|'));
}

TEST(GuidesFor, DrawsTheTargetsCrownEyeAndChinLines) {
    const FramingGuides guides = GuidesFor(FramingTargets{}, Photo);
    EXPECT_DOUBLE_EQ(guides.eyeY, 0.45 * 210);
    EXPECT_DOUBLE_EQ(guides.chinY - guides.crownY, 0.65 * 210);
    // The eye line must divide the guides' head as it divides an estimated one; otherwise a face
    // could not meet the eye and chin lines at the framing's own scale.
    EXPECT_NEAR((guides.eyeY - guides.crownY) / (guides.chinY - guides.crownY),
                HeadEstimate::eyeShare(), 1e-12);
}

// The real portrait, placed where auto-frame has room and not: the crop found against the one
// computed from the hand-marked crown, eyes and chin (eye line at 45 %, head of 65 %, centred
// across).
TEST(PlanAutoFrame, PlacesTheRealPortraitAsItsHandCheckedPointsSay) {
    const Portrait hopper = GraceHopper();
    struct Case {
        Portrait portrait;
        QSize photo;
        Shortfalls shortfalls;
    };
    // The first two cases share one picture and placement and differ only in the photo's size, so
    // LowResolution there comes from the pixels demanded. The third has the portrait at twice the
    // scale, which supplies enough of them.
    const std::vector<Case> cases = {
        {Placed(hopper, QSize(900, 800), QPointF(330, 150), 1.0), QSize(150, 210), {}},
        {Placed(hopper, QSize(900, 800), QPointF(330, 150), 1.0), QSize(413, 579),
         Shortfall::LowResolution},
        {Placed(hopper, QSize(1400, 1400), QPointF(200, 260), 2.0), QSize(413, 579), {}},
        {CutOut(hopper, PlainBackground(QSize(712, 800)), QSize(712, 800), QPointF(100, 150)),
         QSize(150, 210),
         {}},
        {Placed(hopper, QSize(700, 600), QPointF(-150, 0), 1.0), QSize(150, 210),
         Shortfall::LeftEdge | Shortfall::TopEdge},
    };
    for (const Case& c : cases) {
        const Portrait& p = c.portrait;
        const AutoFramePlan plan =
            PlanAutoFrame(SharedFaceDetector()->detect(p.image), c.photo, FramingTargets{});
        // The framing is empty when no face was found, so this must hold before it is dereferenced
        // below.
        ASSERT_TRUE(plan.framing) << qPrintable(p.name);
        const Framing& framing = *plan.framing;
        EXPECT_EQ(framing.shortfalls, c.shortfalls) << qPrintable(p.name);

        const double eyeY = p.eyes.middle().y();
        // The crop is worked out without the detector or EstimateHead: a hand-marked head of 260
        // pixels would give 400 of height, a width by the photo's shape, half of it on each side
        // of the eyes' middle, and a top 0.45 of the height above them.
        const double height = p.headHeight() / 0.65;
        const QRectF expected(p.eyes.middle().x() - height * c.photo.width() / c.photo.height() / 2,
                              eyeY - 0.45 * height, height * c.photo.width() / c.photo.height(),
                              height);
        // Five per cent of the crop's height, such as 20 pixels of 400, leaves room for the
        // difference between found and hand-marked points.
        const double tolerance = 0.05 * height;
        // The wanted crop is compared, not the final one: in the last case the picture's edges
        // move the final crop away from where the points put it.
        EXPECT_NEAR(framing.wanted.top(), expected.top(), tolerance) << qPrintable(p.name);
        EXPECT_NEAR(framing.wanted.left(), expected.left(), tolerance) << qPrintable(p.name);
        EXPECT_NEAR(framing.wanted.height(), expected.height(), tolerance) << qPrintable(p.name);
        // The shape is checked on the final crop and almost exactly, because being moved or
        // reduced at an edge must not distort the photo.
        EXPECT_NEAR(framing.crop.width() / framing.crop.height(),
                    double(c.photo.width()) / c.photo.height(), 1e-9);
    }
}

} // namespace
} // namespace kavrel::face

namespace kavrel::face {
namespace {

// The camera's still: the crop's size is fixed, so only its place follows the head.
TEST(FrameHeadAtSize, PlacesTheEyesAndTheMiddleAndSaysHowTheExamineeShouldMove) {
    const FramingTargets targets;
    struct Case {
        const char* name;
        HeadEstimate head;
        double cropHeight;
        Shortfalls shortfalls;
        const char* advice; // empty: none
    };
    // With the height fixed at 400, the heads fill 0.65, 0.40 and 0.825 of it; the last two lie
    // outside the target range in opposite directions. The final case has the right size but wants
    // a left side at about -82.9, so it gets an edge flag and no advice about distance.
    const Case cases[] = {
        {"right size", headAt(500, 400, 260), 400, {}, ""},
        {"too small", headAt(500, 400, 160), 400, {}, "头部偏小：请考生靠近摄像头"},
        {"too large", headAt(500, 400, 330), 400, {}, "头部偏大：请考生离摄像头远一些"},
        {"at the left edge", headAt(60, 400, 260), 400, Shortfall::LeftEdge, ""},
    };
    for (const Case& c : cases) {
        const Framing framing =
            FrameHeadAtSize(c.head, c.cropHeight, QSize(1000, 800), Photo, targets);
        EXPECT_DOUBLE_EQ(framing.crop.height(), c.cropHeight) << c.name;
        EXPECT_DOUBLE_EQ(framing.crop.width(), c.cropHeight * 150.0 / 210.0) << c.name;
        EXPECT_EQ(framing.shortfalls, c.shortfalls) << c.name;
        // The share is a result here, not a target: the crop cannot be resized to suit the head,
        // so the examinee has to move instead.
        EXPECT_DOUBLE_EQ(framing.headShare, c.head.height() / c.cropHeight) << c.name;
        // The eye line and the centring are met exactly only while no edge has pushed the crop
        // aside.
        if (!c.shortfalls) {
            EXPECT_DOUBLE_EQ(framing.eyeShare, 0.45) << c.name;
            EXPECT_DOUBLE_EQ(framing.centreOffset, 0.0) << c.name;
        }
        const QString advice = HeadSizeAdvice(framing, targets);
        // An empty prefix would match any advice, so the cases without one need their own check.
        if (*c.advice == '\0') {
            EXPECT_TRUE(advice.isEmpty()) << c.name << ": " << qPrintable(advice);
        } else {
            EXPECT_TRUE(advice.startsWith(QString::fromUtf8(c.advice))) << c.name;
        }
    }
}

TEST(FramingMessages, SayWhatAPlacementMissedWithoutAnEdgeToBlame) {
    const FramingTargets targets;
    const HeadEstimate head = headAt(500, 400);
    const Framing planned = FrameHead(head, QSize(1000, 1000), Photo, targets);
    EXPECT_TRUE(FramingMessages(planned, Photo, targets).isEmpty());
    // A pixel or so off, as the window's rules may place it: still nothing to say.
    const Framing nudged = FramingOf(head, planned.wanted, planned.crop.translated(1.5, -1.0),
                                     QSize(1000, 1000), Photo);
    // The shift takes the eye line from 0.45 to 181 / 400 = 0.4525 and leaves the head's share
    // unchanged, which is too little to report.
    EXPECT_TRUE(FramingMessages(nudged, Photo, targets).isEmpty());
    // Larger than wanted (a zoom limit): the figures.
    QRectF larger = planned.crop;
    // The crop becomes 520 pixels high, so the 260-pixel head fills exactly the 50% quoted in the
    // message.
    larger.setSize(larger.size() * 1.3);
    // setSize keeps the top left corner, so the crop is centred again. It then stays clear of the
    // picture's edges, and the single message can only concern the missed targets.
    larger.moveCenter(planned.crop.center());
    const QStringList said = FramingMessages(
        FramingOf(head, planned.wanted, larger, QSize(1000, 1000), Photo), Photo, targets);
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("框选只能尽量接近目标：头部占高度 50%")))
        << qPrintable(said[0]);
}

TEST(PlanAutoFrameAtSize, WithoutAFaceMovesNothingAndWithOneAdvises) {
    FaceDetection none;
    none.pictureSize = QSize(640, 480);
    EXPECT_FALSE(PlanAutoFrameAtSize(none, 210, Photo, {}).framing);

    FaceDetection one = none;
    // The chin is only 60 pixels below the eyes, a small head for a crop 400 high. That crop spans
    // y 20 to 420 and fits the 480-pixel picture, so the advice on size is not mixed with an edge
    // message.
    one.faces = {faceWithLandmarks({300, 200}, {340, 200}, 260)};
    const AutoFramePlan plan = PlanAutoFrameAtSize(one, 400, Photo, {});
    ASSERT_TRUE(plan.framing);
    EXPECT_TRUE(plan.notes.isEmpty());
    EXPECT_TRUE(plan.messages.last().startsWith(QStringLiteral("头部偏小")))
        << qPrintable(plan.messages.join('|'));
}

TEST(FaceProfileProblem, RefusesTargetsAndThresholdsThatCannotBeMet) {
    struct Case {
        const char* what;
        // Changes a default profile in place, usually by a single value, so that the problem
        // reported can be traced to that change.
        std::function<void(FaceProfile&)> spoil;
        const char* saying;
    };
    // The cases for crown and chin set minimum and maximum together: the range stays in order, and
    // the refusal comes from the head not fitting around the eye line. The NaN case matters
    // because ordered comparisons with NaN are false, so a plain test for "below the minimum"
    // would let it through.
    const Case cases[] = {
        {"head range reversed", [](FaceProfile& p) { p.targets.headMin = 0.8; }, "头部高度"},
        {"head beyond the photo", [](FaceProfile& p) { p.targets.headMax = 1.2; }, "头部高度"},
        {"no head", [](FaceProfile& p) { p.targets.headMin = 0.0; }, "头部高度"},
        {"eyes reversed", [](FaceProfile& p) { p.targets.eyeMax = 0.3; }, "眼睛高度"},
        {"crown above the photo", [](FaceProfile& p) { p.targets.eyeMin = p.targets.eyeMax = 0.2; },
         "头顶或下巴"},
        {"chin below the photo",
         [](FaceProfile& p) { p.targets.headMin = p.targets.headMax = 0.9; }, "头顶或下巴"},
        {"negative tolerance", [](FaceProfile& p) { p.checks.headTolerance = -0.01; }, "容差"},
        {"brightness reversed", [](FaceProfile& p) { p.checks.minFaceLuminance = 200; }, "亮度"},
        {"brightness off the scale", [](FaceProfile& p) { p.checks.maxFaceLuminance = 300; },
         "255"},
        {"contrast over 100 %", [](FaceProfile& p) { p.checks.minFaceContrast = 1.5; }, "对比度"},
        {"not a number", [](FaceProfile& p) { p.checks.minSharpness = std::nan(""); }, "清晰度"},
        {"background off the scale", [](FaceProfile& p) { p.checks.maxBackgroundVariation = -1; },
         "背景"},
    };
    // The defaults must pass, with all checks on as well; otherwise a refusal below might not be
    // due to the spoiled value.
    EXPECT_EQ(FaceProfileProblem(FaceProfile{}), QString());
    FaceProfile on;
    on.checks = on.checks.allOn();
    EXPECT_EQ(FaceProfileProblem(on), QString());
    for (const Case& c : cases) {
        // A fresh profile for each case keeps one case's spoiled values out of the next.
        FaceProfile profile;
        c.spoil(profile);
        const QString problem = FaceProfileProblem(profile);
        EXPECT_TRUE(problem.contains(QString::fromUtf8(c.saying)))
            << c.what << ": " << problem.toStdString();
    }
}

} // namespace
} // namespace kavrel::face
