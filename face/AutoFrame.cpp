/*
 * Turns the faces detected in a picture into the crop that becomes the photo, together with the
 * messages that explain it. A plan picks one face, estimates its head, computes the crop that
 * would meet the targets, brings it inside the picture and then describes what was lost on the
 * way. The wanted crop travels beside the achieved one, because edge shortfalls are read from the
 * first and the shares from the second. Crops are in picture pixels, and the functions keep no
 * state between calls.
 */
#include "AutoFrame.h"

#include <algorithm>
#include <cmath>

namespace kavrel::face {

namespace {

// Rounding of the window's placements is not a shortfall.
constexpr double EdgeSlack = 0.5;

// Gives the bare number, since the message texts carry the % sign. Halves round away from zero:
// 0.625 becomes 63.
QString percent(double share) {
    return QString::number(std::lround(share * 100.0));
}

// How far the achieved framing may stray from the targets before the operator is told: the
// window's placement moves the crop by a pixel or so.
constexpr double ShareSlack = 0.005;
// A share of the crop's width, not its height: in a crop 400 pixels wide the head's middle may lie
// 8 pixels off to either side.
constexpr double CentreSlack = 0.02;

bool meetsTargets(const Framing& framing, const FramingTargets& targets) {
    // The slack widens both ends of each range: with a headMin of 0.60 a share of 0.597 still
    // passes and 0.59 does not.
    return framing.headShare >= targets.headMin - ShareSlack &&
           framing.headShare <= targets.headMax + ShareSlack &&
           framing.eyeShare >= targets.eyeMin - ShareSlack &&
           framing.eyeShare <= targets.eyeMax + ShareSlack &&
           std::abs(framing.centreOffset) <= CentreSlack;
}

QString achieved(const Framing& framing, const FramingTargets& targets) {
    return QStringLiteral("头部占高度 %1%（目标 %2%–%3%），眼睛在 %4% 高度（目标 %5%–%6%），偏离"
                          "中心 %7%")
        .arg(percent(framing.headShare), percent(targets.headMin), percent(targets.headMax),
             percent(framing.eyeShare), percent(targets.eyeMin), percent(targets.eyeMax),
             percent(std::abs(framing.centreOffset)));
}

} // namespace

// Two passes: the first finds the greatest box height, the second takes the most central of the
// boxes that come near it. With heights 100, 85 and 70 the bar is 80, so the third face is out
// however central it is.
FaceChoice ChooseFace(const FaceDetection& detection) {
    FaceChoice choice;
    const std::vector<DetectedFace>& faces = detection.faces;
    // Counts the faces passed over below as well, so several() can be true where a single face was
    // comparable.
    choice.count = int(faces.size());
    if (faces.empty())
        return choice;
    double largest = 0.0;
    for (const DetectedFace& face : faces)
        largest = std::max(largest, face.box.height());
    const QPointF middle(detection.pictureSize.width() / 2.0, detection.pictureSize.height() / 2.0);
    double nearest = 0.0;
    for (int i = 0; i < choice.count; ++i) {
        if (faces[std::size_t(i)].box.height() < ComparableFaceShare * largest)
            continue;
        const QPointF off = faces[std::size_t(i)].box.center() - middle;
        const double distance = std::hypot(off.x(), off.y());
        // The index test lets the first candidate in whatever nearest holds; the strict comparison
        // keeps the earlier face on a tie.
        if (choice.index < 0 || distance < nearest) {
            choice.index = i;
            nearest = distance;
        }
    }
    return choice;
}

QStringList FramingMessages(const Framing& framing, QSize photoSize,
                            const FramingTargets& targets) {
    QStringList messages;
    QStringList edges;
    if (framing.shortfalls & Shortfall::LeftEdge)
        edges << QStringLiteral("左");
    if (framing.shortfalls & Shortfall::RightEdge)
        edges << QStringLiteral("右");
    if (framing.shortfalls & Shortfall::TopEdge)
        edges << QStringLiteral("上");
    if (framing.shortfalls & Shortfall::BottomEdge)
        edges << QStringLiteral("下");
    // A crossed edge is reported even where the crop still meets the targets; without one, the
    // figures appear when a target is missed. The resolution message is independent and can follow
    // either.
    if (!edges.isEmpty())
        messages << QStringLiteral("人脸离图片%1边太近，只能尽量接近目标：%2。")
                        .arg(edges.join(QStringLiteral("、")), achieved(framing, targets));
    else if (!meetsTargets(framing, targets))
        messages << QStringLiteral("框选只能尽量接近目标：%1。").arg(achieved(framing, targets));
    if (framing.shortfalls & Shortfall::LowResolution)
        messages << QStringLiteral("人脸太小：框选部分只有 %1 × %2 像素，少于照片的 %3 × %4 "
                                   "像素，照片会被放大而变模糊。")
                        .arg(std::lround(framing.crop.width()))
                        .arg(std::lround(framing.crop.height()))
                        .arg(photoSize.width())
                        .arg(photoSize.height());
    return messages;
}

namespace {

// The crop of `height` in the photo's aspect with the head's eye line at the target and the
// head's middle in the middle across.
QRectF cropAround(const HeadEstimate& head, double height, QSize photoSize,
                  const FramingTargets& targets) {
    // height is a double, so this is no integer division: 1000 high for a 300 x 400 photo gives
    // 750. The photo's height must not be zero.
    const double width = height * photoSize.width() / photoSize.height();
    return QRectF(head.centreX - width / 2.0, head.eyeY - targets.eye() * height, width, height);
}

// Moves the crop without resizing it: in a picture 800 wide, a crop 300 wide at 600 goes to 500.
// std::clamp needs an upper bound not below the lower one, hence the max with 0, which puts a crop
// larger than the picture at 0.
QRectF movedInside(QRectF crop, QSize pictureSize) {
    crop.moveLeft(std::clamp(crop.left(), 0.0, std::max(0.0, pictureSize.width() - crop.width())));
    crop.moveTop(std::clamp(crop.top(), 0.0, std::max(0.0, pictureSize.height() - crop.height())));
    return crop;
}

} // namespace

Framing FrameHead(const HeadEstimate& head, QSize pictureSize, QSize photoSize,
                  const FramingTargets& targets) {
    // A head of 600 pixels with a target share of 0.6 wants a crop 1000 high, 750 wide for a 3:4
    // photo. In a picture 900 high and wide enough, fit is 0.9 and the crop becomes 675 x 900.
    const QRectF wanted = cropAround(head, head.height() / targets.head(), photoSize, targets);
    const double fit = std::min(
        {1.0, pictureSize.width() / wanted.width(), pictureSize.height() / wanted.height()});
    // Built anew around the head rather than scaled, so that the smaller crop also has the eye
    // line at its target before movedInside shifts it.
    const QRectF crop =
        fit < 1.0 ? cropAround(head, wanted.height() * fit, photoSize, targets) : wanted;
    // wanted goes in at its full size, so a crop that had to shrink still reports the edges it ran
    // past.
    return FramingOf(head, wanted, movedInside(crop, pictureSize), pictureSize, photoSize);
}

Framing FrameHeadAtSize(const HeadEstimate& head, double cropHeight, QSize pictureSize,
                        QSize photoSize, const FramingTargets& targets) {
    const QRectF wanted = cropAround(head, cropHeight, photoSize, targets);
    return FramingOf(head, wanted, movedInside(wanted, pictureSize), pictureSize, photoSize);
}

Framing FramingOf(const HeadEstimate& head, const QRectF& wanted, const QRectF& crop,
                  QSize pictureSize, QSize photoSize) {
    Framing framing;
    framing.wanted = wanted;
    framing.crop = crop;
    const double pictureWidth = pictureSize.width();
    const double pictureHeight = pictureSize.height();
    // The edges are tested on wanted, since a crop already moved inside would no longer show them.
    if (wanted.left() < -EdgeSlack)
        framing.shortfalls |= Shortfall::LeftEdge;
    if (wanted.right() > pictureWidth + EdgeSlack)
        framing.shortfalls |= Shortfall::RightEdge;
    if (wanted.top() < -EdgeSlack)
        framing.shortfalls |= Shortfall::TopEdge;
    if (wanted.bottom() > pictureHeight + EdgeSlack)
        framing.shortfalls |= Shortfall::BottomEdge;
    // Resolution is judged on the pixels really taken: a 300 x 400 crop for a 413 x 579 photo is
    // flagged.
    if (crop.width() < photoSize.width() - EdgeSlack ||
        crop.height() < photoSize.height() - EdgeSlack)
        framing.shortfalls |= Shortfall::LowResolution;

    // The crop must not be empty, as its size divides here. A 600 pixel head with its eyes at y
    // 400, in a crop 900 high from y 0, gives a headShare of 0.667 and an eyeShare of 0.444.
    framing.headShare = head.height() / crop.height();
    framing.eyeShare = (head.eyeY - crop.top()) / crop.height();
    framing.centreOffset = (head.centreX - crop.center().x()) / crop.width();
    return framing;
}

namespace {

// The face to frame and what the operator is told about the choice; no head without a face.
AutoFramePlan choose(const FaceDetection& detection) {
    AutoFramePlan plan;
    plan.choice = ChooseFace(detection);
    // Head and framing stay empty on this path, which is what both planners test before they go
    // on.
    if (plan.choice.index < 0) {
        plan.messages << NoFaceMessage(detection);
        return plan;
    }
    if (plan.choice.several())
        plan.notes
            << QStringLiteral("检测到 %1 张人脸，已框选中间最大的一张。").arg(plan.choice.count);
    if (!detection.problem.isEmpty())
        plan.notes << detection.problem;
    // A copy, so a note added later has to be put into both lists, as PlanAutoFrame does for a
    // head that is too small.
    plan.messages = plan.notes;
    plan.head = EstimateHead(detection.faces[std::size_t(plan.choice.index)]);
    return plan;
}

} // namespace

QString NoFaceMessage(const FaceDetection& detection) {
    if (detection.smallestFace > 0.0 && !detection.pictureSize.isEmpty())
        return QStringLiteral("未检测到人脸（已查找脸高 %1 像素以上的人脸），框选未改变。")
            .arg(std::lround(detection.smallestFace));
    return QStringLiteral("未检测到人脸，框选未改变。");
}

QString FaceTooSmallMessage(const HeadEstimate& head, double leastHead,
                            const FramingTargets& targets) {
    return QStringLiteral("人脸太小：头部只有 %1 像素高，放到最大也不到照片高度的 %2%（至少要 %3 "
                          "像素），请换一张离得更近的照片。")
        .arg(std::lround(head.height()))
        .arg(percent(targets.headMin))
        .arg(std::lround(leastHead));
}

AutoFramePlan PlanAutoFrame(const FaceDetection& detection, QSize photoSize,
                            const FramingTargets& targets, double leastHead) {
    AutoFramePlan plan = choose(detection);
    if (!plan.head)
        return plan;
    // A head that is too small adds a note but does not stop the plan: the framing below is still
    // made. The default leastHead of 0 turns the test off for a head of any real height.
    if (plan.head->height() < leastHead) {
        plan.notes << FaceTooSmallMessage(*plan.head, leastHead, targets);
        plan.messages << plan.notes.back();
    }
    plan.framing = FrameHead(*plan.head, detection.pictureSize, photoSize, targets);
    plan.messages << FramingMessages(*plan.framing, photoSize, targets);
    return plan;
}

AutoFramePlan PlanAutoFrameAtSize(const FaceDetection& detection, double cropHeight,
                                  QSize photoSize, const FramingTargets& targets) {
    AutoFramePlan plan = choose(detection);
    if (!plan.head)
        return plan;
    plan.framing =
        FrameHeadAtSize(*plan.head, cropHeight, detection.pictureSize, photoSize, targets);
    plan.messages << FramingMessages(*plan.framing, photoSize, targets);
    // The advice uses the same slack as meetsTargets, so wherever it appears a message with the
    // figures has gone before it.
    if (const QString advice = HeadSizeAdvice(*plan.framing, targets); !advice.isEmpty())
        plan.messages << advice;
    return plan;
}

QString HeadSizeAdvice(const Framing& framing, const FramingTargets& targets) {
    if (framing.headShare < targets.headMin - ShareSlack)
        return QStringLiteral("头部偏小：请考生靠近摄像头，再照一张。");
    if (framing.headShare > targets.headMax + ShareSlack)
        return QStringLiteral("头部偏大：请考生离摄像头远一些，再照一张。");
    return {};
}

FramingGuides GuidesFor(const FramingTargets& targets, QSize photoSize) {
    const double height = photoSize.height();
    FramingGuides guides;
    // The eye line is fixed first and the head is laid around it. For a photo 400 high, with an
    // eye target of 0.45, a head target of 0.7 and, say, an eyeShare() of 0.5, the eyes are at
    // 180, the crown at 180 - 140 = 40 and the chin at 320.
    guides.eyeY = targets.eye() * height;
    guides.crownY = guides.eyeY - HeadEstimate::eyeShare() * targets.head() * height;
    guides.chinY = guides.crownY + targets.head() * height;
    return guides;
}

} // namespace kavrel::face
