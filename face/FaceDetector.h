#pragma once

// Frontal face detection with dlib's HOG face detector (its frontal filter) and, for the eyes,
// dlib's 68-point landmark model as Debian installs it. Nothing is downloaded.
//
// Detection runs on a working copy whose shorter side is DetectionShortSide(smallestFace): the
// detector finds faces from 80 working pixels up, so the copy's size decides the smallest face
// found, as a share of the picture's shorter side, and the time taken. Pass the cheapest copy
// of the picture that is at least that large (the editor's half or quarter copy: its
// PhotoPicture::levelFor(DetectionScale(size))) together with the full picture's size; results
// come back in the full picture's pixels. Each face found is looked at again on chips of the
// copy around it, at finer steps than the pyramid's, and its landmarks are fitted where its box
// has a fixed size: the head comes out the same whichever step and copy found it. A detection
// that scores poorly there beside a surer face is not counted as a face (WeakFaces).
//
// A detector is safe to share between threads; detections on one detector run one at a time.
// Building one reads the landmark model (about 100 MB, most of a second): do it off the user
// interface thread, once (SharedFaceDetector).

#include "FaceDetection.h"

#include <QFuture>
#include <QImage>
#include <QThreadPool>

#include <memory>
#include <mutex>
#include <vector>

namespace kavrel::face {

// Smallest face looked for in a picture to be framed when nothing else is known, as a share of
// its shorter side. The windows ask for SmallestFaceToFill instead.
inline constexpr double PictureSmallestFace = 0.2;
// The detector's box is about this share of the head (crown to chin) of the hand-marked faces.
inline constexpr double FaceBoxOverHead = 0.6;
// The face whose head can still take headShare of a frame frameHeight pixels high on screen when
// the picture is shown at most zoomLimit times its size, as a share of the picture's shorter
// side (for a detect() call). A picture larger than the detection can work on whole gives
// larger faces (DetectionScale).
double SmallestFaceToFill(QSize pictureSize, double frameHeight, double zoomLimit,
                          double headShare);
// In a camera frame the examinee sits in front of the lens: the face is a quarter of the
// frame's height or more.
inline constexpr double CameraSmallestFace = 0.25;
// On a still whose crop is fixed (the camera window's frame over its still, which may cover a
// small part of it), the faces to find are those of a head that fills part of that crop: faces
// down to a third of the crop's height, a head at about half its target; never a larger
// smallest face than CameraSmallestFace. As a share of the picture's shorter side.
double SmallestFaceInCrop(double cropHeight, QSize pictureSize);
// In a finished photo the head fills most of the height, so its face is far larger.
inline constexpr double PhotoSmallestFace = 1.0 / 3.0;

// Shorter side of the working copy for faces down to `smallestFace` of the shorter side.
int DetectionShortSide(double smallestFace = PictureSmallestFace);
// The working copy holds at most this many pixels, and is at most this many times the
// picture's size: the detection's time grows with its pixels (bench/face: about 35 ms a
// megapixel on one core of the test machine), and a face smaller than the detector's window
// gains nothing from more than a doubling.
inline constexpr double MaxWorkingPixels = 2.5e6;
inline constexpr double MaxUpsampling = 2.0;
// Working copy's size over the picture's (above 1 for a picture smaller than the working copy).
double DetectionScale(QSize pictureSize, double smallestFace = PictureSmallestFace);
// The smallest face a detection on that picture finds, in its pixels (the box's height).
double SmallestFaceFound(QSize pictureSize, double smallestFace = PictureSmallestFace);

// A detection is no face when the picture holds a surer one and, looked at again on its own
// chips (DetectedFace::recheck), it scores below WeakFaceScore and below WeakFaceShare of the
// surest face's score, and its box is below WeakFaceSize of that face's height: all three. The
// limits lie between the figures bench_weak_faces prints for 662 pictures made from the
// hand-marked portraits (1 to 4.5 times their size in pictures up to 6000 x 4000, darkened to a
// twentieth of their light, flattened, blurred, alone and beside each other, and photos cut
// from them): the 30 extra detections on them scored 0.00-0.24, at most 0.11 of the surest
// face's score, with boxes of 0.16-0.65 of its height; the less sure of two real faces scored
// 0.67 or more and 0.30 or more of the other's. A lone face, the surest, is always kept (real
// faces alone scored down to 0.35, at 0.15 of their light and half their contrast).
inline constexpr double WeakFaceScore = 0.4;
inline constexpr double WeakFaceShare = 0.2;
inline constexpr double WeakFaceSize = 0.8;
// For each of a picture's detections, whether it is weak beside the surest of them.
std::vector<bool> WeakFaces(const std::vector<DetectedFace>& faces);

// The Debian path of the landmark model (a build may set another).
QString DefaultLandmarkModelPath();

class FaceDetector {
public:
    // Builds the detector and reads the landmark model; a model that cannot be read leaves the
    // detector finding faces without eyes, and says why in every detection's problem.
    explicit FaceDetector(const QString& landmarkModelPath = DefaultLandmarkModelPath());
    ~FaceDetector();
    FaceDetector(const FaceDetector&) = delete;
    // Another detector with this one's landmark model, shared rather than read again: for work
    // that detects on many threads at once (a batch), one detector a thread, since each one
    // runs its detections one at a time.
    std::unique_ptr<FaceDetector> twin() const;
    FaceDetector& operator=(const FaceDetector&) = delete;

    // Faces in `copy`, a copy of a picture of `pictureSize` pixels (the picture itself, or a
    // reduced copy of it), in that picture's pixels. A null copy gives no faces.
    FaceDetection detect(const QImage& copy, QSize pictureSize,
                         double smallestFace = PictureSmallestFace) const;
    FaceDetection detect(const QImage& picture, double smallestFace = PictureSmallestFace) const {
        return detect(picture, picture.size(), smallestFace);
    }

    bool hasLandmarks() const { return m_landmarkProblem.isEmpty(); }
    const QString& landmarkProblem() const { return m_landmarkProblem; }

private:
    struct Models;
    FaceDetector(const FaceDetector& other, std::nullptr_t);
    std::unique_ptr<Models> m_models;
    QString m_landmarkProblem;
    mutable std::mutex m_running;
};

// The process's detector with the Debian model, built on first use (thread-safe).
std::shared_ptr<const FaceDetector> SharedFaceDetector();

// The threads that model reads and detections off the user-interface thread run on. Not Qt's
// global pool: Qt 6.4 draws a smoothly scaled picture with work on the global pool and waits
// for it, so on a machine with one or two cores a detection there would hold up a repaint.
QThreadPool& FaceWorkPool();

// Builds the shared detector on a thread of FaceWorkPool, so that the first check or detection
// that needs it does not wait for the model to be read.
void PrepareSharedFaceDetector();

// The threads that have begun to read a landmark model in this process, first to last (every
// detector built): the program reads its model once, at start-up, off the user-interface thread.
std::vector<Qt::HANDLE> LandmarkModelReaders();

// detect() on a thread of FaceWorkPool, with the shared detector (built there on the first
// call). The images are implicitly shared, so handing them over copies no pixels.
QFuture<FaceDetection> DetectFacesAsync(QImage copy, QSize pictureSize,
                                        double smallestFace = PictureSmallestFace);

} // namespace kavrel::face
