#pragma once

#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace kavrel::face {

// Both eyes of a face in picture pixels: `left` is the one nearer the picture's left edge.
struct Eyes {
    QPointF left;
    QPointF right;

    QPointF middle() const { return (left + right) / 2.0; }
    double distance() const;
};

struct DetectedFace {
    QRectF box;                  // picture pixels; from the brows to the chin, cheek to cheek
    std::optional<Eyes> eyes;    // when the landmarks were found
    std::optional<QPointF> chin; // the tip of the chin, with the eyes
    // The top of the head, as the picture shows it above the landmarks; none where the head runs
    // past the picture's top or cannot be told from what is behind it.
    std::optional<double> crownY;
    double confidence = 0.0; // the detector's score; higher is surer
    // The detector's best score for the face looked at again on chips of its own, where its box
    // has about the size of the detector's window: unlike `confidence`, the same at every size
    // and step. Zero when no chip showed the face; none when no chip could be made.
    std::optional<double> recheck;
};

// What one detection found in one picture. Windows receive it from a worker thread (it is a
// registered metatype) and compare pictureSize with the picture they now show.
struct FaceDetection {
    QSize pictureSize;               // the picture the coordinates refer to
    std::vector<DetectedFace> faces; // left to right
    // Detections too weak beside the surest face to count as faces (WeakFaces), without their
    // landmarks: for the record, not for framing or counting.
    std::vector<DetectedFace> weakFaces;
    QString problem;           // why eyes are missing (the landmark model could not be read)
    double smallestFace = 0.0; // the smallest face looked for, in picture pixels
};

} // namespace kavrel::face

Q_DECLARE_METATYPE(kavrel::face::FaceDetection)
