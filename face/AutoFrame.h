#pragma once

// Auto-frame as plain geometry: from the faces found in a picture to the part of the picture
// that becomes the photo. The window turns the crop into zoom, scroll and frame through its own
// placement rules and shows the messages; nothing here knows a window.
//
//   FaceDetection detection = ...;                       // DetectFacesAsync on the picture
//   AutoFramePlan plan = PlanAutoFrame(detection, photoPixelSize, profile.targets);
//   if (plan.framing) apply plan.framing->crop;          // else nothing moves
//   show plan.messages (empty when all went to plan)

#include "FaceDetection.h"
#include "FaceProfile.h"
#include "HeadEstimate.h"

#include <QFlags>
#include <QRectF>
#include <QSize>
#include <QStringList>

#include <optional>

namespace kavrel::face {

// Which face to frame: the largest, or among faces nearly as large the one nearest the middle.
struct FaceChoice {
    int index = -1; // into FaceDetection::faces; -1 when there is none
    int count = 0;  // faces found
    bool several() const { return count > 1; }
};

// A face counts as "as large" as the largest one when its box is at least this share of its
// height: an examinee in front of a bystander is clearly larger.
inline constexpr double ComparableFaceShare = 0.8;

FaceChoice ChooseFace(const FaceDetection& detection);

// What the picture could not give.
enum class Shortfall {
    LeftEdge = 0x1, // the wanted crop runs past that edge of the picture: face too close to it
    RightEdge = 0x2,
    TopEdge = 0x4,
    BottomEdge = 0x8,
    LowResolution = 0x10, // the crop has fewer pixels than the photo: it would be enlarged
};
Q_DECLARE_FLAGS(Shortfalls, Shortfall)
Q_DECLARE_OPERATORS_FOR_FLAGS(Shortfalls)

struct Framing {
    QRectF wanted; // meets the targets exactly; may run past the picture's edges
    QRectF crop;   // the nearest the picture gives: inside it, the photo's aspect
    Shortfalls shortfalls;
    // What `crop` achieves: head height and eye line as shares of the crop's height, and the
    // head's middle off the crop's middle as a share of its width (negative: left of it).
    double headShare = 0.0;
    double eyeShare = 0.0;
    double centreOffset = 0.0;
};

// The crop that puts `head` at the targets in a photo of photoSize's aspect, inside a picture of
// pictureSize. Past an edge the crop is moved back inside; larger than the picture it is
// reduced to fit (the head then fills more of it). Both are reported as shortfalls.
Framing FrameHead(const HeadEstimate& head, QSize pictureSize, QSize photoSize,
                  const FramingTargets& targets);

// The same where the crop's size is fixed (the camera's still, whose zoom is 1): a crop of
// cropHeight picture pixels, in the photo's aspect, with the eye line at the target and the
// face centred across, moved back inside the picture past an edge. The head's share of it is
// what it is.
Framing FrameHeadAtSize(const HeadEstimate& head, double cropHeight, QSize pictureSize,
                        QSize photoSize, const FramingTargets& targets);

// What `crop` achieves for `head` where `wanted` was the aim (the window's placement may have
// moved it a little, or its zoom limit made it larger).
Framing FramingOf(const HeadEstimate& head, const QRectF& wanted, const QRectF& crop,
                  QSize pictureSize, QSize photoSize);

// What is off in a framing, for the operator: the edges that stopped it, with the figures it
// achieves; the figures alone where it misses the targets without an edge to blame; too few
// pixels. Empty when it meets the targets.
QStringList FramingMessages(const Framing& framing, QSize photoSize, const FramingTargets& targets);

struct AutoFramePlan {
    FaceChoice choice;
    std::optional<HeadEstimate> head;
    std::optional<Framing> framing; // none without a face: nothing moves
    QStringList messages;           // for the operator; empty when all went to plan
    // The part of the messages about the choice of face (several faces, the landmark model),
    // for a window that says what its own placement achieved after them.
    QStringList notes;
};

// leastHead: the smallest head, in picture pixels, that the caller can bring to the targets'
// share (a window's zoom limit); a smaller one is framed as near as may be and called too small.
AutoFramePlan PlanAutoFrame(const FaceDetection& detection, QSize photoSize,
                            const FramingTargets& targets, double leastHead = 0.0);
// What the operator is told when no face was found: with the size looked for, since a smaller
// face may be there.
QString NoFaceMessage(const FaceDetection& detection);
// The head is below leastHead: too small for the profile, with its figures.
QString FaceTooSmallMessage(const HeadEstimate& head, double leastHead,
                            const FramingTargets& targets);
// How the examinee should move where the crop's size is fixed and the head is too small or too
// large for the targets; empty when its size is within them.
QString HeadSizeAdvice(const Framing& framing, const FramingTargets& targets);

// The same with a crop of fixed height (FrameHeadAtSize), with HeadSizeAdvice.
AutoFramePlan PlanAutoFrameAtSize(const FaceDetection& detection, double cropHeight,
                                  QSize photoSize, const FramingTargets& targets);

// The lines the guides draw inside the frame, in photo pixels from its top.
struct FramingGuides {
    double crownY = 0.0;
    double eyeY = 0.0;
    double chinY = 0.0;
};

FramingGuides GuidesFor(const FramingTargets& targets, QSize photoSize);

} // namespace kavrel::face
