// Detection on the real portrait and the cases derived from it: how many faces, where the box
// and the eyes are against the hand-checked pupils, and the paths around the model.

#include "FaceDetector.h"
#include "AutoFrame.h"
#include "CheckPhoto.h"
#include "Portraits.h"

#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QVariant>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kavrel::face {
namespace {

using namespace test;

double distance(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// The face found matches the portrait's: its box holds both pupils and is about as wide as a
// face with that eye distance, each eye is within a tenth of the eye distance of the pupil
// located by hand, and the chin within a quarter of it.
void expectFaceAt(const DetectedFace& face, const Portrait& portrait) {
    const double eyeDistance = portrait.eyes.distance();
    EXPECT_TRUE(face.box.contains(portrait.eyes.left)) << qPrintable(portrait.name);
    EXPECT_TRUE(face.box.contains(portrait.eyes.right)) << qPrintable(portrait.name);
    EXPECT_GT(face.box.width(), 1.8 * eyeDistance) << qPrintable(portrait.name);
    EXPECT_LT(face.box.width(), 3.0 * eyeDistance) << qPrintable(portrait.name);
    ASSERT_TRUE(face.eyes) << qPrintable(portrait.name);
    EXPECT_LT(distance(face.eyes->left, portrait.eyes.left), 0.1 * eyeDistance)
        << qPrintable(portrait.name);
    EXPECT_LT(distance(face.eyes->right, portrait.eyes.right), 0.1 * eyeDistance)
        << qPrintable(portrait.name);
    ASSERT_TRUE(face.chin);
    EXPECT_NEAR(face.chin->y(), portrait.chinY, 0.25 * eyeDistance) << qPrintable(portrait.name);
}

TEST(FaceDetector, FindsThePortraitsFaceAndEyesWhereverAndHoweverItIsShown) {
    const Portrait hopper = GraceHopper();
    const std::vector<Portrait> cases = {
        hopper,
        Placed(hopper, QSize(900, 800), QPointF(330, 150), 1.0),
        Placed(hopper, QSize(256, 300), QPointF(0, 0), 0.5),
        Placed(hopper, QSize(1024, 1200), QPointF(0, 0), 2.0),
        Darkened(hopper, 0.5),
        Blurred(hopper, 2),
        Mirrored(hopper),
        CutOut(hopper, Garden(), QSize(712, 800), QPointF(100, 150)),
    };
    const auto detector = SharedFaceDetector();
    for (const Portrait& portrait : cases) {
        const FaceDetection detection = detector->detect(portrait.image);
        EXPECT_EQ(detection.pictureSize, portrait.image.size());
        EXPECT_TRUE(detection.problem.isEmpty());
        ASSERT_EQ(detection.faces.size(), 1u) << qPrintable(portrait.name);
        expectFaceAt(detection.faces.front(), portrait);
    }
}

TEST(FaceDetector, TwinsOnOneModelFindTheSameFacesAtTheSameTime) {
    const Portrait hopper = GraceHopper();
    const auto detector = SharedFaceDetector();
    const FaceDetection alone = detector->detect(hopper.image);
    ASSERT_EQ(alone.faces.size(), 1u);
    ASSERT_TRUE(alone.faces.front().eyes);
    constexpr int Twins = 4;
    std::vector<std::unique_ptr<FaceDetector>> twins;
    std::vector<FaceDetection> found(Twins);
    for (int i = 0; i < Twins; ++i)
        twins.push_back(detector->twin());
    std::vector<std::thread> threads;
    for (int i = 0; i < Twins; ++i)
        threads.emplace_back(
            [&, i] { found[std::size_t(i)] = twins[std::size_t(i)]->detect(hopper.image); });
    for (std::thread& thread : threads)
        thread.join();
    for (const FaceDetection& detection : found) {
        ASSERT_EQ(detection.faces.size(), 1u);
        EXPECT_EQ(detection.faces.front().box, alone.faces.front().box);
        ASSERT_TRUE(detection.faces.front().eyes);
        EXPECT_EQ(detection.faces.front().eyes->left, alone.faces.front().eyes->left);
        EXPECT_EQ(detection.faces.front().chin, alone.faces.front().chin);
    }
}

TEST(FaceDetector, FindsTwoFacesSideBySideLeftToRight) {
    const Portrait hopper = GraceHopper();
    const Portrait mirrored = Mirrored(hopper);
    Portrait right = mirrored;
    right.eyes = Eyes{mirrored.eyes.left + QPointF(512, 0), mirrored.eyes.right + QPointF(512, 0)};
    const QImage both = SideBySide(hopper.image, mirrored.image);

    const FaceDetection detection = SharedFaceDetector()->detect(both);
    ASSERT_EQ(detection.faces.size(), 2u);
    expectFaceAt(detection.faces[0], hopper);
    expectFaceAt(detection.faces[1], right);
}

// As the editor looks for faces in a picture: down to one whose head five times the zoom brings
// to 60 % of a 210-pixel frame.
FaceDetection detectAsTheEditor(const QImage& picture) {
    return SharedFaceDetector()->detect(picture,
                                        SmallestFaceToFill(picture.size(), 210.0, 5.0, 0.6));
}

bool holdsEyes(const DetectedFace& face, const Portrait& person, QPointF offset = {}) {
    return face.box.contains(person.eyes.middle() + offset);
}

TEST(FaceDetector, CountsNoWeakDetectionBesideTheRealFace) {
    // Where the detector also finds a weak "face" on the astronaut's suit or in the beard.
    const std::vector<Portrait> people = HandMarked();
    const Portrait astronaut = people.at(1);
    const Portrait beard = people.at(3);
    const QSizeF size(astronaut.image.size());
    const std::vector<Portrait> cases = {
        Placed(astronaut, QSize(2400, 1800), QPointF(1200 - size.width(), 900 - size.height()),
               2.0),
        Placed(beard, QSize(2400, 1800), QPointF(900, 0), 2.0),
    };
    FaceProfile oneFaceOnly;
    oneFaceOnly.checks.faceCount = true;
    for (const Portrait& p : cases) {
        const FaceDetection detection = detectAsTheEditor(p.image);
        ASSERT_EQ(detection.faces.size(), 1u) << qPrintable(p.name);
        EXPECT_TRUE(holdsEyes(detection.faces[0], p)) << qPrintable(p.name);
        // The weak detection was there, and is kept out of the faces.
        ASSERT_FALSE(detection.weakFaces.empty()) << qPrintable(p.name);
        for (const DetectedFace& weak : detection.weakFaces)
            EXPECT_LT(*weak.recheck, WeakFaceScore) << qPrintable(p.name);

        const AutoFramePlan plan = PlanAutoFrame(detection, QSize(150, 210), FramingTargets{});
        EXPECT_FALSE(plan.choice.several()) << qPrintable(plan.messages.join(QLatin1Char('\n')));
        EXPECT_FALSE(
            CheckPhoto(p.image, detection, oneFaceOnly).failed(PhotoProblem::SeveralFaces));
    }
}

TEST(FaceDetector, StillFindsRealSecondFacesAndFacesInPoorLight) {
    const std::vector<Portrait> people = HandMarked();
    const Portrait& hopper = people.at(0);
    const Portrait& astronaut = people.at(1);
    const Portrait& curls = people.at(2);
    const Portrait& beard = people.at(3);
    const auto smaller = [](const Portrait& p, double scale) {
        return Placed(p, (QSizeF(p.image.size()) * scale).toSize(), QPointF(), scale);
    };
    struct Case {
        const char* what;
        std::vector<Portrait> people; // side by side, left to right
    };
    // The least sure real faces of the measured pictures (bench_weak_faces).
    const std::vector<Case> cases = {
        {"the second at a tenth of the light, a third of the first's score",
         {beard, Darkened(hopper, 0.1)}},
        {"the second with the lowest score of a real second face", {curls, Darkened(hopper, 0.1)}},
        {"the second a fifth of the first's height", {beard, smaller(astronaut, 0.6)}},
        {"both in poor light", {Darkened(curls, 0.15), Darkened(hopper, 0.15)}},
        {"alone, at 0.07 of the light", {Darkened(hopper, 0.07)}},
        {"alone, at 0.15 of the light and half the contrast",
         {Flattened(Darkened(hopper, 0.15), 0.5)}},
        {"alone, at a twentieth of the light", {Darkened(curls, 0.05)}},
    };
    for (const Case& c : cases) {
        QImage picture = c.people[0].image;
        std::vector<QPointF> offsets = {QPointF()};
        for (std::size_t i = 1; i < c.people.size(); ++i) {
            offsets.push_back(QPointF(picture.width(), 0));
            picture = SideBySide(picture, c.people[i].image);
        }
        const FaceDetection detection = detectAsTheEditor(picture);
        ASSERT_EQ(detection.faces.size(), c.people.size()) << c.what;
        for (std::size_t i = 0; i < c.people.size(); ++i)
            EXPECT_TRUE(holdsEyes(detection.faces[i], c.people[i], offsets[i])) << c.what;
    }
}

TEST(WeakFaces, DropsOnlyADetectionThatIsUnsureFarBelowTheSurestAndSmall) {
    const auto face = [](double recheck, double height) {
        DetectedFace f;
        f.box = QRectF(0, 0, height, height);
        f.recheck = recheck;
        return f;
    };
    DetectedFace unchecked = face(0.0, 50);
    unchecked.recheck.reset();
    struct Case {
        const char* what;
        DetectedFace other;
        bool weak;
    };
    // Beside a surest face scoring 1.5 with a 100-pixel box.
    const std::vector<Case> cases = {
        {"unsure, far below, small", face(0.25, 50), true},
        {"found nowhere on its chips", face(0.0, 50), true},
        {"sure enough on its own", face(0.45, 50), false},
        {"nearly as large", face(0.25, 85), false},
        {"no chip could be made", unchecked, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WeakFaces({face(1.5, 100), c.other}), std::vector<bool>({false, c.weak}))
            << c.what;
    }
    // Beside a surest face that is itself unsure, an unsure one is not far below it.
    EXPECT_EQ(WeakFaces({face(0.5, 100), face(0.25, 50)}), std::vector<bool>({false, false}));
    // A lone face is kept however unsure.
    EXPECT_EQ(WeakFaces({face(0.05, 100)}), std::vector<bool>({false}));
}

TEST(FaceDetector, FindsNoFaceInALandscapeOrAGarden) {
    const auto detector = SharedFaceDetector();
    EXPECT_TRUE(detector->detect(Landscape()).faces.empty());
    EXPECT_TRUE(detector->detect(Garden()).faces.empty());
}

TEST(FaceDetector, AReducedCopyGivesThePlacesInTheFullPicturesPixels) {
    // As the editor hands it its quarter copy of a large photo.
    const Portrait large = Placed(GraceHopper(), QSize(2400, 2000), QPointF(700, 300), 2.5);
    const QImage quarter =
        large.image.scaled(600, 500, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const auto detector = SharedFaceDetector();

    const FaceDetection fromCopy = detector->detect(quarter, large.image.size());
    EXPECT_EQ(fromCopy.pictureSize, large.image.size());
    ASSERT_EQ(fromCopy.faces.size(), 1u);
    expectFaceAt(fromCopy.faces.front(), large);

    const FaceDetection fromFull = detector->detect(large.image);
    ASSERT_EQ(fromFull.faces.size(), 1u);
    // The landmarks are fitted on the face as each copy shows it: a few pixels apart.
    EXPECT_LT(distance(fromCopy.faces[0].eyes->middle(), fromFull.faces[0].eyes->middle()),
              0.04 * large.eyes.distance());
}

TEST(FaceDetector, SmallestFaceSetsTheWorkingSize) {
    EXPECT_EQ(DetectionShortSide(PictureSmallestFace), 400);
    EXPECT_EQ(DetectionShortSide(CameraSmallestFace), 320);
    EXPECT_DOUBLE_EQ(DetectionScale(QSize(6000, 4000)), 0.1);
    EXPECT_DOUBLE_EQ(DetectionScale(QSize(150, 210), PhotoSmallestFace), 240.0 / 150.0);
    // On a camera still, faces of a third of the frame's height over it: a 210-pixel frame on a
    // 640 x 480 still calls for faces of 70 pixels, far below a quarter of the still.
    EXPECT_DOUBLE_EQ(SmallestFaceInCrop(210, QSize(640, 480)), 70.0 / 480.0);
    EXPECT_DOUBLE_EQ(SmallestFaceInCrop(900, QSize(1280, 720)), CameraSmallestFace);
    EXPECT_DOUBLE_EQ(SmallestFaceInCrop(0, QSize(640, 480)), CameraSmallestFace);

    // The portrait's face box is 0.37 of its width: found when looking for faces of a fifth of
    // it and more, not when looking for faces of 0.6 and more.
    const QImage hopper = GraceHopper().image;
    EXPECT_EQ(SharedFaceDetector()->detect(hopper, 0.2).faces.size(), 1u);
    EXPECT_TRUE(SharedFaceDetector()->detect(hopper, 0.6).faces.empty());
}

TEST(FaceDetector, WithoutTheLandmarkModelFindsFacesWithoutEyesAndSaysWhy) {
    const QString missing = QStringLiteral("/nonexistent/landmarks.dat");
    const FaceDetector detector(missing);
    EXPECT_FALSE(detector.hasLandmarks());

    const FaceDetection detection = detector.detect(GraceHopper().image);
    ASSERT_EQ(detection.faces.size(), 1u);
    EXPECT_FALSE(detection.faces[0].eyes);
    EXPECT_FALSE(detection.faces[0].chin);
    EXPECT_TRUE(detection.problem.contains(missing)) << qPrintable(detection.problem);
}

TEST(FaceDetector, ANullPictureHasNoFaces) {
    EXPECT_TRUE(SharedFaceDetector()->detect(QImage()).faces.empty());
    EXPECT_TRUE(SharedFaceDetector()->detect(GraceHopper().image, QSize()).faces.empty());
}

TEST(DetectFacesAsync, DetectsOnAWorkerThreadWithTheSharedDetector) {
    const QImage hopper = GraceHopper().image;
    QFuture<FaceDetection> future = DetectFacesAsync(hopper, hopper.size());
    const FaceDetection detection = future.result();
    const FaceDetection direct = SharedFaceDetector()->detect(hopper);
    ASSERT_EQ(detection.faces.size(), 1u);
    EXPECT_EQ(detection.faces[0].box, direct.faces[0].box);
    EXPECT_EQ(detection.faces[0].eyes->left, direct.faces[0].eyes->left);

    // The result type can travel through a queued connection to a window.
    EXPECT_TRUE(QMetaType::fromType<FaceDetection>().isValid());
    EXPECT_TRUE(QVariant::fromValue(detection).canConvert<FaceDetection>());
}

TEST(DetectFacesAsync, FinishesWithTheGlobalPoolBusyAndASingleWorkThread) {
    // The global pool cut to one thread and that thread held, as Qt's drawing or another job
    // may hold it on a one-core desk; and the face work pool cut to one thread, which the
    // detection then holds, so nothing it waits for may be queued behind it there.
    QThreadPool* const global = QThreadPool::globalInstance();
    const int globalThreads = global->maxThreadCount();
    const int workThreads = FaceWorkPool().maxThreadCount();
    global->setMaxThreadCount(1);
    FaceWorkPool().setMaxThreadCount(1);
    QSemaphore release;
    global->start([&release] { release.acquire(); });

    const QImage hopper = GraceHopper().image;
    QFuture<FaceDetection> future = DetectFacesAsync(hopper, hopper.size());
    const QDeadlineTimer deadline(60000);
    while (!future.isFinished() && !deadline.hasExpired())
        QThread::msleep(5);
    const bool finished = future.isFinished();
    release.release();
    global->waitForDone();
    global->setMaxThreadCount(globalThreads);
    FaceWorkPool().setMaxThreadCount(workThreads);
    if (!finished) {
        // The worker cannot be stopped: end here rather than hang until the test times out.
        std::fputs("the detection never finished\n", stderr);
        std::_Exit(EXIT_FAILURE);
    }
    EXPECT_EQ(future.result().faces.size(), 1u);
}

} // namespace
} // namespace kavrel::face
