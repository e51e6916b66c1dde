// Face detection as the windows run it, and the photo checks, on the cores taskset gives:
//   - a 24-megapixel photo (6000 x 4000), detected from its quarter copy (1500 x 1000), the one
//     the editor keeps and that PhotoPicture::levelFor(DetectionScale(size)) hands out; and
//     from the full picture, for comparison;
//   - a 640 x 480 camera frame, looking for faces of a quarter of its height and more; and the
//     same frame as the camera window's still under the built-in 150 x 210 frame, where
//     auto-frame looks for faces of a third of the frame's height (SmallestFaceInCrop);
//   - the whole check set (detection included) on a 413 x 579 photo.
// The portrait is Grace Hopper's photograph from Debian's python-matplotlib-data
// (/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg; KAVREL_BENCH_PORTRAIT names
// another), placed on a plain ground at an ID-photo distance.

#include "AutoFrame.h"
#include "CheckPhoto.h"
#include "FaceDetector.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

using namespace kavrel::face;

const QImage& portrait() {
    static const QImage image = [] {
        const QByteArray path = qEnvironmentVariableIsSet("KAVREL_BENCH_PORTRAIT")
                                    ? qgetenv("KAVREL_BENCH_PORTRAIT")
                                    : QByteArray("/usr/share/matplotlib/mpl-data/sample_data/"
                                                 "grace_hopper.jpg");
        return QImage(QString::fromLocal8Bit(path)).convertToFormat(QImage::Format_RGB32);
    }();
    return image;
}

// The portrait scaled by `scale` with its face in the middle of a plain picture.
QImage picture(QSize size, double scale) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(214, 218, 224));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF placed = QSizeF(portrait().size()) * scale;
    painter.drawImage(
        QRectF(QPointF((size.width() - placed.width()) / 2.0, size.height() - placed.height()),
               placed),
        portrait());
    return image;
}

bool ready(benchmark::State& state) {
    if (portrait().isNull()) {
        state.SkipWithError("cannot read the portrait (install python-matplotlib-data)");
        return false;
    }
    return true;
}

void reportFaces(benchmark::State& state, const FaceDetection& detection) {
    state.counters["faces"] = double(detection.faces.size());
}

void Detect24MegapixelFromQuarterCopy(benchmark::State& state) {
    if (!ready(state))
        return;
    const QImage full = picture(QSize(6000, 4000), 6.0);
    const QImage quarter = full.scaled(1500, 1000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const auto detector = SharedFaceDetector();
    FaceDetection detection;
    for (auto _ : state)
        benchmark::DoNotOptimize(detection = detector->detect(quarter, full.size()));
    reportFaces(state, detection);
}
BENCHMARK(Detect24MegapixelFromQuarterCopy)->Unit(benchmark::kMillisecond);

void Detect24MegapixelFromFullPicture(benchmark::State& state) {
    if (!ready(state))
        return;
    const QImage full = picture(QSize(6000, 4000), 6.0);
    const auto detector = SharedFaceDetector();
    FaceDetection detection;
    for (auto _ : state)
        benchmark::DoNotOptimize(detection = detector->detect(full));
    reportFaces(state, detection);
}
BENCHMARK(Detect24MegapixelFromFullPicture)->Unit(benchmark::kMillisecond);

// As the editor looks for faces under the built-in 150 x 210 frame: down to one whose head the
// zoom (at most five times) can still bring to 60 % of the frame, within the working-copy
// budget. A half-body picture's face of about 400 pixels, from the half copy the editor keeps.
void Detect24MegapixelSmallerFaces(benchmark::State& state) {
    if (!ready(state))
        return;
    const QImage full = picture(QSize(6000, 4000), 2.2);
    const QImage half = full.scaled(3000, 2000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double smallest = SmallestFaceToFill(full.size(), 210, 5.0, 0.6);
    const auto detector = SharedFaceDetector();
    FaceDetection detection;
    for (auto _ : state)
        benchmark::DoNotOptimize(detection = detector->detect(half, full.size(), smallest));
    reportFaces(state, detection);
    state.counters["smallestFacePx"] = detection.smallestFace;
    state.counters["facePx"] = detection.faces.empty() ? 0.0 : detection.faces[0].box.height();
}
BENCHMARK(Detect24MegapixelSmallerFaces)->Unit(benchmark::kMillisecond);

// The same on a 640 x 480 picture with a face of about 56 pixels: the working copy twice its size.
void Detect640x480SmallerFaces(benchmark::State& state) {
    if (!ready(state))
        return;
    const QImage frame = picture(QSize(640, 480), 0.3);
    const double smallest = SmallestFaceToFill(frame.size(), 210, 5.0, 0.6);
    const auto detector = SharedFaceDetector();
    FaceDetection detection;
    for (auto _ : state)
        benchmark::DoNotOptimize(detection = detector->detect(frame, smallest));
    reportFaces(state, detection);
    state.counters["smallestFacePx"] = detection.smallestFace;
    state.counters["facePx"] = detection.faces.empty() ? 0.0 : detection.faces[0].box.height();
}
BENCHMARK(Detect640x480SmallerFaces)->Unit(benchmark::kMillisecond);

void DetectCameraFrame640x480(benchmark::State& state) {
    if (!ready(state))
        return;
    const QImage frame = picture(QSize(640, 480), 0.8);
    const auto detector = SharedFaceDetector();
    FaceDetection detection;
    for (auto _ : state)
        benchmark::DoNotOptimize(detection = detector->detect(frame, CameraSmallestFace));
    reportFaces(state, detection);
}
BENCHMARK(DetectCameraFrame640x480)->Unit(benchmark::kMillisecond);

void DetectCameraStill640x480UnderTheBuiltInFrame(benchmark::State& state) {
    if (!ready(state))
        return;
    const QImage frame = picture(QSize(640, 480), 0.6);
    const auto detector = SharedFaceDetector();
    const double smallest = SmallestFaceInCrop(210, frame.size());
    FaceDetection detection;
    for (auto _ : state)
        benchmark::DoNotOptimize(detection = detector->detect(frame, smallest));
    reportFaces(state, detection);
    state.counters["workingShortSide"] = DetectionShortSide(smallest);
}
BENCHMARK(DetectCameraStill640x480UnderTheBuiltInFrame)->Unit(benchmark::kMillisecond);

void CheckPhoto413x579(benchmark::State& state) {
    if (!ready(state))
        return;
    const QImage source = picture(QSize(900, 800), 1.0);
    const auto detector = SharedFaceDetector();
    const QSize photoSize(413, 579);
    FaceProfile profile;
    profile.checks = profile.checks.allOn();
    const AutoFramePlan plan = PlanAutoFrame(detector->detect(source), photoSize, profile.targets);
    if (!plan.framing) {
        state.SkipWithError("no face in the benchmark picture");
        return;
    }
    const QImage photo = source.copy(plan.framing->crop.toRect())
                             .scaled(photoSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    PhotoCheckReport report;
    for (auto _ : state)
        benchmark::DoNotOptimize(report = CheckPhoto(photo, profile, *detector));
    state.counters["failures"] = double(report.failures.size());
}
BENCHMARK(CheckPhoto413x579)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The landmark model is read once per process, as in the program: not part of a detection.
    // Then a second of detections: on this machine's virtual processors the first half second
    // after a pause runs about half as fast, which a short benchmark would measure instead.
    const auto detector = SharedFaceDetector();
    if (!portrait().isNull()) {
        const QImage frame = picture(QSize(640, 480), 0.8);
        QElapsedTimer warm;
        warm.start();
        while (warm.elapsed() < 1000)
            benchmark::DoNotOptimize(detector->detect(frame, CameraSmallestFace));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
