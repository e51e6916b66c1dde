#include "FaceDetector.h"
#include "CrownFinder.h"
#include "PyramidScan.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavrel::face {

namespace {

// The HOG detector's window: it finds faces of about this many working pixels and more (the
// smallest box it returns is 73 pixels wide).
constexpr double DetectorWindow = 80.0;

// Landmarks 36..41 outline the eye nearer the picture's left edge, 42..47 the other (the
// 68-point iBUG layout of the model).
constexpr unsigned LeftEyeFirst = 36;
constexpr unsigned RightEyeFirst = 42;
constexpr unsigned EyePoints = 6;
constexpr unsigned ChinPoint = 8;
constexpr unsigned JawLeft = 0;
constexpr unsigned JawRight = 16;
constexpr unsigned LeftBrowMiddle = 19;
constexpr unsigned RightBrowMiddle = 24;

// Rec. 601 luma in 8-bit fixed point. The weighted sum of 255s and the rounding stay below
// 65536, so the sum fits 16 bits, which lets the compiler work on eight pixels at a time.
inline unsigned short luma(QRgb pixel) {
    const auto r = static_cast<unsigned short>((pixel >> 16) & 0xFF);
    const auto g = static_cast<unsigned short>((pixel >> 8) & 0xFF);
    const auto b = static_cast<unsigned short>(pixel & 0xFF);
    return static_cast<unsigned short>(
        static_cast<unsigned short>(77 * r + 150 * g + 29 * b + 128) >> 8);
}

// A grey image of width x height pixels, whose rows readRow(y, out, count) gives as luma (the
// first `count` of row y), resized to `working`: whole blocks averaged first (every source pixel
// counts, as in a reduced copy), then bilinear for the rest of the way, pixel centres kept in
// place.
template <typename ReadRow>
dlib::array2d<unsigned char> resampledGrey(int width, int height, QSize working,
                                           const ReadRow& readRow) {
    const int block = std::max(1, std::min(width / working.width(), height / working.height()));
    const int blocksAcross = width / block;
    const int blocksDown = height / block;
    const auto across = static_cast<std::size_t>(blocksAcross);
    std::vector<unsigned short> averaged(across * static_cast<std::size_t>(blocksDown));
    std::vector<int> sums(across);
    std::vector<unsigned short> lumas(std::size_t(blocksAcross) * std::size_t(block));
    const int area = block * block;
    for (int by = 0; by < blocksDown; ++by) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int dy = 0; dy < block; ++dy) {
            unsigned short* const out =
                block == 1 ? &averaged[std::size_t(by) * across] : lumas.data();
            readRow(by * block + dy, out, lumas.size());
            if (block == 1)
                continue;
            for (std::size_t bx = 0; bx < across; ++bx)
                for (int dx = 0; dx < block; ++dx)
                    sums[bx] += lumas[bx * std::size_t(block) + std::size_t(dx)];
        }
        if (block == 1)
            continue;
        for (std::size_t bx = 0; bx < across; ++bx)
            averaged[std::size_t(by) * across + bx] =
                static_cast<unsigned short>((sums[bx] + area / 2) / area);
    }

    // Working pixel centre -> source position -> block position (block centres lie at
    // block * i + (block - 1) / 2 in the source); weights in 1/256.
    const auto blockPosition = [block](double source) {
        return (source - (block - 1) / 2.0) / block;
    };
    struct Tap {
        int first;
        int weight; // of the second sample
    };
    const auto taps = [&](int count, int sourceLength, int blocks) {
        std::vector<Tap> result(static_cast<std::size_t>(count));
        const double step = double(sourceLength) / count;
        for (int i = 0; i < count; ++i) {
            const double u =
                std::clamp(blockPosition((i + 0.5) * step - 0.5), 0.0, double(blocks - 1));
            const int first = std::min(int(u), std::max(0, blocks - 2));
            result[std::size_t(i)] = {first, int(std::lround((u - first) * 256.0))};
        }
        return result;
    };
    const std::vector<Tap> columns = taps(working.width(), width, blocksAcross);
    const std::vector<Tap> down = taps(working.height(), height, blocksDown);
    const int lastColumn = blocksAcross - 1;
    const int lastRow = blocksDown - 1;
    dlib::array2d<unsigned char> grey(working.height(), working.width());
    for (int y = 0; y < working.height(); ++y) {
        const Tap& row = down[std::size_t(y)];
        const unsigned short* top = &averaged[std::size_t(row.first) * across];
        const unsigned short* bottom =
            &averaged[std::size_t(std::min(row.first + 1, lastRow)) * across];
        unsigned char* out = &grey[y][0];
        for (int x = 0; x < working.width(); ++x) {
            const Tap& column = columns[std::size_t(x)];
            const int left = column.first;
            const int right = std::min(left + 1, lastColumn);
            const int upper = top[left] * (256 - column.weight) + top[right] * column.weight;
            const int lower = bottom[left] * (256 - column.weight) + bottom[right] * column.weight;
            out[x] = static_cast<unsigned char>(
                (upper * (256 - row.weight) + lower * row.weight + 32768) >> 16);
        }
    }
    return grey;
}

// The grey working copy of `copy`, resized to `working`. About four times faster than Qt's grey
// conversion and smooth scaling.
dlib::array2d<unsigned char> workingGrey(const QImage& copy, QSize working) {
    const QImage rgb =
        copy.format() == QImage::Format_RGB32 || copy.format() == QImage::Format_ARGB32
            ? copy
            : copy.convertToFormat(QImage::Format_RGB32);
    return resampledGrey(rgb.width(), rgb.height(), working,
                         [&rgb](int y, unsigned short* out, std::size_t count) {
                             const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
                             for (std::size_t x = 0; x < count; ++x)
                                 out[x] = luma(line[x]);
                         });
}

// The detector's boxes come in the steps of its pyramid (five sixths apart), and at some places
// in the picture a face is found a step too large. The landmark model follows its box: from a
// box a fifth too large it fits a face a fifth too large, the chin on the collar. So each face is
// looked at again on chips of its own at finer steps (settledBox), and its landmarks are fitted on
// a chip where that box has a fixed size, whatever the picture's.
constexpr double BaseSide = 240.0;  // the box in the chip both come from; picture pixels at most
constexpr double BaseMargin = 0.7;  // around the box, of its height, on each side
constexpr double SettleSide = 96.0; // the box a little larger than the detector's window
constexpr double SettleMargin = 0.6;
constexpr int SettleSteps = 4; // chips a quarter of a pyramid step apart
constexpr double PyramidStep = 6.0 / 5.0;
constexpr double SameFace = 0.4; // overlap (intersection over union) of two boxes of one face
constexpr double FitSide = 200.0;
constexpr double FitMargin = 0.5; // the model reads pixels a little outside its shape

// A grey part of a picture or of a copy of it, at a scale of its own. Positions in pixel-edge
// units (0 at the top-left corner of the first pixel): picture = origin + chip / scale.
struct FaceChip {
    dlib::array2d<unsigned char> grey;
    QPointF origin;
    double scaleX = 1.0, scaleY = 1.0;

    bool fits(double side) const { return grey.nc() >= side && grey.nr() >= side; }
    QRectF toPicture(const dlib::rectangle& r) const {
        return QRectF(origin.x() + double(r.left()) / scaleX, origin.y() + double(r.top()) / scaleY,
                      double(r.width()) / scaleX, double(r.height()) / scaleY);
    }
    dlib::rectangle toChip(const QRectF& box) const {
        return dlib::rectangle(std::lround((box.left() - origin.x()) * scaleX),
                               std::lround((box.top() - origin.y()) * scaleY),
                               std::lround((box.right() - origin.x()) * scaleX) - 1,
                               std::lround((box.bottom() - origin.y()) * scaleY) - 1);
    }
    // A pixel's centre, in the picture's pixel-centre units as the detections give them.
    QPointF toPicture(const dlib::point& p) const {
        return QPointF(origin.x() + (double(p.x()) + 0.5) / scaleX - 0.5,
                       origin.y() + (double(p.y()) + 0.5) / scaleY - 0.5);
    }
};

// The part of `source` around `box` (picture pixels) with the box `side` pixels high and
// `margin` of its height on each side, less past the source's edges. readRow(x, y, out, count)
// gives `count` lumas of the source's row y from x on.
template <typename ReadRow>
FaceChip chipOf(QSize sourceSize, QPointF sourceOrigin, double sourceScaleX, double sourceScaleY,
                const ReadRow& readRow, const QRectF& box, double side, double margin) {
    FaceChip chip;
    const QRectF inSource((box.left() - sourceOrigin.x()) * sourceScaleX,
                          (box.top() - sourceOrigin.y()) * sourceScaleY, box.width() * sourceScaleX,
                          box.height() * sourceScaleY);
    const double around = margin * inSource.height();
    const QRect region = inSource.adjusted(-around, -around, around, around).toAlignedRect() &
                         QRect(QPoint(), sourceSize);
    if (region.isEmpty() || !(inSource.height() > 0.0))
        return chip;
    const double zoom = side / inSource.height();
    const QSize size(std::max(1, int(std::lround(region.width() * zoom))),
                     std::max(1, int(std::lround(region.height() * zoom))));
    chip.grey = resampledGrey(region.width(), region.height(), size,
                              [&](int y, unsigned short* out, std::size_t count) {
                                  readRow(region.left(), region.top() + y, out, count);
                              });
    chip.scaleX = sourceScaleX * size.width() / region.width();
    chip.scaleY = sourceScaleY * size.height() / region.height();
    chip.origin = QPointF(sourceOrigin.x() + region.left() / sourceScaleX,
                          sourceOrigin.y() + region.top() / sourceScaleY);
    return chip;
}

// From the copy the detection was given, never larger than the copy shows it.
FaceChip chipOf(const QImage& rgb, QSize pictureSize, const QRectF& box, double side,
                double margin) {
    const double kx = double(rgb.width()) / pictureSize.width();
    const double ky = double(rgb.height()) / pictureSize.height();
    return chipOf(
        rgb.size(), QPointF(), kx, ky,
        [&rgb](int x, int y, unsigned short* out, std::size_t count) {
            const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y)) + x;
            for (std::size_t i = 0; i < count; ++i)
                out[i] = luma(line[i]);
        },
        box, std::min(side, box.height() * ky), margin);
}

FaceChip chipOf(const FaceChip& base, const QRectF& box, double side, double margin) {
    return chipOf(
        QSize(int(base.grey.nc()), int(base.grey.nr())), base.origin, base.scaleX, base.scaleY,
        [&base](int x, int y, unsigned short* out, std::size_t count) {
            const unsigned char* line = &base.grey[y][x];
            for (std::size_t i = 0; i < count; ++i)
                out[i] = line[i];
        },
        box, side, margin);
}

double overlap(const QRectF& a, const QRectF& b) {
    const QRectF both = a & b;
    const double common = both.width() * both.height();
    const double all = a.width() * a.height() + b.width() * b.height() - common;
    return all > 0.0 ? common / all : 0.0;
}

struct Settled {
    QRectF box;
    std::optional<double> score; // the best over the chips; none when no chip could be made
};

// The face found at `box` looked at again on chips around it, SettleSteps of them with its box a
// pyramid step larger in all: the mean of each chip's best box over `box`, as one chip's best
// may still be a step too large. `box` itself where no chip shows the face.
Settled settledBox(const dlib::frontal_face_detector& detector, QThreadPool& pool,
                   const FaceChip& base, const QRectF& box) {
    double left = 0.0, top = 0.0, width = 0.0, height = 0.0;
    int found = 0;
    Settled settled{box, std::nullopt};
    for (int step = 0; step < SettleSteps; ++step) {
        const double side = SettleSide * std::pow(PyramidStep, double(step) / SettleSteps);
        const FaceChip chip = chipOf(base, box, side, SettleMargin);
        if (!chip.fits(DetectorWindow))
            continue;
        settled.score = settled.score.value_or(0.0);
        std::optional<QRectF> best;
        double bestScore = 0.0;
        for (const dlib::rect_detection& detection : ScanPyramid(detector, chip.grey, pool)) {
            const QRectF there = chip.toPicture(detection.rect);
            if ((!best || detection.detection_confidence > bestScore) &&
                overlap(there, box) >= SameFace) {
                best = there;
                bestScore = detection.detection_confidence;
            }
        }
        if (!best)
            continue;
        settled.score = std::max(*settled.score, bestScore);
        left += best->left();
        top += best->top();
        width += best->width();
        height += best->height();
        ++found;
    }
    if (found > 0)
        settled.box = QRectF(left / found, top / found, width / found, height / found);
    return settled;
}

// The crown found in `copy` (of a picture of pictureSize), in the picture's pixels.
std::optional<double> crownOf(const QImage& copy, QSize pictureSize, const Eyes& eyes, QPointF chin,
                              double browY, double faceWidth) {
    const double kx = double(copy.width()) / pictureSize.width();
    const double ky = double(copy.height()) / pictureSize.height();
    const auto toCopy = [&](QPointF p) {
        return QPointF((p.x() + 0.5) * kx - 0.5, (p.y() + 0.5) * ky - 0.5);
    };
    FaceOutline outline;
    outline.leftEye = toCopy(eyes.left);
    outline.rightEye = toCopy(eyes.right);
    outline.chin = toCopy(chin);
    outline.browY = (browY + 0.5) * ky - 0.5;
    outline.faceWidth = faceWidth * kx;
    const std::optional<double> crown = FindCrown(copy, outline);
    if (!crown)
        return std::nullopt;
    return (*crown + 0.5) / ky - 0.5;
}

std::mutex readersGuard;
std::vector<Qt::HANDLE>& readers() {
    static std::vector<Qt::HANDLE> threads;
    return threads;
}

} // namespace

std::vector<bool> WeakFaces(const std::vector<DetectedFace>& faces) {
    std::vector<bool> weak(faces.size(), false);
    const auto surest = std::max_element(
        faces.begin(), faces.end(), [](const DetectedFace& a, const DetectedFace& b) {
            return a.recheck.value_or(0.0) < b.recheck.value_or(0.0);
        });
    if (surest == faces.end() || !surest->recheck)
        return weak;
    const double score = *surest->recheck;
    const double height = surest->box.height();
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const DetectedFace& face = faces[i];
        weak[i] = face.recheck && *face.recheck < WeakFaceScore &&
                  *face.recheck < WeakFaceShare * score &&
                  face.box.height() < WeakFaceSize * height;
    }
    return weak;
}

double Eyes::distance() const {
    const QPointF d = right - left;
    return std::hypot(d.x(), d.y());
}

int DetectionShortSide(double smallestFace) {
    return int(std::lround(DetectorWindow / std::clamp(smallestFace, 0.01, 1.0)));
}

double SmallestFaceInCrop(double cropHeight, QSize pictureSize) {
    constexpr double FaceOfCrop = 1.0 / 3.0;
    const int shorter = std::min(pictureSize.width(), pictureSize.height());
    if (shorter <= 0 || !(cropHeight > 0.0))
        return CameraSmallestFace;
    return std::clamp(FaceOfCrop * cropHeight / shorter, 0.05, CameraSmallestFace);
}

double DetectionScale(QSize pictureSize, double smallestFace) {
    const int shorter = std::min(pictureSize.width(), pictureSize.height());
    if (shorter <= 0)
        return 1.0;
    const double area = double(pictureSize.width()) * double(pictureSize.height());
    return std::min({double(DetectionShortSide(smallestFace)) / shorter,
                     std::sqrt(MaxWorkingPixels / area), MaxUpsampling});
}

double SmallestFaceFound(QSize pictureSize, double smallestFace) {
    return DetectorWindow / DetectionScale(pictureSize, smallestFace);
}

double SmallestFaceToFill(QSize pictureSize, double frameHeight, double zoomLimit,
                          double headShare) {
    const int shorter = std::min(pictureSize.width(), pictureSize.height());
    if (shorter <= 0 || !(frameHeight > 0.0) || !(zoomLimit > 0.0))
        return PictureSmallestFace;
    const double head = headShare * frameHeight / zoomLimit;
    return std::clamp(FaceBoxOverHead * head / shorter, 0.01, 1.0);
}

QString DefaultLandmarkModelPath() {
#ifdef KAVREL_FACE_LANDMARKS
    return QStringLiteral(KAVREL_FACE_LANDMARKS);
#else
    return QStringLiteral("/usr/share/dlib/shape_predictor_68_face_landmarks.dat");
#endif
}

struct FaceDetector::Models {
    dlib::frontal_face_detector faces;
    // Read-only once read, so twins share it.
    std::shared_ptr<const dlib::shape_predictor> landmarks;
    // The detector's own threads for the pyramid's levels: a detection may run on a thread of
    // FaceWorkPool, and a wait there for work queued on the same pool could wait for ever.
    QThreadPool levels;
};

FaceDetector::FaceDetector(const QString& landmarkModelPath)
    : m_models(std::make_unique<Models>()) {
    // The stock detector holds five filters: frontal, turned left, turned right and frontal
    // tilted either way. An ID photo is frontal; the frontal filter alone finds the tilted
    // faces of the test portraits too, runs in about 60 % of the time and, unlike the five,
    // found nothing in the test landscapes and backgrounds.
    const dlib::frontal_face_detector all = dlib::get_frontal_face_detector();
    m_models->faces =
        dlib::frontal_face_detector(all.get_scanner(), all.get_overlap_tester(), all.get_w(0));
    {
        const std::lock_guard<std::mutex> guard(readersGuard);
        readers().push_back(QThread::currentThreadId());
    }
    try {
        auto landmarks = std::make_shared<dlib::shape_predictor>();
        dlib::deserialize(landmarkModelPath.toStdString()) >> *landmarks;
        m_models->landmarks = std::move(landmarks);
    } catch (const std::exception& error) {
        m_landmarkProblem = QStringLiteral("无法读取人脸特征点模型 %1：%2")
                                .arg(landmarkModelPath, QString::fromLocal8Bit(error.what()));
    }
}

FaceDetector::FaceDetector(const FaceDetector& other, std::nullptr_t)
    : m_models(std::make_unique<Models>()), m_landmarkProblem(other.m_landmarkProblem) {
    m_models->faces = other.m_models->faces;
    m_models->landmarks = other.m_models->landmarks;
}

std::unique_ptr<FaceDetector> FaceDetector::twin() const {
    return std::unique_ptr<FaceDetector>(new FaceDetector(*this, nullptr));
}

FaceDetector::~FaceDetector() = default;

FaceDetection FaceDetector::detect(const QImage& copy, QSize pictureSize,
                                   double smallestFace) const {
    FaceDetection result;
    result.pictureSize = pictureSize;
    result.problem = m_landmarkProblem;
    if (copy.isNull() || pictureSize.isEmpty())
        return result;

    const double scale = DetectionScale(pictureSize, smallestFace);
    result.smallestFace = DetectorWindow / scale;
    const QSize working(std::max(1, int(std::lround(pictureSize.width() * scale))),
                        std::max(1, int(std::lround(pictureSize.height() * scale))));
    const QImage rgb =
        copy.format() == QImage::Format_RGB32 || copy.format() == QImage::Format_ARGB32
            ? copy
            : copy.convertToFormat(QImage::Format_RGB32);
    const dlib::array2d<unsigned char> pixels = workingGrey(rgb, working);

    // Working pixels to picture pixels.
    const double kx = double(pictureSize.width()) / working.width();
    const double ky = double(pictureSize.height()) / working.height();

    std::lock_guard<std::mutex> running(m_running);
    const std::vector<dlib::rect_detection> found =
        ScanPyramid(m_models->faces, pixels, m_models->levels);
    // Every face settled first, so that the weak ones are known before landmarks are fitted.
    std::vector<DetectedFace> faces;
    std::vector<FaceChip> arounds;
    for (const dlib::rect_detection& detection : found) {
        const dlib::rectangle& r = detection.rect;
        DetectedFace face;
        face.box =
            QRectF(r.left() * kx, r.top() * ky, double(r.width()) * kx, double(r.height()) * ky);
        face.confidence = detection.detection_confidence;
        arounds.push_back(chipOf(rgb, pictureSize, face.box, BaseSide, BaseMargin));
        const Settled settled =
            settledBox(m_models->faces, m_models->levels, arounds.back(), face.box);
        face.box = settled.box;
        face.recheck = settled.score;
        faces.push_back(face);
    }
    const std::vector<bool> weak = WeakFaces(faces);
    for (std::size_t i = 0; i < faces.size(); ++i) {
        DetectedFace& face = faces[i];
        if (weak[i]) {
            result.weakFaces.push_back(face);
            continue;
        }
        if (hasLandmarks()) {
            const FaceChip chip = chipOf(arounds[i], face.box, FitSide, FitMargin);
            const dlib::full_object_detection shape =
                (*m_models->landmarks)(chip.grey, chip.toChip(face.box));
            const auto point = [&](unsigned k) {
                return chip.toPicture(shape.part(k));
            };
            const auto eyeCentre = [&](unsigned first) {
                QPointF sum;
                for (unsigned k = first; k < first + EyePoints; ++k)
                    sum += point(k);
                return sum / EyePoints;
            };
            face.eyes = Eyes{eyeCentre(LeftEyeFirst), eyeCentre(RightEyeFirst)};
            face.chin = point(ChinPoint);
            face.crownY = crownOf(rgb, pictureSize, *face.eyes, *face.chin,
                                  (point(LeftBrowMiddle).y() + point(RightBrowMiddle).y()) / 2.0,
                                  std::hypot(point(JawRight).x() - point(JawLeft).x(),
                                             point(JawRight).y() - point(JawLeft).y()));
        }
        result.faces.push_back(face);
    }
    std::sort(result.faces.begin(), result.faces.end(),
              [](const DetectedFace& a, const DetectedFace& b) { return a.box.x() < b.box.x(); });
    return result;
}

std::shared_ptr<const FaceDetector> SharedFaceDetector() {
    static const std::shared_ptr<const FaceDetector> detector = std::make_shared<FaceDetector>();
    return detector;
}

QThreadPool& FaceWorkPool() {
    static QThreadPool pool;
    return pool;
}

void PrepareSharedFaceDetector() {
    static std::once_flag started;
    std::call_once(started,
                   [] { (void)QtConcurrent::run(&FaceWorkPool(), [] { SharedFaceDetector(); }); });
}

std::vector<Qt::HANDLE> LandmarkModelReaders() {
    const std::lock_guard<std::mutex> guard(readersGuard);
    return readers();
}

QFuture<FaceDetection> DetectFacesAsync(QImage copy, QSize pictureSize, double smallestFace) {
    return QtConcurrent::run(&FaceWorkPool(), [copy = std::move(copy), pictureSize, smallestFace] {
        return SharedFaceDetector()->detect(copy, pictureSize, smallestFace);
    });
}

} // namespace kavrel::face
