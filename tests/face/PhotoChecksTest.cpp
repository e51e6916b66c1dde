// The photo checks on photos cut from the real portrait as auto-frame frames them: a good photo
// passes every check, and each fault made at test time fails its own check and no other. The
// default thresholds were set between the figures of these photos (worst good, mildest bad).

#include "AutoFrame.h"
#include "CheckPhoto.h"
#include "FaceDetector.h"
#include "Portraits.h"

#include <gtest/gtest.h>

#include <set>

namespace kavrel::face {
namespace {

using namespace test;

// The default thresholds with every check switched on. The switches matter: a plain FaceProfile
// measures nothing and passes even a dark photo, as a later test shows.
FaceProfile everyCheckOn() {
    FaceProfile profile;
    profile.checks = profile.checks.allOn();
    return profile;
}

// The crop auto-frame finds, changed by `adjust` (a misframing), cut at the photo's size.
QImage photoOf(const Portrait& portrait, QSize photoSize,
               const std::function<QRectF(QRectF)>& adjust = {}) {
    const AutoFramePlan plan =
        PlanAutoFrame(SharedFaceDetector()->detect(portrait.image), photoSize, FramingTargets{});
    // ADD_FAILURE is used because the ASSERT macros need a function returning void. The null image
    // returned here is caught by the caller that checks for it before use.
    if (!plan.framing) {
        ADD_FAILURE() << "no face in " << qPrintable(portrait.name);
        return {};
    }
    // `adjust` receives the crop after it was fitted into the picture, so a misframing starts from
    // a crop already in place.
    const QRectF crop = adjust ? adjust(plan.framing->crop) : plan.framing->crop;
    return Cut(portrait.image, crop, photoSize);
}

Portrait plainPortrait() {
    return CutOut(GraceHopper(), PlainBackground(QSize(712, 800)), QSize(712, 800),
                  QPointF(100, 150));
}

// A set, so that comparisons depend neither on the order of the findings nor on repeats.
std::set<PhotoProblem> problems(const PhotoCheckReport& report) {
    std::set<PhotoProblem> found;
    for (const PhotoFinding& finding : report.failures)
        found.insert(finding.problem);
    return found;
}

QRectF scaledAbout(QRectF crop, double factor) {
    // The centre must be read before the size changes, since setSize() holds the top left corner
    // and moves the centre.
    const QPointF centre = crop.center();
    crop.setSize(crop.size() * factor);
    crop.moveCenter(centre);
    return crop;
}

TEST(CheckPhoto, EachFaultFailsItsOwnCheckOnly) {
    const Portrait good = plainPortrait();
    const Portrait hopper = GraceHopper();
    // Moving the crop right moves the face left in the photo, so a share of +0.1 is the "off to
    // the left" case. `share` is captured by value because the returned function outlives this
    // call.
    const auto moved = [](double share) {
        return [share](QRectF crop) {
            return crop.translated(share * crop.width(), 0);
        };
    };
    struct Case {
        const char* name;
        QImage photo;
        std::set<PhotoProblem> expected;
    };
    // Each portrait is altered before its face is found and cut, so auto-frame must still cope
    // with the fault. Scaling the crop by 1.25 takes a 65 % head to 52 %, and by 0.85 to about 76
    // %, while the eye line shifts by only about one percent of the height. The mild blur is
    // judged at 413 x 579 because a reduction to 150 x 210 would average much of it away.
    const std::vector<Case> cases = {
        {"good, 150 x 210", photoOf(good, QSize(150, 210)), {}},
        {"good, 413 x 579", photoOf(good, QSize(413, 579)), {}},
        {"flag behind", photoOf(hopper, QSize(150, 210)), {PhotoProblem::UnevenBackground}},
        {"garden behind",
         photoOf(CutOut(hopper, Garden(), QSize(712, 800), QPointF(100, 150)), QSize(150, 210)),
         {PhotoProblem::UnevenBackground}},
        {"darkened", photoOf(Darkened(good, 0.5), QSize(150, 210)), {PhotoProblem::TooDark}},
        {"overexposed", photoOf(Darkened(good, 1.6), QSize(150, 210)), {PhotoProblem::TooBright}},
        {"flat", photoOf(Flattened(good, 0.5), QSize(150, 210)), {PhotoProblem::LowContrast}},
        {"slightly blurred", photoOf(Blurred(good, 1), QSize(413, 579)), {PhotoProblem::Blurred}},
        {"blurred", photoOf(Blurred(good, 2), QSize(150, 210)), {PhotoProblem::Blurred}},
        {"off to the left", photoOf(good, QSize(150, 210), moved(0.1)), {PhotoProblem::OffCentre}},
        {"off to the right",
         photoOf(good, QSize(150, 210), moved(-0.1)),
         {PhotoProblem::OffCentre}},
        {"head too small",
         photoOf(good, QSize(150, 210), [](QRectF crop) { return scaledAbout(crop, 1.25); }),
         {PhotoProblem::HeadTooSmall}},
        {"head too large",
         photoOf(good, QSize(150, 210), [](QRectF crop) { return scaledAbout(crop, 0.85); }),
         {PhotoProblem::HeadTooLarge}},
    };
    const auto detector = SharedFaceDetector();
    for (const Case& c : cases) {
        // Stops the test on a photo that could not be cut, before it reaches the checks as a null
        // image.
        ASSERT_FALSE(c.photo.isNull()) << c.name;
        const PhotoCheckReport report = CheckPhoto(c.photo, everyCheckOn(), *detector);
        EXPECT_EQ(problems(report), c.expected) << c.name << ": " << qPrintable(report.summary());
        EXPECT_EQ(report.passed(), c.expected.empty()) << c.name;
        // Every fault must leave the face detectable; otherwise the photo would fail for having no
        // face instead of for its own fault.
        EXPECT_EQ(report.measures.faceCount, 1) << c.name;
    }
}

TEST(CheckPhoto, CountsTheFaces) {
    const QImage good = photoOf(plainPortrait(), QSize(150, 210));
    const auto detector = SharedFaceDetector();

    // Asks only whether this one problem is among the failures, since a picture twice as wide may
    // well break the framing rules too.
    const PhotoCheckReport two = CheckPhoto(SideBySide(good, good), everyCheckOn(), *detector);
    EXPECT_TRUE(two.failed(PhotoProblem::SeveralFaces)) << qPrintable(two.summary());
    EXPECT_EQ(two.measures.faceCount, 2);

    // The piece copied is 300 x 420, exactly twice the photo's size, so ignoring the aspect ratio
    // distorts nothing.
    const QImage landscape = Landscape()
                                 .copy(600, 300, 300, 420)
                                 .scaled(150, 210, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const PhotoCheckReport none = CheckPhoto(landscape, everyCheckOn(), *detector);
    EXPECT_TRUE(none.failed(PhotoProblem::NoFace));
    EXPECT_EQ(none.measures.faceCount, 0);
    // Without a face nothing is said about a head or a face, only about the background.
    EXPECT_FALSE(none.measures.headShare);
    // Figures that could not be measured are left unset, not zero, so a missing face cannot be
    // mistaken for a black one.
    EXPECT_FALSE(none.measures.faceLuminance);
    // An uneven background is allowed here but not demanded.
    for (const PhotoFinding& finding : none.failures)
        EXPECT_TRUE(finding.problem == PhotoProblem::NoFace ||
                    finding.problem == PhotoProblem::UnevenBackground);
}

TEST(CheckPhoto, RunsOnlyTheChecksThatAreOn) {
    // The original background is kept on purpose: with every check on this photo would also fail
    // for its background, so a lone TooDark below proves that check stayed off.
    const QImage dark = photoOf(Darkened(GraceHopper(), 0.5), QSize(150, 210));
    const auto detector = SharedFaceDetector();

    // The built-in profile: nothing is detected or measured, and the photo passes.
    const PhotoCheckReport builtIn = CheckPhoto(dark, FaceProfile{}, *detector);
    EXPECT_TRUE(builtIn.passed());
    EXPECT_FALSE(builtIn.measures.faceLuminance);

    FaceProfile exposureOnly;
    exposureOnly.checks.exposure = true;
    const PhotoCheckReport report = CheckPhoto(dark, exposureOnly, *detector);
    // The measured luminance is read from this report further down, which is possible only because
    // the exposure check ran.
    EXPECT_EQ(problems(report), std::set<PhotoProblem>{PhotoProblem::TooDark});

    // A threshold moved past the measured figure lets the photo through.
    exposureOnly.checks.minFaceLuminance = *report.measures.faceLuminance - 1.0;
    // The limit now lies one unit below the measured figure, so the same photo passes.
    EXPECT_TRUE(CheckPhoto(dark, exposureOnly, *detector).passed());
}

TEST(CheckPhoto, SaysEveryFailureInChineseWithItsFigures) {
    // Three faults at once: half the brightness, a crop moved by a tenth of its width, and the
    // portrait's own background.
    const QImage photo = photoOf(Darkened(GraceHopper(), 0.5), QSize(150, 210), [](QRectF crop) {
        return crop.translated(0.1 * crop.width(), 0);
    });
    const PhotoCheckReport report = CheckPhoto(photo, everyCheckOn(), *SharedFaceDetector());
    // Both counts are asserted because the lines are indexed below; the summary gives one line per
    // failure.
    ASSERT_EQ(report.failures.size(), 3u) << qPrintable(report.summary());
    const QStringList lines = report.summary().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    // The order is position, exposure, background. Only the start and end of a line are compared,
    // as the measured figure between them depends on the detection, while the limits of 5 % and 90
    // come from the profile.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("人脸偏离中心：偏左 "))) << qPrintable(lines[0]);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("%，应不超过 5%。"))) << qPrintable(lines[0]);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("脸部太暗：平均亮度 "))) << qPrintable(lines[1]);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("，应不低于 90。"))) << qPrintable(lines[1]);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("背景不均匀："))) << qPrintable(lines[2]);
}

} // namespace
} // namespace kavrel::face
