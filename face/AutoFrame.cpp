#include "AutoFrame.h"

#include <algorithm>
#include <cmath>

namespace kavrel::face {

namespace {

// Rounding of the window's placements is not a shortfall.
constexpr double EdgeSlack = 0.5;

QString percent(double share) {
    return QString::number(std::lround(share * 100.0));
}

QStringList framingMessages(const Framing& framing, QSize photoSize,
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
    if (!edges.isEmpty())
        messages << QStringLiteral("人脸离图片%1边太近，只能尽量接近目标：头部占高度 %2%（目标 "
                                   "%3%–%4%），眼睛在 %5% 高度（目标 %6%–%7%），偏离中心 %8%。")
                        .arg(edges.join(QStringLiteral("、")), percent(framing.headShare),
                             percent(targets.headMin), percent(targets.headMax),
                             percent(framing.eyeShare), percent(targets.eyeMin),
                             percent(targets.eyeMax), percent(std::abs(framing.centreOffset)));
    if (framing.shortfalls & Shortfall::LowResolution)
        messages << QStringLiteral("图片太小：框选部分只有 %1 × %2 像素，少于照片的 %3 × %4 "
                                   "像素，照片会被放大而变模糊。")
                        .arg(std::lround(framing.crop.width()))
                        .arg(std::lround(framing.crop.height()))
                        .arg(photoSize.width())
                        .arg(photoSize.height());
    return messages;
}

} // namespace

FaceChoice ChooseFace(const FaceDetection& detection) {
    FaceChoice choice;
    const std::vector<DetectedFace>& faces = detection.faces;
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
        if (choice.index < 0 || distance < nearest) {
            choice.index = i;
            nearest = distance;
        }
    }
    return choice;
}

Framing FrameHead(const HeadEstimate& head, QSize pictureSize, QSize photoSize,
                  const FramingTargets& targets) {
    Framing framing;
    const double aspect = double(photoSize.width()) / photoSize.height();
    const auto cropAround = [&](double height) {
        const double width = height * aspect;
        return QRectF(head.centreX - width / 2.0, head.eyeY - targets.eye() * height, width,
                      height);
    };
    framing.wanted = cropAround(head.height() / targets.head());

    const double pictureWidth = pictureSize.width();
    const double pictureHeight = pictureSize.height();
    const double fit = std::min(
        {1.0, pictureWidth / framing.wanted.width(), pictureHeight / framing.wanted.height()});
    QRectF crop = fit < 1.0 ? cropAround(framing.wanted.height() * fit) : framing.wanted;
    crop.moveLeft(std::clamp(crop.left(), 0.0, std::max(0.0, pictureWidth - crop.width())));
    crop.moveTop(std::clamp(crop.top(), 0.0, std::max(0.0, pictureHeight - crop.height())));
    framing.crop = crop;

    const QRectF& wanted = framing.wanted;
    if (wanted.left() < -EdgeSlack)
        framing.shortfalls |= Shortfall::LeftEdge;
    if (wanted.right() > pictureWidth + EdgeSlack)
        framing.shortfalls |= Shortfall::RightEdge;
    if (wanted.top() < -EdgeSlack)
        framing.shortfalls |= Shortfall::TopEdge;
    if (wanted.bottom() > pictureHeight + EdgeSlack)
        framing.shortfalls |= Shortfall::BottomEdge;
    if (crop.width() < photoSize.width() - EdgeSlack ||
        crop.height() < photoSize.height() - EdgeSlack)
        framing.shortfalls |= Shortfall::LowResolution;

    framing.headShare = head.height() / crop.height();
    framing.eyeShare = (head.eyeY - crop.top()) / crop.height();
    framing.centreOffset = (head.centreX - crop.center().x()) / crop.width();
    return framing;
}

AutoFramePlan PlanAutoFrame(const FaceDetection& detection, QSize photoSize,
                            const FramingTargets& targets) {
    AutoFramePlan plan;
    plan.choice = ChooseFace(detection);
    if (plan.choice.index < 0) {
        plan.messages << QStringLiteral("未检测到人脸，框选未改变。");
        return plan;
    }
    if (plan.choice.several())
        plan.messages
            << QStringLiteral("检测到 %1 张人脸，已框选中间最大的一张。").arg(plan.choice.count);
    if (!detection.problem.isEmpty())
        plan.messages << detection.problem;
    plan.head = EstimateHead(detection.faces[std::size_t(plan.choice.index)]);
    plan.framing = FrameHead(*plan.head, detection.pictureSize, photoSize, targets);
    plan.messages << framingMessages(*plan.framing, photoSize, targets);
    return plan;
}

FramingGuides GuidesFor(const FramingTargets& targets, QSize photoSize) {
    const double height = photoSize.height();
    FramingGuides guides;
    guides.eyeY = targets.eye() * height;
    guides.crownY = guides.eyeY - HeadEstimate::eyeShare() * targets.head() * height;
    guides.chinY = guides.crownY + targets.head() * height;
    return guides;
}

} // namespace kavrel::face
