#pragma once

// One picture's road through a batch, on a worker thread: decoded (at a reduced scale where the
// photo needs fewer pixels), its faces found, framed by auto-frame for the profile, rendered from
// the picture's own pixels, checked, encoded and written by the safe road. Every failure becomes
// the picture's row; nothing here stops the batch.
//
//   PictureWork work{profile, *detector};        // one a worker, each with its own detector
//   PictureOutcome outcome = ProcessPicture(job, work);

#include "BatchRow.h"

#include "CheckPhoto.h"
#include "PhotoProfile.h"

#include <QByteArray>
#include <QRectF>
#include <QSize>
#include <QString>

#include <atomic>
#include <chrono>

namespace kavrel::face {
class FaceDetector;
}

namespace kavrel::batch {

class DecodeBudget;

// A picture to make a photo of.
struct PictureJob {
    QString path;     // the picture, absolute
    QString source;   // for the report: relative to the input folder
    QString output;   // the photo file to write, absolute
    QString examinee; // the number of the examinee it was matched to, or empty
    // A file is under the output's name already: it is not replaced, but when it holds exactly
    // the photo this picture makes (a worker wrote it and went away before recording it) the
    // photo counts as written, else the picture is skipped.
    bool outputExists = false;
};

// Time spent in each step, summed over pictures.
struct StageTimes {
    std::chrono::nanoseconds decode{0};
    std::chrono::nanoseconds detect{0};
    std::chrono::nanoseconds render{0}; // the photo from the picture, a second read included
    std::chrono::nanoseconds check{0};
    std::chrono::nanoseconds encode{0};
    std::chrono::nanoseconds write{0};

    StageTimes& operator+=(const StageTimes& other);
    std::chrono::nanoseconds total() const {
        return decode + detect + render + check + encode + write;
    }
};

struct PictureWork {
    const PhotoProfile& profile;
    const face::FaceDetector& detector;
    bool dryRun = false;
    // Off: every picture is decoded whole at full scale (for measuring what the reduced
    // decode saves).
    bool reducedDecode = true;
    // Set when the batch is stopped: the picture is left as soon as the step under way ends.
    const std::atomic<bool>* stop = nullptr;
    // Shared by the workers, when given: a picture is decoded once its pixels fit.
    DecodeBudget* budget = nullptr;
};

struct PictureOutcome {
    BatchRow row;
    QByteArray bytes;     // the photo file's bytes, when written (for the roster's record)
    bool stopped = false; // left unfinished because the batch was stopped: no row for it
    StageTimes times;
};

PictureOutcome ProcessPicture(const PictureJob& job, const PictureWork& work);

// A crop must share the photo's pixels at least this well from the picture before most heads
// are framed: the scale of the first decode keeps a crop of this share of the picture's height
// at one decoded pixel per photo pixel or more.
inline constexpr double TypicalCropShare = 0.5;

// The scale, in eighths, of a picture's first decode: the smallest of libjpeg's fast scales (1/8,
// 1/4, 1/2, 1) that still gives the face detector its working copy and a crop of
// TypicalCropShare of the picture's height the photo's pixels.
int FirstDecodeEighths(QSize fullSize, QSize photoSize);

// Whether a crop (in full-scale pixels) of a picture decoded at `decodedScale` of its full size
// still has a decoded pixel for every photo pixel; when not, its part is read again at full
// scale.
bool DecodedCropSuffices(const QRectF& crop, double decodedScale, QSize photoSize);

// The short labels of the photo checks, for the report's column.
QString CheckLabel(face::PhotoProblem problem);

} // namespace kavrel::batch
